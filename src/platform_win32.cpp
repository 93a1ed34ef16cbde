/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The host interface on Windows.  DOS paths need no mapping here: drive
 * letters, "\" (or "/") and case-insensitive names are the system's own.
 * Paths and names are bytes in the ANSI code page, converted to and from
 * UTF-16 at the system calls, as every "A" function of the system does.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

/* From common.h, which cannot be included here: its MSG record has the
   name of the system's window message. */
size_t dir_part_len(const char *path);
int to_upper(int c);
void str_copy(char *dst, const char *src, size_t size);

extern volatile sig_atomic_t plat_stop_signal;

static int last_kind;
static DWORD last_code;

/* Records the failure in code and returns 0. */
static int fail_with(DWORD code)
{
    last_code = code;
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_NOT_READY:
        last_kind = PE_NOTFOUND;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        last_kind = PE_EXISTS;
        break;
    default:
        last_kind = PE_OTHER;
        break;
    }
    return 0;
}

/* Records the failure of the last system call and returns 0. */
static int fail(void) { return fail_with(GetLastError()); }

int plat_error(void) { return last_kind; }

/* The system's text for the last failure, in English where the system
   has it, without its closing full stop and line end. */
const char *plat_errtext(void)
{
    static char text[256];
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageA(flags, nullptr, last_code,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             text, sizeof text, nullptr);
    if (n == 0)
        n = FormatMessageA(flags, nullptr, last_code, 0, text, sizeof text,
                           nullptr);
    if (n == 0)
        n = (DWORD)snprintf(text, sizeof text, "error %lu",
                            (unsigned long)last_code);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' ||
                     text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = 0;
    return text;
}

/* The console's Ctrl-C, Ctrl-Break and close: the run stops at its next
   point where nothing is half done (plat_stop_point).  For a close, the
   system ends the process when this returns, so it waits a little for
   the run to stop by itself. */
static BOOL WINAPI on_console_event(DWORD event)
{
    plat_stop_signal = event == CTRL_C_EVENT       ? SIGINT
                       : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                   : SIGTERM;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(4000);
    return TRUE;
}

void plat_init(void)
{
    plat_init_memory();
    SetConsoleCtrlHandler(on_console_event, TRUE);
    /* Unattended: no "drive not ready" or "no disk" boxes, a failure. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    /* A console shows the colour escapes only when asked to. */
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode))
        SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    /* Each console line is out before the step it announces ("Removing"
       before the delete), so a killed run's report is not lost.  The C
       library here knows no line buffering: no buffering at all. */
    setvbuf(stdout, nullptr, _IONBF, 0);
}

/* ---- names: ANSI code page bytes and UTF-16 ---- */

/* The UTF-16 form of a path; 0 (a failure recorded) when the bytes are
   not text in the ANSI code page. */
static int wide(const char *path, std::wstring &out)
{
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1,
                                nullptr, 0);
    if (n <= 0)
        return fail_with(ERROR_INVALID_NAME);
    out.resize((size_t)n);
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, &out[0], n);
    out.resize((size_t)n - 1);
    return 1;
}

/* The ANSI code page bytes of a name; 0 when some character has no exact
   form there, so the name could not be given back to the system. */
static int narrow(const wchar_t *name, std::string &out)
{
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1,
                                nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy)
        return 0;
    out.resize((size_t)n);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, &out[0], n,
                        nullptr, &lossy);
    out.resize((size_t)n - 1);
    return !lossy;
}

/* ---- directory search ---- */

/* 1 when an entry is of the kind the search gives: a normal file (no
   directory, no system file, no device or symbolic link, hidden only when
   asked), or with FIND_DIRS a directory. */
static int normal_entry(const WIN32_FIND_DATAW *e, int what)
{
    DWORD a = e->dwFileAttributes;
    if (what & FIND_DIRS)
        return (a & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(e->cFileName, L".") &&
               wcscmp(e->cFileName, L"..");
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM |
             FILE_ATTRIBUTE_DEVICE))
        return 0;
    if ((a & FILE_ATTRIBUTE_HIDDEN) && !(what & FIND_HIDDEN))
        return 0;
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) &&
        e->dwReserved0 == IO_REPARSE_TAG_SYMLINK)
        return 0;
    return 1;
}

