/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The run driver (banner, help, choice of the configuration file, the
 * order of the passes) and the outbound conversion, which turns every
 * file-attach list into one file-attach message per listed file.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "platform.h"

static const char CFG_NAME[] = "ZaRvo.Cfg";

/* ---- start-up ---- */

static void banner(void)
{
    char border[40];
    memset(border + 1, 0xCD, 36);
    border[38] = '\n';
    border[39] = 0;
    border[0] = (char)0xC9;
    border[37] = (char)0xBB;
    con_cp437(border);
    con_cp437("\xBA                                    \xBA\n");
    con_cp437("\xBA             ");
    con_color("\x1b[31m");
    con_text(ZARVO_VERSION);
    con_color("\x1b[0m");
    con_cp437("            \xBA\n");
    con_cp437("\xBA                                    \xBA\n");
    border[0] = (char)0xC8;
    border[37] = (char)0xBC;
    con_cp437(border);
    con_text(" Written by the ZARVO developers, December 2026 \n\n");
}

/* 1 when an argument beginning with "/" asks for help: always where "/"
   cannot begin a path, else only when it names nothing and holds no
   further "/". */
static int slash_help(const char *arg)
{
    if (!plat_slash_is_root())
        return 1;
    return strchr(arg + 1, '/') == nullptr && !plat_exists(arg);
}

/* 1 when the (first-word upper-cased) argument asks for help. */
static int is_help(const char *arg)
{
    if (arg[0] == '?' || strncmp(arg, "HELP", 4) == 0)
        return 1;
    if (strcmp(arg, "-H") == 0 || strcmp(arg, "--HELP") == 0 ||
        strcmp(arg, "-?") == 0)
        return 1;
    return arg[0] == '/' && slash_help(arg);
}

/* The configuration file name from ZARVO, or "ZaRvo.Cfg" when the
   variable is unset, too long, or its directory holds no such file. */
static void default_config(char *name)
{
    str_copy(name, CFG_NAME, PATH_LEN);
    const char *dir = plat_getenv("ZARVO");
    if (!dir || strlen(dir) + 1 + strlen(CFG_NAME) >= PATH_LEN)
        return;
    char cand[PATH_LEN];
    str_copy(cand, dir, sizeof cand);
    AddSlash(cand);
    str_append(cand, CFG_NAME, sizeof cand);
    std::vector<FOUND> found;
    if (plat_find(cand, found, 0))
        str_copy(name, cand, PATH_LEN);
}

/* ---- the outbound conversion: names and lines ---- */

int flavour_flags(const char *filename)
{
    size_t n = strlen(filename);
    int c = n >= 3 ? to_upper((unsigned char)filename[n - 3]) : 0;
    return c == 'C'   ? SF_CRASH
           : c == 'H' ? SF_HOLD
           : c == 'D' ? SF_DIRECT
           : c == 'I' ? SF_IMM
                      : 0;
}

void list_dest(const char *name, const ADDR *own, uint16_t zone,
               uint16_t pointnet, ADDR *dest)
{
    *dest = *own;
    dest->ad_Zone = zone;
    unsigned net = 0, node = 0;
    int got = sscanf(name, "%4x%4x", &net, &node);
    if (got >= 1)
        dest->ad_Net = (uint16_t)net;
    if (got >= 2)
        dest->ad_Node = (uint16_t)node;
    if (zone == own->ad_Zone && dest->ad_Net == pointnet) {
        dest->ad_Point = dest->ad_Node;
        dest->ad_Net = own->ad_Net;
        dest->ad_Node = own->ad_Node;
    } else {
        dest->ad_Point = 0; /* a list names a node, never another's point */
    }
}

/* 1 when text begins with exactly 8 hex digits and then "." or its end. */
static int hex8_name(const char *text)
{
    for (int i = 0; i < 8; i++)
        if (!is_hex((unsigned char)text[i]))
            return 0;
    return text[8] == '.' || text[8] == 0;
}

