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

#include "dos.h"
#include "text.h"

/* The stop signal that came, 0 while none did. */
static volatile sig_atomic_t stop_signal;

int plat_stop_signal(void) { return stop_signal; }

void plat_exit(int status) { std::_Exit(status); }

static int last_kind;
static DWORD last_code;
static const char *refused_text; /* what was refused (PE_LINK) */

static const char IS_LINK[] = "Is a symbolic link";
static const char NOT_REGULAR[] = "Not a regular file";
static const char OTHER_LINKS[] = "Has other hard links";
static const char REPLACED[] = "Replaced meanwhile";

/* Records a refused entry and returns PE_LINK. */
static int refuse(const char *why)
{
    refused_text = why;
    last_kind = PE_LINK;
    return PE_LINK;
}

/* Records the failure in code and returns its kind. */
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
    return last_kind;
}

/* Records the failure of the last system call and returns its kind. */
static int fail(void) { return fail_with(GetLastError()); }

/* The system's text for the last failure, in English where the system
   has it, without its closing full stop and line end. */
const char *plat_errtext(void)
{
    static char text[256];
    if (last_kind == PE_LINK)
        return refused_text;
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
   point where nothing is half done (stop_point).  For a close, the
   system ends the process when this returns, so it waits a little for
   the run to stop by itself. */
static BOOL WINAPI on_console_event(DWORD event)
{
    stop_signal = event == CTRL_C_EVENT       ? SIGINT
                  : event == CTRL_BREAK_EVENT ? SIGBREAK
                                              : SIGTERM;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(4000);
    return TRUE;
}

void plat_init(void)
{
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

/* The UTF-16 form of a path; PE_NOTFOUND when the bytes are not text in
   the ANSI code page. */
static int wide(const char *path, std::wstring &out)
{
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1,
                                nullptr, 0);
    if (n <= 0)
        return fail_with(ERROR_INVALID_NAME);
    out.resize((size_t)n);
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, &out[0], n);
    out.resize((size_t)n - 1);
    return PE_OK;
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
   asked), or with FIND_DIRS a directory.  A reparse point (a symbolic
   link or a junction) is never entered or opened: with FIND_LINKS it is
   given, *link set. */
static int normal_entry(const WIN32_FIND_DATAW *e, int what, int *link)
{
    DWORD a = e->dwFileAttributes;
    *link = 0;
    if ((what & FIND_DIRS) &&
        (!wcscmp(e->cFileName, L".") || !wcscmp(e->cFileName, L"..")))
        return 0;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return (what & FIND_LINKS) ? (*link = 1) : 0;
    if (what & FIND_DIRS)
        return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM |
             FILE_ATTRIBUTE_DEVICE))
        return 0;
    if ((a & FILE_ATTRIBUTE_HIDDEN) && !(what & FIND_HIDDEN))
        return 0;
    return 1;
}

/* The whole directory is listed and matched here, not by the system,
   whose wildcards also match the short 8.3 names ("*.MSG" would find
   "1.MSGX" through "1~1.MSG") and differ from DOS on "?" and ".". */