/* The whole directory is listed and matched here, not by the system,
   whose wildcards also match the short 8.3 names ("*.MSG" would find
   "1.MSGX" through "1~1.MSG") and differ from DOS on "?" and ".". */
size_t plat_find(const char *pattern, std::vector<FOUND> &out, int what)
{
    out.clear();
    last_kind = PE_OK;
    size_t cut = dir_part_len(pattern);
    std::string all(pattern, cut);
    all += '*';
    std::wstring wall;
    if (!wide(all.c_str(), wall))
        return 0;
    WIN32_FIND_DATAW e;
    HANDLE h = FindFirstFileExW(wall.c_str(), FindExInfoBasic, &e,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        fail();
        return 0;
    }
    std::string name;
    do {
        if (!normal_entry(&e, what) || !narrow(e.cFileName, name))
            continue;
        if (!plat_match(pattern + cut, name.c_str()))
            continue;
        int64_t size = ((int64_t)e.nFileSizeHigh << 32) | e.nFileSizeLow;
        out.push_back(FOUND{name, size});
    } while (FindNextFileW(h, &e));
    if (GetLastError() != ERROR_NO_MORE_FILES)
        fail(); /* the search is not complete */
    FindClose(h);
    plat_sort_found(out);
    return out.size();
}

/* ---- files ---- */

static PFILE from_handle(HANDLE h) { return (PFILE)(intptr_t)h; }

static HANDLE to_handle(PFILE f) { return (HANDLE)(intptr_t)f; }

/* Opens a file with CreateFileW; others may read, write and delete it
   meanwhile, as on the other hosts. */
static HANDLE open_file(const char *path, DWORD access, DWORD how)
{
    std::wstring w;
    if (!wide(path, w))
        return INVALID_HANDLE_VALUE;
    HANDLE h =
        CreateFileW(w.c_str(), access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail();
    return h;
}

/* Opens a disk file.  A directory fails to open without backup
   semantics; a device ("CON", "NUL", "COM1" in any directory) opens, and
   is refused here. */
static PFILE open_disk_file(const char *path, DWORD access, DWORD how)
{
    HANDLE h = open_file(path, access, how);
    if (h == INVALID_HANDLE_VALUE)
        return PF_NONE;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        fail_with(ERROR_INVALID_NAME);
        return PF_NONE;
    }
    return from_handle(h);
}

PFILE plat_open_read(const char *path)
{
    return open_disk_file(path, GENERIC_READ, OPEN_EXISTING);
}

PFILE plat_create_new(const char *path)
{
    return open_disk_file(path, GENERIC_WRITE, CREATE_NEW);
}

