/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The host interface on POSIX systems.  DOS paths are mapped to host
 * paths here: "\" and "/" both separate, a drive "X:" is the directory
 * named by ZARVO_DRIVE_X, and every directory component resolves to the
 * entry whose name matches it ignoring ASCII case, an exact match first.
 * Also the run's identity (host, boot, pid namespace, process start) and
 * the index of each directory the run looks into for other spellings.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform.h"

#include "common.h"

#include <algorithm>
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
#include <unordered_map>

extern volatile sig_atomic_t plat_stop_signal;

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

/* Records a failure of kind e and returns 0. */
static int fail_with(int e)
{
    errno = e;
    return fail();
}

int plat_error(void) { return last_kind; }

const char *plat_errtext(void) { return strerror(last_errno); }

static void on_stop_signal(int sig) { plat_stop_signal = sig; }

void plat_init(void)
{
    plat_init_memory();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    /* A stop asked for by the sysop, cron or the system is taken at the
       next point where nothing is half done (plat_stop_point). */
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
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

/* 1 when the entry e of directory d is a directory, also through a
   symbolic link. */
static int entry_is_dir(DIR *d, const struct dirent *e)
{
    if (e->d_type == DT_DIR)
        return 1;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return 0;
    struct stat st;
    return fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

/* ---- the index of names the run has seen ---- */

/* Per host directory: every name in it, by the hash of its upper-cased
   form, so that another spelling of a name is found without reading the
   directory again.  Made by a search or the first question, kept current
   with the run's own creations, renames and deletions. */
typedef std::unordered_multimap<uint64_t, std::string> DIRINDEX;
static std::map<std::string, DIRINDEX> dir_index;

static uint64_t fold_hash(const char *name)
{
    uint64_t h = 1469598103934665603ull;
    for (; *name; name++)
        h = (h ^ (unsigned char)to_upper((unsigned char)*name)) *
            1099511628211ull;
    return h;
}

static void index_add(const std::string &dir, const std::string &name)
{
    auto it = dir_index.find(dir);
    if (it != dir_index.end())
        it->second.emplace(fold_hash(name.c_str()), name);
}

static void index_del(const std::string &dir, const std::string &name)
{
    auto it = dir_index.find(dir);
    if (it == dir_index.end())
        return;
    auto range = it->second.equal_range(fold_hash(name.c_str()));
    for (auto e = range.first; e != range.second; ++e)
        if (e->second == name) {
            it->second.erase(e);
            return;
        }
}

/* Reads every name of host directory dir into its index; 0 (a failure
   recorded) when the directory could not be read whole. */
static int index_build(const std::string &dir)
{
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return fail();
    DIRINDEX idx;
    errno = 0;
    while (struct dirent *e = readdir(d))
        idx.emplace(fold_hash(e->d_name), e->d_name);
    int ok = errno == 0 ? 1 : fail();
    closedir(d);
    if (ok)
        dir_index[dir].swap(idx);
    return ok;
}

/* Finds in host directory dir an entry named like name ignoring case;
   with dirs_only set, only directories.  1 and the stored name in out.
   Answered from the directory's index (read once, kept current with the
   run's own changes), each answer checked against the directory. */
static int find_fold(const std::string &dir, const std::string &name,
                     int dirs_only, std::string &out)
{
    auto it = dir_index.find(dir);
    if (it == dir_index.end()) {
        if (!index_build(dir))
            return 0;
        it = dir_index.find(dir);
    }
    auto range = it->second.equal_range(fold_hash(name.c_str()));
    for (auto e = range.first; e != range.second; ++e) {
        if (!same_fold(e->second.c_str(), name.c_str()))
            continue;
        struct stat st;
        std::string path = join(dir, e->second);
        if (dirs_only ? stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
                      : lstat(path.c_str(), &st) != 0)
            continue;
        out = e->second;
        return 1;
    }
    return 0;
}

/* Resolved host directories, by their DOS spelling. */
static std::map<std::string, std::string> dir_cache;

/* Start of a DOS path on the host: a drive's mapping, "/" or "" (the
   current directory).  Sets *rest past the drive.  0 for a drive that
   is not mapped, and for a network name ("\\server\share"), which no
   mapping reaches. */
static int host_root(const char *dos, const char **rest, std::string &root)
{
    if (is_sep(dos[0]) && is_sep(dos[1]))
        return fail_with(ENOENT);
    if (((dos[0] | 32) >= 'a' && (dos[0] | 32) <= 'z') && dos[1] == ':') {
        char var[] = "ZARVO_DRIVE_X";
        var[12] = (char)to_upper((unsigned char)dos[0]);
        const char *v = getenv(var);
        if (!v || !*v)
            return fail_with(ENOENT);
        root = v;
        *rest = dos + 2;
        return 1;
    }
    root = is_sep(dos[0]) ? "/" : "";
    *rest = dos;
    return 1;
}

/* Host directory of the first n bytes of a DOS path (its directory part,
   drive and separators included).  0 for an unmapped drive.  ".." climbs
   no higher than the drive's root, as on DOS.  The cache is keyed on the
   drive's mapping too, so a changed ZARVO_DRIVE_X is followed. */
static int host_dir(const char *dos, size_t n, std::string &out)
{
    std::string spelled(dos, n);
    const char *p;
    if (!host_root(spelled.c_str(), &p, out))
        return 0;
    std::string key = out + '\0' + spelled;
    static std::string last_key, last_out; /* a run asks of few directories */
    if (key == last_key) {
        out = last_out;
        return 1;
    }
    auto hit = dir_cache.find(key);
    if (hit != dir_cache.end()) {
        out = hit->second;
        last_key = key;
        last_out = out;
        return 1;
    }
    const std::string root = out;
    std::vector<size_t> depth; /* out's length before each component */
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
        p = q;
        if (comp == ".")
            continue;
        if (comp == ".." && !depth.empty()) {
            out.resize(depth.back());
            depth.pop_back();
            continue;
        }
        if (comp == ".." && !root.empty())
            continue; /* the parent of a root is that root */
        std::string cand = join(out, comp);
        struct stat st;
        if (exact && comp != ".." && lstat(cand.c_str(), &st) != 0) {
            std::string stored;
            if (find_fold(out, comp, 1, stored))
                cand = join(out, stored);
            else
                exact = 0; /* missing: the rest stays as given */
        }
        if (comp != "..")
            depth.push_back(out.size());
        out = cand;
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

/* Host path for an entry named exactly: the directory resolved, the name
   as given. */
static int host_new(const char *dos, std::string &path)
{
    std::string dir, last;
    if (!split_host(dos, dir, last))
        return 0;
    path = join(dir, last);
    return 1;
}

/* Host path of an entry a search found in DOS directory dir. */
static int host_found(const char *dir, const char *name, std::string &path)
{
    std::string hdir, last;
    if (!split_host(dir, hdir, last))
        return 0;
    path = join(join(hdir, last), name);
    return 1;
}

/* 1 when lstat of dir/name succeeds and is another file than self (an
   inode; 0 for none), 0 when not, with the entry's absence noted. */
static int other_file(const std::string &dir, const std::string &name,
                      const struct stat *self)
{
    struct stat st;
    if (lstat(join(dir, name).c_str(), &st) != 0)
        return 0;
    return !self || st.st_ino != self->st_ino || st.st_dev != self->st_dev;
}

/* 1 when dir, as its index holds it, has another file than self whose
   name is name in another letter case, 0 when not, -1 (a failure
   recorded) when the directory could not be read.  A case-insensitive
   file system answers every spelling with the one file, which is then
   self, not another. */
static int indexed_other_case(const std::string &dir, const std::string &name,
                              const struct stat *self)
{
    if (dir_index.find(dir) == dir_index.end() && !index_build(dir))
        return -1;
    DIRINDEX &idx = dir_index[dir];
    auto range = idx.equal_range(fold_hash(name.c_str()));
    for (auto e = range.first; e != range.second;) {
        if (e->second == name || !same_fold(e->second.c_str(), name.c_str())) {
            ++e;
            continue;
        }
        if (other_file(dir, e->second, self))
            return 1;
        struct stat st;
        if (lstat(join(dir, e->second).c_str(), &st) != 0)
            e = idx.erase(e); /* gone since the directory was read */
        else
            ++e;
    }
    return 0;
}

/* The same, and a fresh look at the name in upper and in lower case for
   what other programs made since the directory was read: the check that
   follows the publishing of a busy flag. */
static int exists_other_case(const std::string &dir, const std::string &name,
                             const struct stat *self)
{
    int other = indexed_other_case(dir, name, self);
    if (other)
        return other;
    /* Names made since: the spellings other programs customarily use. */
    std::string upper = name, lower = name;
    for (char &c : upper)
        c = (char)to_upper((unsigned char)c);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return (upper != name && other_file(dir, upper, self)) ||
           (lower != name && other_file(dir, lower, self));
}

/* ---- directory search ---- */

/* 1 when the entry is of the kind a search asked for. */
static int wanted_entry(DIR *d, const struct dirent *e, int what,
                        int64_t *size)
{
    *size = -1;
    if (e->d_name[0] == '.' &&
        (!(what & FIND_HIDDEN) || strcmp(e->d_name, ".") == 0 ||
         strcmp(e->d_name, "..") == 0))
        return 0;
    if (what & FIND_DIRS)
        return entry_is_dir(d, e);
    /* The entry's type is known on most file systems: then the size is
       left unknown rather than paid for with a stat per entry. */
    if (e->d_type == DT_REG)
        return 1;
    if (e->d_type != DT_UNKNOWN)
        return 0;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return 0;
    *size = (int64_t)st.st_size;
    return 1;
}

size_t plat_find(const char *pattern, std::vector<FOUND> &out, int what)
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
    DIRINDEX idx;
    for (errno = 0; struct dirent *e = readdir(d); errno = 0) {
        idx.emplace(fold_hash(e->d_name), e->d_name);
        int64_t size;
        if (!plat_match(last.c_str(), e->d_name) ||
            !wanted_entry(d, e, what, &size))
            continue;
        out.push_back(FOUND{e->d_name, size});
    }
    if (errno) /* readdir failed: the search is not complete */
        fail();
    else
        dir_index[dir].swap(idx);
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

PFILE plat_open_found(const char *dir, const char *name)
{
    std::string host;
    if (!host_found(dir, name, host))
        return PF_NONE;
    return open_checked(host);
}

PFILE plat_create_new(const char *path)
{
    std::string dir, last;
    if (!split_host(path, dir, last))
        return PF_NONE;
    int fd = open(join(dir, last).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(), PF_NONE;
    index_add(dir, last);
    return (PFILE)fd;
}

PFILE plat_open_append(const char *path)
{
    /* The file of that name in any letter case, else a new one named as
       given. */
    std::string host;
    struct stat st;
    if (!host_new(path, host))
        return PF_NONE;
    if (lstat(host.c_str(), &st) != 0)
        host_refold(path, host);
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
        if (w <= 0)
            return w == 0 ? fail_with(ENOSPC) : fail();
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

int plat_flush(PFILE f) { return fsync((int)f) == 0 ? 1 : fail(); }

void plat_start_flush(PFILE f)
{
#ifdef __linux__
    sync_file_range((int)f, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)f;
#endif
}

int plat_flush_path(const char *path)
{
    std::string host;
    if (!host_new(path, host))
        return 0;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail();
    int ok = fsync(fd) == 0 ? 1 : fail();
    close(fd);
    return ok;
}

/* The barrier: one syncfs for each file system the files are on (data
   and metadata written, the disk's cache flushed once), then each file
   asked whether its writeback met an error since it was written; a
   syncfs that fails is followed by a flush of each file, to name the one
   that failed.  Few files are flushed each on its own. */
long plat_barrier(const std::vector<std::string> &paths, size_t from)
{
#ifdef __linux__
    const size_t few = 2;
#else
    const size_t few = (size_t)-1; /* no syncfs: every file on its own */
#endif
    if (paths.size() - from <= few) {
        for (size_t i = from; i < paths.size(); i++)
            if (!plat_flush_path(paths[i].c_str()))
                return (long)i;
        return -1;
    }
    std::vector<dev_t> synced;
    for (size_t i = from; i < paths.size(); i++) {
        std::string host;
        if (!host_new(paths[i].c_str(), host))
            return (long)i;
        int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        int ok = fd >= 0 && fstat(fd, &st) == 0;
        if (ok && std::find(synced.begin(), synced.end(), st.st_dev) ==
                      synced.end()) {
#ifdef __linux__
            if (syncfs(fd) != 0) {
                close(fd);
                for (size_t k = i; k < paths.size(); k++)
                    if (!plat_flush_path(paths[k].c_str()))
                        return (long)k;
                return -1;
            }
            synced.push_back(st.st_dev);
        }
        ok = ok && sync_file_range(fd, 0, 0,
                                   SYNC_FILE_RANGE_WAIT_BEFORE |
                                       SYNC_FILE_RANGE_WRITE |
                                       SYNC_FILE_RANGE_WAIT_AFTER) == 0;
#endif
        if (!ok)
            fail();
        if (fd >= 0)
            close(fd);
        if (!ok)
            return (long)i;
    }
    return -1;
}

int plat_close(PFILE f) { return close((int)f) == 0 ? 1 : fail(); }

/* Deletes host entry dir/name; 1 on success. */
static int remove_entry(const std::string &dir, const std::string &name)
{
    if (unlink(join(dir, name).c_str()) != 0)
        return fail();
    index_del(dir, name);
    return 1;
}

int plat_remove(const char *path)
{
    std::string dir, last;
    return split_host(path, dir, last) && remove_entry(dir, last);
}

int plat_remove_found(const char *dir, const char *name)
{
    std::string hdir, last;
    return split_host(dir, hdir, last) && remove_entry(join(hdir, last), name);
}

int plat_remove_open(const char *dir, const char *name, PFILE f)
{
    std::string hdir, last;
    struct stat open_st, now_st;
    if (!split_host(dir, hdir, last))
        return 0;
    hdir = join(hdir, last);
    if (fstat((int)f, &open_st) != 0)
        return fail();
    if (lstat(join(hdir, name).c_str(), &now_st) != 0)
        return fail();
    if (now_st.st_ino != open_st.st_ino || now_st.st_dev != open_st.st_dev)
        return fail_with(ENOENT);
    return remove_entry(hdir, name);
}

int plat_exists_found(const char *dir, const char *name)
{
    std::string host;
    struct stat st;
    return host_found(dir, name, host) && lstat(host.c_str(), &st) == 0;
}

int plat_truncate_found(const char *dir, const char *name)
{
    std::string host;
    if (!host_found(dir, name, host))
        return 0;
    int fd = open(host.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail();
    return close(fd) == 0 ? 1 : fail();
}

int64_t plat_mtime_found(const char *dir, const char *name)
{
    std::string host;
    struct stat st;
    if (!host_found(dir, name, host))
        return -1;
    if (lstat(host.c_str(), &st) != 0)
        return fail(), -1;
    return (int64_t)st.st_mtime;
}

/* Renames src to dir/name, never replacing; a file system without such
   renames gets a link and an unlink. */
static int rename_new(const std::string &src, const std::string &dir,
                      const std::string &name)
{
    std::string dst = join(dir, name);
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(),
                  RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EINVAL && errno != ENOSYS)
        return fail();
    if (link(src.c_str(), dst.c_str()) != 0)
        return fail();
    if (unlink(src.c_str()) != 0) {
        fail();
        unlink(dst.c_str());
        return 0;
    }
    return 1;
}

int plat_publish(const char *from, const char *to)
{
    std::string sdir, sname, dir, last;
    if (!split_host(from, sdir, sname) || !split_host(to, dir, last))
        return 0;
    int other = indexed_other_case(dir, last, nullptr);
    if (other < 0)
        return 0;
    if (other)
        return fail_with(EEXIST);
    if (!rename_new(join(sdir, sname), dir, last))
        return 0;
    index_del(sdir, sname);
    index_add(dir, last);
    return 1;
}

/* fsync of a host directory; a file system that cannot is no failure. */
static int sync_host_dir(const std::string &dir)
{
    int fd = open(dir.empty() ? "." : dir.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail();
    int ok = fsync(fd) == 0 || errno == EINVAL;
    if (!ok)
        fail();
    close(fd);
    return ok;
}

int plat_replace(const char *from, const char *dir, const char *name)
{
    std::string sdir, sname, hdir, last;
    if (!split_host(from, sdir, sname) || !split_host(dir, hdir, last))
        return 0;
    hdir = join(hdir, last);
    if (rename(join(sdir, sname).c_str(), join(hdir, name).c_str()) != 0)
        return fail();
    index_del(sdir, sname);
    return sync_host_dir(hdir);
}

int plat_other_case(const char *path)
{
    std::string dir, last;
    if (!split_host(path, dir, last))
        return -1;
    struct stat self;
    int has_self = lstat(join(dir, last).c_str(), &self) == 0;
    return exists_other_case(dir, last, has_self ? &self : nullptr);
}

int plat_sync_dir(const char *dir)
{
    std::string host, last;
    return split_host(dir, host, last) && sync_host_dir(join(host, last));
}

int plat_exists(const char *path)
{
    std::string host;
    struct stat st;
    if (!host_new(path, host))
        return 0;
    if (lstat(host.c_str(), &st) == 0)
        return 1;
    return host_refold(path, host) && lstat(host.c_str(), &st) == 0;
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

/* The file a DOS path names, looked up as plat_open_read finds it (the
   entry of the exact name, else one in another letter case), with its
   directory resolved once: 1 and its status, 0 when nothing of that name
   exists, -1 when that could not be found out. */
static int named_file(const char *dos, struct stat *st)
{
    std::string dir, last, stored;
    if (!split_host(dos, dir, last))
        return 0; /* a drive that is not mapped holds nothing */
    std::string host = join(dir, last);
    if (lstat(host.c_str(), st) != 0) {
        if (errno != ENOENT)
            return errno == ENOTDIR ? 0 : -1;
        if (last.empty() || !find_fold(dir, last, 0, stored))
            return 0;
        host = join(dir, stored);
    }
    if (stat(host.c_str(), st) == 0)
        return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

int plat_same_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return 1;
    if (!same_fold(a, b))
        return 0;
    struct stat sa, sb;
    int ha = named_file(a, &sa), hb = named_file(b, &sb);
    if (ha < 0 || hb < 0)
        return 0;
    if (!ha || !hb)
        return ha == hb; /* neither exists: the same name for DOS */
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void plat_host_case(char *name)
{
    for (; *name; name++)
        if (*name >= 'A' && *name <= 'Z')
            *name = (char)(*name + 32);
}

int plat_slash_is_root(void) { return 1; }

/* ---- processes and the identity of a run ---- */

long plat_pid(void) { return (long)getpid(); }

/* The first line of a small file under /proc, "" when it cannot be
   read. */
static std::string proc_line(const char *path)
{
    char buf[512];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return "";
    buf[n] = 0;
    buf[strcspn(buf, "\n")] = 0;
    return buf;
}

/* The start time of process pid (clock ticks after the boot, field 22
   of /proc/PID/stat), "" when it cannot be read. */
static std::string proc_start(long pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::string stat = proc_line(path);
    size_t p = stat.rfind(')'); /* the command name may hold blanks */
    if (p == std::string::npos)
        return "";
    const char *s = stat.c_str() + p + 1;
    for (int field = 3; field < 22 && *s; field++) {
        while (*s == ' ')
            s++;
        while (*s && *s != ' ')
            s++;
    }
    while (*s == ' ')
        s++;
    size_t n = strspn(s, "0123456789");
    return std::string(s, n);
}

/* FNV-1a of text, as 8 hex digits. */
static void site_of(const std::string &text, char site[9])
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    snprintf(site, 9, "%08x", (unsigned)h);
}

const RUNID *plat_run_id(void)
{
    static RUNID id;
    if (id.pid)
        return &id;
    id.pid = (long)getpid();
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        strcpy(host, "localhost");
    for (char *c = host; *c; c++)
        if (*c == ' ' || *c == '\t' || (unsigned char)*c < 0x20)
            *c = '_';
    str_copy(id.host, host, sizeof id.host);
    char ns[64] = "";
    ssize_t n = readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    ns[n > 0 ? n : 0] = 0;
    site_of(std::string(id.host) + '\n' +
                proc_line("/proc/sys/kernel/random/boot_id") + '\n' + ns,
            id.site);
    std::string start = proc_start(id.pid);
    str_copy(id.start, start.empty() ? "0" : start.c_str(), sizeof id.start);
    return &id;
}

int plat_proc_start(long pid, char *start, size_t size)
{
    if (pid <= 0)
        return 0;
    if (kill((pid_t)pid, 0) != 0 && errno != EPERM)
        return 0;
    std::string now = proc_start(pid); /* unreadable: may be any */
    str_copy(start, now.empty() ? "0" : now.c_str(), size);
    return 1;
}

int64_t plat_boot_time(void)
{
    FILE *f = fopen("/proc/stat", "re");
    if (!f)
        return -1;
    char line[256];
    long long btime = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "btime %lld", &btime) == 1)
            break;
    fclose(f);
    return (int64_t)btime;
}

/* ---- clock ---- */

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

int plat_stdout_journal(void)
{
    const char *stream = plat_getenv("JOURNAL_STREAM");
    unsigned long long dev, ino;
    char rest;
    struct stat st;
    if (!stream || sscanf(stream, "%llu:%llu%c", &dev, &ino, &rest) != 2 ||
        fstat(1, &st) != 0)
        return 0;
    return (unsigned long long)st.st_dev == dev &&
           (unsigned long long)st.st_ino == ino;
}
