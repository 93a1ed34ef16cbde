/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The host interface on POSIX systems.  DOS paths are mapped to host
 * paths here: "\" and "/" both separate, a drive "X:" is the directory
 * named by ZARVO_DRIVE_X, and every directory component resolves to the
 * entry whose name matches it ignoring ASCII case, an exact match first.
 * The directories the run works in are opened once and their entries
 * reached through them, never through a symbolic link found there.
 * Also the run's identity (host, boot, pid namespace, process start) and
 * the index of each directory the run looks into for other spellings.
 *
 * Linux gives four calls that make a batch cheap (a file made without a
 * name and linked once under its own, a rename that never replaces, one
 * syncfs for a barrier, writeback started early); other
 * POSIX hosts, and a build with ZARVO_PORTABLE (which tests that path on
 * Linux), publish by a link and an unlink and flush each file alone.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#if defined(__linux__) && !defined(ZARVO_PORTABLE)
#define LINUX_IO 1
#else
#define LINUX_IO 0
#endif
#include "platform.h"

#include "dos.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

static int last_kind;
static int last_errno;
static const char *refused_text; /* what was refused (PE_LINK) */
static std::string drive_text;   /* why a drive names no directory */

/* Records the failure in errno and returns its kind. */
static int fail(void)
{
    drive_text.clear();
    last_errno = errno;
    last_kind = errno == ENOENT || errno == ENOTDIR ? PE_NOTFOUND
                : errno == EEXIST                   ? PE_EXISTS
                                                    : PE_OTHER;
    return last_kind;
}

/* Records a failure of errno e and returns its kind. */
static int fail_with(int e)
{
    errno = e;
    return fail();
}

const char *plat_errtext(void)
{
    if (last_kind == PE_LINK)
        return refused_text;
    return drive_text.empty() ? strerror(last_errno) : drive_text.c_str();
}

/* The stop signal that came, 0 while none did. */
static volatile sig_atomic_t stop_signal;

static void on_stop_signal(int sig) { stop_signal = sig; }

int plat_stop_signal(void) { return stop_signal; }

void plat_exit(int status) { std::_Exit(status); }

void plat_init(void)
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    /* A stop asked for by the sysop, cron or the system is taken at the
       next point where nothing is half done (stop_point). */
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    /* Lines as they come on a terminal; elsewhere in whole blocks, put
       out before each step they announce (con_flush): a killed run's
       report of what it did is not lost. */
    setvbuf(stdout, nullptr, isatty(1) ? _IOLBF : _IOFBF, BUFSIZ);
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

/* A host directory as the calls below reach its entries: through the
   descriptor the run opened it with (a directory it works in: see
   plat_spool_dir), or, for any other, by its path, as given. */
struct HOSTDIR {
    int fd;           /* AT_FDCWD: reached by path */
    std::string path; /* the host path, "" for the current directory */
    int owned;        /* uid and gid are the directory's (as it was opened) */
    uid_t uid;
    gid_t gid;
};

/* The name to hand to an *at() call for entry name of d ("" for d
   itself). */
static std::string at_name(const HOSTDIR &d, const std::string &name)
{
    if (d.fd != AT_FDCWD)
        return name.empty() ? "." : name;
    if (name.empty())
        return d.path.empty() ? "." : d.path;
    return join(d.path, name);
}

/* lstat of entry name of d: a symbolic link is not followed. */
static int stat_entry(const HOSTDIR &d, const std::string &name,
                      struct stat *st)
{
    return fstatat(d.fd, at_name(d, name).c_str(), st, AT_SYMLINK_NOFOLLOW);
}

/* The status of directory d itself. */
static int stat_dir(const HOSTDIR &d, struct stat *st)
{
    return fstatat(d.fd, at_name(d, "").c_str(), st, 0);
}

/* A directory stream over d; none (a failure recorded) when it cannot be
   opened. */
static DIR *open_stream(const HOSTDIR &d)
{
    int fd = openat(d.fd, at_name(d, "").c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(), nullptr;
    DIR *s = fdopendir(fd);
    if (!s) {
        fail();
        close(fd);
    }
    return s;
}

/* ---- refusing what a spool directory must not lead to ---- */

/* Records a refused entry and returns PE_LINK. */
static int refuse(const char *why)
{
    refused_text = why;
    last_errno = 0;
    last_kind = PE_LINK;
    return PE_LINK;
}

static const char IS_LINK[] = "Is a symbolic link";
static const char NOT_REGULAR[] = "Not a regular file";
static const char OTHER_LINKS[] = "Has other hard links";
static const char REPLACED[] = "Replaced meanwhile";
static const char UNTRUSTED_LINK[] =
    "Leads through a symbolic link that another user can change";

/* PE_OK when st is a plain file a run may act on: a regular file with no
   other name (a hard link to it elsewhere would let the run read or
   change a file outside its directory); else refused. */
static int plain_file(const struct stat *st)
{
    if (S_ISLNK(st->st_mode))
        return refuse(IS_LINK);
    if (S_ISDIR(st->st_mode))
        return fail_with(EISDIR);
    if (!S_ISREG(st->st_mode))
        return refuse(NOT_REGULAR);
    if (st->st_nlink == 0) /* deleted since it was opened: gone */
        return fail_with(ENOENT);
    if (st->st_nlink != 1)
        return refuse(OTHER_LINKS);
    return PE_OK;
}

/* 1 when st is the file id names. */
static int is_file(const struct stat *st, const FILEID *id)
{
    return (uint64_t)st->st_dev == id->dev && (uint64_t)st->st_ino == id->ino;
}

/* PE_OK when entry name of d is still the file id names (not a link and
   not another file put there meanwhile). */
static int still_file(const HOSTDIR &d, const std::string &name,
                      const FILEID *id)
{
    struct stat st;
    if (stat_entry(d, name, &st) != 0)
        return fail();
    if (S_ISLNK(st.st_mode))
        return refuse(IS_LINK);
    return is_file(&st, id) ? PE_OK : refuse(REPLACED);
}

/* 1 when the entry e of directory d is a directory, or with links set a
   symbolic link (*link then 1): a link found in a directory the run
   works in is never entered. */
static int entry_is_dir(DIR *d, const struct dirent *e, int links, int *link)
{
    *link = 0;
    if (e->d_type == DT_DIR)
        return 1;
    if (e->d_type == DT_LNK)
        return links ? (*link = 1) : 0;
    if (e->d_type != DT_UNKNOWN)
        return 0;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISLNK(st.st_mode))
        return links ? (*link = 1) : 0;
    return S_ISDIR(st.st_mode);
}

/* ---- a configured path, as root ---- */

/* 1 when a symbolic link (status ls) in directory ds can be changed by
   root alone: the directory is root's and writable by no one else, or
   it is sticky and the link is root's. */
static int only_root_changes(const struct stat *ds, const struct stat *ls)
{
    if (ds->st_uid == 0 && !(ds->st_mode & (S_IWGRP | S_IWOTH)))
        return 1;
    return (ds->st_mode & S_ISVTX) && ls->st_uid == 0;
}

/* The components of a host path, in order. */
static void split_path(const std::string &path, std::vector<std::string> &out)
{
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > at)
            out.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
}

