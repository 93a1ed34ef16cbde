/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The floor of the benchmark: ZARVO's job on one workload done with the
 * fewest system calls it needs and the same guarantee, so that ZARVO's
 * time can be set against what the file system allows.  It takes host
 * paths, knows nothing of DOS names, configuration files or the console,
 * and checks only what it must to do the same work.
 *
 *     floor MAILDIR OUTBOUND ZONE NET NODE POINTNET
 *
 * The outbound is read as FTS-5005 lays it out: the lists NNNNnnnn.?LO
 * of OUTBOUND (own zone; net POINTNET holds this system's points), of
 * the zone outbounds beside it (OUTBOUND.zzz, the zone in hex; another
 * zone's messages carry INTL) and of the point directories in any of
 * them (NNNNnnnn.PNT holding PPPPPPPP.?LO, the point in hex).  Every
 * list is converted under its node's busy flag (FTS-5005: created
 * exclusively beside the list with the process id in it, deleted at the
 * end), one stored message per line.  The guarantee: a list is deleted
 * only once its messages and their names are on disk, and a message is
 * on disk before its name.
 *
 * FLOOR_METHOD=barrier (the default) is the method ZARVO uses, for the
 * lists of a batch (FLOOR_BATCH=N lists, default all of the run):
 *   a. each flag's content is written under a temporary name beside it
 *      and its writeback started; then one barrier puts them all on disk
 *      and each is renamed to the flag's name without replacing, so no
 *      crash leaves an empty flag;
 *   b. each list is read, each message written under a temporary name in
 *      the mail directory and its writeback started;
 *   c. the barrier: all message temporaries put on disk, then each
 *      renamed to its number without replacing, then the mail directory
 *      synced once;
 *   d. each list is deleted, then each flag.
 * The barrier is one syncfs, then each temporary asked whether its
 * writeback met an error (sync_file_range waiting, no flush of the
 * disk's cache); FLOOR_METHOD=flushes makes it one fdatasync per
 * temporary instead, which on a file system without a journal flushes
 * the disk's cache for each.
 * FLOOR_METHOD=perfile is the earlier method, one list at a time: flag,
 * then per message write, fsync and rename, then a directory fsync, then
 * the list and the flag go.
 * FLOOR_METHOD=minimal is the least work that a list deleted only once
 * its messages and their names are on disk needs: every list read, each
 * message created straight under the next free number (exclusively, so
 * nothing is replaced), one syncfs for the whole run, then the lists
 * deleted.  No busy flags, no temporaries, no renames, no batches
 * (FLOOR_BATCH is ignored), no file asked for its own error: a mailer may
 * take a list while it is read, a reader may see a message half written,
 * and a crash may leave one so under its number.
 *
 * Then duplicate removal: list the mail directory, read the start of
 * each message (header and control lines), delete the later copies.
 * FLOOR_NOSYNC=1 leaves out every sync and writeback (as on tmpfs),
 * FLOOR_NOFLAGS=1 the busy flags.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

static unsigned own_zone, own_net, own_node, pointnet;
static int do_sync = 1;
static int do_flags = 1;
static int fd_cap; /* temporaries kept open at once, the rest reopened */
static int per_file_flushes; /* FLOOR_METHOD=flushes */

struct DEST {
    unsigned zone, net, node, point;
};

/* One list of the run and what converting it holds. */
struct LIST {
    int dfd;             /* its directory */
    std::string name;    /* in that directory */
    std::string flag;    /* its busy flag there, "" when not held */
    DEST dest;           /* destination, point 0 from the name */
    int point_dir;       /* 1 in a NNNNnnnn.PNT directory */
    std::string flagtmp; /* temporary of the flag while it is written */
    int flagfd;
};

/* A message written under a temporary name, waiting for the barrier. */
struct TEMP {
    std::string name;
    int fd; /* -1 once closed */
};

[[noreturn]] static void die(const char *what, const char *name)
{
    fprintf(stderr, "floor: %s %s: %m\n", what, name);
    exit(2);
}

static int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

/* 1 when name ends in ext (given in upper case, "?" any), ignoring case. */
static int ends_with(const char *name, const char *ext)
{
    size_t n = strlen(name), e = strlen(ext);
    if (n < e)
        return 0;
    for (size_t i = 0; i < e; i++)
        if (ext[i] != '?' && upper((unsigned char)name[n - e + i]) != ext[i])
            return 0;
    return 1;
}

/* 1 when the n characters at s are all hex digits. */
static int all_hex(const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!isxdigit((unsigned char)s[i]))
            return 0;
    return 1;
}

/* 1 when entry e of directory dfd is a directory. */
static int is_dir(int dfd, const struct dirent *e)
{
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_DIR;
    struct stat st;
    return fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

/* Names in dir ending in ext, hidden ones left out; dirs picks the
   directories instead of the files. */
static std::vector<std::string> list_dir(int dfd, const char *ext,
                                         int dirs = 0)
{
    std::vector<std::string> names;
    DIR *d = fdopendir(dup(dfd));
    if (!d)
        die("cannot list", ext);
    rewinddir(d);
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.' && ends_with(e->d_name, ext) &&
            is_dir(dfd, e) == dirs)
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

/* ---- the outbound ---- */

/* Adds the lists of one outbound directory and of its point
   directories to lists. */
static void scan_outbound(int dfd, unsigned zone, std::vector<LIST> &lists)
{
    for (const std::string &name : list_dir(dfd, ".?LO")) {
        unsigned net = 0, node = 0, point = 0;
        if (name.size() != 12 || !all_hex(name.c_str(), 8))
            continue;
        sscanf(name.c_str(), "%4x%4x", &net, &node);
        if (zone == own_zone && net == pointnet) {
            point = node;
            net = own_net;
            node = own_node;
        }
        lists.push_back({dfd, name, "", {zone, net, node, point}, 0, "", -1});
    }
    for (const std::string &pnt : list_dir(dfd, ".PNT", 1)) {
        unsigned net = 0, node = 0, point = 0;
        if (pnt.size() != 12 || !all_hex(pnt.c_str(), 8))
            continue;
        sscanf(pnt.c_str(), "%4x%4x", &net, &node);
        int pfd = openat(dfd, pnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pfd < 0)
            die("cannot open", pnt.c_str());
        for (const std::string &name : list_dir(pfd, ".?LO")) {
            if (name.size() != 12 || !all_hex(name.c_str(), 8))
                continue;
            sscanf(name.c_str(), "%8x", &point);
            lists.push_back(
                {pfd, name, "", {zone, net, node, point}, 1, "", -1});
        }
    }
}

/* Every list of the own outbound, of the zone outbounds beside it and
   of their point directories. */
static std::vector<LIST> find_lists(const char *outbound)
{
    std::vector<LIST> lists;
    int ofd = open(outbound, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ofd < 0)
        die("cannot open", outbound);
    scan_outbound(ofd, own_zone, lists);
    std::string path = outbound;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    std::string base =
        slash == std::string::npos ? path : path.substr(slash + 1);
    int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0)
        die("cannot open", parent.c_str());
    for (const std::string &name : list_dir(pfd, "", 1)) {
        size_t n = base.size(), digits = name.size() - n - 1;
        if (name.size() <= n + 1 || name[n] != '.' ||
            (digits != 3 && digits != 4) ||
            !all_hex(name.c_str() + n + 1, digits) ||
            strncasecmp(name.c_str(), base.c_str(), n) != 0)
            continue;
        unsigned zone = (unsigned)strtoul(name.c_str() + n + 1, 0, 16);
        int zfd =
            openat(pfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (zfd < 0)
            die("cannot open", name.c_str());
        scan_outbound(zfd, zone, lists);
    }
    close(pfd);
    return lists;
}

/* ---- messages ---- */

static void put16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

/* Header and control lines of a file-attach message; its length. */
static size_t build(const char *path, int flav, int kfs, int tfs,
                    const DEST &to, unsigned char *out)
{
    memset(out, 0, 190);
    memcpy(out, "John Smith", 10);
    memcpy(out + 36, "SysOp", 5);
    strncpy((char *)out + 72, path, 72);
    memcpy(out + 144, "20 Dec 25  02:00:00", 19);
    put16(out + 166, to.node);
    put16(out + 168, own_node);
    put16(out + 172, own_net);
    put16(out + 174, to.net);
    put16(out + 176, 0x0320); /* 1766196000, the clock the runs pin */
    put16(out + 178, 0x6946);
    unsigned attr =
        0x0191 | (flav == 'C' ? 0x0002 : 0) | (flav == 'H' ? 0x0200 : 0);
    put16(out + 186, attr);
    int n = 190;
    if (to.zone != own_zone)
        n += sprintf((char *)out + n, "\x01INTL %u:%u/%u %u:%u/%u\r", to.zone,
                     to.net, to.node, own_zone, own_net, own_node);
    if (to.point)
        n += sprintf((char *)out + n, "\x01TOPT %u\r", to.point);
    if (kfs || tfs || flav == 'D')
        n += sprintf((char *)out + n,
                     "\x01"
                     "FLAGS %s%s%s\r",
                     kfs   ? "KFS"
                     : tfs ? "TFS"
                           : "",
                     (kfs || tfs) && flav == 'D' ? ", " : "",
                     flav == 'D' ? "DIR" : "");
    return (size_t)n;
}

/* A new temporary name, unique in this run. */
static std::string temp_name()
{
    static int k;
    char tmp[48];
    snprintf(tmp, sizeof tmp, ".floor-%ld-%d.tmp", (long)getpid(), k++);
    return tmp;
}

/* Creates temporary tmp in dfd holding len bytes of data; the file is
   left open. */
static int write_new(int dfd, const std::string &tmp, const void *data,
                     size_t len)
{
    int fd = openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    0644);
    if (fd < 0)
        die("cannot create", tmp.c_str());
    if (write(fd, data, len) != (ssize_t)len)
        die("cannot write", tmp.c_str());
    return fd;
}

/* Starts the writeback of a temporary and keeps it open for its flush
   while there are descriptors to spare; returns the descriptor or -1. */
static int start_writeback(int fd, const std::string &tmp, int *open_now)
{
    if (do_sync && sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
        die("cannot start writing", tmp.c_str());
    if (do_sync && *open_now < fd_cap) {
        ++*open_now;
        return fd;
    }
    if (close(fd) != 0)
        die("cannot close", tmp.c_str());
    return -1;
}

/* Flushes a temporary whose writeback was started and closes it. */
static void flush_temp(int dfd, const std::string &tmp, int fd)
{
    if (!do_sync)
        return;
    if (fd < 0)
        fd = openat(dfd, tmp.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        die("cannot open", tmp.c_str());
    if (fdatasync(fd) != 0)
        die("cannot sync", tmp.c_str());
    if (close(fd) != 0)
        die("cannot close", tmp.c_str());
}

/* Waits for a temporary's writeback and asks whether it met an error
   (sync_file_range, which flushes no disk cache), then closes it. */
static void check_temp(int dfd, const std::string &tmp, int fd)
{
    if (fd < 0)
        fd = openat(dfd, tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die("cannot open", tmp.c_str());
    if (sync_file_range(fd, 0, 0,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        die("cannot sync", tmp.c_str());
    if (close(fd) != 0)
        die("cannot close", tmp.c_str());
}

/* The barrier of the method: with FLOOR_METHOD=flushes each temporary
   flushed on its own (fdatasync: on a file system without a journal, a
   flush of the disk's cache each); otherwise, as ZARVO does, one syncfs
   of the file system and then each temporary asked whether its data got
   there.  Few temporaries are flushed each on its own. */
static void barrier(const std::vector<int> &dfds,
                    const std::vector<std::string> &tmps,
                    const std::vector<int> &fds)
{
    if (!do_sync || tmps.empty())
        return;
    if (per_file_flushes || tmps.size() <= 2) {
        for (size_t i = 0; i < tmps.size(); i++)
            flush_temp(dfds[i], tmps[i], fds[i]);
        return;
    }
    if (syncfs(dfds[0]) != 0)
        die("cannot sync", "the file system");
    for (size_t i = 0; i < tmps.size(); i++)
        check_temp(dfds[i], tmps[i], fds[i]);
}

/* Gives temporary tmp the next free number, never replacing. */
static void publish(int mfd, const std::string &tmp, long *num)
{
    char name[32];
    for (;;) {
        snprintf(name, sizeof name, "%ld.msg", ++*num);
        if (renameat2(mfd, tmp.c_str(), mfd, name, RENAME_NOREPLACE) == 0)
            return;
        if (errno != EEXIST)
            die("cannot rename to", name);
    }
}

/* The flag of a list: its base name with ".bsy", in lower case. */
static std::string flag_name(const std::string &list)
{
    std::string flag = list.substr(0, list.rfind('.')) + ".bsy";
    for (char &c : flag)
        c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return flag;
}

/* Reads a list and passes each of its lines, as the message it gives,
   to put(msg, len). */
template <typename PUT> static void read_list(const LIST &l, PUT put)
{
    static char text[1 << 16];
    int fd = openat(l.dfd, l.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die("cannot open", l.name.c_str());
    ssize_t n = read(fd, text, sizeof text - 1);
    if (n < 0)
        die("cannot read", l.name.c_str());
    close(fd);
    text[n] = 0;
    int flav = upper((unsigned char)l.name[l.name.size() - 3]);
    unsigned char msg[512];
    for (char *line = strtok(text, "\r\n"); line; line = strtok(0, "\r\n")) {
        int kfs = line[0] == '^', tfs = line[0] == '#';
        put(msg, build(line + kfs + tfs, flav, kfs, tfs, l.dest, msg));
    }
}

static void remove_at(int dfd, const std::string &name)
{
    if (unlinkat(dfd, name.c_str(), 0) != 0)
        die("cannot delete", name.c_str());
}

/* ---- the one-barrier method ---- */

/* Step a: takes the busy flag of every list of the batch, each on disk
   with its content before it has its name.  A node already busy is
   left out of the batch. */
static void take_flags(std::vector<LIST *> &batch)
{
    char text[32];
    int n = snprintf(text, sizeof text, "%ld ZARVO\n", (long)getpid());
    int open_now = 0;
    for (LIST *l : batch) {
        l->flagtmp = temp_name();
        int fd = write_new(l->dfd, l->flagtmp, text, (size_t)n);
        l->flagfd = start_writeback(fd, l->flagtmp, &open_now);
    }
    std::vector<int> dfds, fds;
    std::vector<std::string> tmps;
    for (LIST *l : batch) {
        dfds.push_back(l->dfd);
        tmps.push_back(l->flagtmp);
        fds.push_back(l->flagfd);
    }
    barrier(dfds, tmps, fds);
    std::vector<LIST *> held;
    for (LIST *l : batch) {
        std::string flag = flag_name(l->name);
        if (renameat2(l->dfd, l->flagtmp.c_str(), l->dfd, flag.c_str(),
                      RENAME_NOREPLACE) == 0) {
            l->flag = flag;
            held.push_back(l);
        } else if (errno == EEXIST) {
            remove_at(l->dfd, l->flagtmp);
        } else {
            die("cannot rename to", flag.c_str());
        }
    }
    batch.swap(held);
}

/* Steps b to d for one batch of lists. */
static void convert_batch(int mfd, std::vector<LIST *> batch, long *num)
{
    if (do_flags)
        take_flags(batch);
    std::vector<TEMP> temps;
    int open_now = 0;
    for (LIST *l : batch)
        read_list(*l, [&](const unsigned char *msg, size_t len) {
            std::string tmp = temp_name();
            int fd = write_new(mfd, tmp, msg, len);
            temps.push_back({tmp, start_writeback(fd, tmp, &open_now)});
        });
    std::vector<int> dfds, fds;
    std::vector<std::string> tmps;
    for (const TEMP &t : temps) {
        dfds.push_back(mfd);
        tmps.push_back(t.name);
        fds.push_back(t.fd);
    }
    barrier(dfds, tmps, fds);
    for (const TEMP &t : temps)
        publish(mfd, t.name, num);
    if (do_sync && fsync(mfd) != 0)
        die("cannot sync", "mail directory");
    for (LIST *l : batch)
        remove_at(l->dfd, l->name);
    for (LIST *l : batch)
        if (!l->flag.empty())
            remove_at(l->dfd, l->flag);
}

/* ---- the per-file method ---- */

/* Creates a list's busy flag holding the process id; 0 when the node
   is busy. */
static int take_flag_direct(LIST &l)
{
    std::string flag = flag_name(l.name);
    int fd = openat(l.dfd, flag.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST)
        return 0;
    if (fd < 0)
        die("cannot create", flag.c_str());
    char text[32];
    int n = snprintf(text, sizeof text, "%ld ZARVO\n", (long)getpid());
    if (write(fd, text, (size_t)n) != n || close(fd) != 0)
        die("cannot write", flag.c_str());
    l.flag = flag;
    return 1;
}

/* Converts one list: per message write, fsync, rename; then the
   directory fsync; then the list goes. */
static void convert_one(int mfd, LIST &l, long *num)
{
    if (do_flags && !take_flag_direct(l))
        return;
    read_list(l, [&](const unsigned char *msg, size_t len) {
        std::string tmp = temp_name();
        int fd = write_new(mfd, tmp, msg, len);
        if (do_sync && fsync(fd) != 0)
            die("cannot sync", tmp.c_str());
        if (close(fd) != 0)
            die("cannot close", tmp.c_str());
        publish(mfd, tmp, num);
    });
    if (do_sync && fsync(mfd) != 0)
        die("cannot sync", "mail directory");
    remove_at(l.dfd, l.name);
    if (!l.flag.empty())
        remove_at(l.dfd, l.flag);
}

/* ---- the minimal method ---- */

/* Creates the next free message number after *num holding len bytes of
   data, never replacing a message. */
static void write_numbered(int mfd, const void *data, size_t len, long *num)
{
    char name[32];
    for (;;) {
        snprintf(name, sizeof name, "%ld.msg", ++*num);
        int fd =
            openat(mfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            die("cannot create", name);
        if (write(fd, data, len) != (ssize_t)len || close(fd) != 0)
            die("cannot write", name);
        return;
    }
}

/* Converts every list at once: the messages written under their
   numbers, one syncfs, then the lists deleted. */
static void convert_minimal(int mfd, const std::vector<LIST> &lists, long *num)
{
    for (const LIST &l : lists)
        read_list(l, [&](const unsigned char *msg, size_t len) {
            write_numbered(mfd, msg, len, num);
        });
    if (do_sync && !lists.empty() && syncfs(mfd) != 0)
        die("cannot sync", "the file system");
    for (const LIST &l : lists)
        remove_at(l.dfd, l.name);
}

/* ---- duplicate removal ---- */

/* Deletes later copies of a pending file attach of this system. */
static void remove_dups(int mfd)
{
    std::vector<std::pair<long, std::string>> msgs;
    for (std::string &name : list_dir(mfd, ".MSG"))
        msgs.emplace_back(atol(name.c_str()), std::move(name));
    std::sort(msgs.begin(), msgs.end());
    std::unordered_set<std::string> seen;
    unsigned char buf[512];
    for (const auto &m : msgs) {
        int fd = openat(mfd, m.second.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            die("cannot open", m.second.c_str());
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n < 190)
            continue;
        buf[n] = 0;
        unsigned orig_node = buf[168] | buf[169] << 8;
        unsigned orig_net = buf[172] | buf[173] << 8;
        unsigned attr = buf[186] | buf[187] << 8;
        if (orig_net != own_net || orig_node != own_node || !(attr & 0x0010) ||
            (attr & 0x0008))
            continue;
        std::string key((char *)buf + 72, strnlen((char *)buf + 72, 72));
        for (char &c : key)
            c = (char)upper((unsigned char)c);
        key.append((char *)buf + 166, 2).append((char *)buf + 174, 2);
        /* The control lines that lead the text: zone and point. */
        for (char *p = (char *)buf + 190; *p == 1;) {
            char *end = strchr(p, '\r');
            if (!end)
                break;
            if (!strncmp(p + 1, "INTL ", 5))
                key += " Z" + std::to_string(atoi(p + 6));
            else if (!strncmp(p + 1, "TOPT ", 5))
                key += " P" + std::to_string(atoi(p + 6));
            p = end + 1;
        }
        if (!seen.insert(key).second &&
            unlinkat(mfd, m.second.c_str(), 0) != 0)
            die("cannot delete", m.second.c_str());
    }
}

/* A 0 or 1 switch from the environment. */
static int env_flag(const char *name)
{
    const char *v = getenv(name);
    return v && *v && strcmp(v, "0") != 0;
}

int main(int argc, char **argv)
{
    if (argc != 7) {
        fprintf(stderr,
                "usage: floor MAILDIR OUTBOUND ZONE NET NODE POINTNET\n");
        return 2;
    }
    do_sync = !env_flag("FLOOR_NOSYNC");
    do_flags = !env_flag("FLOOR_NOFLAGS");
    const char *method = getenv("FLOOR_METHOD");
    int perfile = method && strcmp(method, "perfile") == 0;
    int minimal = method && strcmp(method, "minimal") == 0;
    per_file_flushes = method && strcmp(method, "flushes") == 0;
    if (method && !perfile && !minimal && !per_file_flushes &&
        strcmp(method, "barrier") != 0) {
        fprintf(stderr, "floor: FLOOR_METHOD is barrier, flushes, perfile "
                        "or minimal\n");
        return 2;
    }
    const char *b = getenv("FLOOR_BATCH");
    size_t batch_size = b && atol(b) > 0 ? (size_t)atol(b) : SIZE_MAX;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        rlim_t want = rl.rlim_max == RLIM_INFINITY ? 1 << 20 : rl.rlim_max;
        if (rl.rlim_cur < want) {
            rl.rlim_cur = want;
            setrlimit(RLIMIT_NOFILE, &rl);
            getrlimit(RLIMIT_NOFILE, &rl);
        }
        fd_cap = (int)std::min<rlim_t>(rl.rlim_cur - 64, 1 << 20);
    }
    own_zone = (unsigned)atoi(argv[3]);
    own_net = (unsigned)atoi(argv[4]);
    own_node = (unsigned)atoi(argv[5]);
    pointnet = (unsigned)atoi(argv[6]);
    int mfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mfd < 0)
        die("cannot open", argv[1]);
    long num = 1;
    for (const std::string &name : list_dir(mfd, ".MSG"))
        num = std::max(num, atol(name.c_str()));
    std::vector<LIST> lists = find_lists(argv[2]);
    if (perfile) {
        for (LIST &l : lists)
            convert_one(mfd, l, &num);
    } else if (minimal) {
        convert_minimal(mfd, lists, &num);
    } else {
        for (size_t i = 0; i < lists.size(); i += batch_size) {
            std::vector<LIST *> batch;
            for (size_t j = i; j < lists.size() && j - i < batch_size; j++)
                batch.push_back(&lists[j]);
            convert_batch(mfd, batch, &num);
        }
    }
    remove_dups(mfd);
    return 0;
}