int point_dest(const char *dirname, const char *name, uint16_t zone,
               ADDR *dest)
{
    unsigned net = 0, node = 0, point = 0;
    if (!hex8_name(dirname) || sscanf(dirname, "%4x%4x", &net, &node) != 2)
        return 0;
    if (sscanf(name, "%8x", &point) != 1)
        point = 0;
    dest->ad_Zone = zone;
    dest->ad_Net = (uint16_t)net;
    dest->ad_Node = (uint16_t)node;
    dest->ad_Point = (uint16_t)point;
    return 1;
}

uint16_t outbound_zone(const char *ext)
{
    size_t n = strlen(ext);
    if (n < 3 || n > 4)
        return 0;
    unsigned zone = 0;
    for (size_t i = 0; i < n; i++) {
        if (!is_hex((unsigned char)ext[i]))
            return 0;
        zone = zone * 16 +
               (unsigned)(is_digit((unsigned char)ext[i])
                              ? ext[i] - '0'
                              : to_upper((unsigned char)ext[i]) - 'A' + 10);
    }
    return (uint16_t)zone;
}

int carriable(const char *path, size_t len)
{
    if (len > ATTACH_MAX || strlen(path) != len)
        return 0;
    size_t i = 0;
    while (i < len && (path[i] == ' ' || path[i] == '\t'))
        i++;
    for (; i < len; i++)
        if (path[i] == ' ' || path[i] == '\t' || path[i] == ',')
            return 0;
    return 1;
}

/* The send flag of a line's sign, -1 for a character that is no sign. */
static int sign_flags(char c)
{
    return c == '#'               ? SF_TFS
           : c == '^' || c == '-' ? SF_KFS
           : c == '@'             ? 0
                                  : -1;
}

int parse_line(char *line, int n, int flags, LISTLINE *out)
{
    if (n > 0 && (line[0] == '~' || line[0] == '!'))
        return LINE_SENT;
    if (n < 3)
        return LINE_SKIP;
    size_t len = trim_len(line, (size_t)n);
    line[len] = 0;
    char *path = line;
    int sign = sign_flags(line[0]);
    if (sign >= 0) {
        flags |= sign;
        path++;
        len = len ? len - 1 : 0;
    }
    if (len == 0)
        return LINE_SKIP;
    if (!carriable(path, len))
        return LINE_CARRY;
    str_copy(out->path, path, sizeof out->path);
    out->flags = flags;
    return LINE_SEND;
}

/* Adds [from, to) to the ranges a rewrite keeps, joined to the last. */
static void keep_span(LISTREAD *out, int64_t from, int64_t to)
{
    if (to <= from)
        return;
    if (!out->keep.empty() && out->keep.back().to == from)
        out->keep.back().to = to;
    else
        out->keep.push_back(SPAN{from, to});
}

/* The ranges a rewrite keeps may not grow with the list: past this many,
   the rest of the list stays as it is, for a later run. */
enum { KEEP_SPANS_MAX = 32768 };

/* Reads the lines of an open list into out (see read_list); shown is
   the list's path for the console. */
static void read_lines(DOSTEXT *t, const char *shown, int flags, size_t max,
                       LISTREAD *out)
{
    char line[PATH_LEN], first[PATH_LEN];
    for (;;) {
        int64_t start = t->offset;
        int n = dos_gets(t, line, sizeof line);
        if (n <= 0)
            return;
        if (out->lines.size() >= max || out->keep.size() >= KEEP_SPANS_MAX) {
            out->more = 1; /* this line and the rest stay */
            keep_span(out, start, INT64_MAX);
            return;
        }
        memcpy(first, line, (size_t)n + 1);
        int first_n = n, pieces = 1;
        /* A line over 255 characters comes in pieces: read to its end; the
           end of the file ends it too. */
        while (line[n - 1] != '\n' && (n = dos_gets(t, line, sizeof line)) > 0)
            pieces++;
        LISTLINE l;
        int r = first[0] == '~' || first[0] == '!' ? LINE_SENT
                : pieces > 1                       ? LINE_CARRY
                             : parse_line(first, first_n, flags, &l);
        if (r == LINE_SEND) {
            out->lines.push_back(l);
            continue;
        }
        if (r == LINE_SENT)
            continue;
        if (r == LINE_CARRY) {
            warnf("Can't convert '%s': a file attach can't carry '%s'!\n",
                  shown, first + (sign_flags(first[0]) >= 0));
            out->carry++;
        } else {
            out->skipped++;
        }
        keep_span(out, start, t->offset);
    }
}