int plat_find(const char *pattern, std::vector<FOUND> &out, int what)
{
    out.clear();
    size_t cut = dir_part_len(pattern);
    std::string all(pattern, cut);
    all += '*';
    std::wstring wall;
    int kind = wide(all.c_str(), wall);
    if (kind != PE_OK)
        return kind;
    WIN32_FIND_DATAW e;
    HANDLE h = FindFirstFileExW(wall.c_str(), FindExInfoBasic, &e,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return fail();
    std::string name;
    do {
        int link;
        if (!normal_entry(&e, what, &link) || !narrow(e.cFileName, name))
            continue;
        if (!dos_match(pattern + cut, name.c_str()))
            continue;
        int64_t size = ((int64_t)e.nFileSizeHigh << 32) | e.nFileSizeLow;
        out.push_back(FOUND{name, size, link});
    } while (FindNextFileW(h, &e));
    kind = GetLastError() != ERROR_NO_MORE_FILES ? fail() /* not complete */
                                                 : PE_OK;
    FindClose(h);
    if (!(what & FIND_UNSORTED))
        sort_found(out);
    return kind;
}

/* ---- files ---- */

static PFILE from_handle(HANDLE h) { return (PFILE)(intptr_t)h; }

static HANDLE to_handle(PFILE f) { return (HANDLE)(intptr_t)f; }

/* Opens a file with CreateFileW into *h; others may read, write and
   delete it meanwhile, as on the other hosts.  flags adds to the
   attributes (FILE_FLAG_OPEN_REPARSE_POINT: the link itself, never its
   target). */
static int open_file_as(const char *path, DWORD access, DWORD how, DWORD flags,
                        HANDLE *h)
{
    std::wstring w;
    *h = INVALID_HANDLE_VALUE;
    int kind = wide(path, w);
    if (kind != PE_OK)
        return kind;
    *h = CreateFileW(w.c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, how, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    return *h == INVALID_HANDLE_VALUE ? fail() : PE_OK;
}

/* PE_OK when the open handle h is a plain file a run may act on: a disk
   file, no reparse point, and (links unset) no other hard link; else
   refused. */
static int plain_file(HANDLE h, int links = 0)
{
    BY_HANDLE_FILE_INFORMATION i;
    if (GetFileType(h) != FILE_TYPE_DISK)
        return refuse(NOT_REGULAR);
    if (!GetFileInformationByHandle(h, &i))
        return fail();
    if (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return refuse(IS_LINK);
    if (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail_with(ERROR_DIRECTORY);
    if (i.nNumberOfLinks != 1 && !links)
        return refuse(OTHER_LINKS);
    return PE_OK;
}

/* Opens an entry a run found in a directory others write into *f: the
   entry itself (a reparse point is not followed), a plain file only
   (with links set, one with other hard links too). */
static int open_plain(const char *path, DWORD access, DWORD how, PFILE *f,
                      int links = 0)
{
    HANDLE h;
    *f = PF_NONE;
    int kind =
        open_file_as(path, access, how, FILE_FLAG_OPEN_REPARSE_POINT, &h);
    if (kind == PE_OK && (kind = plain_file(h, links)) != PE_OK)
        CloseHandle(h);
    if (kind == PE_OK)
        *f = from_handle(h);
    return kind;
}

/* Opens a disk file into *f.  A directory fails to open without backup
   semantics; a device ("CON", "NUL", "COM1" in any directory) opens, and
   is refused here. */
static int open_disk_file(const char *path, DWORD access, DWORD how, PFILE *f)
{
    HANDLE h;
    *f = PF_NONE;
    int kind = open_file_as(path, access, how, 0, &h);
    if (kind != PE_OK)
        return kind;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return fail_with(ERROR_INVALID_NAME);
    }
    *f = from_handle(h);
    return PE_OK;
}

int plat_open_read(const char *path, PFILE *f)
{
    return open_disk_file(path, GENERIC_READ, OPEN_EXISTING, f);
}

int plat_create_new(const char *path, PFILE *f)
{
    return open_disk_file(path, GENERIC_WRITE, CREATE_NEW, f);
}

/* A file is always made under its temporary name here. */
int plat_create_unnamed(const char *path, PFILE *f)
{
    return plat_create_new(path, f);
}

/* Append-only access: the system puts every write at the end.  Never
   through a reparse point, and only a plain file. */
int plat_open_append(const char *path, PFILE *f)
{
    return open_plain(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, f);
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
    return PE_OK;
}

int plat_flush(PFILE f)
{
    return FlushFileBuffers(to_handle(f)) ? PE_OK : fail();
}

/* The system starts writing on its own; nothing to ask for. */
void plat_start_flush(PFILE) {}

/* Flushes the file the run wrote at path. */
static int flush_path(const char *path)
{
    HANDLE h;
    int kind = open_file_as(path, GENERIC_WRITE, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, &h);
    if (kind != PE_OK)
        return kind;
    kind = FlushFileBuffers(h) ? PE_OK : fail();
    CloseHandle(h);
    return kind;
}

/* The one flush that serves a whole volume needs rights a mail program
   has not: each file is flushed. */
long plat_barrier(const std::vector<std::string> &paths, size_t from)
{
    for (size_t i = from; i < paths.size(); i++)
        if (flush_path(paths[i].c_str()) != PE_OK)
            return (long)i;
    return -1;
}

int plat_close(PFILE f) { return CloseHandle(to_handle(f)) ? PE_OK : fail(); }

int plat_remove(const char *path)
{
    std::wstring w;
    int kind = wide(path, w);
    if (kind != PE_OK)
        return kind;
    return DeleteFileW(w.c_str()) ? PE_OK : fail();
}

/* Entries a search found: names here hold no separator, so the
   directory and the name joined are the path. */
static std::string found_path(const char *dir, const char *name)
{
    return std::string(dir) + name;
}

int plat_open_found(const char *dir, const char *name, PFILE *f, FILEID *id)
{
    int kind = open_plain(found_path(dir, name).c_str(), GENERIC_READ,
                          OPEN_EXISTING, f);
    if (kind == PE_OK && id && (kind = plat_file_id(*f, id)) != PE_OK) {
        CloseHandle(to_handle(*f));
        *f = PF_NONE;
    }
    return kind;
}

/* A busy flag ZARVO made is a link of one file; other users' files are
   kept apart by their permissions here. */
int plat_open_flag(const char *dir, const char *name, PFILE *f, FILEID *id)
{
    int kind = open_plain(found_path(dir, name).c_str(), GENERIC_READ,
                          OPEN_EXISTING, f, 1);
    if (kind == PE_OK && id && (kind = plat_file_id(*f, id)) != PE_OK) {
        CloseHandle(to_handle(*f));
        *f = PF_NONE;
    }
    return kind;
}

int plat_file_id(PFILE f, FILEID *id)
{
    BY_HANDLE_FILE_INFORMATION i;
    if (!GetFileInformationByHandle(to_handle(f), &i))
        return fail();
    id->dev = i.dwVolumeSerialNumber;
    id->ino = ((uint64_t)i.nFileIndexHigh << 32) | i.nFileIndexLow;
    return PE_OK;
}

/* PE_OK when the open file f is the file id names, else refused. */
static int is_file(PFILE f, const FILEID *id)
{
    FILEID now;
    int kind = plat_file_id(f, &now);
    if (kind == PE_OK && (now.dev != id->dev || now.ino != id->ino))
        kind = refuse(REPLACED);
    return kind;
}

int plat_reopen_found(const char *dir, const char *name, const FILEID *id,
                      PFILE *f)
{
    int kind = plat_open_found(dir, name, f, nullptr);
    if (kind == PE_OK && (kind = is_file(*f, id)) != PE_OK) {
        CloseHandle(to_handle(*f));
        *f = PF_NONE;
    }
    return kind;
}

/* PE_OK when the entry of path is still the file id names (the entry
   itself, no reparse point followed). */
static int still_file(const char *path, const FILEID *id)
{
    HANDLE h;
    int kind = open_file_as(
        path, 0, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, &h);
    if (kind != PE_OK)
        return kind;
    kind = is_file(from_handle(h), id);
    CloseHandle(h);
    return kind;
}

int plat_remove_found(const char *dir, const char *name, const FILEID *id)
{
    std::string path = found_path(dir, name);
    int kind = id ? still_file(path.c_str(), id) : PE_OK;
    return kind != PE_OK ? kind : plat_remove(path.c_str());
}

/* Windows has no swap of two names: the caller moves the file aside
   instead. */
int plat_exchange_found(const char *, const char *, const char *)
{
    return fail_with(ERROR_NOT_SUPPORTED);
}

int plat_exists_found(const char *dir, const char *name)
{
    return plat_exists(found_path(dir, name).c_str());
}

int plat_truncate_found(const char *dir, const char *name, const FILEID *id)
{
    PFILE f;
    int kind = open_plain(found_path(dir, name).c_str(), GENERIC_WRITE,
                          OPEN_EXISTING, &f);
    if (kind != PE_OK)
        return kind;
    HANDLE h = to_handle(f);
    kind = is_file(f, id);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (kind == PE_OK &&
        !(SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h)))
        kind = fail();
    CloseHandle(h);
    return kind;
}

/* The new file takes its directory's inherited permissions, as every
   file made there does: nothing to copy. */
int plat_copy_owner(PFILE, PFILE) { return PE_OK; }

int plat_spool_dir(const char *dir) { return plat_is_dir(dir); }

int plat_enter_dir(const char *parent, const char *name, const char *dir)
{
    std::wstring w;
    int kind = wide(found_path(parent, name).c_str(), w);
    if (kind != PE_OK)
        return kind;
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return fail();
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return refuse(IS_LINK);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return fail_with(ERROR_DIRECTORY);
    (void)dir;
    return PE_OK;
}

void plat_forget_dirs(void) {}

/* No root to leave here. */
int plat_become_owner(const std::vector<std::string> &, long *uid)
{
    *uid = -1;
    return PE_OK;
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
    if (wide(found_path(dir, name).c_str(), w) != PE_OK)
        return -1;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &a))
        return fail(), -1;
    return unix_seconds(&a.ftLastWriteTime);
}

