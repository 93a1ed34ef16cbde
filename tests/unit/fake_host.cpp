/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * An in-memory host for the unit tests: a second implementation of
 * include/platform.h, linked into unit_tests in place of the real host
 * (as ninja's tests put a VirtualFileSystem in place of the disk, and
 * SQLite's test6.c a simulated one that can lose power).  Its divisions:
 *   - the tree: drives, directories and entries, each entry naming a
 *     node (a file, directory, symbolic link or special file) by its
 *     identity; names kept as given, found ignoring ASCII case;
 *   - durability: each file's bytes now and as a flush or barrier left
 *     them on stable storage, each directory's entries now and as a sync
 *     (or a replace) left them, and the image a power loss would leave;
 *   - the rules: calls counted by kind, the nth of a kind failing as a
 *     test asked, or a stop signal coming then;
 *   - the host calls themselves, in the order of platform.h;
 *   - the test's side (fake_host.h): setting up, looking, dumping.
 * The console itself is the core's (stdio); a run's text is caught with
 * GoogleTest's capture of standard output, or in a death test's child
 * on standard error, followed by the tree (plat_exit).
 */
#include "fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "console.h"
#include "dos.h"
#include "text.h"

namespace
{

/* ---- the tree ---- */

enum { N_FILE, N_DIR, N_LINK, N_SPECIAL };

/* One name in a directory, and the node it names. */
struct ENTRY {
    std::string name;
    uint64_t ino;
};

/* A file, directory, symbolic link or special file, by its identity. */
struct FNODE {
    int type;
    std::string data;    /* a file's bytes */
    std::string durable; /* what of them a flush or barrier covered */
    int started;         /* writeback started since the last write */
    std::string target;  /* a link's DOS path */
    std::vector<ENTRY> entries, durable_entries; /* a directory's */
    int64_t mtime;
    int hidden, owner, mode;
};

/* An open file. */
struct OPENF {
    uint64_t ino;
    size_t pos;
    int mode; /* OM_... */
    std::string path;
};
enum { OM_READ = 1, OM_WRITE = 2, OM_APPEND = 4 };

std::map<uint64_t, FNODE> nodes;
std::map<char, uint64_t> drives; /* letter: root */
uint64_t next_ino = 100;
std::map<PFILE, OPENF> files;
PFILE next_handle = 3;
std::map<std::string, uint64_t> open_dirs; /* DOS spelling: directory */
std::vector<std::string> notes;

/* ---- the rules ---- */

struct RULE {
    FAKEFAIL f;
    std::string pattern;
    int seen; /* matching calls so far */
    int sig;  /* a stop signal instead of a failure */
    int race; /* another process's change instead (fake_race_at) */
    std::string path, bytes;
};
std::vector<RULE> rules;
int counts[FK_COUNT];
long call_no;
long crash_at = -1;
/* The tree when the power failed (fake_crash_at), none before. */
std::map<uint64_t, FNODE> crash_nodes;
std::map<char, uint64_t> crash_drives;
int crashed;

/* ---- the rest of the host ---- */

std::string errtext;
int stop_sig;
int64_t clock_now = FAKE_NOW, boot = FAKE_NOW - 86400;
int zone_east;
std::map<std::string, std::string> env;
std::map<long, std::string> procs;
RUNID self;
int runs;
int tty, utf8 = 1, journal, slash_root;
const char *eol = "\n";

const char NOENT[] = "No such file or directory";
const char EXISTS[] = "File exists";
const char ISDIR[] = "Is a directory";
const char NOTDIR[] = "Not a directory";
const char BADF[] = "Bad file descriptor";
const char IS_LINK[] = "Is a symbolic link";
const char NOT_REGULAR[] = "Not a regular file";
const char OTHER_LINKS[] = "Has other hard links";
const char REPLACED[] = "Replaced meanwhile";

int fail(int kind, const char *text)
{
    errtext = text;
    return kind;
}

int is_sep(char c) { return c == '\\' || c == '/'; }

int same_fold(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (to_upper((unsigned char)a[i]) != to_upper((unsigned char)b[i]))
            return 0;
    return 1;
}

/* "*" any text, "?" any character, ignoring case. */
int glob(const char *p, const char *s)
{
    if (!*p)
        return !*s;
    if (*p == '*') {
        for (;; s++) {
            if (glob(p + 1, s))
                return 1;
            if (!*s)
                return 0;
        }
    }
    if (!*s || (*p != '?' &&
                to_upper((unsigned char)*p) != to_upper((unsigned char)*s)))
        return 0;
    return glob(p + 1, s + 1);
}

uint64_t new_node(int type)
{
    FNODE n;
    n.type = type;
    n.started = 0;
    n.mtime = clock_now;
    n.hidden = n.owner = 0;
    n.mode = 0644;
    nodes[next_ino] = n;
    return next_ino++;
}

ENTRY *find_entry(uint64_t dir, const std::string &name)
{
    for (ENTRY &e : nodes[dir].entries)
        if (same_fold(e.name, name))
            return &e;
    return nullptr;
}

void drop_entry(uint64_t dir, const std::string &name)
{
    std::vector<ENTRY> &v = nodes[dir].entries;
    for (size_t i = 0; i < v.size(); i++)
        if (same_fold(v[i].name, name)) {
            v.erase(v.begin() + (long)i);
            return;
        }
}

/* Names the node ino has: its hard links. */
int link_count(uint64_t ino)
{
    int n = 0;
    for (const auto &d : nodes)
        if (d.second.type == N_DIR)
            for (const ENTRY &e : d.second.entries)
                n += e.ino == ino;
    return n;
}

/* The directory DOS path p names: from its drive's root (C: when it has
   none; the root is the current directory too), each component found
   ignoring case, symbolic links followed, ".." no higher than the root;
   a network name names nothing.  PE_OK and *out, or the failure. */
int walk(const std::string &p, uint64_t *out, int depth)
{
    size_t i = 0;
    char drive = 'C';
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1]))
        return fail(PE_NOTFOUND, NOENT);
    if (p.size() >= 2 && is_alpha((unsigned char)p[0]) && p[1] == ':') {
        drive = (char)to_upper((unsigned char)p[0]);
        i = 2;
    }
    auto root = drives.find(drive);
    if (root == drives.end())
        return fail(PE_NOTFOUND, NOENT);
    uint64_t at = root->second;
    std::vector<uint64_t> up;
    while (i < p.size()) {
        while (i < p.size() && is_sep(p[i]))
            i++;
        size_t j = i;
        while (j < p.size() && !is_sep(p[j]))
            j++;
        if (j == i)
            break;
        std::string c = p.substr(i, j - i);
        i = j;
        if (c == ".")
            continue;
        if (c == "..") {
            if (!up.empty()) {
                at = up.back();
                up.pop_back();
            }
            continue;
        }
        ENTRY *e = find_entry(at, c);
        if (!e)
            return fail(PE_NOTFOUND, NOENT);
        uint64_t ino = e->ino;
        if (nodes[ino].type == N_LINK) {
            if (depth > 8)
                return fail(PE_OTHER, "Too many levels of symbolic links");
            int kind = walk(nodes[ino].target, &ino, depth + 1);
            if (kind != PE_OK)
                return kind;
        }
        if (nodes[ino].type != N_DIR)
            return fail(PE_NOTFOUND, NOTDIR);
        up.push_back(at);
        at = ino;
    }
    *out = at;
    return PE_OK;
}