int read_list(const char *dir, const char *name, int flags, size_t max,
              LISTREAD *out)
{
    char shown[FOUND_LEN];
    path_join(shown, sizeof shown, dir, name);
    out->lines.clear();
    out->keep.clear();
    out->carry = out->more = out->skipped = 0;
    PFILE f = plat_open_found(dir, name);
    if (f == PF_NONE) {
        if (plat_error() == PE_NOTFOUND) {
            con_printf("'%s' is gone, sent or converted meanwhile.\n", shown);
            return -1;
        }
        warnf("Couldn't open '%s':", shown);
        return 0;
    }
    if (!plat_file_id(f, &out->id)) {
        warnf("Couldn't read '%s':", shown);
        plat_close(f);
        return 0;
    }
    DOSTEXT t;
    dos_attach(&t, f, 1);
    read_lines(&t, shown, flags, max, out);
    int error = t.error;
    dos_close(&t);
    if (error) {
        warnf("Couldn't read '%s':", shown);
        return 0;
    }
    return 1;
}

/* ---- the outbound conversion: the directories ---- */

/* A directory that holds lists: an outbound or a point directory. */
struct LISTDIR {
    std::string dir;  /* DOS path with its separator */
    uint16_t zone;    /* destination zone of its lists */
    std::string boss; /* a point directory's name, "" for an outbound */
    std::vector<std::string> reqs; /* upper-cased bases of its .REQ files */
    int reqs_ok; /* its requests were searched for this batch */
};

/* The separator a configured path is written with: "/" for a POSIX path
   (holding "/" and no "\"), else "\" as on DOS. */
static const char *sep_of(const char *path)
{
    return strchr(path, '/') && !strchr(path, '\\') ? "/" : "\\";
}

/* The upper-cased base of a name, up to its last ".". */
static std::string upper_base(const std::string &name)
{
    std::string base = name.substr(0, name.rfind('.'));
    for (char &c : base)
        c = (char)to_upper((unsigned char)c);
    return base;
}

/* Directories named by pattern, and symbolic links of such names;
   PASS_LEFTOVER, reported, when the search was incomplete. */
static int find_dirs(const std::string &pattern, std::vector<FOUND> &found)
{
    plat_find(pattern.c_str(), found, FIND_DIRS | FIND_LINKS);
    if (plat_error() != PE_OTHER)
        return PASS_DONE;
    std::string dir = pattern.substr(0, dir_part_len(pattern.c_str()));
    warnf("Couldn't search '%s':", dir.c_str());
    return PASS_LEFTOVER;
}

/* Reports an entry found in the spool that is a symbolic link (path, a
   directory without its separator): never entered or read, since it may
   lead anywhere. */
static void say_link(std::string path)
{
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    warnf("'%s' is a symbolic link: left as it is.\n", path.c_str());
}

/* Enters directory f found in parent as dir; PASS_LEFTOVER, reported,
   when it is a symbolic link or cannot be opened. */
static int enter_dir(const std::string &parent, const FOUND &f,
                     const std::string &dir)
{
    if (!f.link && plat_enter_dir(parent.c_str(), f.name.c_str(), dir.c_str()))
        return PASS_DONE;
    if (f.link || plat_error() == PE_LINK)
        say_link(dir);
    else
        warnf("Couldn't open '%s':", dir.c_str());
    return PASS_LEFTOVER;
}

/* The outbounds of other zones beside OUTBOUND: "OUT.001" for zone 1
   beside "OUT" (FTS-5005); the own zone's number is the own zone's
   outbound too. */