int plat_replace(const char *from, const char *dir, const char *name,
                 const FILEID *id)
{
    std::wstring wf, wt;
    std::string to = found_path(dir, name);
    int kind = wide(from, wf);
    if (kind == PE_OK)
        kind = wide(to.c_str(), wt);
    if (kind == PE_OK && id)
        kind = still_file(to.c_str(), id);
    if (kind != PE_OK)
        return kind;
    return MoveFileExW(wf.c_str(), wt.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? PE_OK
               : fail();
}

/* Names are case-insensitive here, so the link fails for a name taken in
   any letter case. */
int plat_link(const char *from, const char *to)
{
    std::wstring wf, wt;
    int kind = wide(from, wf);
    if (kind == PE_OK)
        kind = wide(to, wt);
    if (kind != PE_OK)
        return kind;
    return CreateHardLinkW(wt.c_str(), wf.c_str(), nullptr) ? PE_OK : fail();
}

/* Names are case-insensitive here, so the move without replacing fails
   for a file of the name in any letter case; write-through returns only
   when the new directory entry is on disk. */
int plat_publish(const char *from, const char *to)
{
    std::wstring wf, wt;
    int kind = wide(from, wf);
    if (kind == PE_OK)
        kind = wide(to, wt);
    if (kind != PE_OK)
        return kind;
    return MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_WRITE_THROUGH)
               ? PE_OK
               : fail();
}