/* The directory of the first n bytes of a DOS path: one the run opened
   under that spelling, else as walk finds it. */
int dir_of(const char *path, size_t n, uint64_t *dir)
{
    std::string spelled(path, n);
    auto open = open_dirs.find(spelled);
    if (open != open_dirs.end()) {
        *dir = open->second;
        return PE_OK;
    }
    return walk(spelled, dir, 0);
}

/* A DOS path as its directory and its last component. */
int split(const char *path, uint64_t *dir, std::string &last)
{
    size_t cut = dir_part_len(path);
    int kind = dir_of(path, cut, dir);
    if (kind == PE_OK)
        last = path + cut;
    return kind;
}

/* The node path names, symbolic links followed: PE_OK and *ino. */
int follow(const char *path, uint64_t *ino)
{
    uint64_t dir;
    std::string last;
    int kind = split(path, &dir, last);
    if (kind != PE_OK)
        return kind;
    if (last.empty()) {
        *ino = dir;
        return PE_OK;
    }
    for (int depth = 0;; depth++) {
        ENTRY *e = find_entry(dir, last);
        if (!e)
            return fail(PE_NOTFOUND, NOENT);
        *ino = e->ino;
        if (nodes[*ino].type != N_LINK)
            return PE_OK;
        if (depth > 8)
            return fail(PE_OTHER, "Too many levels of symbolic links");
        std::string target = nodes[*ino].target;
        if ((kind = split(target.c_str(), &dir, last)) != PE_OK)
            return kind;
    }
}

/* PE_OK when the entry a search found is a plain file that a run may
   open: no link, directory, special file or file of many names. */
int plain_entry(uint64_t ino, int links = 0)
{
    const FNODE &n = nodes[ino];
    if (n.type == N_LINK)
        return fail(PE_LINK, IS_LINK);
    if (n.type == N_DIR)
        return fail(PE_OTHER, ISDIR);
    if (n.type == N_SPECIAL)
        return fail(PE_LINK, NOT_REGULAR);
    if (link_count(ino) > 1 && !links)
        return fail(PE_LINK, OTHER_LINKS);
    return PE_OK;
}

/* The entry name of directory dir (a DOS path with its separator) that
   a search found: PE_OK and *ino. */
int found_entry(const char *dir, const char *name, uint64_t *d, uint64_t *ino)
{
    int kind = dir_of(dir, strlen(dir), d);
    if (kind != PE_OK)
        return kind;
    ENTRY *e = find_entry(*d, name);
    if (!e)
        return fail(PE_NOTFOUND, NOENT);
    *ino = e->ino;
    return PE_OK;
}

PFILE open_file(uint64_t ino, int mode, const std::string &path)
{
    PFILE h = next_handle++;
    files[h] = OPENF{ino, 0, mode, path};
    return h;
}

OPENF *open_of(PFILE f)
{
    auto it = files.find(f);
    return it == files.end() ? nullptr : &it->second;
}

std::string path_of(PFILE f)
{
    OPENF *o = open_of(f);
    return o ? o->path : "";
}

/* ---- the rules ---- */

/* Counts a call of kind call on path: 1 when a rule makes it fail, its
   kind in *kind and its words recorded; a rule's signal comes. */
int enter(int call, const std::string &path, int *kind)
{
    if (++call_no == crash_at) {
        crash_nodes = nodes;
        crash_drives = drives;
        crashed = 1;
    }
    if (call >= FK_COUNT)
        return 0;
    counts[call]++;
    int failed = 0;
    for (RULE &r : rules) {
        if (r.race || r.f.call != call ||
            !glob(r.pattern.c_str(), path.c_str()))
            continue;
        r.seen++;
        if (r.seen != r.f.nth && !(r.f.every && r.seen > r.f.nth))
            continue;
        if (r.sig) {
            stop_sig = r.sig;
        } else if (!failed) {
            failed = 1;
            *kind = fail(r.f.kind, r.f.reason ? r.f.reason : "");
        }
    }
    return failed;
}