/* Opens directory path (absolute, or relative to the current directory)
   component by component, as root: a symbolic link on the way is
   followed only when root alone can change it, else refused, so that a
   user who may write a directory of a configured path cannot lead the
   run to another directory of his choice.  *fd on success. */
static int open_trusted(const std::string &path, int *fd)
{
    std::vector<std::string> todo;
    split_path(path, todo);
    std::reverse(todo.begin(), todo.end()); /* taken from the back */
    int at = open(!path.empty() && path[0] == '/' ? "/" : ".",
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int links = 0;
    while (at >= 0 && !todo.empty()) {
        std::string c = todo.back();
        todo.pop_back();
        struct stat st, ds;
        if (c == ".")
            continue;
        if (fstatat(at, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            int kind = fail();
            close(at);
            return kind;
        }
        if (!S_ISLNK(st.st_mode)) {
            int next = openat(at, c.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            int kind = next < 0
                           ? (errno == ELOOP ? refuse(UNTRUSTED_LINK) : fail())
                           : PE_OK;
            close(at);
            if (kind != PE_OK)
                return kind;
            at = next;
            continue;
        }
        char target[4096];
        ssize_t n = -1;
        if (fstat(at, &ds) != 0 || !only_root_changes(&ds, &st) ||
            ++links > 40 ||
            (n = readlinkat(at, c.c_str(), target, sizeof target - 1)) <= 0) {
            close(at);
            return n < 0 && links <= 40 ? refuse(UNTRUSTED_LINK)
                                        : fail_with(ELOOP);
        }
        target[n] = 0;
        std::vector<std::string> more;
        split_path(target, more);
        todo.insert(todo.end(), more.rbegin(), more.rend());
        if (target[0] == '/') {
            close(at);
            at = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
    }
    if (at < 0)
        return fail();
    *fd = at;
    return PE_OK;
}

/* Opens the directory of host path path, the sysop's own: through
   symbolic links, by the trusted walk when running as root. */
static int open_configured(const std::string &path, int *fd)
{
    if (geteuid() == 0)
        return open_trusted(path, fd);
    *fd = open(path.empty() ? "." : path.c_str(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return *fd < 0 ? fail() : PE_OK;
}

/* ---- the index of names the run has seen ---- */

/* Per host directory: every name in it, by the hash of its upper-cased
   form, so that another spelling of a name is found without reading the
   directory again.  Made from the last search or by the first question,
   kept current with the run's own creations, renames and deletions. */
typedef std::unordered_multimap<uint32_t, std::string> DIRINDEX;
/* Kept to the process's end and never taken apart: at the ceiling that
   would free 32,000 names one by one as the run exits. */
static std::map<std::string, DIRINDEX> &dir_index =
    *new std::map<std::string, DIRINDEX>;
/* The names the last search of a directory read, with the run's own
   creations and removals since, made into its index only when a name is
   next asked about: a directory is often searched again first (the mail
   directory: for its highest number, for the temporaries of ended runs),
   and the duplicate removal's search is followed by removals alone. */
struct DIRREAD {
    std::vector<std::string> names;
    std::unordered_set<std::string> gone; /* removed since */
};
static std::map<std::string, DIRREAD> &dir_read =
    *new std::map<std::string, DIRREAD>;

static uint32_t fold_hash(const char *name)
{
    uint32_t h = FNV_START;
    for (; *name; name++) {
        unsigned char c = (unsigned char)to_upper((unsigned char)*name);
        h = fnv1a(h, &c, 1);
    }
    return h;
}

/* The index of host directory path as it stands, made from its last
   search when that came after it; none when it has none. */
static DIRINDEX *current_index(const std::string &path)
{
    auto read = dir_read.find(path);
    if (read != dir_read.end()) {
        DIRINDEX idx;
        idx.reserve(read->second.names.size());
        for (std::string &n : read->second.names)
            if (!read->second.gone.count(n))
                idx.emplace(fold_hash(n.c_str()), std::move(n));
        dir_read.erase(read);
        DIRINDEX &kept = dir_index[path];
        kept.swap(idx);
        return &kept;
    }
    auto it = dir_index.find(path);
    return it == dir_index.end() ? nullptr : &it->second;
}

static void index_add(const HOSTDIR &dir, const std::string &name)
{
    auto read = dir_read.find(dir.path);
    if (read != dir_read.end()) {
        if (!read->second.gone.erase(name))
            read->second.names.push_back(name);
        return;
    }
    auto it = dir_index.find(dir.path);
    if (it != dir_index.end())
        it->second.emplace(fold_hash(name.c_str()), name);
}

static void index_del(const HOSTDIR &dir, const std::string &name)
{
    auto read = dir_read.find(dir.path);
    if (read != dir_read.end()) {
        read->second.gone.insert(name);
        return;
    }
    auto it = dir_index.find(dir.path);
    if (it == dir_index.end())
        return;
    auto range = it->second.equal_range(fold_hash(name.c_str()));
    for (auto e = range.first; e != range.second; ++e)
        if (e->second == name) {
            it->second.erase(e);
            return;
        }
}

/* Reads every name of dir into its index; a failure when the directory
   could not be read whole. */
static int index_build(const HOSTDIR &dir)
{
    DIR *d = open_stream(dir);
    if (!d)
        return last_kind;
    DIRINDEX idx;
    errno = 0;
    while (struct dirent *e = readdir(d))
        idx.emplace(fold_hash(e->d_name), e->d_name);
    int kind = errno == 0 ? PE_OK : fail();
    closedir(d);
    if (kind == PE_OK) {
        dir_index[dir.path].swap(idx);
        dir_read.erase(dir.path);
    }
    return kind;
}

/* Directories found missing when their index was to be read: asked of
   again and again (the directories of attached files, in the duplicate
   removal), they are not looked for twice in a run. */
static std::set<std::string> missing_dirs;

/* The index of dir, read when it has none; none when it cannot be. */
static DIRINDEX *index_of(const HOSTDIR &dir)
{
    if (DIRINDEX *idx = current_index(dir.path))
        return idx;
    if (dir.fd == AT_FDCWD && missing_dirs.count(dir.path))
        return nullptr;
    int kind = index_build(dir);
    if (kind == PE_NOTFOUND && dir.fd == AT_FDCWD)
        missing_dirs.insert(dir.path);
    return kind == PE_OK ? &dir_index[dir.path] : nullptr;
}

/* Finds in dir an entry named like name ignoring case; with dirs_only
   set, only directories (reached through symbolic links: this serves
   the resolution of the sysop's own paths).  1 and the stored name in
   out.  Answered from the directory's index, each answer checked
   against the directory.  Of several spellings the first in the order
   found names are taken in (sort_found: upper case first) is taken, so
   that every run reads the same one. */
static int find_fold(const HOSTDIR &dir, const std::string &name,
                     int dirs_only, std::string &out)
{
    DIRINDEX *idx = index_of(dir);
    if (!idx)
        return 0;
    auto range = idx->equal_range(fold_hash(name.c_str()));
    int found = 0;
    for (auto e = range.first; e != range.second; ++e) {
        if (!same_fold(e->second.c_str(), name.c_str()) ||
            (found && e->second >= out))
            continue;
        struct stat st;
        std::string at = at_name(dir, e->second);
        if (dirs_only ? fstatat(dir.fd, at.c_str(), &st, 0) != 0 ||
                            !S_ISDIR(st.st_mode)
                      : stat_entry(dir, e->second, &st) != 0)
            continue;
        out = e->second;
        found = 1;
    }
    return found;
}

/* Resolved host directories, by their DOS spelling. */
static std::map<std::string, std::string> dir_cache;

/* The directories the run works in, opened once, by their DOS spelling
   (keyed on the drive's mapping too): entries in them are reached
   through their descriptors only. */
static std::map<std::string, HOSTDIR> open_dirs;

/* Start of a DOS path on the host: a drive's mapping, "/" or "" (the
   current directory).  Sets *rest past the drive.  PE_NOTFOUND for a
   drive that is not mapped, and for a network name ("\\server\share"),
   which no mapping reaches. */
static int host_root(const char *dos, const char **rest, std::string &root)
{
    if (is_sep(dos[0]) && is_sep(dos[1]))
        return fail_with(ENOENT);
    if (((dos[0] | 32) >= 'a' && (dos[0] | 32) <= 'z') && dos[1] == ':') {
        char var[] = "ZARVO_DRIVE_X";
        var[12] = (char)to_upper((unsigned char)dos[0]);
        const char *v = getenv(var);
        if (!v || !*v) { /* the reason names the variable to set */
            int kind = fail_with(ENOENT);
            drive_text = std::string("drive ") + var[12] +
                         ": is not mapped: " + var +
                         (v ? " is empty" : " is not set");
            return kind;
        }
        root = v;
        *rest = dos + 2;
        return PE_OK;
    }
    root = is_sep(dos[0]) ? "/" : "";
    *rest = dos;
    return PE_OK;
}

/* The host path of DOS path p below root (its components resolved as
   DOS resolves them, in any letter case, symbolic links followed: the
   sysop's own paths); out holds root on entry.  1 when every component
   exists, 0 when the rest stayed as given. */
static int resolve_components(const char *p, std::string &out)
{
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
            if (find_fold(HOSTDIR{AT_FDCWD, out, 0, 0, 0}, comp, 1, stored))
                cand = join(out, stored);
            else
                exact = 0; /* missing: the rest stays as given */
        }
        if (comp != "..")
            depth.push_back(out.size());
        out = cand;
    }
    return exact;
}

/* The key open_dirs knows a DOS directory by. */
static int open_key(const char *dos, std::string &key, const char **rest,
                    std::string &root)
{
    int kind = host_root(dos, rest, root);
    if (kind == PE_OK) {
        key.assign(root);
        key += '\0';
        key += dos;
    }
    return kind;
}

/* Host directory of the first n bytes of a DOS path (its directory part,
   drive and separators included); PE_NOTFOUND for an unmapped drive.
   ".." climbs no higher than the drive's root, as on DOS.  A directory
   the run works in comes with its descriptor.  The cache is keyed on the
   drive's mapping too, so a changed ZARVO_DRIVE_X is followed. */
static int host_dir(const char *dos, size_t n, HOSTDIR &out)
{
    /* Asked for every entry the run opens: the strings are kept from
       call to call, not made anew. */
    static std::string spelled, root, key;
    spelled.assign(dos, n);
    const char *p;
    int kind = open_key(spelled.c_str(), key, &p, root);
    if (kind != PE_OK)
        return kind;
    auto open = open_dirs.find(key);
    if (open != open_dirs.end()) {
        out = open->second;
        return PE_OK;
    }
    out.fd = AT_FDCWD;
    out.owned = 0;
    static std::string last_key, last_out; /* a run asks of few directories */
    if (key == last_key) {
        out.path = last_out;
        return PE_OK;
    }
    auto hit = dir_cache.find(key);
    if (hit != dir_cache.end()) {
        out.path = last_out = hit->second;
        last_key = key;
        return PE_OK;
    }
    out.path = root;
    /* Kept even where a component is missing (the rest then stays as
       given): the same question in a run gets the same answer. */
    resolve_components(p, out.path);
    dir_cache[key] = out.path;
    return PE_OK;
}

/* Splits a DOS path into its host directory and its last component. */
static int split_host(const char *dos, HOSTDIR &dir, std::string &last)
{
    size_t cut = dir_part_len(dos);
    int kind = host_dir(dos, cut, dir);
    if (kind == PE_OK)
        last.assign(dos + cut);
    return kind;
}

/* Host directory of DOS directory dir, a whole path (an entry a search
   found is then named in it, a "\" in that name part of the name). */
static int whole_dir(const char *dir, HOSTDIR &hdir)
{
    return host_dir(dir, strlen(dir), hdir);
}

/* A directory the run opened (descriptor fd, host path path), with its
   owner noted for the files made in it. */
static HOSTDIR opened_dir(int fd, const std::string &path)
{
    HOSTDIR d{fd, path, 0, 0, 0};
    struct stat st;
    if (fstat(fd, &st) == 0) {
        d.owned = 1;
        d.uid = st.st_uid;
        d.gid = st.st_gid;
    }
    return d;
}

int plat_spool_dir(const char *dir)
{
    std::string key, root;
    const char *rest;
    int kind = open_key(dir, key, &rest, root);
    if (kind != PE_OK || open_dirs.count(key))
        return kind;
    HOSTDIR d;
    int fd;
    if ((kind = whole_dir(dir, d)) != PE_OK ||
        (kind = open_configured(d.path, &fd)) != PE_OK)
        return kind;
    open_dirs[key] = opened_dir(fd, d.path);
    return PE_OK;
}

int plat_enter_dir(const char *parent, const char *name, const char *dir)
{
    std::string key, root;
    const char *rest;
    HOSTDIR p;
    int kind = open_key(dir, key, &rest, root);
    if (kind == PE_OK)
        kind = whole_dir(parent, p);
    if (kind != PE_OK || open_dirs.count(key))
        return kind;
    struct stat st;
    if (stat_entry(p, name, &st) != 0)
        return fail();
    if (S_ISLNK(st.st_mode))
        return refuse(IS_LINK);
    int fd = openat(p.fd, at_name(p, name).c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? refuse(IS_LINK) : fail();
    open_dirs[key] = opened_dir(fd, join(p.path, name));
    return PE_OK;
}

void plat_forget_dirs(void)
{
    for (auto &d : open_dirs)
        close(d.second.fd);
    open_dirs.clear();
    dir_index.clear();
    dir_read.clear();
    dir_cache.clear();
    missing_dirs.clear();
}

/* 1 when entry name of dir is another file than self (an inode; none
   for any), 0 when not or when there is no such entry. */
static int other_file(const HOSTDIR &dir, const std::string &name,
                      const struct stat *self)
{
    struct stat st;
    if (stat_entry(dir, name, &st) != 0)
        return 0;
    return !self || st.st_ino != self->st_ino || st.st_dev != self->st_dev;
}

/* Whether dir, as its index holds it, has another file than self whose
   name is name in another letter case: PE_OK when not, PE_EXISTS when
   it has (their names added to others, when given), PE_OTHER (recorded)
   when the directory could not be read.  A case-insensitive file system
   answers every spelling with the one file, which is then self, not
   another. */
static int indexed_other_case(const HOSTDIR &dir, const std::string &name,
                              const struct stat *self,
                              std::vector<std::string> *others)
{
    DIRINDEX *idx = index_of(dir);
    if (!idx)
        return PE_OTHER;
    int found = 0;
    auto range = idx->equal_range(fold_hash(name.c_str()));
    for (auto e = range.first; e != range.second;) {
        if (e->second == name || !same_fold(e->second.c_str(), name.c_str())) {
            ++e;
            continue;
        }
        if (other_file(dir, e->second, self)) {
            if (!others)
                return PE_EXISTS;
            others->push_back(e->second);
            found = 1;
            ++e;
            continue;
        }
        struct stat st;
        if (stat_entry(dir, e->second, &st) != 0)
            e = idx->erase(e); /* gone since the directory was read */
        else
            ++e;
    }
    return found ? PE_EXISTS : PE_OK;
}

/* The same, and a fresh look at the name in upper and in lower case for
   what other programs made since the directory was read: the check that
   follows the publishing of a busy flag. */
static int exists_other_case(const HOSTDIR &dir, const std::string &name,
                             const struct stat *self,
                             std::vector<std::string> *others)
{
    int other = indexed_other_case(dir, name, self, others);
    if (other == PE_OTHER || (other == PE_EXISTS && !others))
        return other;
    /* Names made since: the spellings other programs customarily use. */
    std::string upper = name, lower = name;
    for (char &c : upper)
        c = (char)to_upper((unsigned char)c);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    for (const std::string &spelling : {upper, lower}) {
        if (spelling == name || !other_file(dir, spelling, self) ||
            (others && std::find(others->begin(), others->end(), spelling) !=
                           others->end()))
            continue;
        if (!others)
            return PE_EXISTS;
        others->push_back(spelling);
        other = PE_EXISTS;
    }
    return other;
}

/* ---- directory search ---- */

/* 1 when the entry is of the kind a search asked for; *link is set for a
   symbolic link that FIND_LINKS asked for. */
static int wanted_entry(DIR *d, const struct dirent *e, int what,
                        int64_t *size, int *link)
{
    *size = -1;
    *link = 0;
    if (e->d_name[0] == '.' &&
        (!(what & FIND_HIDDEN) || strcmp(e->d_name, ".") == 0 ||
         strcmp(e->d_name, "..") == 0))
        return 0;
    int links = (what & FIND_LINKS) != 0;
    if (what & FIND_DIRS)
        return entry_is_dir(d, e, links, link);
    /* The entry's type is known on most file systems: then the size is
       left unknown rather than paid for with a stat per entry. */
    if (e->d_type == DT_REG)
        return 1;
    if (e->d_type == DT_LNK)
        return links ? (*link = 1) : 0;
    if (e->d_type != DT_UNKNOWN)
        return 0;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISLNK(st.st_mode))
        return links ? (*link = 1) : 0;
    if (!S_ISREG(st.st_mode))
        return 0;
    *size = (int64_t)st.st_size;
    return 1;
}

int plat_find(const char *pattern, std::vector<FOUND> &out, int what)
{
    out.clear();
    HOSTDIR dir;
    std::string last;
    int kind = split_host(pattern, dir, last);
    if (kind != PE_OK)
        return kind;
    DIR *d = open_stream(dir);
    if (!d)
        return last_kind;
    std::vector<std::string> names;
    for (errno = 0; struct dirent *e = readdir(d); errno = 0) {
        names.emplace_back(e->d_name);
        int64_t size;
        int link;
        if (!dos_match(last.c_str(), e->d_name) ||
            !wanted_entry(d, e, what, &size, &link))
            continue;
        out.push_back(FOUND{e->d_name, size, link});
    }
    kind = errno ? fail() : PE_OK; /* readdir failed: the search is not
                                      complete */
    if (kind == PE_OK) {
        DIRREAD &read = dir_read[dir.path];
        read.names.swap(names);
        read.gone.clear();
    }
    closedir(d);
    if (!(what & FIND_UNSORTED))
        sort_found(out);
    return kind;
}

/* ---- files ---- */

/* Opens entry name of dir with flags (never blocking on a FIFO or a
   device) into *f, and tells which file it is in *id (none: not asked).
   With found set the entry is one the run found in a directory others
   write: a symbolic link is not followed and only a plain file
   (plain_file) is taken; else (the sysop's own file) a regular file. */
static int open_entry(const HOSTDIR &dir, const std::string &name, int flags,
                      int found, PFILE *f, FILEID *id = nullptr)
{
    *f = PF_NONE;
    if (found)
        flags |= O_NOFOLLOW;
    int fd = openat(dir.fd, at_name(dir, name).c_str(),
                    flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return found && errno == ELOOP ? refuse(IS_LINK) : fail();
    struct stat st;
    int kind = fstat(fd, &st) == 0 ? PE_OK : fail();
    if (kind == PE_OK && found)
        kind = plain_file(&st);
    else if (kind == PE_OK && !S_ISREG(st.st_mode))
        kind = fail_with(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (kind != PE_OK) {
        close(fd);
        return kind;
    }
    if (id) {
        id->dev = (uint64_t)st.st_dev;
        id->ino = (uint64_t)st.st_ino;
    }
    *f = (PFILE)fd;
    return PE_OK;
}

/* After the name as given was not found: the entry of dir that matches
   last ignoring case, in stored; 0 when there is none. */
static int refold(const HOSTDIR &dir, const std::string &last,
                  std::string &stored)
{
    return !last.empty() && find_fold(dir, last, 0, stored);
}

int plat_open_read(const char *path, PFILE *f)
{
    HOSTDIR dir;
    std::string last, stored;
    *f = PF_NONE;
    int kind = split_host(path, dir, last);
    if (kind != PE_OK)
        return kind;
    kind = open_entry(dir, last, O_RDONLY, 0, f); /* exact name: one call */
    if (kind != PE_OK && last_errno == ENOENT && refold(dir, last, stored))
        kind = open_entry(dir, stored, O_RDONLY, 0, f);
    return kind;
}

/* A file that another run publishes by a link and an unlink (where no
   rename refuses to replace) has two names for that instant: it is asked
   again a few times, a millisecond apart, before it counts as linked. */
enum { LINKED_TRIES = 4 };

int plat_open_found(const char *dir, const char *name, PFILE *f, FILEID *id)
{
    HOSTDIR d;
    *f = PF_NONE;
    int kind = whole_dir(dir, d);
    for (int tries = 1; kind == PE_OK; tries++) {
        kind = open_entry(d, name, O_RDONLY, 1, f, id);
        if (kind != PE_LINK || refused_text != OTHER_LINKS ||
            tries == LINKED_TRIES)
            break;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
        kind = PE_OK;
    }
    return kind;
}

/* 1 when a file of owner uid in directory d may be read though it has
   other links: the directory's owner's, or (but for root) this run's
   user's.  A root file only where no one but root writes the directory:
   elsewhere root's flags are never links (plat_link), and another's link
   to a root file is never read. */
static int links_readable(const HOSTDIR &d, uid_t uid)
{
    struct stat ds;
    if (uid == geteuid() && uid != 0)
        return 1;
    if (stat_dir(d, &ds) != 0 || uid != ds.st_uid)
        return 0;
    return uid != 0 || !(ds.st_mode & (S_IWGRP | S_IWOTH));
}

int plat_open_flag(const char *dir, const char *name, PFILE *f, FILEID *id)
{
    HOSTDIR d;
    *f = PF_NONE;
    int kind = whole_dir(dir, d);
    if (kind != PE_OK)
        return kind;
    /* Judged on the file opened, not on a look before: another run may
       drop its flag and a third put a new one there in between. */
    int fd = openat(d.fd, at_name(d, name).c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? refuse(IS_LINK) : fail();
    struct stat st;
    kind = fstat(fd, &st) == 0 ? PE_OK : fail();
    if (kind == PE_OK && !(S_ISREG(st.st_mode) && st.st_nlink > 1 &&
                           links_readable(d, st.st_uid)))
        kind = plain_file(&st);
    if (kind != PE_OK) {
        close(fd);
        return kind;
    }
    if (id) {
        id->dev = (uint64_t)st.st_dev;
        id->ino = (uint64_t)st.st_ino;
    }
    *f = (PFILE)fd;
    return PE_OK;
}

int plat_file_id(PFILE f, FILEID *id)
{
    struct stat st;
    if (fstat((int)f, &st) != 0)
        return fail();
    id->dev = (uint64_t)st.st_dev;
    id->ino = (uint64_t)st.st_ino;
    return PE_OK;
}

int plat_reopen_found(const char *dir, const char *name, const FILEID *id,
                      PFILE *f)
{
    FILEID now;
    int kind = plat_open_found(dir, name, f, &now);
    if (kind == PE_OK && (now.dev != id->dev || now.ino != id->ino))
        kind = refuse(REPLACED);
    if (kind != PE_OK && *f != PF_NONE) {
        close((int)*f);
        *f = PF_NONE;
    }
    return kind;
}

/* Running as root, gives the new file fd the owner and group of its
   directory d, so that the programs that own the spool can change it as
   they change their own. */
static int take_dir_owner(const HOSTDIR &d, int fd)
{
    static const uid_t euid = geteuid();
    static const gid_t egid = getegid();
    if (euid != 0)
        return PE_OK;
    struct stat ds;
    if (!d.owned && stat_dir(d, &ds) != 0)
        return fail();
    uid_t uid = d.owned ? d.uid : ds.st_uid;
    gid_t gid = d.owned ? d.gid : ds.st_gid;
    if (uid == euid && gid == egid)
        return PE_OK; /* root's own directory: the file is already so */
    return fchown(fd, uid, gid) == 0 ? PE_OK : fail();
}

int plat_create_new(const char *path, PFILE *f)
{
    HOSTDIR dir;
    std::string last;
    *f = PF_NONE;
    int kind = split_host(path, dir, last);
    if (kind != PE_OK)
        return kind;
    std::string at = at_name(dir, last);
    int fd =
        openat(dir.fd, at.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail();
    if ((kind = take_dir_owner(dir, fd)) != PE_OK) {
        close(fd);
        unlinkat(dir.fd, at.c_str(), 0);
        return kind;
    }
    index_add(dir, last);
    *f = (PFILE)fd;
    return PE_OK;
}

#if LINUX_IO
/* Files made without a name (O_TMPFILE): the host's own descriptor of
   each, by the temporary's path that stands for it until plat_publish
   links it under its final name.  Such a file adds no entry to its
   directory before it is published, so publishing it is one link, not a
   rename; a crash or a kill leaves nothing of it to sweep. */
static std::unordered_map<std::string, int> unnamed;
/* Per directory descriptor: 1 where unnamed files can be made and
   linked, -1 where not (the file system, or a kernel that lets only root
   link an open file), unknown until the first is tried. */
static std::unordered_map<int, int> unnamed_dirs;

/* How many unnamed files may be open at once: half the descriptors the
   run may hold, raised first to what the system allows it (at most
   65,536); the rest stay for directories and the files read. */
static size_t unnamed_room(void)
{
    static size_t room;
    static int asked;
    if (!asked) {
        asked = 1;
        struct rlimit r;
        if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
            rlim_t want = r.rlim_max < 65536 ? r.rlim_max : 65536;
            if (r.rlim_cur < want) {
                struct rlimit more = {want, r.rlim_max};
                if (setrlimit(RLIMIT_NOFILE, &more) == 0)
                    r.rlim_cur = want;
            }
            room = r.rlim_cur > 256 ? (size_t)r.rlim_cur / 2 : 0;
        }
    }
    return room;
}

/* 1 when errno says the file system or kernel cannot do it at all. */
static int cannot_unnamed(void)
{
    return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ||
           errno == ENOENT || errno == EPERM || errno == EXDEV;
}

/* The first unnamed file of directory dir, given the temporary's name
   last at once: whether that link works says whether the directory's
   later files can stay unnamed.  PE_OK with the file named; PE_NOTFOUND
   when the directory cannot (the file dropped); else the failure. */
static int name_first(const HOSTDIR &dir, const std::string &last, int fd)
{
    if (linkat(fd, "", dir.fd, at_name(dir, last).c_str(), AT_EMPTY_PATH) ==
        0) {
        unnamed_dirs[dir.fd] = 1;
        index_add(dir, last);
        return PE_OK;
    }
    int kind = cannot_unnamed() ? PE_NOTFOUND : fail();
    if (kind == PE_NOTFOUND)
        unnamed_dirs[dir.fd] = -1;
    return kind;
}

/* An unnamed file in dir: PE_OK with its descriptor in *fd; PE_NOTFOUND
   when none can be made there now (make a named one); else the failure. */
static int open_unnamed(const HOSTDIR &dir, const char *path,
                        const std::string &last, int *fd)
{
    auto known = unnamed_dirs.find(dir.fd);
    if (dir.fd == AT_FDCWD ||
        (known != unnamed_dirs.end() && known->second < 0) ||
        unnamed.size() >= unnamed_room())
        return PE_NOTFOUND;
    *fd = openat(dir.fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (*fd < 0) {
        if (!cannot_unnamed())
            return fail();
        unnamed_dirs[dir.fd] = -1;
        return PE_NOTFOUND;
    }
    int kind = take_dir_owner(dir, *fd);
    if (kind == PE_OK && known == unnamed_dirs.end())
        kind = name_first(dir, last, *fd);
    else if (kind == PE_OK) {
        int keep = fcntl(*fd, F_DUPFD_CLOEXEC, 0);
        if (keep < 0)
            kind = fail();
        else
            unnamed[path] = keep;
    }
    if (kind != PE_OK)
        close(*fd);
    return kind;
}
#endif

int plat_create_unnamed(const char *path, PFILE *f)
{
#if LINUX_IO
    HOSTDIR dir;
    std::string last;
    int fd = -1;
    *f = PF_NONE;
    int kind = split_host(path, dir, last);
    if (kind == PE_OK)
        kind = open_unnamed(dir, path, last, &fd);
    if (kind == PE_OK)
        *f = (PFILE)fd;
    return kind == PE_NOTFOUND ? plat_create_new(path, f) : kind;
#else
    return plat_create_new(path, f);
#endif
}

int plat_copy_owner(PFILE to, PFILE from)
{
    struct stat want, have;
    if (fstat((int)from, &want) != 0 || fstat((int)to, &have) != 0)
        return fail();
    if (want.st_uid != have.st_uid || want.st_gid != have.st_gid) {
        if (geteuid() == 0) {
            if (fchown((int)to, want.st_uid, want.st_gid) != 0)
                return fail();
        } else {
            /* Only root gives a file away; the group stays where this
               user may keep it. */
            (void)!fchown((int)to, (uid_t)-1, want.st_gid);
        }
    }
    return fchmod((int)to, want.st_mode & 07777) == 0 ? PE_OK : fail();
}

/* The directory of a configured file (the log) as the run opens it: the
   sysop's own path, by the trusted walk when running as root. */
static int configured_file_dir(const char *path, HOSTDIR &dir,
                               std::string &last)
{
    int kind = split_host(path, dir, last);
    if (kind != PE_OK || geteuid() != 0)
        return kind;
    int fd;
    if ((kind = open_trusted(dir.path, &fd)) == PE_OK)
        dir.fd = fd; /* closed by plat_open_append */
    return kind;
}

int plat_open_append(const char *path, PFILE *f)
{
    /* The file of that name in any letter case, else a new one named as
       given: never through a symbolic link, and only a plain file (a
       FIFO there would hang the run, a link lead it elsewhere). */
    HOSTDIR dir;
    std::string last, stored;
    struct stat st;
    *f = PF_NONE;
    int kind = configured_file_dir(path, dir, last);
    if (kind == PE_OK && stat_entry(dir, last, &st) != 0) {
        if (refold(dir, last, stored))
            last = stored;
    } else if (kind == PE_OK) {
        kind = plain_file(&st); /* said as what it is, before any open */
    }
    int fd = -1;
    if (kind == PE_OK) {
        fd = openat(dir.fd, at_name(dir, last).c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                        O_CLOEXEC,
                    0644);
        kind = fd < 0 ? (errno == ELOOP ? refuse(IS_LINK) : fail())
               : fstat(fd, &st) != 0 ? fail()
                                     : plain_file(&st);
    }
    if (dir.fd != AT_FDCWD)
        close(dir.fd);
    if (kind != PE_OK) {
        if (fd >= 0)
            close(fd);
        return kind;
    }
    *f = (PFILE)fd;
    return PE_OK;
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
    return PE_OK;
}

int plat_flush(PFILE f) { return fsync((int)f) == 0 ? PE_OK : fail(); }

#if LINUX_IO
/* 1 when syncfs reports the writeback errors its file system met since
   the descriptor it is given was opened (Linux 5.8 on): then one syncfs
   is the whole barrier. */
static int syncfs_reports(void)
{
    static int reports = -1;
    if (reports < 0) {
        struct utsname u;
        int major = 0, minor = 0;
        reports = uname(&u) == 0 &&
                  sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
                  (major > 5 || (major == 5 && minor >= 8));
    }
    return reports;
}
#endif

void plat_start_flush(PFILE f)
{
#if LINUX_IO
    if (!syncfs_reports()) /* else the barrier's syncfs does it all */
        sync_file_range((int)f, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)f;
#endif
}

/* Opens a file the run wrote (its temporary, named exactly) to flush it;
   none when it is gone or no longer a plain file (a failure recorded). */
static int open_own(const char *path)
{
#if LINUX_IO
    auto u = unnamed.find(path);
    if (u != unnamed.end()) {
        int fd = fcntl(u->second, F_DUPFD_CLOEXEC, 0);
        return fd < 0 ? (fail(), -1) : fd;
    }
#endif
    HOSTDIR dir;
    std::string last;
    PFILE f = PF_NONE;
    if (split_host(path, dir, last) == PE_OK)
        open_entry(dir, last, O_RDONLY, 1, &f);
    return f == PF_NONE ? -1 : (int)f;
}

/* fsync of the file the run wrote at path. */
static int flush_path(const char *path)
{
    int fd = open_own(path);
    if (fd < 0)
        return last_kind;
    int kind = fsync(fd) == 0 ? PE_OK : fail();
    close(fd);
    return kind;
}

/* The portable barrier: each file flushed on its own; the index of the
   first that failed, or -1. */
static long flush_each(const std::vector<std::string> &paths, size_t from)
{
    for (size_t i = from; i < paths.size(); i++)
        if (flush_path(paths[i].c_str()) != PE_OK)
            return (long)i;
    return -1;
}

#if LINUX_IO
/* The barrier of an older kernel: one syncfs for each file system the
   files are on, then each file asked whether its writeback met an error
   since it was written. */
static long barrier_each_asked(const std::vector<std::string> &paths,
                               size_t from)
{
    std::vector<dev_t> synced;
    for (size_t i = from; i < paths.size(); i++) {
        int fd = open_own(paths[i].c_str());
        struct stat st;
        if (fd < 0)
            return (long)i;
        int ok = fstat(fd, &st) == 0;
        if (ok && std::find(synced.begin(), synced.end(), st.st_dev) ==
                      synced.end()) {
            if (syncfs(fd) != 0) {
                close(fd);
                return flush_each(paths, i);
            }
            synced.push_back(st.st_dev);
        }
        ok = ok && sync_file_range(fd, 0, 0,
                                   SYNC_FILE_RANGE_WAIT_BEFORE |
                                       SYNC_FILE_RANGE_WRITE |
                                       SYNC_FILE_RANGE_WAIT_AFTER) == 0;
        if (!ok)
            fail();
        close(fd);
        if (!ok)
            return (long)i;
    }
    return -1;
}

/* The barrier: one syncfs for each file system the files are on, through
   the descriptor of their directory, which the run opened before it
   wrote them: the data, the names and the disk's cache are flushed at
   once, and a writeback error of any file there since makes the syncfs
   fail.  Then each file is flushed on its own, to name the one that
   failed; a syncfs reports an error once, so from then on, all run long,
   each file is flushed on its own.  Few files are flushed each on its
   own; files in a directory reached by path, or an older kernel, have
   each file asked. */
long plat_barrier(const std::vector<std::string> &paths, size_t from)
{
    static int syncfs_failed;
    if (paths.size() - from <= 2 || syncfs_failed)
        return flush_each(paths, from);
    if (!syncfs_reports())
        return barrier_each_asked(paths, from);
    std::vector<int> synced; /* directory descriptors */
    std::vector<dev_t> devs;
    for (size_t i = from; i < paths.size(); i++) {
        HOSTDIR d;
        std::string last;
        if (split_host(paths[i].c_str(), d, last) != PE_OK)
            return (long)i;
        if (d.fd == AT_FDCWD)
            return barrier_each_asked(paths, from);
        if (std::find(synced.begin(), synced.end(), d.fd) != synced.end())
            continue;
        synced.push_back(d.fd);
        struct stat st;
        if (fstat(d.fd, &st) != 0)
            return fail(), (long)i;
        if (std::find(devs.begin(), devs.end(), st.st_dev) != devs.end())
            continue;
        devs.push_back(st.st_dev);
        if (syncfs(d.fd) != 0) {
            fail();
            syncfs_failed = 1;
            return flush_each(paths, from);
        }
    }
    return -1;
}
#else
/* Without syncfs, every file on its own. */
long plat_barrier(const std::vector<std::string> &paths, size_t from)
{
    return flush_each(paths, from);
}
#endif

int plat_close(PFILE f) { return close((int)f) == 0 ? PE_OK : fail(); }

/* Deletes entry name of dir. */
static int remove_entry(const HOSTDIR &dir, const std::string &name)
{
    if (unlinkat(dir.fd, at_name(dir, name).c_str(), 0) != 0)
        return fail();
    index_del(dir, name);
    return PE_OK;
}

int plat_remove(const char *path)
{
#if LINUX_IO
    auto u = unnamed.find(path);
    if (u != unnamed.end()) { /* nothing on disk but what it holds */
        close(u->second);
        unnamed.erase(u);
        return PE_OK;
    }
#endif
    HOSTDIR dir;
    std::string last;
    int kind = split_host(path, dir, last);
    return kind != PE_OK ? kind : remove_entry(dir, last);
}

int plat_remove_found(const char *dir, const char *name, const FILEID *id)
{
    HOSTDIR d;
    int kind = whole_dir(dir, d);
    if (kind == PE_OK && id)
        kind = still_file(d, name, id);
    return kind != PE_OK ? kind : remove_entry(d, name);
}

#if LINUX_IO
int plat_exchange_found(const char *dir, const char *a, const char *b)
{
    HOSTDIR d;
    int kind = whole_dir(dir, d);
    if (kind != PE_OK)
        return kind;
    if (renameat2(d.fd, at_name(d, a).c_str(), d.fd, at_name(d, b).c_str(),
                  RENAME_EXCHANGE) == 0)
        return PE_OK; /* the same names as before: the index stands */
    return fail();
}
#else
/* No swap of two names here: the caller moves the file aside instead. */
int plat_exchange_found(const char *, const char *, const char *)
{
    return fail_with(ENOTSUP);
}
#endif

int plat_exists_found(const char *dir, const char *name)
{
    HOSTDIR d;
    struct stat st;
    return whole_dir(dir, d) == PE_OK && stat_entry(d, name, &st) == 0;
}

int plat_truncate_found(const char *dir, const char *name, const FILEID *id)
{
    HOSTDIR d;
    PFILE f = PF_NONE;
    int kind = whole_dir(dir, d);
    FILEID now;
    if (kind == PE_OK)
        kind = open_entry(d, name, O_WRONLY, 1, &f, &now);
    if (kind == PE_OK && (now.dev != id->dev || now.ino != id->ino))
        kind = refuse(REPLACED);
    if (kind == PE_OK && ftruncate((int)f, 0) != 0)
        kind = fail();
    if (f != PF_NONE && plat_close(f) != PE_OK && kind == PE_OK)
        kind = last_kind;
    return kind;
}

int64_t plat_mtime_found(const char *dir, const char *name)
{
    HOSTDIR d;
    struct stat st;
    if (whole_dir(dir, d) != PE_OK)
        return -1;
    if (stat_entry(d, name, &st) != 0)
        return fail(), -1;
    return (int64_t)st.st_mtime;
}

/* Gives entry sname of sdir the name name in dir by a hard link, then
   drops the old name: never replacing anything, on every POSIX file
   system that has hard links. */
static int link_new(const std::string &src, const HOSTDIR &sdir,
                    const std::string &dst, const HOSTDIR &dir)
{
    if (linkat(sdir.fd, src.c_str(), dir.fd, dst.c_str(), 0) != 0)
        return fail();
    if (unlinkat(sdir.fd, src.c_str(), 0) != 0) {
        int kind = fail();
        unlinkat(dir.fd, dst.c_str(), 0);
        return kind;
    }
    return PE_OK;
}

/* Renames entry sname of sdir to name of dir, never replacing: Linux's
   rename that refuses to replace, else (and on a file system without it)
   a link and an unlink. */
static int rename_new(const HOSTDIR &sdir, const std::string &sname,
                      const HOSTDIR &dir, const std::string &name)
{
    std::string src = at_name(sdir, sname), dst = at_name(dir, name);
#if LINUX_IO
    if (renameat2(sdir.fd, src.c_str(), dir.fd, dst.c_str(),
                  RENAME_NOREPLACE) == 0)
        return PE_OK;
    if (errno != EINVAL && errno != ENOSYS)
        return fail();
#endif
    return link_new(src, sdir, dst, dir);
}

/* The directories and names of from and to, to being free in every
   spelling the index knows: PE_OK, else the failure (EEXIST when taken). */
static int free_target(const char *from, const char *to, HOSTDIR &sdir,
                       std::string &sname, HOSTDIR &dir, std::string &last)
{
    int kind = split_host(from, sdir, sname);
    if (kind == PE_OK)
        kind = split_host(to, dir, last);
    if (kind == PE_OK)
        kind = indexed_other_case(dir, last, nullptr, nullptr);
    return kind == PE_EXISTS ? fail_with(EEXIST) : kind;
}

int plat_link(const char *from, const char *to)
{
    HOSTDIR sdir, dir;
    std::string sname, last;
    int kind = free_target(from, to, sdir, sname, dir, last);
    if (kind != PE_OK)
        return kind;
    struct stat st; /* a file a run that is not root made is its own */
    if (geteuid() == 0 && stat_entry(sdir, sname, &st) != 0)
        return fail();
    if (geteuid() == 0 && !links_readable(dir, st.st_uid))
        return fail_with(EPERM); /* a link no run would read */
    if (linkat(sdir.fd, at_name(sdir, sname).c_str(), dir.fd,
               at_name(dir, last).c_str(), 0) != 0)
        return fail();
    index_add(dir, last);
    return PE_OK;
}

#if LINUX_IO
/* Publishes an unnamed file: its one link, under its final name. */
static int link_unnamed(std::unordered_map<std::string, int>::iterator u,
                        const HOSTDIR &dir, const std::string &last)
{
    if (linkat(u->second, "", dir.fd, at_name(dir, last).c_str(),
               AT_EMPTY_PATH) != 0)
        return fail();
    close(u->second);
    unnamed.erase(u);
    index_add(dir, last);
    return PE_OK;
}
#endif

int plat_publish(const char *from, const char *to)
{
    HOSTDIR sdir, dir;
    std::string sname, last;
    int kind = free_target(from, to, sdir, sname, dir, last);
#if LINUX_IO
    auto u = unnamed.find(from);
    if (u != unnamed.end())
        return kind != PE_OK ? kind : link_unnamed(u, dir, last);
#endif
    if (kind == PE_OK)
        kind = rename_new(sdir, sname, dir, last);
    if (kind != PE_OK)
        return kind;
    index_del(sdir, sname);
    index_add(dir, last);
    return PE_OK;
}

/* fsync of directory dir; a file system that cannot is no failure. */
static int sync_host_dir(const HOSTDIR &dir)
{
    int fd = dir.fd;
    if (fd == AT_FDCWD)
        fd =
            open(at_name(dir, "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail();
    int kind = fsync(fd) == 0 || errno == EINVAL ? PE_OK : fail();
    if (dir.fd == AT_FDCWD)
        close(fd);
    return kind;
}

int plat_replace(const char *from, const char *dir, const char *name,
                 const FILEID *id)
{
    HOSTDIR sdir, d;
    std::string sname;
    int kind = split_host(from, sdir, sname);
    if (kind == PE_OK)
        kind = whole_dir(dir, d);
    if (kind == PE_OK && id)
        kind = still_file(d, name, id);
    if (kind != PE_OK)
        return kind;
    if (renameat(sdir.fd, at_name(sdir, sname).c_str(), d.fd,
                 at_name(d, name).c_str()) != 0)
        return fail();
    index_del(sdir, sname);
    return sync_host_dir(d);
}

int plat_other_case(const char *path, std::vector<std::string> *others)
{
    HOSTDIR dir;
    std::string last;
    int kind = split_host(path, dir, last);
    if (kind != PE_OK)
        return PE_OTHER;
    struct stat self;
    int has_self = stat_entry(dir, last, &self) == 0;
    return exists_other_case(dir, last, has_self ? &self : nullptr, others);
}

int plat_sync_dir(const char *dir)
{
    HOSTDIR d;
    int kind = whole_dir(dir, d);
    return kind != PE_OK ? kind : sync_host_dir(d);
}

int plat_exists(const char *path)
{
    HOSTDIR dir;
    std::string last, stored;
    struct stat st;
    if (split_host(path, dir, last) != PE_OK)
        return 0;
    if (stat_entry(dir, last, &st) == 0)
        return 1;
    return refold(dir, last, stored) && stat_entry(dir, stored, &st) == 0;
}

int plat_is_dir(const char *path)
{
    HOSTDIR d;
    int kind = whole_dir(path, d);
    if (kind != PE_OK)
        return kind;
    struct stat st;
    if (stat_dir(d, &st) != 0)
        return fail();
    return S_ISDIR(st.st_mode) ? PE_OK : fail_with(ENOTDIR);
}

/* The file a DOS path names, looked up as plat_open_read finds it (the
   entry of the exact name, else one in another letter case), with its
   directory resolved once: 1 and its status and host path, 0 when
   nothing of that name exists, -1 when that could not be found out. */
static int named_file(const char *dos, struct stat *st, std::string &host)
{
    HOSTDIR dir;
    std::string last, stored;
    if (split_host(dos, dir, last) != PE_OK)
        return 0; /* a drive that is not mapped holds nothing */
    std::string name = last;
    if (dir.fd == AT_FDCWD && missing_dirs.count(dir.path))
        return 0; /* its directory is not there */
    if (stat_entry(dir, last, st) != 0) {
        if (errno != ENOENT)
            return errno == ENOTDIR ? 0 : -1;
        if (!refold(dir, last, stored))
            return 0;
        name = stored;
    }
    host = join(dir.path, name);
    if (fstatat(dir.fd, at_name(dir, name).c_str(), st, 0) == 0)
        return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

/* 1 when host paths a and b, which exist and are equal but for letter
   case, lead through the same entries: wherever a component differs,
   its directory holds just one entry of that name in any case, which
   both spellings then reach.  So a file system that folds case is seen
   to, whatever inode number it gives each spelling (FUSE without
   use_ino, CIFS with noserverino). */
static int same_entries(const std::string &a, const std::string &b)
{
    for (size_t at = 0; at < a.size();) {
        size_t end = a.find('/', at);
        if (end == std::string::npos)
            end = a.size();
        std::string ca = a.substr(at, end - at), cb = b.substr(at, end - at);
        if (ca != cb) {
            std::string parent = a.substr(0, at);
            if (parent.size() > 1 && parent.back() == '/')
                parent.pop_back();
            DIRINDEX *idx = index_of(HOSTDIR{AT_FDCWD, parent, 0, 0, 0});
            if (!idx)
                return 0;
            auto range = idx->equal_range(fold_hash(ca.c_str()));
            int entries = 0;
            for (auto e = range.first; e != range.second; ++e)
                entries += same_fold(e->second.c_str(), ca.c_str());
            if (entries != 1)
                return 0;
        }
        at = end + 1;
    }
    return 1;
}

int plat_same_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return 1;
    if (!same_fold(a, b))
        return 0;
    struct stat sa, sb;
    std::string pa, pb;
    int ha = named_file(a, &sa, pa), hb = named_file(b, &sb, pb);
    if (ha < 0 || hb < 0)
        return 0;
    if (!ha || !hb)
        return ha == hb; /* neither exists: the same name for DOS */
    if (sa.st_dev != sb.st_dev)
        return 0;
    return sa.st_ino == sb.st_ino ||
           (same_fold(pa.c_str(), pb.c_str()) && same_entries(pa, pb));
}

/* ---- leaving root ---- */

/* The owner and group of DOS directory path, opened as the run opens the
   sysop's paths; 0 when it cannot be found out. */
static int dir_owner(const char *path, uid_t *uid, gid_t *gid)
{
    HOSTDIR d;
    int fd;
    if (whole_dir(path, d) != PE_OK || open_configured(d.path, &fd) != PE_OK)
        return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok)
        return 0;
    *uid = st.st_uid;
    *gid = st.st_gid;
    return 1;
}

/* Becomes user uid with its groups (its own from the user database, else
   gid alone), for good. */
static int become(uid_t uid, gid_t gid)
{
    const struct passwd *pw = getpwuid(uid);
    if (pw)
        gid = pw->pw_gid;
    int ok = pw ? initgroups(pw->pw_name, gid) == 0 : setgroups(1, &gid) == 0;
    ok = ok && setgid(gid) == 0 && setuid(uid) == 0;
    if (!ok)
        return fail();
    if (getuid() != uid || geteuid() != uid || getegid() != gid ||
        setuid(0) == 0) /* root must be gone for good */
        return fail_with(EPERM);
    return PE_OK;
}

int plat_become_owner(const std::vector<std::string> &dirs, long *uid)
{
    *uid = -1;
    if (geteuid() != 0 || dirs.empty())
        return PE_OK;
    uid_t owner = 0, u;
    gid_t group = 0, g;
    for (size_t i = 0; i < dirs.size(); i++) {
        if (!dir_owner(dirs[i].c_str(), &u, &g))
            return PE_OK; /* reported by the configuration's checks */
        if (i == 0) {
            owner = u;
            group = g;
        } else if (u != owner) {
            return PE_OK; /* several owners: root stays, with its rules */
        }
    }
    if (owner == 0)
        return PE_OK;
    *uid = (long)owner;
    return become(owner, group);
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
    std::string whose = std::string(id.host) + '\n' +
                        proc_line("/proc/sys/kernel/random/boot_id") + '\n' +
                        ns;
    hash_tag(whose.c_str(), id.site);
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

/* ---- environment ---- */

const char *plat_getenv(const char *name) { return getenv(name); }

void plat_localtime(int64_t t, TIMEPARTS *tp)
{
    time_t tt = (time_t)t;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&tt, &tm);
    tp->year = tm.tm_year + 1900;
    tp->month = tm.tm_mon + 1;
    tp->day = tm.tm_mday;
    tp->hour = tm.tm_hour;
    tp->minute = tm.tm_min;
    tp->second = tm.tm_sec;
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