/* Windows has no call that puts a directory's entries on disk: NTFS logs
   every change of a directory, and plat_publish's write-through move
   returns only when its entry is on disk.  So nothing is left to do but
   to notice a directory that is gone. */
int plat_sync_dir(const char *dir) { return plat_is_dir(dir); }

/* The file system matches names ignoring case: one spelling per name. */
int plat_other_case(const char *, std::vector<std::string> *) { return PE_OK; }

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
    if (wide(path, w) != PE_OK)
        return 0;
    if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    fail();
    return 0;
}

int plat_is_dir(const char *path)
{
    std::wstring w;
    int kind = wide(*path ? path : ".", w);
    if (kind != PE_OK)
        return kind;
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return fail();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return fail_with(ERROR_DIRECTORY);
    return PE_OK;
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
    hash_tag(id.host, id.site);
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

const char *plat_getenv(const char *name) { return getenv(name); }

/* The C library's local time: the TZ variable when set, else the time
   zone of the system, as on the other hosts. */
void plat_localtime(int64_t t, TIMEPARTS *tp)
{
    __time64_t tt = (__time64_t)t;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    if (_localtime64_s(&tm, &tt) != 0)
        memset(&tm, 0, sizeof tm);
    tp->year = tm.tm_year + 1900;
    tp->month = tm.tm_mon + 1;
    tp->day = tm.tm_mday;
    tp->hour = tm.tm_hour;
    tp->minute = tm.tm_min;
    tp->second = tm.tm_sec;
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