uint64_t make_entry(const std::string &path, int type);

/* The window of a call of kind call on path: what another process was
   told to do there (fake_race_at) happens now. */
void race_window(int call, const std::string &path)
{
    for (RULE &r : rules) {
        if (!r.race || r.f.call != call ||
            !glob(r.pattern.c_str(), path.c_str()) || ++r.seen != r.f.nth)
            continue;
        if (r.bytes != "<none>") {
            uint64_t ino = make_entry(r.path, N_FILE);
            nodes[ino].data = nodes[ino].durable = r.bytes;
            continue;
        }
        size_t cut = dir_part_len(r.path.c_str());
        uint64_t d;
        if (dir_of(r.path.c_str(), cut, &d) == PE_OK)
            drop_entry(d, r.path.substr(cut));
    }
}

/* Calls that cannot fail, counted for the power loss. */
enum { FK_QUESTION = FK_COUNT };

int question(const std::string &path)
{
    int kind;
    return enter(FK_QUESTION, path, &kind);
}

/* ---- dumping ---- */

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += (char)std::stoi(text.substr(i, 2), nullptr, 16);
    return out;
}

/* How a dump sees a tree: every entry and byte as they are now, or what
   stable storage holds (each file's bytes as a flush or barrier left
   them, each directory's entries as its last sync left them, but for the
   directories in early as they are now). */
struct DUMPVIEW {
    const std::map<uint64_t, FNODE> *nodes;
    int disk;
    std::vector<uint64_t> early;
};

void dump_dir(std::ostringstream &out, const DUMPVIEW &v, uint64_t dir,
              const std::string &path)
{
    const FNODE &d = v.nodes->at(dir);
    int now = !v.disk ||
              std::find(v.early.begin(), v.early.end(), dir) != v.early.end();
    for (const ENTRY &e : now ? d.entries : d.durable_entries) {
        const FNODE &n = v.nodes->at(e.ino);
        std::string p = path + e.name;
        out << "NDLS"[n.type] << '\t' << p << '\t' << e.ino << '\t' << n.hidden
            << '\t' << n.owner << '\t' << n.mode << '\t' << n.mtime << '\t'
            << hex(n.type == N_FILE ? (v.disk ? n.durable : n.data) : n.target)
            << '\n';
        if (n.type == N_DIR)
            dump_dir(out, v, e.ino, p + "\\");
    }
}

std::string dump_tree(const DUMPVIEW &v, const std::map<char, uint64_t> &roots)
{
    std::ostringstream out;
    for (const auto &d : roots)
        dump_dir(out, v, d.second, std::string(1, d.first) + ":\\");
    return out.str();
}

/* ---- the tree as tests set it up ---- */

/* The directory path names, made with those above it. */
uint64_t make_dirs(const std::string &path)
{
    std::string p = path;
    while (!p.empty() && is_sep(p.back()))
        p.pop_back();
    uint64_t dir;
    if (walk(p, &dir, 0) == PE_OK)
        return dir;
    size_t cut = dir_part_len(p.c_str());
    uint64_t parent = make_dirs(p.substr(0, cut));
    uint64_t d = new_node(N_DIR);
    ENTRY e{p.substr(cut), d};
    nodes[parent].entries.push_back(e);
    nodes[parent].durable_entries.push_back(e);
    return d;
}

/* Puts a new node of type at path (replacing what stood there), durable. */
uint64_t make_entry(const std::string &path, int type)
{
    size_t cut = dir_part_len(path.c_str());
    uint64_t dir = make_dirs(path.substr(0, cut));
    std::string name = path.substr(cut);
    uint64_t ino = new_node(type);
    nodes[ino].owner = nodes[dir].owner;
    drop_entry(dir, name);
    nodes[dir].entries.push_back(ENTRY{name, ino});
    nodes[dir].durable_entries = nodes[dir].entries;
    return ino;
}

void clear_tree(void)
{
    nodes.clear();
    drives.clear();
    files.clear();
    open_dirs.clear();
    drives['C'] = new_node(N_DIR);
}

} // namespace

/* ==== the host ==== */

/* ---- start-up ---- */

void plat_init(void) {}

int plat_stop_signal(void) { return stop_sig; }

const char *plat_errtext(void) { return errtext.c_str(); }

void plat_exit(int status)
{
    fflush(stdout);
    if (!::testing::internal::InDeathTestChild())
        fprintf(stderr,
                "\nA run ended the test program with status %d outside a "
                "death test (FAKE_EXPECT_EXIT): the test failed.\n",
                status);
    std::string tree = fake_dump(0);
    fprintf(stderr, "%s%s", FAKE_END_MARK, tree.c_str());
    fflush(stderr);
    std::_Exit(status);
}

/* ---- directory search ---- */

/* 1 when entry e is of the kind what asks for; *link for a link. */
static int wanted(const ENTRY &e, int what, int *link)
{
    const FNODE &n = nodes[e.ino];
    *link = n.type == N_LINK;
    if ((e.name[0] == '.' || n.hidden) && !(what & FIND_HIDDEN))
        return 0;
    if (*link)
        return (what & FIND_LINKS) != 0;
    return (what & FIND_DIRS) ? n.type == N_DIR : n.type == N_FILE;
}

