/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The host interface on POSIX systems.  DOS paths are mapped to host
 * paths here: "\" and "/" both separate, a drive "X:" is the directory
 * named by ZARVO_DRIVE_X, and every component resolves to the entry whose
 * name matches it ignoring ASCII case, an exact match first.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform.h"

#include "common.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

static int last_kind;
static int last_errno;

/* Records the failure in errno and returns 0. */
static int fail(void)
{
    last_errno = errno;
    last_kind = errno == ENOENT || errno == ENOTDIR ? PE_NOTFOUND
                : errno == EEXIST                   ? PE_EXISTS
                                                    : PE_OTHER;
    return 0;
}

int plat_error(void) { return last_kind; }

const char *plat_errtext(void) { return strerror(last_errno); }

void plat_init(void)
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    /* Each console line is out before the step it announces ("Removing"
       before the delete), so a killed run's report is not lost. */
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

/* ---- DOS paths to host paths ---- */

static int is_sep(char c) { return c == '\\' || c == '/'; }

static int same_fold(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (to_upper((unsigned char)*a) != to_upper((unsigned char)*b))
            return 0;
    return *a == *b;
}

static std::string join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

/* Finds in host directory dir an entry named like name ignoring case;
   with dirs_only set, only directories.  1 and the stored name in out. */
static int find_fold(const std::string &dir, const std::string &name,
                     int dirs_only, std::string &out)
{
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return 0;
    int found = 0;
    while (struct dirent *e = readdir(d)) {
        if (!same_fold(e->d_name, name.c_str()))
            continue;
        if (dirs_only && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)
            continue;
        out = e->d_name;
        found = 1;
        break;
    }
    closedir(d);
    return found;
}

/* Resolved host directories, by their DOS spelling. */
static std::map<std::string, std::string> dir_cache;

/* Start of a DOS path on the host: a drive's mapping, "/" or "" (the
   current directory).  Sets *rest past the drive.  0 for a drive that
   is not mapped. */
static int host_root(const char *dos, const char **rest, std::string &root)
{
    if (((dos[0] | 32) >= 'a' && (dos[0] | 32) <= 'z') && dos[1] == ':') {
        char var[] = "ZARVO_DRIVE_X";
        var[12] = (char)to_upper((unsigned char)dos[0]);
        const char *v = getenv(var);
        if (!v || !*v) {
            errno = ENOENT;
            return fail();
        }
        root = v;
        *rest = dos + 2;
        return 1;
    }
    root = is_sep(dos[0]) ? "/" : "";
    *rest = dos;
    return 1;
}

/* Host directory of the first n bytes of a DOS path (its directory part,
   drive and separators included).  0 for an unmapped drive.  The cache
   is keyed on the drive's mapping too, so a changed ZARVO_DRIVE_X is
   followed. */
static int host_dir(const char *dos, size_t n, std::string &out)
{
    std::string spelled(dos, n);
    const char *p;
    if (!host_root(spelled.c_str(), &p, out))
        return 0;
    std::string key = out + '\0' + spelled;
    auto hit = dir_cache.find(key);
    if (hit != dir_cache.end()) {
        out = hit->second;
        return 1;
    }
    int exact = 1;
    while (*p) {
        while (is_sep(*p))
            p++;
        const char *q = p;
        while (*q && !is_sep(*q))
            q++;
        if (q == p)
            break;
        std::string comp(p, (size_t)(q - p));
        std::string cand = join(out, comp);
        struct stat st;
        if (exact && comp != "." && comp != ".." &&
            lstat(cand.c_str(), &st) != 0) {
            std::string stored;
            if (find_fold(out, comp, 1, stored))
                cand = join(out, stored);
            else
                exact = 0; /* missing: the rest stays as given */
        }
        out = cand;
        p = q;
    }
    if (exact)
        dir_cache[key] = out;
    return 1;
}

/* Splits a DOS path into its host directory and its last component. */
static int split_host(const char *dos, std::string &dir, std::string &last)
{
    size_t cut = dir_part_len(dos);
    if (!host_dir(dos, cut, dir))
        return 0;
    last.assign(dos + cut);
    return 1;
}