static int zone_outbounds(std::vector<LISTDIR> &dirs)
{
    std::string out = config.out_path;
    while (!out.empty() && (out.back() == '\\' || out.back() == '/'))
        out.pop_back();
    size_t cut = dir_part_len(out.c_str());
    std::string parent = out.substr(0, cut), base = out.substr(cut);
    if (base.empty())
        return PASS_DONE; /* the root or a drive has no siblings */
    std::vector<FOUND> found;
    if (!plat_spool_dir(parent.c_str())) {
        warnf("Couldn't search '%s':", parent.c_str());
        return PASS_LEFTOVER;
    }
    int result = find_dirs(parent + base + ".*", found);
    for (const FOUND &f : found) {
        /* "OUT.*" also matches "OUT" itself: only a dot and more count. */
        if (f.name.size() <= base.size() + 1 || f.name[base.size()] != '.')
            continue;
        uint16_t zone = outbound_zone(f.name.c_str() + base.size() + 1);
        std::string dir = parent + f.name + sep_of(config.out_path);
        if (zone && (result |= enter_dir(parent, f, dir)) == PASS_DONE)
            dirs.push_back(LISTDIR{dir, zone, "", {}, 0});
    }
    return result;
}

/* The point directories ("00FA0001.PNT") of outbound o. */
static int point_dirs(const LISTDIR &o, std::vector<LISTDIR> &dirs)
{
    std::vector<FOUND> found;
    int result = find_dirs(o.dir + "*.PNT", found);
    for (const FOUND &f : found) {
        ADDR boss;
        if (!point_dest(f.name.c_str(), "", o.zone, &boss))
            continue;
        std::string dir = o.dir + f.name + sep_of(config.out_path);
        int entered = enter_dir(o.dir, f, dir);
        result |= entered;
        if (entered == PASS_DONE)
            dirs.push_back(LISTDIR{dir, o.zone, f.name, {}, 0});
    }
    return result;
}

/* Every directory that holds lists, in the order they are converted:
   OUTBOUND and its point directories, then each zone outbound with
   its own. */
static int list_dirs(std::vector<LISTDIR> &dirs)
{
    std::vector<LISTDIR> outbounds;
    outbounds.push_back(
        LISTDIR{config.out_path, config.addr->ad_Zone, "", {}, 0});
    int result = zone_outbounds(outbounds);
    for (const LISTDIR &o : outbounds) {
        dirs.push_back(o);
        result |= point_dirs(o, dirs);
    }
    return result;
}

/* ---- the outbound conversion: lists in batches ---- */

/* One list to convert. */
struct JOB {
    LISTDIR *where;
    std::string name; /* as the search found it */
    ADDR dest;
    int flags;        /* the flavour's send flags */
    size_t owner;     /* the job whose busy flag this one shares */
    std::string temp; /* the flag's temporary while it is prepared */
    std::string flag; /* the flag once held, "" when not held */
    int readok;       /* read_list's result */
    LISTREAD read;
};

/* The console line of one attach: "Sending 'path' to z:n/n.p." */
static void show_sending(const char *path, const ADDR *dest)
{
    con_color("\x1b[36m");
    con_text("Sending '");
    con_color("\x1b[37m");
    con_text(path);
    con_color("\x1b[36m");
    con_printf("' to %u:%u/%u.%u.", (unsigned)dest->ad_Zone,
               (unsigned)dest->ad_Net, (unsigned)dest->ad_Node,
               (unsigned)dest->ad_Point);
    con_color("\x1b[0m");
    con_text("\n");
}

static std::string job_path(const JOB &j) { return j.where->dir + j.name; }