int plat_find(const char *pattern, std::vector<FOUND> &out, int what)
{
    out.clear();
    int injected = PE_OK;
    enter(FK_FIND, pattern, &injected);
    if (injected == PE_NOTFOUND)
        return PE_NOTFOUND;
    uint64_t dir;
    std::string last;
    int kind = split(pattern, &dir, last);
    if (kind != PE_OK)
        return kind == PE_OTHER ? PE_OTHER : PE_NOTFOUND;
    for (const ENTRY &e : nodes[dir].entries) {
        int link;
        if (!wanted(e, what, &link) ||
            !dos_match(last.c_str(), e.name.c_str()))
            continue;
        const FNODE &n = nodes[e.ino];
        out.push_back(FOUND{
            e.name, n.type == N_FILE ? (int64_t)n.data.size() : -1, link});
    }
    if (!(what & FIND_UNSORTED))
        sort_found(out);
    if (injected == PE_OK)
        return PE_OK;
    out.resize(out.size() / 2); /* what was read before the failure */
    return injected;
}

/* ---- files ---- */

int plat_open_read(const char *path, PFILE *f)
{
    *f = PF_NONE;
    int kind;
    if (enter(FK_OPEN, path, &kind))
        return kind;
    uint64_t ino;
    if ((kind = follow(path, &ino)) != PE_OK)
        return kind;
    if (nodes[ino].type == N_DIR)
        return fail(PE_OTHER, ISDIR);
    if (nodes[ino].type != N_FILE)
        return fail(PE_OTHER, "Invalid argument");
    *f = open_file(ino, OM_READ, path);
    return PE_OK;
}

int plat_create_new(const char *path, PFILE *f)
{
    *f = PF_NONE;
    int kind;
    if (enter(FK_CREATE, path, &kind))
        return kind;
    uint64_t dir;
    std::string last;
    if ((kind = split(path, &dir, last)) != PE_OK)
        return kind;
    if (last.empty())
        return fail(PE_OTHER, ISDIR);
    if (find_entry(dir, last))
        return fail(PE_EXISTS, EXISTS);
    uint64_t ino = new_node(N_FILE);
    nodes[ino].owner = nodes[dir].owner;
    nodes[dir].entries.push_back(ENTRY{last, ino});
    *f = open_file(ino, OM_WRITE, path);
    return PE_OK;
}

/* The in-memory host always names a file at once. */
int plat_create_unnamed(const char *path, PFILE *f)
{
    return plat_create_new(path, f);
}

int plat_open_append(const char *path, PFILE *f)
{
    *f = PF_NONE;
    int kind;
    if (enter(FK_APPEND, path, &kind))
        return kind;
    uint64_t dir;
    std::string last;
    if ((kind = split(path, &dir, last)) != PE_OK)
        return kind;
    ENTRY *e = find_entry(dir, last);
    uint64_t ino;
    if (e) {
        ino = e->ino;
        if ((kind = plain_entry(ino)) != PE_OK)
            return kind;
    } else {
        ino = new_node(N_FILE);
        nodes[dir].entries.push_back(ENTRY{last, ino});
    }
    *f = open_file(ino, OM_WRITE | OM_APPEND, path);
    return PE_OK;
}

long plat_read(PFILE f, void *buf, size_t n)
{
    int kind;
    if (enter(FK_READ, path_of(f), &kind))
        return -1;
    OPENF *o = open_of(f);
    if (!o || !(o->mode & OM_READ))
        return fail(PE_OTHER, BADF), -1;
    const std::string &data = nodes[o->ino].data;
    size_t have = o->pos < data.size() ? data.size() - o->pos : 0;
    size_t k = n < have ? n : have;
    memcpy(buf, data.data() + o->pos, k);
    o->pos += k;
    return (long)k;
}

/* Writes n bytes at the file's position (its end when appending). */
static void put_bytes(OPENF *o, const void *buf, size_t n)
{
    FNODE &node = nodes[o->ino];
    if (o->mode & OM_APPEND)
        o->pos = node.data.size();
    if (node.data.size() < o->pos + n)
        node.data.resize(o->pos + n);
    memcpy(&node.data[o->pos], buf, n);
    o->pos += n;
    node.mtime = clock_now;
    node.started = 0;
}

int plat_write(PFILE f, const void *buf, size_t n)
{
    OPENF *o = open_of(f);
    int kind;
    if (enter(FK_WRITE, path_of(f), &kind)) {
        if (o && (o->mode & OM_WRITE))
            put_bytes(o, buf, n / 2); /* torn, as on a full disk */
        return kind;
    }
    if (!o || !(o->mode & OM_WRITE))
        return fail(PE_OTHER, BADF);
    put_bytes(o, buf, n);
    return PE_OK;
}

int plat_flush(PFILE f)
{
    int kind;
    if (enter(FK_FLUSH, path_of(f), &kind))
        return kind;
    OPENF *o = open_of(f);
    if (!o)
        return fail(PE_OTHER, BADF);
    nodes[o->ino].durable = nodes[o->ino].data;
    return PE_OK;
}

void plat_start_flush(PFILE f)
{
    question(path_of(f));
    if (OPENF *o = open_of(f))
        nodes[o->ino].started = 1;
}

long plat_barrier(const std::vector<std::string> &paths, size_t from)
{
    if (from >= paths.size()) { /* nothing to put on disk */
        question("");
        return -1;
    }
    for (size_t i = from; i < paths.size(); i++) {
        int kind;
        if (enter(FK_BARRIER, paths[i], &kind))
            return (long)i; /* those before it are durable */
        uint64_t dir;
        std::string last;
        ENTRY *e = nullptr;
        if (split(paths[i].c_str(), &dir, last) == PE_OK)
            e = find_entry(dir, last);
        if (!e) {
            fail(PE_NOTFOUND, NOENT);
            return (long)i;
        }
        FNODE &n = nodes[e->ino];
        if (!n.started)
            notes.push_back("a barrier over '" + paths[i] +
                            "', whose writeback was not started");
        n.durable = n.data;
    }
    return -1;
}