/* Host path of an existing entry: exact name first, else the entry that
   matches ignoring case.  0 for an unmapped drive. */
static int host_existing(const char *dos, std::string &path)
{
    std::string dir, last, stored;
    if (!split_host(dos, dir, last))
        return 0;
    path = join(dir, last);
    struct stat st;
    if (!last.empty() && lstat(path.c_str(), &st) != 0 &&
        find_fold(dir, last, 0, stored))
        path = join(dir, stored);
    return 1;
}

/* Host path for a new entry: the directory resolved, the name as given. */
static int host_new(const char *dos, std::string &path)
{
    std::string dir, last;
    if (!split_host(dos, dir, last))
        return 0;
    path = join(dir, last);
    return 1;
}

/* ---- directory search ---- */

size_t plat_find(const char *pattern, std::vector<FOUND> &out, int hidden)
{
    out.clear();
    last_kind = PE_OK;
    std::string dir, last;
    if (!split_host(pattern, dir, last))
        return 0;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        fail();
        return 0;
    }
    int dfd = dirfd(d);
    for (errno = 0; struct dirent *e = readdir(d); errno = 0) {
        if (e->d_name[0] == '.' && !hidden)
            continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)
            continue;
        if (!plat_match(last.c_str(), e->d_name))
            continue;
        /* The entry's type is known on most file systems: then the size
           is left unknown rather than paid for with a stat per entry. */
        struct stat st;
        if (e->d_type == DT_REG)
            st.st_size = -1;
        else if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                 !S_ISREG(st.st_mode))
            continue;
        out.push_back(FOUND{e->d_name, (int64_t)st.st_size});
    }
    if (errno) /* readdir failed: the search is not complete */
        fail();
    closedir(d);
    plat_sort_found(out);
    return out.size();
}

/* ---- files ---- */

static PFILE open_checked(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(), PF_NONE;
    struct stat st;
    int ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ok = 0;
    }
    if (!ok) {
        fail();
        close(fd);
        return PF_NONE;
    }
    return (PFILE)fd;
}

/* After the name as given was not found: the host path of the entry
   that matches it ignoring case; 0 when there is none. */
static int host_refold(const char *dos, std::string &path)
{
    std::string dir, last, stored;
    if (!split_host(dos, dir, last) || last.empty() ||
        !find_fold(dir, last, 0, stored))
        return 0;
    path = join(dir, stored);
    return 1;
}

PFILE plat_open_read(const char *path)
{
    std::string host;
    if (!host_new(path, host))
        return PF_NONE;
    PFILE f = open_checked(host); /* the exact name first: one call */
    if (f == PF_NONE && last_errno == ENOENT && host_refold(path, host))
        f = open_checked(host);
    return f;
}

PFILE plat_create_new(const char *path)
{
    std::string host;
    if (!host_new(path, host))
        return PF_NONE;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(), PF_NONE;
    return (PFILE)fd;
}

PFILE plat_open_append(const char *path)
{
    std::string host;
    if (!host_existing(path, host))
        return PF_NONE;
    int fd =
        open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(), PF_NONE;
    return (PFILE)fd;
}

long plat_read(PFILE f, void *buf, size_t n)
{
    for (;;) {
        ssize_t r = read((int)f, buf, n);
        if (r >= 0)
            return (long)r;
        if (errno != EINTR)
            return fail(), -1;
    }
}