/* The lists of directory d as jobs. */
static int find_lists(LISTDIR &d, std::vector<JOB> &jobs)
{
    std::vector<FOUND> found;
    plat_find((d.dir + "*.?LO").c_str(), found, FIND_LINKS);
    int result = PASS_DONE;
    if (plat_error() == PE_OTHER) { /* lists may be there unseen */
        warnf("Couldn't search '%s':", d.dir.c_str());
        result = PASS_LEFTOVER;
    }
    for (const FOUND &f : found) {
        if (f.link) { /* never read through: it may lead anywhere */
            say_link(d.dir + f.name);
            result = PASS_LEFTOVER;
            continue;
        }
        if (strchr(f.name.c_str(), '\\')) { /* a POSIX name no mailer writes */
            warnf("Can't convert '%s%s': a \\ in its name!\n", d.dir.c_str(),
                  f.name.c_str());
            result = PASS_LEFTOVER;
            continue;
        }
        JOB j;
        j.where = &d;
        j.name = f.name;
        j.flags = flavour_flags(f.name.c_str());
        j.owner = 0;
        j.readok = 0;
        if (d.boss.empty())
            list_dest(f.name.c_str(), config.addr, d.zone, config.pointnet,
                      &j.dest);
        else
            point_dest(d.boss.c_str(), f.name.c_str(), d.zone, &j.dest);
        if (job_path(j).size() >= FOUND_LEN) {
            warnf("Can't convert '%s': name too long!\n", job_path(j).c_str());
            result = PASS_LEFTOVER;
            continue;
        }
        jobs.push_back(j);
    }
    return result;
}

/* 1 when the busy flag of job i (its own or its node's) is held. */
static int flag_held(const std::vector<JOB> &jobs, size_t i)
{
    return !jobs[jobs[i].owner].flag.empty();
}

/* Looks, once per directory, for the .REQ files beside the lists of jobs
   [from, to) whose flags are held: a mailer writes a node's request
   under its flag, so only now is nothing missed.  A directory whose
   requests could not be searched keeps its lists this time (reported:
   deleting a list beside an unseen request would strand it). */
static int find_requests(std::vector<JOB> &jobs, size_t from, size_t to)
{
    int result = PASS_DONE;
    std::vector<LISTDIR *> done;
    for (size_t i = from; i < to; i++) {
        LISTDIR *d = jobs[i].where;
        if (!flag_held(jobs, i) ||
            std::find(done.begin(), done.end(), d) != done.end())
            continue;
        done.push_back(d);
        std::vector<FOUND> found;
        plat_find((d->dir + "*.REQ").c_str(), found, 0);
        d->reqs.clear();
        d->reqs_ok = plat_error() != PE_OTHER;
        if (!d->reqs_ok) {
            warnf("Couldn't search '%s':", d->dir.c_str());
            result = PASS_LEFTOVER;
        }
        for (const FOUND &f : found)
            d->reqs.push_back(upper_base(f.name));
    }
    return result;
}

/* Takes the busy flags of jobs [from, to): each flag's content is
   written first, then all reach the disk with one barrier, then each is
   given its name.  Lists of one node share its flag. */
static int take_flags(std::vector<JOB> &jobs, size_t from, size_t to)
{
    int result = PASS_DONE;
    char temp[FOUND_LEN], flag[FOUND_LEN];
    std::map<std::string, size_t> owners; /* flag name: its first job */
    for (size_t i = from; i < to; i++) {
        busy_flag_name(job_path(jobs[i]).c_str(), flag);
        strupr(flag); /* one node, whatever the case of its lists' names */
        jobs[i].owner = owners.emplace(flag, i).first->second;
        if (jobs[i].owner != i)
            continue;
        if (busy_prepare(job_path(jobs[i]).c_str(), temp))
            jobs[i].temp = temp;
        else
            result = PASS_LEFTOVER;
    }
    std::vector<std::string> lists, temps;
    for (size_t i = from; i < to; i++)
        if (!jobs[i].temp.empty()) {
            lists.push_back(job_path(jobs[i]));
            temps.push_back(jobs[i].temp);
        }
    if (!busy_flush(lists, temps))
        result = PASS_LEFTOVER;
    for (size_t i = from, k = 0; i < to; i++)
        if (!jobs[i].temp.empty())
            jobs[i].temp = temps[k++];
    for (size_t i = from; i < to; i++) {
        JOB &j = jobs[i];
        if (j.temp.empty())
            continue;
        if (busy_publish(job_path(j).c_str(), j.temp.c_str(), flag) ==
            BUSY_HELD)
            j.flag = flag;
        else
            result = PASS_LEFTOVER;
        j.temp.clear();
    }
    return result;
}

