/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The floor of the benchmark: ZARVO's job on one workload done with the
 * fewest system calls it needs, so that ZARVO's time can be set against
 * what the file system allows.  It takes host paths, knows nothing of DOS
 * names, configuration files or the console, and checks only what it
 * must to do the same work.
 *
 *     floor MAILDIR OUTBOUND NET NODE POINTNET
 *
 * Conversion: find the highest message number (one directory listing),
 * then for each list: hold the node's busy flag (FTS-5005 asks it of any
 * program that changes a flow file: created exclusively with the process
 * id in it, deleted at the end), read the list, and per line create a
 * hidden temporary
 * file, write the message, fsync it, rename it to N.msg without
 * replacing; fsync the mail directory; delete the list.  These are the
 * durability steps ZARVO takes.  Duplicate removal: list the mail
 * directory, read the start of each message (header and the TOPT line),
 * delete the later copies.  FLOOR_NOSYNC=1 leaves out the syncs,
 * FLOOR_NOFLAGS=1 the busy flags.
 * FLOOR_METHOD=syncfs tries another durability method: write every
 * message of a list, one syncfs, then the renames and the directory
 * fsync.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

static unsigned own_net, own_node, pointnet;
static int do_sync = 1;
static int batch; /* FLOOR_METHOD=syncfs: one syncfs per list */
static int do_flags = 1;

[[noreturn]] static void die(const char *what, const char *name)
{
    fprintf(stderr, "floor: %s %s: %m\n", what, name);
    exit(2);
}

static int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

/* 1 when name ends in ext (given in upper case), ignoring case. */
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