/* Append-only access: the system puts every write at the end. */
PFILE plat_open_append(const char *path)
{
    return open_disk_file(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
}

long plat_read(PFILE f, void *buf, size_t n)
{
    DWORD want = n > 0x40000000 ? 0x40000000 : (DWORD)n, got = 0;
    if (ReadFile(to_handle(f), buf, want, &got, nullptr))
        return (long)got;
    if (GetLastError() == ERROR_HANDLE_EOF)
        return 0;
    return fail(), -1;
}

int plat_write(PFILE f, const void *buf, size_t n)
{
    const char *p = (const char *)buf;
    while (n) {
        DWORD want = n > 0x40000000 ? 0x40000000 : (DWORD)n, put = 0;
        if (!WriteFile(to_handle(f), p, want, &put, nullptr))
            return fail();
        if (put == 0)
            return fail_with(ERROR_DISK_FULL);
        p += put;
        n -= put;
    }
    return 1;
}

int plat_flush(PFILE f) { return FlushFileBuffers(to_handle(f)) ? 1 : fail(); }

/* The one flush that serves a whole volume needs rights a mail program
   has not: each file is flushed. */
long plat_barrier(const std::vector<std::string> &paths, size_t from)
{
    for (size_t i = from; i < paths.size(); i++)
        if (!plat_flush_path(paths[i].c_str()))
            return (long)i;
    return -1;
}

/* The system starts writing on its own; nothing to ask for. */
void plat_start_flush(PFILE) {}

int plat_flush_path(const char *path)
{
    HANDLE h = open_file(path, GENERIC_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int ok = FlushFileBuffers(h) ? 1 : fail();
    CloseHandle(h);
    return ok;
}

int plat_close(PFILE f) { return CloseHandle(to_handle(f)) ? 1 : fail(); }

int plat_remove(const char *path)
{
    std::wstring w;
    if (!wide(path, w))
        return 0;
    return DeleteFileW(w.c_str()) ? 1 : fail();
}

/* Entries a search found: names here hold no separator, so the
   directory and the name joined are the path. */
static std::string found_path(const char *dir, const char *name)
{
    return std::string(dir) + name;
}

PFILE plat_open_found(const char *dir, const char *name)
{
    return plat_open_read(found_path(dir, name).c_str());
}

int plat_remove_found(const char *dir, const char *name)
{
    return plat_remove(found_path(dir, name).c_str());
}

/* The file is open with sharing for deletion, so the delete takes effect
   when the last handle closes; the entry checked is the one opened, by
   its file index. */
int plat_remove_open(const char *dir, const char *name, PFILE f)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    HANDLE h = open_file(found_path(dir, name).c_str(), 0, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int same = GetFileInformationByHandle(to_handle(f), &a) &&
               GetFileInformationByHandle(h, &b) &&
               a.nFileIndexHigh == b.nFileIndexHigh &&
               a.nFileIndexLow == b.nFileIndexLow &&
               a.dwVolumeSerialNumber == b.dwVolumeSerialNumber;
    CloseHandle(h);
    if (!same)
        return fail_with(ERROR_FILE_NOT_FOUND);
    return plat_remove_found(dir, name);
}

int plat_exists_found(const char *dir, const char *name)
{
    return plat_exists(found_path(dir, name).c_str());
}

int plat_truncate_found(const char *dir, const char *name)
{
    HANDLE h = open_file(found_path(dir, name).c_str(), GENERIC_WRITE,
                         TRUNCATE_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(h);
    return 1;
}

/* FILETIME (100 ns units since 1601) as seconds since 1970. */
static int64_t unix_seconds(const FILETIME *ft)
{
    uint64_t t = ((uint64_t)ft->dwHighDateTime << 32) | ft->dwLowDateTime;
    return (int64_t)(t / 10000000u) - 11644473600LL;
}

int64_t plat_mtime_found(const char *dir, const char *name)
{
    std::wstring w;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!wide(found_path(dir, name).c_str(), w))
        return -1;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &a))
        return fail(), -1;
    return unix_seconds(&a.ftLastWriteTime);
}

int plat_replace(const char *from, const char *dir, const char *name)
{
    std::wstring wf, wt;
    if (!wide(from, wf) || !wide(found_path(dir, name).c_str(), wt))
        return 0;
    return MoveFileExW(wf.c_str(), wt.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 1
               : fail();
}

/* Names are case-insensitive here, so the move without replacing fails
   for a file of the name in any letter case; write-through returns only
   when the new directory entry is on disk. */
int plat_publish(const char *from, const char *to)
{
    std::wstring wf, wt;
    if (!wide(from, wf) || !wide(to, wt))
        return 0;
    return MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_WRITE_THROUGH)
               ? 1
               : fail();
}

/* Windows has no call that puts a directory's entries on disk: NTFS logs
   every change of a directory, and plat_publish's write-through move
   returns only when its entry is on disk.  So nothing is left to do but
   to notice a directory that is gone. */
int plat_sync_dir(const char *dir) { return plat_is_dir(dir); }

/* The file system matches names ignoring case: one spelling per name. */
int plat_other_case(const char *) { return 0; }