/* Reads a held list and writes its messages; PASS_LEFTOVER when part of
   it stays. */
static int convert_list(JOB &j)
{
    stop_point();
    j.readok = read_list(j.where->dir.c_str(), j.name.c_str(), j.flags,
                         (size_t)msg_room(), &j.read);
    if (j.readok <= 0)
        return j.readok < 0 ? PASS_DONE : PASS_LEFTOVER;
    for (const LISTLINE &l : j.read.lines) {
        show_sending(l.path, &j.dest);
        write_msg(l.path, l.flags, &j.dest);
    }
    return j.read.carry || j.read.more ? PASS_LEFTOVER : PASS_DONE;
}

/* Copies the spans of in that keep names into out; 1, or 0 on a failed
   read or write. */
static int copy_spans(PFILE in, PFILE out, const std::vector<SPAN> &keep)
{
    std::vector<char> buf(65536);
    int64_t at = 0; /* offset of buf[0] in the list */
    size_t span = 0;
    while (span < keep.size()) {
        long n = plat_read(in, buf.data(), buf.size());
        if (n < 0)
            return 0;
        if (n == 0)
            return 1; /* the last span runs to the end */
        int64_t end = at + n;
        while (span < keep.size() && keep[span].from < end) {
            int64_t a = keep[span].from > at ? keep[span].from : at;
            int64_t b = keep[span].to < end ? keep[span].to : end;
            if (a < b &&
                !plat_write(out, buf.data() + (a - at), (size_t)(b - a)))
                return 0;
            if (keep[span].to > end)
                break;
            span++;
        }
        at = end;
    }
    return 1;
}

/* Writes the lines a list keeps under a temporary name beside it (with
   the list's owner and mode), puts that on disk and over the list, while
   the list is still the file that was read; 1, or 0 after reporting. */
static int rewrite_list(const JOB &j)
{
    const char *dir = j.where->dir.c_str();
    char temp[FOUND_LEN];
    temp_name(dir, temp);
    PFILE in = plat_reopen_found(dir, j.name.c_str(), &j.read.id);
    PFILE out = in == PF_NONE ? PF_NONE : plat_create_new(temp);
    int ok = out != PF_NONE;
    if (ok) {
        hold_file(temp);
        ok = copy_spans(in, out, j.read.keep) && plat_copy_owner(out, in) &&
             plat_flush(out);
        ok = plat_close(out) && ok;
    }
    if (in != PF_NONE)
        plat_close(in); /* Windows replaces no file that is open */
    ok = ok && plat_replace(temp, dir, j.name.c_str(), &j.read.id);
    if (!ok)
        warnf("Couldn't rewrite '%s':", job_path(j).c_str());
    if (out != PF_NONE) {
        if (!ok)
            drop_file(temp);
        else
            unhold_file(temp);
    }
    return ok;
}

/* 1 when the node of a list has a file request beside it (FTS-5005: a
   request goes out only with its flow file). */
static int has_request(const JOB &j)
{
    std::string base = upper_base(j.name);
    for (const std::string &r : j.where->reqs)
        if (r == base)
            return 1;
    return 0;
}

/* What becomes of a list once its messages are durable: deleted,
   emptied beside a request, rewritten with the lines it keeps, or left
   as a poll.  PASS_LEFTOVER when something of it stays. */
static int finish_list(const JOB &j)
{
    const char *dir = j.where->dir.c_str(), *name = j.name.c_str();
    std::string path = job_path(j);
    if (j.readok < 0)
        return PASS_DONE;
    if (j.readok == 0)
        return PASS_LEFTOVER;
    const LISTREAD &r = j.read;
    int rest = r.carry || r.more;
    if (r.lines.empty()) {
        if (!rest)
            con_printf("'%s' holds no file to send: a poll, left as it is.\n",
                       path.c_str());
        return rest ? PASS_LEFTOVER : PASS_DONE;
    }
    if (config.dry_run) {
        con_printf("Would %s '%s'.\n",
                   rest             ? "rewrite"
                   : has_request(j) ? "empty"
                                    : "delete",
                   path.c_str());
        return rest ? PASS_LEFTOVER : PASS_DONE;
    }
    if (rest)
        return rewrite_list(j), PASS_LEFTOVER;
    if (has_request(j)) {
        if (plat_truncate_found(dir, name, &r.id))
            return PASS_DONE;
        warnf("Couldn't empty '%s':", path.c_str());
        return PASS_LEFTOVER;
    }
    if (plat_remove_found(dir, name, &r.id) || plat_error() == PE_NOTFOUND)
        return PASS_DONE;
    warnf("Couldn't delete '%s':", path.c_str());
    return PASS_LEFTOVER;
}

