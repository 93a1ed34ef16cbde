/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The check (--check): what waits in the spool, since when, and what
 * keeps it from moving, read as a run reads it and with nothing changed.
 * It takes the layout's directories and lists (outbound.cpp), reads each
 * list (listfile.cpp), each busy flag and temporary (busy.cpp) and each
 * stored message (list.cpp's duplicate removal), as a run does, and
 * gathers findings; the console and the JSON document are two forms of
 * the same findings.  Their names in the JSON document are kept stable.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "common.h"

/* The sections of the report, in the order shown. */
enum { SEC_LISTS, SEC_MAIL, SEC_DIRS };

/* What a finding is; kind_name gives each its name in the document. */
enum {
    CK_LIST, /* a list and what it sends: no problem in itself */
    CK_BUSY,
    CK_MISSING,
    CK_UNCARRIABLE,
    CK_REQUEST,
    CK_REWRITE_LIMIT,
    CK_UNREADABLE,
    CK_LINK,
    CK_BACKSLASH,
    CK_NO_LAYOUT,
    CK_TOO_LONG,
    CK_UNOPENED,
    CK_UNSEARCHED,
    CK_TEMPORARY,
    CK_ATTACH_MISSING,
    CK_DUPLICATE,
    CK_NUMBERS,
    CK_STRAY_FLAG,
    CK_NO_NETWORK,
    CK_NO_ZONE,
    CK_NO_POINT,
    CK_NETWORK_MISSING
};
static const char *const kind_name[] = {
    "list",       "busy",           "missing",        "uncarriable",
    "request",    "rewrite_limit",  "unreadable",     "link",
    "backslash",  "no_layout",      "too_long",       "unopened",
    "unsearched", "temporary",      "attach_missing", "duplicate",
    "numbers",    "stray_flag",     "no_network",     "no_zone",
    "no_point",   "network_missing"};

/* Age in seconds past which another program's busy flag is taken as
   left behind by a mailer that no longer runs: no session lasts a day. */
enum { FLAG_DAY = 86400 };

/* Fewer message numbers left than this is said. */
enum { NUMBERS_LOW = 1000 };

/* One finding: what (CK_...), how it weighs on the status (PASS_DONE:
   said only; PASS_LEFTOVER: 3; PASS_SYSOP: 4), its section, the list it
   concerns (an index of CHECK.lists, -1 for none), the entry it names,
   what else it tells, and its line. */
struct FINDING {
    int kind;
    int weight;
    int section;
    long list;
    std::string path;
    std::string file;    /* a file listed or attached */
    std::string line;    /* a line no subject can carry */
    std::string repeats; /* the message or list a duplicate repeats */
    std::string reason;  /* the system's words for a failure */
    int has_flag;        /* busy, stray_flag: flag holds what it tells */
    FLAGINFO flag;
    int has_dest; /* a stored message's: dest is its destination */
    ADDR dest;
    int64_t mtime; /* temporary: its last change; -1 none */
    int64_t count; /* no_network, no_zone, no_point: lists; numbers:
                      numbers left */
    int64_t files; /* numbers: files waiting */
    int network;   /* network_missing: its DOMAIN line's network */
    std::string text;
};

/* A list a run would read: where, what it addresses, what it sends. */
struct CLIST {
    std::string path;
    ADDR dest;
    int sendflags;
    int network;   /* its network: an index of config.networks, -1 HOST */
    int64_t files; /* files it would send, -1 when it could not be read */
    int64_t mtime;
    int weight;             /* its problems' weights, or-ed */
    std::vector<int> kinds; /* its problems, each once */
};

/* A node with files waiting, in all its directories and flavours. */
struct CNODE {
    std::string address; /* as addr_text writes it */
    ADDR addr;
    int network;
    int64_t files; /* -1 when a list of it could not be read */
    std::vector<size_t> lists;
    int64_t oldest; /* the oldest list's last change, -1 none known */
    int weight;
    std::vector<int> kinds;
};

/* The check's findings and what it needs while it reads. */
struct CHECK {
    int64_t now;               /* the host's clock when the check began */
    std::deque<FINDING> found; /* no copy of them all as it grows */
    std::vector<CLIST> lists;
    std::vector<CNODE> nodes;
    int32_t highest; /* highest message number, as a run finds it */
    size_t attaches; /* pending attaches from this system */
    int64_t waiting; /* files the lists would send */
    std::unordered_map<int32_t, std::string> kept; /* a stored attach's
                                                      number: its name */
    std::vector<std::string> made; /* the list of each message a run would
                                      make, above highest */
    std::unordered_map<std::string, int> dirs; /* a directory (DOS path,
                                       as written): 1 when it exists */
};

/* ---- words ---- */

/* The exit status that weight (or-ed PASS_... values) gives. */
static int status_of(int weight)
{
    return weight & PASS_SYSOP      ? EXIT_SYSOP
           : weight & PASS_LEFTOVER ? EXIT_LEFTOVER
                                    : EXIT_DONE;
}

/* Seconds since mtime at the check's time; 0 for an unknown or a later
   time. */
static int64_t age_of(const CHECK *c, int64_t mtime)
{
    return mtime < 0 || mtime > c->now ? 0 : c->now - mtime;
}

/* An age for the console: "12 min", "3 h 5 min", "2 d 4 h". */
static std::string age_text(int64_t age)
{
    char t[64];
    long long m = (long long)(age / 60), h = m / 60, d = h / 24;
    if (h == 0)
        snprintf(t, sizeof t, "%lld min", m);
    else if (d == 0)
        snprintf(t, sizeof t, "%lld h %lld min", h, m % 60);
    else
        snprintf(t, sizeof t, "%lld d %lld h", d, h % 24);
    return t;
}

/* n things, one of them one, several many: "no file", "1 file", "3
   files"; "files unknown" for n below 0. */
static std::string count_text(int64_t n, const char *one, const char *many)
{
    if (n < 0)
        return std::string(many) + " unknown";
    if (n == 0)
        return std::string("no ") + one;
    return std::to_string((long long)n) + " " + (n == 1 ? one : many);
}

/* A node's address, "2:250/1.0", without its network. */
static std::string addr_plain(const ADDR &a)
{
    char t[40];
    snprintf(t, sizeof t, "%u:%u/%u.%u", (unsigned)a.ad_Zone,
             (unsigned)a.ad_Net, (unsigned)a.ad_Node, (unsigned)a.ad_Point);
    return t;
}

/* A node's address for the console: a network's (DOMAIN) with its name,
   "21:1/2.0@fsxnet". */
static std::string addr_text(const ADDR &a, int network)
{
    std::string t = addr_plain(a);
    if (network >= 0)
        t += std::string("@") + config.networks[network].name;
    return t;
}

/* The flavour of a list's send flags. */
static const char *flavour_word(int sendflags)
{
    return sendflags & SF_IMM      ? "immediate"
           : sendflags & SF_CRASH  ? "crash"
           : sendflags & SF_HOLD   ? "hold"
           : sendflags & SF_DIRECT ? "direct"
                                   : "normal";
}

/* The console line of finding f from fmt; a format that ends in ":"
   gets f's reason, as warnf gives the system's. */
static void notef(FINDING *f, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
static void notef(FINDING *f, const char *fmt, ...)
{
    char small[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string text;
    if (n >= (int)sizeof small) {
        std::vector<char> big((size_t)n + 1);
        va_start(ap, fmt);
        vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        text = big.data();
    } else if (n > 0) {
        text = small;
    }
    if (!text.empty() && text.back() == ':') {
        text.pop_back();
        text += " (" + f->reason + ")!";
    }
    f->text = text;
}

/* A new finding of kind, weight and section for the entry path. */
static FINDING finding(int kind, int weight, int section,
                       const std::string &path)
{
    FINDING f;
    f.kind = kind;
    f.weight = weight;
    f.section = section;
    f.list = -1;
    f.path = path;
    f.has_flag = f.has_dest = 0;
    f.mtime = -1;
    f.count = f.files = 0;
    f.network = -1;
    return f;
}

/* ---- files named in lists and subjects ---- */

/* 1 when directory dir (a DOS path ending in its separator, or a drive
   "C:") exists: each directory asked once, and one whose parent does
   not exist not at all, so that thousands of files named in a missing
   directory cost a look or two. */
static int dir_exists(CHECK *c, const std::string &dir)
{
    auto known = c->dirs.find(dir);
    if (known != c->dirs.end())
        return known->second;
    std::string parent = dir;
    if (!parent.empty() && (parent.back() == '\\' || parent.back() == '/'))
        parent.pop_back();
    parent.resize(dir_part_len(parent.c_str()));
    int exists = (parent.empty() || parent.size() == dir.size() ||
                  dir_exists(c, parent)) &&
                 plat_is_dir(dir.c_str()) == PE_OK;
    c->dirs[dir] = exists;
    return exists;
}

/* 1 when the file a list or a subject names exists on this host,
   through the DOS view of its path. */
static int file_exists(CHECK *c, const char *path)
{
    size_t cut = dir_part_len(path);
    if (cut && !dir_exists(c, std::string(path, cut)))
        return 0;
    return plat_exists(path);
}

/* ---- what the passes left ---- */

/* Turns the entries the layout, the list reader and the duplicate
   removal left since the last call (note_left) into findings of
   section. */
static void take_left(CHECK *c, int section)
{
    std::vector<LEFT> left;
    left_taken(left);
    for (const LEFT &l : left) {
        const char *p = l.path.c_str();
        FINDING f = finding(CK_LINK, PASS_SYSOP, section, l.path);
        f.reason = l.reason;
        switch (l.why) {
        case LEFT_LINK:
            notef(&f, "'%s' is a symbolic link: left as it is.", p);
            break;
        case LEFT_BACKSLASH:
            f.kind = CK_BACKSLASH;
            notef(&f, "Can't convert '%s': a \\ in its name!", p);
            break;
        case LEFT_NO_LAYOUT:
            f.kind = CK_NO_LAYOUT;
            notef(&f, "'%s' is no list name of the outbound: left as it is.",
                  p);
            break;
        case LEFT_TOO_LONG:
            f.kind = CK_TOO_LONG;
            notef(&f, "Can't convert '%s': name too long!", p);
            break;
        case LEFT_UNOPENED:
            f.kind = CK_UNOPENED;
            f.weight = PASS_LEFTOVER;
            notef(&f, "Couldn't open '%s':", p);
            break;
        default:
            f.kind = CK_UNSEARCHED;
            f.weight = PASS_LEFTOVER;
            notef(&f, "Couldn't search '%s':", p);
            break;
        }
        c->found.push_back(std::move(f));
    }
}

/* ---- busy flags ---- */

/* Whose flag fi is, for the console: "another program's flag", or
   "ZARVO's, pid 77 on box". */
static std::string flag_whose(const FLAGINFO &fi)
{
    if (!fi.zarvo)
        return "another program's flag";
    std::string t = "ZARVO's, pid " + std::to_string(fi.pid);
    if (!fi.host.empty())
        t += " on " + fi.host;
    return t;
}

/* How flag fi, of age seconds, weighs: a ZARVO run's is that run's or
   the next run's to remove; another program's holds a list for a later
   run (beside one), and after a day is the sysop's to remove. */
static int flag_weight(const FLAGINFO &fi, int64_t age, int beside_list)
{
    if (fi.zarvo)
        return PASS_DONE;
    if (age > FLAG_DAY)
        return PASS_SYSOP;
    return beside_list ? PASS_LEFTOVER : PASS_DONE;
}

/* What becomes of flag fi, of age seconds, for the console. */
static const char *flag_fate(const FLAGINFO &fi, int64_t age, int beside_list)
{
    if (fi.zarvo && fi.stale)
        return "left behind, the next run removes it";
    if (fi.zarvo)
        return beside_list ? "that run converts the list"
                           : "that run holds the node";
    if (age > FLAG_DAY)
        return "remove it if no mailer holds the node";
    return beside_list ? "left for a later run"
                       : "a list for the node waits while it stands";
}

/* The finding of flag name in directory dir (fi: what it tells), beside
   list (none: a flag beside no list). */
static FINDING flag_finding(const CHECK *c, const std::string &dir,
                            const std::string &name, const FLAGINFO &fi,
                            const char *list)
{
    int64_t age = age_of(c, fi.mtime);
    std::string whose = flag_whose(fi), old = age_text(age);
    FINDING f =
        finding(list ? CK_BUSY : CK_STRAY_FLAG, flag_weight(fi, age, !!list),
                list ? SEC_LISTS : SEC_DIRS, dir + name);
    f.has_flag = 1;
    f.flag = fi;
    const char *fate = flag_fate(fi, age, !!list);
    if (list)
        notef(&f, "'%s' holds '%s': %s, %s old: %s.", f.path.c_str(), list,
              whose.c_str(), old.c_str(), fate);
    else
        notef(&f, "'%s' stands beside no list: %s, %s old: %s.",
              f.path.c_str(), whose.c_str(), old.c_str(), fate);
    return f;
}

/* A busy flag of a directory, and whether a list there is its node's. */
struct DIRFLAG {
    std::string name;
    int used;
};

/* ---- the mail directory ---- */

/* The temporaries in dir that runs no longer running left, as findings
   of section. */
static void check_temps(CHECK *c, const char *dir, int section)
{
    std::vector<FOUND> found;
    left_temps(dir, found);
    for (const FOUND &t : found) {
        FINDING f = finding(CK_TEMPORARY, PASS_DONE, section,
                            std::string(dir) + t.name);
        f.mtime = plat_mtime_found(dir, t.name.c_str());
        std::string old = age_text(age_of(c, f.mtime));
        notef(&f,
              "'%s' is a temporary file of a ZARVO run that no longer runs, "
              "%s old: the next run removes it.",
              f.path.c_str(), old.c_str());
        c->found.push_back(std::move(f));
    }
}

/* The files a stored attach's subject names that do not exist: each
   word of it (blanks separate them, as some tossers write several). */
static void check_attached(CHECK *c, const ATTACH &a)
{
    size_t at = 0;
    while (at < a.subj.size()) {
        size_t end = a.subj.find_first_of(" \t", at);
        if (end == std::string::npos)
            end = a.subj.size();
        std::string file = at == 0 && end == a.subj.size()
                               ? a.subj
                               : a.subj.substr(at, end - at);
        at = end + 1;
        if (file.empty() || file_exists(c, file.c_str()))
            continue;
        std::string path = config.mail_path + a.name;
        FINDING f = finding(CK_ATTACH_MISSING, PASS_SYSOP, SEC_MAIL, path);
        f.file = file;
        f.has_dest = 1;
        f.dest = a.dest;
        notef(&f, "'%s' attaches '%s', which does not exist.", path.c_str(),
              file.c_str());
        c->found.push_back(std::move(f));
    }
}

/* The mail directory as a run finds it: the highest number, the
   temporaries left, and each pending attach from this system, read by
   the duplicate removal: one that repeats an earlier one (the next run
   removes it) and one whose file does not exist. */
static void check_mail(CHECK *c)
{
    config.highest_netmail = c->highest = high_netmail();
    check_temps(c, config.mail_path, SEC_MAIL);
    std::vector<ATTACH> seen;
    kill_dups(&seen);
    take_left(c, SEC_MAIL);
    c->kept.reserve(seen.size());
    for (const ATTACH &a : seen) {
        c->attaches++;
        if (!a.repeats) {
            c->kept.emplace(lead_num(a.name.c_str()), a.name);
            check_attached(c, a);
            continue;
        }
        std::string path = config.mail_path + a.name;
        FINDING f = finding(CK_DUPLICATE, PASS_DONE, SEC_MAIL, path);
        f.file = a.subj;
        f.repeats = config.mail_path + c->kept[a.repeats];
        f.has_dest = 1;
        f.dest = a.dest;
        std::string to = addr_plain(a.dest);
        notef(&f,
              "'%s' repeats '%s', attaching '%s' to %s: the next run removes "
              "it.",
              path.c_str(), f.repeats.c_str(), f.file.c_str(), to.c_str());
        c->found.push_back(std::move(f));
    }
}

/* ---- the lists ---- */

/* The network of directory d: an index of config.networks, -1 for
   HOST's. */
static int network_of(const LISTDIR &d)
{
    for (int i = 0; d.network && i < config.nnetworks && i < NETWORK_MAX; i++)
        if (d.own == &config.networks[i].addr)
            return i;
    return -1;
}

/* The findings of list l's node's flags in flags (its directory's);
 *taken is cleared when one holds the node for a run. */
static void list_flags(const CHECK *c, const FLOLIST &l,
                       std::vector<DIRFLAG> &flags, std::vector<FINDING> &out,
                       int *taken)
{
    std::string node = list_node(l.name), path = list_path(l);
    for (DIRFLAG &d : flags) {
        FLAGINFO fi;
        if (list_node(d.name) != node)
            continue;
        d.used = 1;
        if (busy_flag_info(l.where->dir.c_str(), d.name.c_str(), &fi) ==
            PE_NOTFOUND)
            continue;  /* gone meanwhile */
        if (!fi.stale) /* a stale one the run's sweep removes first */
            *taken = 0;
        out.push_back(flag_finding(c, l.where->dir, d.name, fi, path.c_str()));
    }
}

/* The findings of the lines of list l as read into r: lines no subject
   carries, files that do not exist, and where a run takes the list now
   (taken), the messages it would make that the next duplicate removal
   removes. */
static void list_lines(CHECK *c, const FLOLIST &l, const LISTREAD &r,
                       int taken, std::vector<FINDING> &out)
{
    std::string path = list_path(l), to = addr_plain(l.dest);
    for (const std::string &line : r.carried) {
        FINDING f = finding(CK_UNCARRIABLE, PASS_SYSOP, SEC_LISTS, path);
        f.line = line;
        notef(&f, "Can't convert '%s': a file attach can't carry '%s'!",
              path.c_str(), line.c_str());
        out.push_back(std::move(f));
    }
    for (const LISTLINE &line : r.lines) {
        if (!file_exists(c, line.path)) {
            FINDING f = finding(CK_MISSING, PASS_SYSOP, SEC_LISTS, path);
            f.file = line.path;
            notef(&f, "'%s' lists '%s', which does not exist.", path.c_str(),
                  line.path);
            out.push_back(std::move(f));
        }
        if (!taken)
            continue;
        const msg_list *first = attach_of(line.path, &l.dest);
        if (!first) {
            add_list(line.path, c->highest + 1 + (int32_t)c->made.size(),
                     &l.dest);
            c->made.push_back(path);
            continue;
        }
        FINDING f = finding(CK_DUPLICATE, PASS_DONE, SEC_MAIL, path);
        f.file = line.path;
        f.repeats = first->msg > c->highest
                        ? c->made[(size_t)(first->msg - c->highest - 1)]
                        : config.mail_path + c->kept[first->msg];
        notef(&f,
              "'%s' lists '%s' for %s again, after '%s': the next run "
              "removes the message it makes.",
              path.c_str(), line.path, to.c_str(), f.repeats.c_str());
        out.push_back(std::move(f));
    }
}

/* Reads list l as a run reads it and adds it with its findings: its
   node's busy flags (of flags, its directory's), the lines a subject
   cannot carry, listed files that do not exist, a request beside it. */
static void check_list_file(CHECK *c, const FLOLIST &l,
                            std::vector<DIRFLAG> &flags)
{
    stop_point();
    const char *dir = l.where->dir.c_str(), *name = l.name.c_str();
    std::vector<FINDING> found;
    int taken = l.where->reqs_ok;
    list_flags(c, l, flags, found, &taken);
    LISTREAD r;
    int read = read_list(dir, name, l.sendflags, SIZE_MAX, &r);
    if (read == LIST_GONE)
        return; /* sent or converted meanwhile */
    CLIST cl{list_path(l), l.dest,
             l.sendflags,  network_of(*l.where),
             -1,           plat_mtime_found(dir, name),
             PASS_DONE,    {}};
    if (read == LIST_KEPT) {
        FINDING f = finding(CK_UNREADABLE, PASS_LEFTOVER, SEC_LISTS, cl.path);
        f.reason = plat_errtext();
        notef(&f, "Couldn't read '%s':", cl.path.c_str());
        found.push_back(std::move(f));
    } else {
        cl.files = (int64_t)r.lines.size();
        c->waiting += cl.files;
        list_lines(c, l, r, taken, found);
    }
    if (r.spans_out) {
        FINDING f =
            finding(CK_REWRITE_LIMIT, PASS_LEFTOVER, SEC_LISTS, cl.path);
        notef(&f,
              "'%s' keeps more lines apart than one rewrite holds: the rest "
              "stays for the next run.",
              cl.path.c_str());
        found.push_back(std::move(f));
    }
    if (read == LIST_READ && has_request(l)) {
        FINDING f = finding(CK_REQUEST, PASS_DONE, SEC_LISTS, cl.path);
        notef(&f,
              "'%s' stands beside its node's file request: a run empties it "
              "instead of deleting it.",
              cl.path.c_str());
        found.push_back(std::move(f));
    }
    long index = (long)c->lists.size();
    FINDING line = finding(CK_LIST, PASS_DONE, SEC_LISTS, cl.path);
    line.list = index;
    std::string files = count_text(cl.files, "file", "files"),
                to = addr_text(cl.dest, cl.network),
                old = age_text(age_of(c, cl.mtime));
    notef(&line, "'%s': %s to %s, %s, %s old.", cl.path.c_str(), files.c_str(),
          to.c_str(), flavour_word(cl.sendflags), old.c_str());
    c->found.push_back(std::move(line));
    for (FINDING &f : found) {
        f.list = index;
        cl.weight |= f.weight;
        if (std::find(cl.kinds.begin(), cl.kinds.end(), f.kind) ==
            cl.kinds.end())
            cl.kinds.push_back(f.kind);
        c->found.push_back(std::move(f));
    }
    c->lists.push_back(cl);
}

/* Reads directory d of the layout as a run does: its busy flags, its
   requests and its lists, then says the flags that stand beside no list
   and are older than an hour, and the temporaries left there. */
static void check_dir(CHECK *c, LISTDIR &d)
{
    std::vector<FOUND> found;
    std::vector<DIRFLAG> flags;
    busy_flags(d.dir.c_str(), found);
    for (const FOUND &f : found)
        flags.push_back(DIRFLAG{f.name, 0});
    outbound_requests(d);
    std::vector<FLOLIST> lists;
    outbound_lists(d, lists);
    take_left(c, SEC_LISTS);
    for (const FLOLIST &l : lists)
        check_list_file(c, l, flags);
    for (const DIRFLAG &f : flags) {
        FLAGINFO fi;
        if (f.used ||
            busy_flag_info(d.dir.c_str(), f.name.c_str(), &fi) ==
                PE_NOTFOUND ||
            age_of(c, fi.mtime) <= STALE_AGE)
            continue;
        c->found.push_back(flag_finding(c, d.dir, f.name, fi, nullptr));
    }
    check_temps(c, d.dir.c_str(), SEC_DIRS);
}

/* ---- beside the lists ---- */

/* Says when the message numbers left are few, and when they are fewer
   than the files waiting: the run then stops once they are used up. */
static void check_numbers(CHECK *c)
{
    int64_t left = MSG_NUM_MAX - c->highest;
    if (left >= NUMBERS_LOW && left >= c->waiting)
        return;
    FINDING f = finding(CK_NUMBERS, left < c->waiting ? PASS_SYSOP : PASS_DONE,
                        SEC_MAIL, config.mail_path);
    f.count = left;
    f.files = c->waiting;
    std::string numbers =
                    count_text(left, "message number", "message numbers"),
                files = count_text(c->waiting, "file", "files");
    if (f.weight)
        notef(&f, "Only %s left in '%s' for %s waiting (%d is the highest)!",
              numbers.c_str(), config.mail_path, files.c_str(), MSG_NUM_MAX);
    else
        notef(&f, "Only %s left in '%s' (%d is the highest).", numbers.c_str(),
              config.mail_path, MSG_NUM_MAX);
    c->found.push_back(std::move(f));
}

/* The directories of lists that no layout reads, and the networks whose
   directory does not exist. */
static void check_unread(CHECK *c, const std::vector<LISTDIR> &dirs)
{
    for (int i = 0; i < config.nnetworks && i < NETWORK_MAX; i++) {
        std::string dir = network_dir(config.networks[i]);
        if (dir.empty() || plat_is_dir(dir.c_str()) != PE_NOTFOUND)
            continue;
        FINDING f = finding(CK_NETWORK_MISSING, PASS_DONE, SEC_DIRS, dir);
        f.network = i;
        notef(&f,
              "'%s', the directory of DOMAIN line %d, does not exist: no list "
              "is there to convert.",
              dir.c_str(), config.networks[i].line);
        c->found.push_back(std::move(f));
    }
    std::vector<UNREAD> unread;
    unread_dirs(dirs, unread);
    for (const UNREAD &u : unread) {
        static const int kinds[] = {CK_NO_NETWORK, CK_NO_ZONE, CK_NO_POINT};
        FINDING f = finding(kinds[u.why], PASS_SYSOP, SEC_DIRS, u.dir);
        f.count = (int64_t)u.lists;
        std::string lists = count_text(f.count, "list", "lists");
        const char *p = u.dir.c_str(), *n = lists.c_str();
        if (u.why == UNREAD_NETWORK)
            notef(&f,
                  "'%s' holds %s, but is no directory of a configured "
                  "network: no run reads it.",
                  p, n);
        else if (u.why == UNREAD_ZONE)
            notef(&f,
                  "'%s' holds %s, but its name is no zone outbound's: no run "
                  "reads it.",
                  p, n);
        else
            notef(&f,
                  "'%s' holds %s, but its name is no point directory's: no "
                  "run reads it.",
                  p, n);
        c->found.push_back(std::move(f));
    }
    take_left(c, SEC_DIRS);
}

/* The nodes of the lists that are no poll, in the order of their first
   list: files waiting, the oldest list, and what holds them up. */
static void gather_nodes(CHECK *c)
{
    std::unordered_map<std::string, size_t> at; /* address: its node */
    for (size_t i = 0; i < c->lists.size(); i++) {
        const CLIST &l = c->lists[i];
        if (l.files == 0)
            continue;
        std::string key = addr_text(l.dest, l.network);
        size_t n = at.emplace(key, c->nodes.size()).first->second;
        if (n == c->nodes.size())
            c->nodes.push_back(
                CNODE{key, l.dest, l.network, 0, {}, -1, PASS_DONE, {}});
        CNODE &node = c->nodes[n];
        /* a list that could not be read leaves the node's files unknown */
        node.files = node.files < 0 || l.files < 0 ? -1 : node.files + l.files;
        node.lists.push_back(i);
        if (l.mtime >= 0 && (node.oldest < 0 || l.mtime < node.oldest))
            node.oldest = l.mtime;
        node.weight |= l.weight;
        for (int k : l.kinds)
            if (std::find(node.kinds.begin(), node.kinds.end(), k) ==
                node.kinds.end())
                node.kinds.push_back(k);
    }
}

/* ---- the console's form ---- */

/* The findings of section, in the order found. */
static void show_section(const CHECK *c, int section)
{
    for (const FINDING &f : c->found)
        if (f.section == section) {
            con_text(f.text.c_str());
            con_text("\n");
        }
}

/* The names of kinds, "busy, missing", for a node's line. */
static std::string kinds_text(const std::vector<int> &kinds)
{
    std::string t;
    for (int k : kinds)
        t += (t.empty() ? "" : ", ") + std::string(kind_name[k]);
    return t;
}

static void show_nodes(const CHECK *c)
{
    for (const CNODE &n : c->nodes) {
        std::string files = count_text(n.files, "file", "files"),
                    lists =
                        count_text((int64_t)n.lists.size(), "list", "lists"),
                    old = age_text(age_of(c, n.oldest)),
                    held = n.kinds.empty() ? "" : ": " + kinds_text(n.kinds);
        con_printf("%s: %s in %s, the oldest %s old%s.\n", n.address.c_str(),
                   files.c_str(), lists.c_str(), old.c_str(), held.c_str());
    }
    if (c->nodes.empty())
        con_text("No node has files waiting.\n");
}

static void show_console(const CHECK *c, int status)
{
    heading("Checking file attach lists...\n");
    show_section(c, SEC_LISTS);
    if (c->lists.empty())
        con_text("No list waits.\n");
    con_text("\n");
    heading("Nodes with files waiting...\n");
    show_nodes(c);
    con_text("\n");
    heading("Checking the mail directory...\n");
    std::string attaches =
        count_text((int64_t)c->attaches, "file attach", "file attaches");
    con_printf("'%s': %s of this system waiting, the highest message number "
               "%ld.\n",
               config.mail_path, attaches.c_str(), (long)c->highest);
    show_section(c, SEC_MAIL);
    con_text("\n");
    heading("Checking beside the lists...\n");
    show_section(c, SEC_DIRS);
    con_text("\n");
    if (status == EXIT_SYSOP)
        con_text("Something needs the sysop: status 4.\n");
    else if (status == EXIT_LEFTOVER)
        con_text("Something waits for a later run: status 3.\n");
    else
        con_text("Nothing waits that a run would not take.\n");
}

/* ---- the JSON form ---- */

/* Puts out what w holds once it is large: the document goes out in
   pieces, so that a large spool's is never held whole. */
static void json_out(JSONW *w)
{
    if (w->out.size() < 65536)
        return;
    con_document(w->out);
    w->out.clear();
}

/* Its names, in order, as an array member key. */
static void json_kinds(JSONW *w, const std::vector<int> &kinds)
{
    json_open(w, "problems", '[');
    for (int k : kinds)
        json_str(w, nullptr, kind_name[k]);
    json_close(w);
}

/* A network member: the DOMAIN line's name, null for HOST's. */
static void json_network(JSONW *w, int network)
{
    if (network < 0)
        json_null(w, "network");
    else
        json_str(w, "network", config.networks[network].name);
}

/* A time member and the age it gives: null for an unknown time. */
static void json_time(JSONW *w, const CHECK *c, const char *key, int64_t mtime)
{
    if (mtime < 0) {
        json_null(w, key);
        json_null(w, "age");
        return;
    }
    json_int(w, key, mtime);
    json_int(w, "age", age_of(c, mtime));
}

static void json_lists(JSONW *w, const CHECK *c)
{
    json_open(w, "lists", '[');
    for (const CLIST &l : c->lists) {
        json_open(w, nullptr, '{');
        json_str(w, "path", l.path);
        json_network(w, l.network);
        json_str(w, "address", addr_plain(l.dest));
        json_str(w, "flavour", flavour_word(l.sendflags));
        if (l.files < 0)
            json_null(w, "files");
        else
            json_int(w, "files", l.files);
        json_time(w, c, "mtime", l.mtime);
        json_int(w, "status", status_of(l.weight));
        json_kinds(w, l.kinds);
        json_close(w);
        json_out(w);
    }
    json_close(w);
}

static void json_nodes(JSONW *w, const CHECK *c)
{
    json_open(w, "nodes", '[');
    for (const CNODE &n : c->nodes) {
        json_open(w, nullptr, '{');
        json_str(w, "address", addr_plain(n.addr));
        json_network(w, n.network);
        if (n.files < 0)
            json_null(w, "files");
        else
            json_int(w, "files", n.files);
        json_open(w, "lists", '[');
        for (size_t i : n.lists)
            json_str(w, nullptr, c->lists[i].path);
        json_close(w);
        json_time(w, c, "oldest", n.oldest);
        json_int(w, "status", status_of(n.weight));
        json_kinds(w, n.kinds);
        json_close(w);
        json_out(w);
    }
    json_close(w);
}

/* What a busy flag's finding tells of its holder. */
static void json_flag(JSONW *w, const CHECK *c, const FLAGINFO &fi)
{
    json_str(w, "owner", fi.zarvo ? "zarvo" : "other");
    if (fi.zarvo) {
        json_int(w, "pid", fi.pid);
        if (fi.host.empty())
            json_null(w, "host");
        else
            json_str(w, "host", fi.host);
    }
    json_time(w, c, "mtime", fi.mtime);
    json_bool(w, "stale", fi.stale);
}

/* One problem: its name, the status it weighs for, the entry, the list
   and node it concerns, and what its kind tells. */
static void json_problem(JSONW *w, const CHECK *c, const FINDING &f)
{
    json_open(w, nullptr, '{');
    json_str(w, "problem", kind_name[f.kind]);
    json_int(w, "status", status_of(f.weight));
    json_str(w, "path", f.path);
    if (f.list >= 0) {
        const CLIST &l = c->lists[(size_t)f.list];
        json_str(w, "list", l.path);
        json_str(w, "address", addr_plain(l.dest));
        json_network(w, l.network);
    } else if (f.has_dest) {
        json_str(w, "address", addr_plain(f.dest));
    }
    if (f.has_flag)
        json_flag(w, c, f.flag);
    if (f.kind == CK_TEMPORARY)
        json_time(w, c, "mtime", f.mtime);
    if (!f.file.empty())
        json_str(w, "file", f.file);
    if (f.kind == CK_UNCARRIABLE)
        json_str(w, "line", f.line);
    if (f.kind == CK_DUPLICATE)
        json_str(w, "repeats", f.repeats);
    if (f.kind == CK_UNREADABLE || f.kind == CK_UNOPENED ||
        f.kind == CK_UNSEARCHED)
        json_str(w, "reason", f.reason);
    if (f.kind == CK_NO_NETWORK || f.kind == CK_NO_ZONE ||
        f.kind == CK_NO_POINT)
        json_int(w, "lists", f.count);
    if (f.kind == CK_NUMBERS) {
        json_int(w, "left", f.count);
        json_int(w, "files", f.files);
    }
    if (f.kind == CK_NETWORK_MISSING)
        json_network(w, f.network);
    json_str(w, "text", f.text);
    json_close(w);
}

static void show_json(const CHECK *c, const char *shown, int status)
{
    JSONW w;
    json_open(&w, nullptr, '{');
    json_int(&w, "version", CHECK_VERSION);
    json_str(&w, "program", ZARVO_VERSION);
    json_str(&w, "configuration", shown);
    json_int(&w, "time", c->now);
    json_int(&w, "status", status);
    json_lists(&w, c);
    json_nodes(&w, c);
    json_open(&w, "mail", '{');
    json_str(&w, "directory", config.mail_path);
    json_int(&w, "attaches", (int64_t)c->attaches);
    json_int(&w, "highest", c->highest);
    json_int(&w, "numbers_left", MSG_NUM_MAX - c->highest);
    json_close(&w);
    json_open(&w, "problems", '['); /* in the console's order */
    for (int section : {SEC_LISTS, SEC_MAIL, SEC_DIRS})
        for (const FINDING &f : c->found)
            if (f.section == section && f.kind != CK_LIST) {
                json_problem(&w, c, f);
                json_out(&w);
            }
    json_close(&w);
    json_close(&w);
    con_document(w.out);
}

/* ---- the check ---- */

int check_spool(const char *shown, int json)
{
    CHECK c;
    c.now = plat_host_time();
    c.highest = 0;
    c.attaches = 0;
    c.waiting = 0;
    if (!json)
        con_text("Check: nothing is changed.\n\n");
    con_quiet(1); /* the passes' own lines: the check says it its way */
    std::vector<LISTDIR> dirs;
    outbound_dirs(dirs);
    take_left(&c, SEC_LISTS);
    check_mail(&c);
    for (LISTDIR &d : dirs)
        check_dir(&c, d);
    check_numbers(&c);
    check_unread(&c, dirs);
    gather_nodes(&c);
    con_quiet(0);
    int weight = PASS_DONE;
    for (const FINDING &f : c.found)
        weight |= f.weight;
    int status = status_of(weight);
    if (json)
        show_json(&c, shown, status);
    else
        show_console(&c, status);
    return status;
}