int plat_close(PFILE f)
{
    std::string path = path_of(f);
    int kind, failed = enter(FK_CLOSE, path, &kind);
    if (!files.erase(f)) {
        notes.push_back("a close of a file that is not open");
        return fail(PE_OTHER, BADF);
    }
    return failed ? kind : PE_OK;
}

int plat_remove(const char *path)
{
    int kind;
    if (enter(FK_REMOVE, path, &kind))
        return kind;
    uint64_t dir;
    std::string last;
    if ((kind = split(path, &dir, last)) != PE_OK)
        return kind;
    ENTRY *e = find_entry(dir, last);
    if (!e)
        return fail(PE_NOTFOUND, NOENT);
    if (nodes[e->ino].type == N_DIR)
        return fail(PE_OTHER, ISDIR);
    drop_entry(dir, last);
    return PE_OK;
}

/* Gives the file from the name to as well, never replacing anything;
   its directory and name go to *sdir and sname. */
static int add_name(const char *from, const char *to, uint64_t *sdir,
                    std::string &sname)
{
    uint64_t dir;
    std::string last;
    int kind;
    if ((kind = split(from, sdir, sname)) != PE_OK ||
        (kind = split(to, &dir, last)) != PE_OK)
        return kind;
    ENTRY *e = find_entry(*sdir, sname);
    if (!e)
        return fail(PE_NOTFOUND, NOENT);
    if (find_entry(dir, last))
        return fail(PE_EXISTS, EXISTS);
    nodes[dir].entries.push_back(ENTRY{last, e->ino});
    return PE_OK;
}

/* A second name for a file; a publish as far as failures go. */
int plat_link(const char *from, const char *to)
{
    int kind;
    if (enter(FK_PUBLISH, to, &kind))
        return kind;
    race_window(FK_PUBLISH, to);
    uint64_t sdir;
    std::string sname;
    return add_name(from, to, &sdir, sname);
}

int plat_publish(const char *from, const char *to)
{
    int kind;
    if (enter(FK_PUBLISH, to, &kind))
        return kind;
    race_window(FK_PUBLISH, to);
    uint64_t sdir;
    std::string sname;
    if ((kind = add_name(from, to, &sdir, sname)) == PE_OK)
        drop_entry(sdir, sname);
    return kind;
}

int plat_replace(const char *from, const char *dir, const char *name,
                 const FILEID *id)
{
    int kind;
    if (enter(FK_REPLACE, std::string(dir) + name, &kind))
        return kind;
    uint64_t sdir, d;
    std::string sname;
    if ((kind = split(from, &sdir, sname)) != PE_OK ||
        (kind = dir_of(dir, strlen(dir), &d)) != PE_OK)
        return kind;
    ENTRY *src = find_entry(sdir, sname), *old = find_entry(d, name);
    if (id) {
        if (!old)
            return fail(PE_NOTFOUND, NOENT);
        if (nodes[old->ino].type == N_LINK)
            return fail(PE_LINK, IS_LINK);
        if (old->ino != id->ino)
            return fail(PE_LINK, REPLACED);
    }
    if (!src)
        return fail(PE_NOTFOUND, NOENT);
    uint64_t ino = src->ino;
    drop_entry(sdir, sname);
    drop_entry(d, name);
    nodes[d].entries.push_back(ENTRY{name, ino});
    nodes[d].durable_entries = nodes[d].entries;
    return PE_OK;
}

int plat_sync_dir(const char *dir)
{
    int kind;
    if (enter(FK_SYNC_DIR, dir, &kind))
        return kind;
    uint64_t d;
    if ((kind = dir_of(dir, strlen(dir), &d)) != PE_OK)
        return kind;
    nodes[d].durable_entries = nodes[d].entries;
    return PE_OK;
}

int plat_other_case(const char *path, std::vector<std::string> *)
{
    int kind;
    if (enter(FK_OTHER_CASE, path, &kind))
        return kind;
    uint64_t dir;
    std::string last;
    return split(path, &dir, last) == PE_OK ? PE_OK : PE_OTHER;
}

int plat_exists(const char *path)
{
    question(path);
    uint64_t dir;
    std::string last;
    return split(path, &dir, last) == PE_OK &&
           (last.empty() || find_entry(dir, last));
}

int plat_same_file(const char *a, const char *b)
{
    question(a);
    return same_fold(a, b); /* names ignore case on this host */
}

int plat_is_dir(const char *path)
{
    int kind;
    if (enter(FK_IS_DIR, path, &kind))
        return kind;
    uint64_t dir;
    std::string last;
    if ((kind = split(path, &dir, last)) != PE_OK)
        return kind;
    if (last.empty())
        return PE_OK;
    uint64_t ino;
    if ((kind = follow(path, &ino)) != PE_OK)
        return kind;
    return nodes[ino].type == N_DIR ? PE_OK : fail(PE_OTHER, NOTDIR);
}

int plat_open_found(const char *dir, const char *name, PFILE *f, FILEID *id)
{
    *f = PF_NONE;
    int kind;
    if (enter(FK_OPEN, std::string(dir) + name, &kind))
        return kind;
    uint64_t d, ino;
    if ((kind = found_entry(dir, name, &d, &ino)) != PE_OK ||
        (kind = plain_entry(ino)) != PE_OK)
        return kind;
    *f = open_file(ino, OM_READ, std::string(dir) + name);
    if (id) {
        id->dev = 1;
        id->ino = ino;
    }
    return PE_OK;
}