/* Converts jobs [from, to) as one batch: their flags, their lists, one
   commit of all their messages, then each list's end and the flags
   dropped.  *numbers_out is set when lists stayed for want of message
   numbers. */
static int run_batch(std::vector<JOB> &jobs, size_t from, size_t to,
                     int *numbers_out)
{
    stop_point();
    int result = take_flags(jobs, from, to);
    result |= find_requests(jobs, from, to);
    for (size_t i = from; i < to; i++)
        if (flag_held(jobs, i) && jobs[i].where->reqs_ok) {
            result |= convert_list(jobs[i]);
            if (jobs[i].read.more == 1)
                *numbers_out = 1;
        }
    stop_point();
    int committed = msg_commit();
    if (!committed)
        result = PASS_LEFTOVER;
    for (size_t i = from; i < to; i++)
        if (committed && flag_held(jobs, i))
            result |= finish_list(jobs[i]);
    for (size_t i = from; i < to; i++)
        if (!jobs[i].flag.empty() && !busy_drop(jobs[i].flag.c_str()))
            result = PASS_LEFTOVER;
    return result;
}

/* Lists a batch may hold: a few at first, then as many as the last
   batch's pace fits into BATCH_AIM_MS (at most four times, at least half
   as many as it had), so that a mailer waits for a node well under a
   second while the run needs few barriers. */
enum { BATCH_FIRST = 16, BATCH_MAX = 1024, BATCH_AIM_MS = 600 };

size_t next_batch(size_t lists, int64_t took_ms)
{
    size_t most = lists * 4, least = lists / 2, cap = BATCH_MAX;
    size_t next =
        took_ms <= 0
            ? most
            : (size_t)((uint64_t)lists * BATCH_AIM_MS / (uint64_t)took_ms);
    next = next > most ? most : next < least ? least : next;
    return next < 1 ? 1 : next > cap ? cap : next;
}

int process_outbound(void)
{
    std::vector<LISTDIR> dirs;
    int result = list_dirs(dirs);
    std::vector<JOB> jobs;
    for (LISTDIR &d : dirs) {
        result |= busy_sweep(d.dir.c_str());
        result |= sweep_temps(d.dir.c_str());
        result |= find_lists(d, jobs);
    }
    if (jobs.empty()) {
        if (!result)
            con_text("NO .{FCDH}LO files to process.\n");
        return result;
    }
    size_t batch = BATCH_FIRST;
    int numbers_out = 0;
    for (size_t at = 0; at < jobs.size() && !numbers_out;) {
        size_t to = at + batch < jobs.size() ? at + batch : jobs.size();
        /* The lists of one node stay in one batch: they share its flag. */
        while (to < jobs.size() &&
               upper_base(jobs[to].name) == upper_base(jobs[to - 1].name) &&
               jobs[to].where == jobs[to - 1].where)
            to++;
        int64_t started = run_ms();
        result |= run_batch(jobs, at, to, &numbers_out);
        batch = next_batch(to - at, run_ms() - started);
        at = to;
    }
    if (numbers_out)
        msg_numbers_out();
    return result;
}

int do_flo_file(const char *filename)
{
    size_t cut = dir_part_len(filename);
    LISTDIR d{std::string(filename, cut), config.addr->ad_Zone, "", {}, 1};
    std::vector<JOB> jobs;
    JOB j;
    j.where = &d;
    j.name = filename + cut;
    j.flags = flavour_flags(filename);
    j.owner = 0;
    list_dest(j.name.c_str(), config.addr, d.zone, config.pointnet, &j.dest);
    convert_list(j);
    return msg_commit() && j.readok > 0 && !j.read.carry && !j.read.more;
}