int plat_write(PFILE f, const void *buf, size_t n)
{
    const char *p = (const char *)buf;
    while (n) {
        ssize_t w = write((int)f, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return fail();
        }
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

int plat_flush(PFILE f) { return fsync((int)f) == 0 ? 1 : fail(); }

int plat_close(PFILE f) { return close((int)f) == 0 ? 1 : fail(); }

int plat_remove(const char *path)
{
    std::string host;
    if (!host_new(path, host))
        return 0;
    if (unlink(host.c_str()) == 0)
        return 1;
    fail();
    if (last_errno != ENOENT || !host_refold(path, host))
        return 0;
    return unlink(host.c_str()) == 0 ? 1 : fail();
}

/* 1 when dir holds name in another letter case than the one given, -1
   (a failure recorded) when the directory could not be read.  A name of
   few letters is looked up in each of its other spellings; one of many
   letters is looked for in the whole directory. */
static int exists_other_case(const std::string &dir, const std::string &name)
{
    size_t letters[8], nl = 0;
    for (size_t i = 0; i < name.size(); i++)
        if ((name[i] | 32) >= 'a' && (name[i] | 32) <= 'z') {
            if (nl == 8) {
                nl = 9;
                break;
            }
            letters[nl++] = i;
        }
    if (nl > 6) {
        DIR *d = opendir(dir.empty() ? "." : dir.c_str());
        if (!d)
            return fail(), -1;
        int found = 0;
        errno = 0;
        while (struct dirent *e = readdir(d))
            if (same_fold(e->d_name, name.c_str()) && name != e->d_name)
                found = 1;
        if (errno)
            found = (fail(), -1);
        closedir(d);
        return found;
    }
    for (unsigned mask = 1; mask < (1u << nl); mask++) {
        std::string v = name;
        for (size_t k = 0; k < nl; k++)
            if (mask & (1u << k))
                v[letters[k]] ^= 32;
        struct stat st;
        if (lstat(join(dir, v).c_str(), &st) == 0)
            return 1;
    }
    return 0;
}

int plat_publish(const char *from, const char *to)
{
    std::string src, dir, last;
    if (!host_existing(from, src) || !split_host(to, dir, last))
        return 0;
    int other = exists_other_case(dir, last);
    if (other < 0)
        return 0;
    if (other) {
        errno = EEXIST;
        return fail();
    }
    std::string dst = join(dir, last);
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(),
                  RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EINVAL && errno != ENOSYS)
        return fail();
    /* A file system without no-replace renames: link, then unlink. */
    if (link(src.c_str(), dst.c_str()) != 0)
        return fail();
    if (unlink(src.c_str()) != 0) {
        fail();
        unlink(dst.c_str());
        return 0;
    }
    return 1;
}

int plat_other_case(const char *path)
{
    std::string dir, last;
    if (!split_host(path, dir, last))
        return -1;
    return exists_other_case(dir, last);
}

int plat_sync_dir(const char *dir)
{
    std::string host, last;
    if (!split_host(dir, host, last))
        return 0;
    host = join(host, last);
    int fd = open(host.empty() ? "." : host.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail();
    int ok = fsync(fd) == 0 || errno == EINVAL;
    if (!ok)
        fail();
    close(fd);
    return ok;
}

int plat_exists(const char *path)
{
    std::string host;
    struct stat st;
    return host_existing(path, host) && lstat(host.c_str(), &st) == 0;
}

int plat_is_dir(const char *path)
{
    std::string host;
    if (!host_dir(path, strlen(path), host))
        return 0;
    struct stat st;
    if (stat(host.empty() ? "." : host.c_str(), &st) != 0)
        return fail();
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return fail();
    }
    return 1;
}

void plat_host_case(char *name)
{
    for (; *name; name++)
        if (*name >= 'A' && *name <= 'Z')
            *name = (char)(*name + 32);
}

int plat_slash_is_root(void) { return 1; }

/* ---- processes, clock, environment ---- */

long plat_pid(void) { return (long)getpid(); }

int plat_pid_alive(long pid)
{
    if (pid <= 0)
        return 0;
    return kill((pid_t)pid, 0) == 0 || errno == EPERM;
}

int64_t plat_host_time(void) { return (int64_t)time(nullptr); }

void plat_localtime(int64_t t, TIMEPARTS *tp)
{
    time_t tt = (time_t)t;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&tt, &tm);
    plat_tm_parts(&tm, tp);
}

/* ---- console ---- */

/* Terminals, mail readers and logs on these hosts read UTF-8, and under
   cron or systemd there is often no locale to ask: always UTF-8. */
int plat_console_utf8(void) { return 1; }

int plat_stdout_tty(void)
{
    static int tty = -1; /* asked once: standard output stays what it is */
    if (tty < 0)
        tty = isatty(1) ? 1 : 0;
    return tty;
}

const char *plat_eol(void) { return "\n"; }
