/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Small helpers the unit tests share: a temporary directory that removes
 * itself, whole-file reading and writing, a way to see what a run that
 * ends the process printed on standard output, and the few things the
 * tests set up differently on POSIX and on Windows (environment, time
 * zone, hidden and special entries, processes), so that one test body
 * serves both hosts.
 */
#ifndef ZARVO_UNIT_UTIL_H
#define ZARVO_UNIT_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform.h"

#ifdef _WIN32
/* The two POSIX calls below that Windows lacks, in its terms.  A death
   test's child is a new run of the test program there, which runs the
   test again up to the dying statement; so a directory's name comes from
   the test's name and a count, and the child takes the directory its
   parent made and writes where the parent looks. */
#include <cerrno>
#include <direct.h>
inline char *mkdtemp(char *tmpl)
{
    static std::string test;
    static unsigned count;
    const ::testing::TestInfo *t =
        ::testing::UnitTest::GetInstance()->current_test_info();
    std::string now =
        t ? std::string(t->test_suite_name()) + "." + t->name() : "";
    if (now != test) {
        test = now;
        count = 0;
    }
    unsigned h = 2166136261u;
    for (unsigned char c : now + "#" + std::to_string(count++))
        h = (h ^ c) * 16777619u;
    snprintf(tmpl + strlen(tmpl) - 6, 7, "%06x", h & 0xFFFFFFu);
    bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    std::error_code ec;
    if (!child)
        std::filesystem::remove_all(tmpl, ec); /* left by a crashed run */
    if (_mkdir(tmpl) != 0 && !(child && errno == EEXIST))
        return nullptr;
    return tmpl;
}
#define lstat stat
#define UNIT_O_BINARY O_BINARY /* the bytes as written, no CR added */
/* Links, which the POSIX-only tests make (they skip on Windows before
   any is made): never made here. */
inline int symlink(const char *, const char *)
{
    errno = ENOSYS;
    return -1;
}
inline int link(const char *, const char *)
{
    errno = ENOSYS;
    return -1;
}
#else
#include <sys/resource.h>
#include <sys/wait.h>
#define UNIT_O_BINARY 0
#endif

/* ---- the host ---- */

#ifdef _WIN32
const bool HOST_WINDOWS = true;
#else
const bool HOST_WINDOWS = false;
#endif

/* true where the host uses Linux's own calls (swapping two names, files
   made without a name); the portable build keeps to POSIX. */
#if defined(__linux__) && !defined(ZARVO_PORTABLE)
const bool HOST_LINUX_CALLS = true;
#else
const bool HOST_LINUX_CALLS = false;
#endif

/* true in the child of a death test; on Windows that is a new run of the
   test program, which runs the test again up to the dying statement. */
inline bool in_death_test_child()
{
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

/* Makes a directory; true on success.  A death test's child on Windows
   takes the directories its parent made. */
inline bool make_dir(const std::string &path)
{
#ifdef _WIN32
    return _mkdir(path.c_str()) == 0 ||
           (errno == EEXIST && in_death_test_child());
#else
    return mkdir(path.c_str(), 0755) == 0;
#endif
}

/* The name a file that ZARVO creates as name ("16.MSG") has on this
   host: lower case on POSIX, where names are case-sensitive; as given
   on Windows. */
inline std::string created_name(std::string name)
{
    if (!HOST_WINDOWS)
        for (char &c : name)
            if (c >= 'A' && c <= 'Z')
                c = (char)(c + 32);
    return name;
}

/* ---- environment and time zone ---- */

/* Sets an environment variable; an empty value removes it on Windows,
   which is how ZARVO reads an empty one anyway. */
inline void set_env(const std::string &name, const std::string &value)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string &name)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

/* Sets an environment variable for one scope and puts the old value
   back. */