/* The flags a run makes are links of one file: taken as they are. */
int plat_open_flag(const char *dir, const char *name, PFILE *f, FILEID *id)
{
    *f = PF_NONE;
    int kind;
    if (enter(FK_OPEN, std::string(dir) + name, &kind))
        return kind;
    uint64_t d, ino;
    if ((kind = found_entry(dir, name, &d, &ino)) != PE_OK ||
        (kind = plain_entry(ino, 1)) != PE_OK)
        return kind;
    *f = open_file(ino, OM_READ, std::string(dir) + name);
    if (id) {
        id->dev = 1;
        id->ino = ino;
    }
    return PE_OK;
}

int plat_reopen_found(const char *dir, const char *name, const FILEID *id,
                      PFILE *f)
{
    int kind = plat_open_found(dir, name, f, nullptr);
    if (kind != PE_OK || files[*f].ino == id->ino)
        return kind;
    files.erase(*f);
    *f = PF_NONE;
    return fail(PE_LINK, REPLACED);
}

int plat_exists_found(const char *dir, const char *name)
{
    question(std::string(dir) + name);
    uint64_t d, ino;
    return found_entry(dir, name, &d, &ino) == PE_OK;
}

int plat_remove_found(const char *dir, const char *name, const FILEID *id)
{
    int kind;
    if (enter(FK_REMOVE, std::string(dir) + name, &kind))
        return kind;
    uint64_t d, ino;
    if ((kind = found_entry(dir, name, &d, &ino)) != PE_OK)
        return kind;
    if (id && nodes[ino].type == N_LINK)
        return fail(PE_LINK, IS_LINK);
    if (id && ino != id->ino)
        return fail(PE_LINK, REPLACED);
    if (nodes[ino].type == N_DIR)
        return fail(PE_OTHER, ISDIR);
    drop_entry(d, name);
    return PE_OK;
}

int plat_exchange_found(const char *dir, const char *a, const char *b)
{
    int kind;
    if (enter(FK_EXCHANGE, std::string(dir) + b, &kind))
        return kind;
    race_window(FK_EXCHANGE, std::string(dir) + b);
    uint64_t d;
    if ((kind = dir_of(dir, strlen(dir), &d)) != PE_OK)
        return kind;
    ENTRY *ea = find_entry(d, a), *eb = find_entry(d, b);
    if (!ea || !eb)
        return fail(PE_NOTFOUND, NOENT);
    std::swap(ea->ino, eb->ino);
    return PE_OK;
}

int plat_truncate_found(const char *dir, const char *name, const FILEID *id)
{
    int kind;
    if (enter(FK_TRUNCATE, std::string(dir) + name, &kind))
        return kind;
    uint64_t d, ino;
    if ((kind = found_entry(dir, name, &d, &ino)) != PE_OK ||
        (kind = plain_entry(ino)) != PE_OK)
        return kind;
    if (id && ino != id->ino)
        return fail(PE_LINK, REPLACED);
    nodes[ino].data.clear();
    nodes[ino].mtime = clock_now;
    return PE_OK;
}

int64_t plat_mtime_found(const char *dir, const char *name)
{
    question(std::string(dir) + name);
    uint64_t d, ino;
    if (found_entry(dir, name, &d, &ino) != PE_OK)
        return -1;
    return nodes[ino].mtime;
}

int plat_file_id(PFILE f, FILEID *id)
{
    int kind;
    if (enter(FK_FILE_ID, path_of(f), &kind))
        return kind;
    OPENF *o = open_of(f);
    if (!o)
        return fail(PE_OTHER, BADF);
    id->dev = 1;
    id->ino = o->ino;
    return PE_OK;
}

int plat_copy_owner(PFILE to, PFILE from)
{
    int kind;
    if (enter(FK_COPY_OWNER, path_of(to), &kind))
        return kind;
    OPENF *t = open_of(to), *s = open_of(from);
    if (!t || !s)
        return fail(PE_OTHER, BADF);
    nodes[t->ino].owner = nodes[s->ino].owner;
    nodes[t->ino].mode = nodes[s->ino].mode;
    return PE_OK;
}

/* ---- the directories the run works in ---- */

int plat_spool_dir(const char *dir)
{
    int kind;
    if (enter(FK_SPOOL_DIR, dir, &kind))
        return kind;
    if (open_dirs.count(dir))
        return PE_OK;
    uint64_t d;
    if ((kind = walk(dir, &d, 0)) != PE_OK)
        return kind;
    open_dirs[dir] = d;
    return PE_OK;
}

int plat_enter_dir(const char *parent, const char *name, const char *dir)
{
    int kind;
    if (enter(FK_ENTER_DIR, dir, &kind))
        return kind;
    if (open_dirs.count(dir))
        return PE_OK;
    uint64_t p, ino;
    if ((kind = found_entry(parent, name, &p, &ino)) != PE_OK)
        return kind;
    if (nodes[ino].type == N_LINK)
        return fail(PE_LINK, IS_LINK);
    if (nodes[ino].type != N_DIR)
        return fail(PE_OTHER, NOTDIR);
    open_dirs[dir] = ino;
    return PE_OK;
}

void plat_forget_dirs(void) { open_dirs.clear(); }

int plat_become_owner(const std::vector<std::string> &dirs, long *uid)
{
    *uid = -1;
    int kind;
    if (enter(FK_BECOME_OWNER, dirs.empty() ? "" : dirs[0], &kind)) {
        *uid = 1000;
        return kind;
    }
    return PE_OK;
}

void plat_host_case(char *) {}

int plat_slash_is_root(void) { return slash_root; }