/* Names in dir ending in ext, hidden ones left out. */
static std::vector<std::string> list_dir(int dfd, const char *ext)
{
    std::vector<std::string> names;
    DIR *d = fdopendir(dup(dfd));
    if (!d)
        die("cannot list", ext);
    rewinddir(d);
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.' && ends_with(e->d_name, ext))
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

static void put16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

/* Header and control lines of a file-attach message; its length. */
static size_t build(const char *path, int flav, int kfs, int tfs, unsigned net,
                    unsigned node, unsigned point, unsigned char *out)
{
    memset(out, 0, 190);
    memcpy(out, "John Smith", 10);
    memcpy(out + 36, "SysOp", 5);
    strncpy((char *)out + 72, path, 72);
    memcpy(out + 144, "20 Dec 25  02:00:00", 19);
    put16(out + 166, node);
    put16(out + 168, own_node);
    put16(out + 172, own_net);
    put16(out + 174, net);
    put16(out + 176, 0x0320); /* 1766196000, the clock the runs pin */
    put16(out + 178, 0x6946);
    unsigned attr =
        0x0191 | (flav == 'C' ? 0x0002 : 0) | (flav == 'H' ? 0x0200 : 0);
    put16(out + 186, attr);
    int n = 190;
    if (point)
        n += sprintf((char *)out + n, "\x01TOPT %u\r", point);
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

/* Writes one message under temporary name k; with the per-file method
   it is flushed here. */
static void write_temp(int mfd, const unsigned char *msg, size_t len, int k)
{
    char tmp[48];
    snprintf(tmp, sizeof tmp, ".floor-%ld-%d.tmp", (long)getpid(), k);
    int fd = openat(mfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        die("cannot create", tmp);
    if (write(fd, msg, len) != (ssize_t)len)
        die("cannot write", tmp);
    if (do_sync && !batch && fsync(fd) != 0)
        die("cannot sync", tmp);
    if (close(fd) != 0)
        die("cannot close", tmp);
}

/* Gives temporary file k the next free number, never replacing. */
static void publish(int mfd, int k, long *num)
{
    char tmp[48], name[32];
    snprintf(tmp, sizeof tmp, ".floor-%ld-%d.tmp", (long)getpid(), k);
    for (;;) {
        snprintf(name, sizeof name, "%ld.msg", ++*num);
        if (renameat2(mfd, tmp, mfd, name, RENAME_NOREPLACE) == 0)
            return;
        if (errno != EEXIST)
            die("cannot rename to", name);
    }
}

/* Converts one list and deletes it. */
/* Creates the list's busy flag "<base>.bsy" holding the process id. */
static std::string take_flag(int ofd, const std::string &list)
{
    std::string flag = list.substr(0, list.rfind('.')) + ".bsy";
    for (char &c : flag)
        c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
    int fd = openat(ofd, flag.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    0644);
    if (fd < 0)
        die("cannot create", flag.c_str());
    char pid[32];
    int n = snprintf(pid, sizeof pid, "%ld\n", (long)getpid());
    if (write(fd, pid, (size_t)n) != n || close(fd) != 0)
        die("cannot write", flag.c_str());
    return flag;
}

static void convert(int ofd, int mfd, const std::string &list, long *num)
{
    static char text[1 << 16];
    std::string flag = do_flags ? take_flag(ofd, list) : "";
    int fd = openat(ofd, list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die("cannot open", list.c_str());
    ssize_t n = read(fd, text, sizeof text - 1);
    if (n < 0)
        die("cannot read", list.c_str());
    close(fd);
    text[n] = 0;
    unsigned net = 0, node = 0, point = 0;
    sscanf(list.c_str(), "%4x%4x", &net, &node);
    if (net == pointnet) {
        point = node;
        net = own_net;
        node = own_node;
    }
    int flav = upper((unsigned char)list[list.size() - 3]);
    unsigned char msg[512];
    int k = 0;
    for (char *line = strtok(text, "\r\n"); line; line = strtok(0, "\r\n")) {
        int kfs = line[0] == '^', tfs = line[0] == '#';
        size_t len =
            build(line + kfs + tfs, flav, kfs, tfs, net, node, point, msg);
        write_temp(mfd, msg, len, k);
        if (!batch)
            publish(mfd, k, num);
        k++;
    }
    if (do_sync && batch && syncfs(mfd) != 0)
        die("cannot sync", "file system");
    for (int i = 0; batch && i < k; i++)
        publish(mfd, i, num);
    if (do_sync && fsync(mfd) != 0)
        die("cannot sync", "mail directory");
    if (unlinkat(ofd, list.c_str(), 0) != 0)
        die("cannot delete", list.c_str());
    if (do_flags && unlinkat(ofd, flag.c_str(), 0) != 0)
        die("cannot delete", flag.c_str());
}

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
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        if (n < 190)
            continue;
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
        if (n > 195 && memcmp(buf + 190, "\x01TOPT ", 6) == 0)
            key += std::to_string(atoi((char *)buf + 196));
        if (!seen.insert(key).second &&
            unlinkat(mfd, m.second.c_str(), 0) != 0)
            die("cannot delete", m.second.c_str());
    }
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: floor MAILDIR OUTBOUND NET NODE POINTNET\n");
        return 2;
    }
    const char *nosync = getenv("FLOOR_NOSYNC");
    do_sync = !(nosync && *nosync && strcmp(nosync, "0") != 0);
    const char *noflags = getenv("FLOOR_NOFLAGS");
    do_flags = !(noflags && *noflags && strcmp(noflags, "0") != 0);
    const char *method = getenv("FLOOR_METHOD");
    batch = method && strcmp(method, "syncfs") == 0;
    own_net = (unsigned)atoi(argv[3]);
    own_node = (unsigned)atoi(argv[4]);
    pointnet = (unsigned)atoi(argv[5]);
    int mfd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int ofd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mfd < 0 || ofd < 0)
        die("cannot open", "directories");
    long num = 1;
    for (const std::string &name : list_dir(mfd, ".MSG"))
        num = std::max(num, atol(name.c_str()));
    for (const std::string &list : list_dir(ofd, ".?LO"))
        convert(ofd, mfd, list, &num);
    remove_dups(mfd);
    return 0;
}