struct EnvSetting {
    std::string name, old;
    bool had;
    EnvSetting(const std::string &var, const std::string &value) : name(var)
    {
        const char *o = getenv(name.c_str());
        had = o != nullptr;
        if (had)
            old = o;
        set_env(name, value);
    }
    ~EnvSetting()
    {
        if (had)
            set_env(name, old);
        else
            unset_env(name);
    }
    EnvSetting(const EnvSetting &) = delete;
    EnvSetting &operator=(const EnvSetting &) = delete;
};

/* The C library reads TZ again. */
inline void reread_zone()
{
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

/* Sets TZ for one scope ("UTC", "EST5": a name and the hours west of
   UTC, understood by both hosts' C libraries) and puts the old value
   back. */
struct ZoneSetting {
    std::string old;
    bool had;
    explicit ZoneSetting(const char *zone)
    {
        const char *o = getenv("TZ");
        had = o != nullptr;
        if (had)
            old = o;
        set_env("TZ", zone);
        reread_zone();
    }
    ~ZoneSetting()
    {
        if (had)
            set_env("TZ", old);
        else
            unset_env("TZ");
        reread_zone();
    }
};

/* A fresh directory under $TMPDIR (or /tmp), removed with everything in
   it when the test ends.  path ends without "/"; dos() ends with "/". */
struct TempDir {
    std::string path;

    TempDir()
    {
        const char *base = getenv("TMPDIR");
        std::string tmpl =
            std::string(base && *base ? base : "/tmp") + "/zarvo-unit-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            ADD_FAILURE() << "mkdtemp failed";
        path = buf.data();
    }

    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec)
            ADD_FAILURE() << "could not remove " << path;
    }

    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string operator/(const std::string &name) const
    {
        return path + "/" + name;
    }

    /* The directory as a path ZARVO can prefix to file names. */
    std::string dos() const { return path + "/"; }
};

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    ASSERT_TRUE(f.good()) << "cannot write " << path;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f),
                       std::istreambuf_iterator<char>());
}

/* Reads a whole file through the platform layer; "<none>" when it does
   not open. */
inline std::string plat_slurp(const std::string &path)
{
    PFILE f;
    if (plat_open_read(path.c_str(), &f) != PE_OK)
        return "<none>";
    std::string data;
    char buf[512];
    long n;
    while ((n = plat_read(f, buf, sizeof buf)) > 0)
        data.append(buf, (size_t)n);
    plat_close(f);
    return data;
}

inline bool file_exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* Names in a host directory, sorted, "." and ".." left out. */
inline std::vector<std::string> dir_names(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." &&
                std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/* Points standard output at file; used inside a death test so the
   parent can read afterwards what the dying child printed. */
inline void stdout_to(const std::string &file)
{
    fflush(stdout);
    int fd =
        open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | UNIT_O_BINARY, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        close(fd);
    }
}

/* Runs statement in a child that must exit with status; what it printed
   on standard output is left in the file out. */
#define EXPECT_EXIT_PRINTS(statement, status, out)                            \
    do {                                                                      \
        fflush(stdout);                                                       \
        EXPECT_EXIT(                                                          \
            {                                                                 \
                stdout_to(out);                                               \
                statement;                                                    \
            },                                                                \
            ::testing::ExitedWithCode(status), "");                           \
    } while (0)

/* Removes everything in dir, hidden entries too, and keeps dir. */
inline void clear_dir(const std::string &dir)
{
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(e.path(), ec);
}

/* ---- entries in the host's own terms ---- */

/* Gives the file path, whose name begins with ".", the host's hidden
   mark: on POSIX the name is the mark; Windows has the hidden attribute
   (which Wine gives such names itself).  true on success. */
bool hide(const std::string &path);

/* Makes at path an entry that the directory search passes over as no
   normal file: on POSIX a FIFO when link_to is empty, else a symbolic
   link to link_to (which need not exist); on Windows, which has no FIFO
   in a directory and lets only privileged users make symbolic links, a
   file with the system attribute.  true on success. */
bool make_unsearchable(const std::string &path,
                       const std::string &link_to = "");