/* ---- the run ---- */

/* The usage text. */
static void usage(void)
{
    con_text("Usage:\n");
    con_text("      ZARVO [configuration file]\n\n");
}

/* A pass heading in blue: "Processing file attach files...". */
static void heading(const char *text)
{
    con_color("\x1b[34m");
    con_text(text);
    con_color("\x1b[0m");
    con_text("\n");
}

/* The status a run ends with: a console or a log that could not be
   written turns success into failure.  The log's last line says it. */
static int end_run(int status)
{
    if (!con_finish() && status == EXIT_DONE)
        status = EXIT_FATAL;
    if (!con_log_end(status) && status == EXIT_DONE)
        status = EXIT_FATAL;
    if (!con_finish() && status == EXIT_DONE)
        status = EXIT_FATAL;
    return status;
}

/* Opens the log the configuration names, if any, and notes the start of
   the run there. */
static void start_log(const char *shown)
{
    if (!config.log_file[0] || !con_log_open(config.log_file))
        return;
    std::string note = "BEGIN, " ZARVO_VERSION ", configuration file '";
    note += shown;
    note += "'";
    con_log_note(note.c_str());
}

/* Started as root on a spool that one other user owns (the mailer's
   and tosser's), goes on as that user: then nothing that user can do in
   the spool leads the run to files only root may touch.  The log is open
   already, so it may lie where that user cannot write. */
static void leave_root(void)
{
    std::vector<std::string> dirs{config.mail_path, config.out_path};
    long uid;
    if (!plat_become_owner(dirs, &uid))
        fatalf(EXIT_NOFILE,
               "Couldn't switch to user %ld, the owner of '%s':", uid,
               config.mail_path);
}

/* 1 when the (first-word upper-cased) argument asks for a dry run. */
static int is_dry_run(const char *arg)
{
    return strcmp(arg, "-N") == 0 || strcmp(arg, "--DRY-RUN") == 0;
}

int zarvo_main(int argc, char **argv)
{
    init_memory();
    plat_init();
    int first = 1, dry = 0;
    if (argc > 1) {
        std::string opt(argv[1]);
        wordupr(&opt[0]);
        if (is_dry_run(opt.c_str())) {
            dry = 1;
            first = 2;
        }
    }
    std::string upper(argc > first ? argv[first] : "");
    char *arg = &upper[0];
    const char *given = argc > first ? argv[first] : nullptr;
    if (given)
        wordupr(arg);
    if (given && strcmp(arg, "--VERSION") == 0) {
        con_text(ZARVO_VERSION "\n"); /* alone, without the banner */
        return end_run(EXIT_DONE);
    }
    banner();
    if (given && is_help(arg)) {
        usage();
        return end_run(EXIT_DONE);
    }
    /* The file is opened by its upper-cased name, as on DOS; messages
       show it as the user wrote it. */
    char name[PATH_LEN];
    default_config(name);
    const char *shown = name;
    if (given) {
        if (strlen(given) >= PATH_LEN)
            fatalf(EXIT_NOFILE,
                   "Couldn't open configuration file, '%s' (name too long)!\n",
                   given);
        str_copy(name, arg, sizeof name);
        shown = given;
    }
    process_config(name, shown);
    config.dry_run = dry;
    if (!dry) /* a dry run changes nothing, the log included */
        start_log(shown);
    leave_root();
    check_config();
    if (dry)
        con_text("Dry run: nothing is changed.\n\n");
    config.highest_netmail = high_netmail();
    /* Temporary messages of runs killed meanwhile, on every run. */
    int left = sweep_temps(config.mail_path);
    heading("Processing file attach files...\n");
    left |= process_outbound();
    con_text("\n");
    heading("Killing duplicate file attaches...\n");
    left |= kill_dups();
    stop_point(); /* asked to stop at the very end: say so */
    return end_run(left ? EXIT_LEFTOVER : EXIT_DONE);
}