/* ---- processes and the identity of a run ---- */

long plat_pid(void) { return self.pid; }

const RUNID *plat_run_id(void) { return &self; }

int plat_proc_start(long pid, char *start, size_t size)
{
    question("");
    auto it = procs.find(pid);
    if (it == procs.end())
        return 0;
    str_copy(start, it->second.c_str(), size);
    return 1;
}

int64_t plat_boot_time(void) { return boot; }

/* ---- clock and environment ---- */

int64_t plat_host_time(void) { return clock_now; }

/* Civil date of a day count since 1970 (H. Hinnant's algorithm). */
void plat_localtime(int64_t t, TIMEPARTS *tp)
{
    t += zone_east;
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t secs = t - days * 86400;
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    tp->year = (int)(yoe + era * 400 + (month <= 2));
    tp->month = (int)month;
    tp->day = (int)(doy - (153 * mp + 2) / 5 + 1);
    tp->hour = (int)(secs / 3600);
    tp->minute = (int)(secs / 60 % 60);
    tp->second = (int)(secs % 60);
}

const char *plat_getenv(const char *name)
{
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
}

int plat_console_utf8(void) { return utf8; }

int plat_stdout_tty(void) { return tty; }

int plat_stdout_journal(void) { return journal; }

const char *plat_eol(void) { return eol; }

/* ==== the test's side ==== */

void fake_fail(const FAKEFAIL &f)
{
    if (f.call < 0 || f.call >= FK_COUNT)
        return; /* FAKE_NO_FAULT */
    rules.push_back(RULE{f, f.pattern ? f.pattern : "", 0, 0, 0, "", ""});
    if (rules.back().pattern.empty())
        rules.back().pattern = "*";
}

void fake_signal_at(int call, int nth, const char *pattern, int sig)
{
    FAKEFAIL f = {call, nth, PE_OK, "", pattern, 0};
    fake_fail(f);
    rules.back().sig = sig;
}

std::string fake_flag_text(long pid, const std::string &start)
{
    const RUNID *me = plat_run_id();
    return std::to_string(pid) + " ZARVO " + me->site + " " + start + " " +
           me->host + "\n";
}

void fake_race_at(int call, int nth, const char *pattern,
                  const std::string &path, const std::string &bytes)
{
    FAKEFAIL f = {call, nth, PE_OK, "", pattern, 0};
    fake_fail(f);
    rules.back().race = 1;
    rules.back().path = path;
    rules.back().bytes = bytes;
}

int fake_calls(int call) { return counts[call]; }

long fake_call_count(void) { return call_no; }

void fake_reset(void)
{
    con_forget_said();
    next_ino = 100;
    clear_tree();
    next_handle = 3;
    notes.clear();
    rules.clear();
    memset(counts, 0, sizeof counts);
    call_no = 0;
    crash_at = -1;
    crashed = 0;
    crash_nodes.clear();
    errtext.clear();
    stop_sig = 0;
    clock_now = FAKE_NOW;
    boot = FAKE_NOW - 86400;
    zone_east = 0;
    env.clear();
    procs.clear();
    runs = 0;
    memset(&self, 0, sizeof self);
    self.pid = FAKE_PID;
    str_copy(self.site, "5afe51de", sizeof self.site);
    str_copy(self.start, "1000", sizeof self.start);
    str_copy(self.host, "fakehost", sizeof self.host);
    procs[self.pid] = self.start;
    tty = journal = slash_root = 0;
    utf8 = 1;
    eol = "\n";
}

void fake_mkdir(const std::string &path) { make_dirs(path); }

void fake_put(const std::string &path, const std::string &bytes)
{
    uint64_t ino = make_entry(path, N_FILE);
    nodes[ino].data = nodes[ino].durable = bytes;
}

void fake_symlink(const std::string &path, const std::string &target)
{
    nodes[make_entry(path, N_LINK)].target = target;
}

void fake_hardlink(const std::string &path, const std::string &existing)
{
    uint64_t ino;
    if (follow(existing.c_str(), &ino) != PE_OK)
        ADD_FAILURE() << "no file " << existing;
    size_t cut = dir_part_len(path.c_str());
    uint64_t dir = make_dirs(path.substr(0, cut));
    nodes[dir].entries.push_back(ENTRY{path.substr(cut), ino});
    nodes[dir].durable_entries = nodes[dir].entries;
}

void fake_special(const std::string &path) { make_entry(path, N_SPECIAL); }

/* The node of an entry, not followed; ADD_FAILURE when there is none. */
static FNODE *entry_node(const std::string &path)
{
    uint64_t dir;
    std::string last;
    ENTRY *e = nullptr;
    if (split(path.c_str(), &dir, last) == PE_OK)
        e = find_entry(dir, last);
    if (!e) {
        ADD_FAILURE() << "no entry " << path;
        return nullptr;
    }
    return &nodes[e->ino];
}

void fake_hide(const std::string &path)
{
    if (FNODE *n = entry_node(path))
        n->hidden = 1;
}

void fake_set_mtime(const std::string &path, int64_t t)
{
    if (FNODE *n = entry_node(path))
        n->mtime = t;
}

void fake_set_owner(const std::string &path, int owner)
{
    if (FNODE *n = entry_node(path))
        n->owner = owner;
}

int fake_owner(const std::string &path)
{
    FNODE *n = entry_node(path);
    return n ? n->owner : -1;
}

int fake_exists(const std::string &path)
{
    uint64_t dir;
    std::string last;
    return split(path.c_str(), &dir, last) == PE_OK &&
           (last.empty() || find_entry(dir, last));
}