/* Makes in dir an entry that opens as no normal file and returns its
   path: a FIFO on POSIX; on Windows the console device CON, which every
   directory holds. */
std::string make_device(const std::string &dir);

/* Puts something under the open file f that fails to read: a directory
   (dir) in place of the file.  true on success. */
bool make_reads_fail(PFILE &f, const std::string &dir);

/* Limits the size of files this process writes, for a write that fails
   in the middle of a file as on a full disk (EFBIG, once SIGXFSZ is
   ignored, as plat_init does).  false on Windows, which has no such
   limit. */
bool limit_file_size(long bytes);

/* ---- processes ---- */

/* Another process that runs while the object lives: the test program's
   parent on POSIX; on Windows, whose test program need not have a
   Windows parent, a suspended copy of the test program, ended by the
   destructor. */
struct LiveProcess {
    long pid = 0;
    void *handle = nullptr; /* Windows: the process */
    LiveProcess();
    ~LiveProcess();
    LiveProcess(const LiveProcess &) = delete;
    LiveProcess &operator=(const LiveProcess &) = delete;
};

/* The id of a process that has ended. */
long dead_pid();

/* ---- drives ---- */

/* true when the host has drive letter (upper case) of its own: Windows
   only; POSIX drives are mapped by ZARVO_DRIVE_X. */
inline bool host_has_drive(char letter)
{
#ifdef _WIN32
    return (_getdrives() >> (letter - 'A')) & 1;
#else
    (void)letter;
    return false;
#endif
}

/* The directory dir as a DOS drive while the object lives; root is the
   DOS path of dir, ending in "\".  On POSIX drive C: is mapped to dir
   (ZARVO_DRIVE_C) and root is "C:\"; on Windows, whose drive letters
   are the system's own, root is dir's full path on its own drive in
   upper case ("Z:\TMP\ZARVO-UNIT-1A2B3C\"). */
struct DriveRoot {
    std::string root;
    explicit DriveRoot(const std::string &dir)
    {
        if (HOST_WINDOWS) {
            root = std::filesystem::absolute(dir).string() + "\\";
            for (char &c : root)
                c = c == '/' ? '\\' : (char)toupper((unsigned char)c);
        } else {
            set_env("ZARVO_DRIVE_C", dir);
            root = "C:\\";
        }
    }
    ~DriveRoot()
    {
        if (!HOST_WINDOWS)
            unset_env("ZARVO_DRIVE_C");
    }
    DriveRoot(const DriveRoot &) = delete;
    DriveRoot &operator=(const DriveRoot &) = delete;
};

#ifndef _WIN32
/* The POSIX forms; the Windows ones are in tests/windows/unit_host.cpp,
   which may include windows.h. */

inline bool hide(const std::string &path)
{
    size_t name = path.find_last_of('/') + 1; /* 0 when there is no "/" */
    return name < path.size() && path[name] == '.';
}

inline bool make_unsearchable(const std::string &path,
                              const std::string &link_to)
{
    if (link_to.empty())
        return mkfifo(path.c_str(), 0644) == 0;
    return symlink(link_to.c_str(), path.c_str()) == 0;
}

inline std::string make_device(const std::string &dir)
{
    std::string path = dir + "/fifo";
    if (mkfifo(path.c_str(), 0644) != 0)
        ADD_FAILURE() << "mkfifo " << path << " failed";
    return path;
}

inline bool make_reads_fail(PFILE &f, const std::string &dir)
{
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirfd < 0)
        return false;
    bool ok = dup2(dirfd, (int)f) == (int)f;
    close(dirfd);
    return ok;
}

inline bool limit_file_size(long bytes)
{
    struct rlimit lim = {(rlim_t)bytes, (rlim_t)bytes};
    return setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

inline LiveProcess::LiveProcess() : pid((long)getppid()) {}

inline LiveProcess::~LiveProcess() {}

inline long dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status;
    waitpid(pid, &status, 0);
    return (long)pid;
}
#endif

#endif