/* Names ignore case here: paths equal but for ASCII letter case name the
   same file (the comparison the file system makes for most names; where
   it also folds other letters, the two are kept apart, the safe side). */
int plat_same_file(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (to_upper((unsigned char)*a) != to_upper((unsigned char)*b))
            return 0;
    return *a == *b;
}

int plat_exists(const char *path)
{
    std::wstring w;
    if (!wide(path, w))
        return 0;
    if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    fail();
    return 0;
}

int plat_is_dir(const char *path)
{
    std::wstring w;
    if (!wide(*path ? path : ".", w))
        return 0;
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return fail();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return fail_with(ERROR_DIRECTORY);
    return 1;
}

/* Upper case is the customary case of DOS names: left as given. */
void plat_host_case(char *) {}

int plat_slash_is_root(void) { return 0; }

/* ---- processes, clock, environment ---- */

long plat_pid(void) { return (long)GetCurrentProcessId(); }

/* The creation time of a process, in 100 ns units since 1601, as decimal
   digits; "" when the process cannot be asked. */
static std::string created_at(HANDLE h)
{
    FILETIME c, e, k, u;
    if (!GetProcessTimes(h, &c, &e, &k, &u))
        return "";
    char text[32];
    snprintf(text, sizeof text, "%llu",
             ((unsigned long long)c.dwHighDateTime << 32) | c.dwLowDateTime);
    return text;
}

/* FNV-1a of text, as 8 hex digits. */
static void site_of(const char *text, char site[9])
{
    uint32_t h = 2166136261u;
    for (; *text; text++)
        h = (h ^ (unsigned char)*text) * 16777619u;
    snprintf(site, 9, "%08x", (unsigned)h);
}

/* Process ids are the machine's own, and a process's creation time tells
   a reused id apart, also across a boot: the site is the machine. */
const RUNID *plat_run_id(void)
{
    static RUNID id;
    if (id.pid)
        return &id;
    id.pid = (long)GetCurrentProcessId();
    char host[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD n = sizeof host;
    if (!GetComputerNameA(host, &n) || !host[0])
        strcpy(host, "localhost");
    str_copy(id.host, host, sizeof id.host);
    site_of(id.host, id.site);
    std::string start = created_at(GetCurrentProcess());
    str_copy(id.start, start.empty() ? "0" : start.c_str(), sizeof id.start);
    return &id;
}

/* A process object can outlive its process while a handle to it is open,
   so the exit code tells; one that may not be opened is running. */
int plat_proc_start(long pid, char *start, size_t size)
{
    if (pid <= 0)
        return 0;
    HANDLE h =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
    if (!h) {
        str_copy(start, "0", size);
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    int alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    std::string now = alive ? created_at(h) : "";
    str_copy(start, now.empty() ? "0" : now.c_str(), size);
    CloseHandle(h);
    return alive;
}

int64_t plat_boot_time(void)
{
    return (int64_t)_time64(nullptr) - (int64_t)(GetTickCount64() / 1000);
}

int64_t plat_host_time(void) { return (int64_t)_time64(nullptr); }

/* The C library's local time: the TZ variable when set, else the time
   zone of the system, as on the other hosts. */
void plat_localtime(int64_t t, TIMEPARTS *tp)
{
    __time64_t tt = (__time64_t)t;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    if (_localtime64_s(&tm, &tt) != 0)
        memset(&tm, 0, sizeof tm);
    plat_tm_parts(&tm, tp);
}

/* ---- console ---- */

/* 1 when standard output is a console showing UTF-8 (code page 65001);
   a console on another code page, a file or a pipe gets the code page
   437 bytes unchanged. */
int plat_console_utf8(void)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return 0;
    return GetConsoleOutputCP() == CP_UTF8;
}

int plat_stdout_tty(void)
{
    static int console = -1; /* asked once: standard output stays */
    if (console < 0) {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        console = out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
    }
    return console;
}

const char *plat_eol(void) { return "\r\n"; }

/* Windows has no journal. */
int plat_stdout_journal(void) { return 0; }