std::string fake_get(const std::string &path)
{
    uint64_t ino;
    if (follow(path.c_str(), &ino) != PE_OK || nodes[ino].type != N_FILE)
        return "<none>";
    return nodes[ino].data;
}

std::vector<std::string> fake_names(const std::string &dir)
{
    uint64_t d;
    std::vector<std::string> names;
    if (walk(dir, &d, 0) != PE_OK)
        return names;
    std::vector<FOUND> found;
    for (const ENTRY &e : nodes[d].entries)
        found.push_back(FOUND{e.name, 0, 0});
    sort_found(found);
    for (const FOUND &f : found)
        names.push_back(f.name);
    return names;
}

size_t fake_open_files(void) { return files.size(); }

std::vector<std::string> fake_notes(void) { return notes; }

std::string fake_dump(int durable)
{
    return dump_tree(DUMPVIEW{&nodes, durable, {}}, drives);
}

/* The fields of one line of a dump. */
static std::vector<std::string> dump_fields(const std::string &line)
{
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string s; std::getline(fields, s, '\t');)
        f.push_back(s);
    if (f.size() == 7)
        f.push_back(""); /* an empty file or a directory */
    return f;
}

/* Puts the entry of one line of a dump in place. */
static void load_entry(const std::vector<std::string> &f)
{
    static const char types[] = "NDLS";
    const char *t = strchr(types, f[0][0]);
    int type = t ? (int)(t - types) : N_FILE;
    size_t cut = dir_part_len(f[1].c_str());
    uint64_t dir = make_dirs(f[1].substr(0, cut));
    uint64_t ino = std::stoull(f[2]);
    if (type == N_DIR) { /* before its entries: the dump's order */
        FNODE n;
        n.type = N_DIR;
        n.started = 0;
        nodes[ino] = n;
    } else if (!nodes.count(ino)) {
        FNODE n;
        n.type = type;
        n.started = 0;
        nodes[ino] = n;
    }
    FNODE &n = nodes[ino];
    n.hidden = std::stoi(f[3]);
    n.owner = std::stoi(f[4]);
    n.mode = std::stoi(f[5]);
    n.mtime = std::stoll(f[6]);
    if (type == N_LINK)
        n.target = unhex(f[7]);
    else if (type == N_FILE)
        n.data = unhex(f[7]);
    n.durable = n.data;
    nodes[dir].entries.push_back(ENTRY{f[1].substr(cut), ino});
    nodes[dir].durable_entries = nodes[dir].entries;
}

void fake_load(const std::string &dump)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = dump_fields(line);
        if (f.size() != 8)
            continue;
        lines.push_back(f);
        /* New directories must not take the identity of a file here. */
        uint64_t ino = std::stoull(f[2]);
        if (ino >= next_ino)
            next_ino = ino + 1;
    }
    clear_tree();
    for (const std::vector<std::string> &f : lines)
        load_entry(f);
}

void fake_crash_at(long n)
{
    crash_at = n;
    crashed = 0;
}

std::string fake_crash_image(const std::vector<std::string> &early)
{
    if (!crashed)
        return "";
    DUMPVIEW v{&crash_nodes, 1, {}};
    for (const std::string &dir : early) {
        uint64_t d; /* directories keep their identity: none is made */
        if (walk(dir, &d, 0) == PE_OK)
            v.early.push_back(d);
    }
    return dump_tree(v, crash_drives);
}

void fake_set_clock(int64_t t) { clock_now = t; }

void fake_set_zone(int seconds_east) { zone_east = seconds_east; }

void fake_set_boot(int64_t t) { boot = t; }

void fake_setenv(const std::string &name, const std::string &value)
{
    env[name] = value;
}

void fake_unsetenv(const std::string &name) { env.erase(name); }

void fake_spawn(long pid, const std::string &start) { procs[pid] = start; }

void fake_end(long pid) { procs.erase(pid); }

RUNID *fake_self(void) { return &self; }

void fake_new_run(void)
{
    procs.erase(self.pid);
    runs++;
    self.pid = FAKE_PID + runs;
    snprintf(self.start, sizeof self.start, "%d", 1000 + runs);
    procs[self.pid] = self.start;
    stop_sig = 0;
    rules.clear();
}

void fake_set_console(int is_tty, int is_utf8, int is_journal,
                      const char *line_end)
{
    tty = is_tty;
    utf8 = is_utf8;
    journal = is_journal;
    eol = line_end;
}

void fake_set_slash_root(int yes) { slash_root = yes; }

/* ---- the console of a run ---- */

void fake_console_begin(void)
{
    fflush(stdout);
    ::testing::internal::CaptureStdout();
}

std::string fake_console_end(void)
{
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

void fake_console_to_stderr(void)
{
    fflush(stdout);
#ifdef _WIN32
    _dup2(_fileno(stderr), _fileno(stdout));
#else
    dup2(2, 1);
#endif
}

int fake_death_child(void)
{
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

void fake_parse_end(const std::string &text, FAKEEND *end)
{
    if (text.empty() && fake_death_child()) { /* another one's child */
        end->console.clear();
        end->tree = fake_dump(0);
        return;
    }
    size_t mark = text.rfind(FAKE_END_MARK);
    if (mark == std::string::npos) {
        ADD_FAILURE() << "the child ended without plat_exit:\n" << text;
        end->console = text;
        end->tree.clear();
        return;
    }
    end->console = text.substr(0, mark);
    end->tree = text.substr(mark + strlen(FAKE_END_MARK));
}

/* The host as fake_reset leaves it, from the program's start: a test
   that sets nothing up still runs on drive C: as this run. */
static const int started_up = (fake_reset(), 1);
