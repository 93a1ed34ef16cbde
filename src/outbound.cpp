/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The outbound's layout, as FTS-5005 gives it for the BinkleyTerm-style
 * outbound: which directories hold lists (OUTBOUND, the zone outbounds
 * beside it, the point directories in each, and the same for each other
 * network, DOMAIN), which names in them are lists (eight hex digits, and
 * in OUTBOUND and a network's directory the Amiga-style
 * zone.net.node.point), what address and flavour each name means, and
 * which busy flag and file request belong to a list.  A new layout is a
 * change here.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"

/* ---- names and what they address ---- */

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

void list_dest(const char *name, const ADDR *own, uint16_t zone, long pointnet,
               ADDR *dest)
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

/* Reads at *p a decimal number as a mailer prints one: digits, no
   leading zero but in "0" itself, at most 65535; 1 and *p moved past it,
   else 0. */
static int dec16(const char **p, uint16_t *v)
{
    const char *s = *p;
    unsigned long n = 0;
    size_t digits = 0;
    while (is_digit((unsigned char)s[digits]) && digits < 6)
        n = n * 10 + (unsigned long)(s[digits++] - '0');
    if (digits == 0 || n > 0xFFFF || (digits > 1 && s[0] == '0'))
        return 0;
    *v = (uint16_t)n;
    *p = s + digits;
    return 1;
}

int amiga_dest(const char *name, ADDR *dest)
{
    const char *p = name;
    uint16_t n[4];
    for (uint16_t &v : n)
        if (!dec16(&p, &v) || *p++ != '.')
            return 0;
    if (!*p || strchr(p, '.') || n[0] == 0)
        return 0;
    dest->ad_Zone = n[0];
    dest->ad_Net = n[1];
    dest->ad_Node = n[2];
    dest->ad_Point = n[3];
    return 1;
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

/* ---- the directories ---- */

/* The separator a configured path is written with: "/" for a POSIX path
   (holding "/" and no "\"), else "\" as on DOS. */
static const char *sep_of(const char *path)
{
    return strchr(path, '/') && !strchr(path, '\\') ? "/" : "\\";
}

std::string list_node(const std::string &name)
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
    if (plat_find(pattern.c_str(), found, FIND_DIRS | FIND_LINKS) != PE_OTHER)
        return PASS_DONE;
    std::string dir = pattern.substr(0, dir_part_len(pattern.c_str()));
    warn_search(dir.c_str());
    return PASS_LEFTOVER;
}

/* Reports an entry found in the spool that is a symbolic link (path, a
   directory without its separator): never entered or read, since it may
   lead anywhere. */
static void say_link(std::string path)
{
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    note_left(LEFT_LINK, path, nullptr);
    warnf("'%s' is a symbolic link: left as it is.\n", path.c_str());
}

/* Enters directory f found in parent as dir; PASS_LEFTOVER, reported,
   when it is a symbolic link or cannot be opened. */
static int enter_dir(const std::string &parent, const FOUND &f,
                     const std::string &dir)
{
    int kind =
        f.link ? PE_LINK
               : plat_enter_dir(parent.c_str(), f.name.c_str(), dir.c_str());
    if (kind == PE_OK)
        return PASS_DONE;
    if (kind != PE_LINK) {
        note_left(LEFT_UNOPENED, dir, plat_errtext());
        warnf("Couldn't open '%s':", dir.c_str());
        return PASS_LEFTOVER;
    }
    say_link(dir); /* plat_enter_dir refuses links only */
    return PASS_SYSOP;
}

/* A directory of a network's outbound holding lists for zone: HOST's
   (net none) or a DOMAIN line's; amiga for its own outbound directory. */
static LISTDIR outbound_of(const std::string &dir, uint16_t zone,
                           const NETWORK *net, int amiga)
{
    LISTDIR d;
    d.dir = dir;
    d.zone = zone;
    d.reqs_ok = 0;
    d.own = net ? &net->addr : config.addr;
    d.pointnet = net ? -1 : (long)config.pointnet;
    d.network = net != nullptr;
    d.amiga = amiga;
    return d;
}

/* Splits directory path dir (its separator at the end or not) into its
   parent (with its separator) and its name. */
static void split_dir(const std::string &dir, std::string &parent,
                      std::string &base)
{
    std::string d = dir;
    while (!d.empty() && (d.back() == '\\' || d.back() == '/'))
        d.pop_back();
    size_t cut = dir_part_len(d.c_str());
    parent = d.substr(0, cut);
    base = d.substr(cut);
}

/* Enters directory f found in parent (names joined with sep) as the
   outbound of zone of net (none: HOST's) and adds it to dirs. */
static int add_outbound(const std::string &parent, const FOUND &f,
                        const char *sep, uint16_t zone, const NETWORK *net,
                        int amiga, std::vector<LISTDIR> &dirs)
{
    std::string dir = parent + f.name + sep;
    int entered = enter_dir(parent, f, dir);
    if (entered == PASS_DONE)
        dirs.push_back(outbound_of(dir, zone, net, amiga));
    return entered;
}

/* Enters the directories found in parent beside the name base and adds
   them to dirs, each a directory of net (none: HOST's): base itself (any
   case) when take_base, as the outbound of the own zone, and
   "<base>.<zzz>" as the outbound of zone zzz (FTS-5005: "OUT.001" for
   zone 1 beside "OUT"; the own zone's number is the own zone's outbound
   too).  sep is the separator the names are joined with. */
static int sibling_dirs(const std::string &parent, const std::string &base,
                        int take_base, const NETWORK *net, const char *sep,
                        std::vector<LISTDIR> &dirs)
{
    std::vector<FOUND> found;
    int result = PASS_DONE;
    uint16_t own_zone = net ? net->addr.ad_Zone : config.addr->ad_Zone;
    if (take_base) {
        result |= find_dirs(parent + base, found);
        for (const FOUND &f : found)
            if (f.name.size() == base.size())
                result |= add_outbound(parent, f, sep, own_zone, net, 1, dirs);
    }
    result |= find_dirs(parent + base + ".*", found);
    for (const FOUND &f : found) {
        /* "OUT.*" also matches "OUT" itself: only a dot and more count. */
        if (f.name.size() <= base.size() + 1 || f.name[base.size()] != '.')
            continue;
        uint16_t zone = outbound_zone(f.name.c_str() + base.size() + 1);
        if (zone)
            result |= add_outbound(parent, f, sep, zone, net, 0, dirs);
    }
    return result;
}

/* Opens parent, a directory the sysop's paths name (OUTBOUND's, or a
   network path's), for the search of the directories beside one;
   PE_OK, PE_NOTFOUND, else reported. */
static int open_parent(const std::string &parent)
{
    int kind = plat_spool_dir(parent.c_str());
    if (kind != PE_OK && kind != PE_NOTFOUND)
        warn_search(parent.c_str());
    return kind;
}

/* The outbounds of other zones beside OUTBOUND. */
static int zone_outbounds(std::vector<LISTDIR> &dirs)
{
    std::string parent, base;
    split_dir(config.out_path, parent, base);
    if (base.empty())
        return PASS_DONE; /* the root or a drive has no siblings */
    if (plat_spool_dir(parent.c_str()) != PE_OK) {
        warn_search(parent.c_str());
        return PASS_LEFTOVER;
    }
    return sibling_dirs(parent, base, 0, nullptr, sep_of(config.out_path),
                        dirs);
}

std::string network_dir(const NETWORK &n)
{
    if (n.path[0])
        return n.path;
    std::string parent, base;
    split_dir(config.out_path, parent, base);
    if (base.empty())
        return "";
    return parent + n.name + sep_of(config.out_path);
}

int network_name_ok(const char *name)
{
    return name[0] && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           !strpbrk(name, "\\/:*?");
}

void network_owner_dirs(std::vector<std::string> &dirs)
{
    for (int i = 0; i < config.nnetworks && i < NETWORK_MAX; i++) {
        const NETWORK &n = config.networks[i];
        std::string dir = network_name_ok(n.name) ? network_dir(n) : "";
        if (!dir.empty() && plat_is_dir(dir.c_str()) == PE_OK)
            dirs.push_back(dir);
    }
}

/* The outbounds of network n: its directory, configured (path: opened
   as the sysop's, like OUTBOUND) or found beside OUTBOUND (entered as
   every directory found, never through a link), and its zone
   directories beside it.  Directories not made yet hold nothing. */
static int network_outbounds(const NETWORK &n, std::vector<LISTDIR> &dirs)
{
    std::string dir = network_dir(n), parent, base;
    split_dir(dir, parent, base);
    int result = PASS_DONE;
    if (n.path[0]) {
        int kind = plat_spool_dir(n.path);
        if (kind == PE_OK) {
            dirs.push_back(outbound_of(n.path, n.addr.ad_Zone, &n, 1));
        } else if (kind != PE_NOTFOUND) {
            note_left(LEFT_UNOPENED, n.path, plat_errtext());
            warnf("Couldn't open '%s':", n.path);
            result = PASS_LEFTOVER;
        }
    }
    if (base.empty())
        return result; /* a root or a drive has no siblings */
    int kind = open_parent(parent);
    if (kind == PE_NOTFOUND)
        return result;
    if (kind != PE_OK)
        return PASS_LEFTOVER;
    return result | sibling_dirs(parent, base, !n.path[0], &n,
                                 sep_of(dir.c_str()), dirs);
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
        std::string dir = o.dir + f.name + sep_of(o.dir.c_str());
        int entered = enter_dir(o.dir, f, dir);
        result |= entered;
        if (entered != PASS_DONE)
            continue;
        LISTDIR p = o;
        p.dir = dir;
        p.boss = f.name;
        p.amiga = 0;
        dirs.push_back(p);
    }
    return result;
}

int outbound_dirs(std::vector<LISTDIR> &dirs)
{
    std::vector<LISTDIR> outbounds;
    outbounds.push_back(
        outbound_of(config.out_path, config.addr->ad_Zone, nullptr, 1));
    int result = zone_outbounds(outbounds);
    for (int i = 0; i < config.nnetworks && i < NETWORK_MAX; i++)
        result |= network_outbounds(config.networks[i], outbounds);
    for (const LISTDIR &o : outbounds) {
        dirs.push_back(o);
        result |= point_dirs(o, dirs);
    }
    return result;
}

/* ---- the lists, their flags and requests ---- */

/* The destination that list name means in directory d: eight hex
   digits, BinkleyTerm-style, in any directory; the Amiga-style
   zone.net.node.point where d allows it.  0 when it is no list name of
   d's layout. */
static int name_dest(const LISTDIR &d, const char *name, ADDR *dest)
{
    if (hex8_name(name)) {
        if (d.boss.empty())
            list_dest(name, d.own, d.zone, d.pointnet, dest);
        else
            point_dest(d.boss.c_str(), name, d.zone, dest);
        return 1;
    }
    return d.amiga && amiga_dest(name, dest);
}

int outbound_lists(LISTDIR &d, std::vector<FLOLIST> &lists)
{
    std::vector<FOUND> found;
    int result = PASS_DONE;
    if (plat_find((d.dir + "*.?LO").c_str(), found, FIND_LINKS) == PE_OTHER) {
        /* lists may be there unseen */
        warn_search(d.dir.c_str());
        result = PASS_LEFTOVER;
    }
    for (const FOUND &f : found) {
        if (f.link) { /* never read through: it may lead anywhere */
            say_link(d.dir + f.name);
            result |= PASS_SYSOP;
            continue;
        }
        if (strchr(f.name.c_str(), '\\')) { /* a POSIX name no mailer writes */
            note_left(LEFT_BACKSLASH, d.dir + f.name, nullptr);
            warnf("Can't convert '%s%s': a \\ in its name!\n", d.dir.c_str(),
                  f.name.c_str());
            result |= PASS_SYSOP;
            continue;
        }
        FLOLIST l;
        if (!name_dest(d, f.name.c_str(), &l.dest)) {
            /* addressed, it would be a guess */
            note_left(LEFT_NO_LAYOUT, d.dir + f.name, nullptr);
            warnf("'%s%s' is no list name of the outbound: left as it is.\n",
                  d.dir.c_str(), f.name.c_str());
            result |= PASS_SYSOP;
            continue;
        }
        l.where = &d;
        l.name = f.name;
        l.sendflags = flavour_flags(f.name.c_str());
        if (d.network)
            l.sendflags |= SF_INTL;
        if (list_path(l).size() >= FOUND_LEN) {
            note_left(LEFT_TOO_LONG, list_path(l), nullptr);
            warnf("Can't convert '%s': name too long!\n",
                  list_path(l).c_str());
            result |= PASS_SYSOP;
            continue;
        }
        lists.push_back(l);
    }
    return result;
}

void busy_flag_name(const char *list, char *flag)
{
    str_copy(flag, list, FOUND_LEN);
    size_t dir = dir_part_len(flag);
    char *dot = strrchr(flag + dir, '.');
    if (dot)
        *dot = 0;
    ADDR amiga;
    /* An Amiga-style flag is lower case, as its mailers make it. */
    str_append(flag, amiga_dest(list + dir, &amiga) ? ".bsy" : ".BSY",
               FOUND_LEN);
    plat_host_case(flag + dir);
}

int outbound_requests(LISTDIR &d)
{
    std::vector<FOUND> found;
    d.reqs_ok = plat_find((d.dir + "*.REQ").c_str(), found, 0) != PE_OTHER;
    d.reqs.clear();
    for (const FOUND &f : found)
        d.reqs.push_back(list_node(f.name));
    if (d.reqs_ok)
        return PASS_DONE;
    warn_search(d.dir.c_str());
    return PASS_LEFTOVER;
}

int has_request(const FLOLIST &l)
{
    std::string node = list_node(l.name);
    for (const std::string &r : l.where->reqs)
        if (r == node)
            return 1;
    return 0;
}

std::string list_path(const FLOLIST &l) { return l.where->dir + l.name; }

/* ---- directories no layout reads ---- */

/* 1 when names a and b are one but for ASCII letter case. */
static int same_name(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (to_upper((unsigned char)a[i]) != to_upper((unsigned char)b[i]))
            return 0;
    return 1;
}

/* 1 when DOS paths a and b are one as written: alike but for letter
   case, "\" or "/", and a separator at the end. */
static int same_dir(std::string a, std::string b)
{
    for (std::string *p : {&a, &b}) {
        for (char &c : *p)
            if (c == '/')
                c = '\\';
        while (!p->empty() && p->back() == '\\')
            p->pop_back();
    }
    return same_name(a, b);
}

/* What a directory named name is beside an outbound named base: 1 base
   itself or one of its zone outbounds ("<base>.<zzz>"), -1 named as a
   zone outbound but of no zone ("<base>.15", "<base>.000"), 0 neither. */
static int zone_sibling(const std::string &name, const std::string &base)
{
    if (same_name(name, base))
        return 1;
    if (name.size() <= base.size() || name[base.size()] != '.' ||
        !same_name(name.substr(0, base.size()), base))
        return 0;
    return outbound_zone(name.c_str() + base.size() + 1) ? 1 : -1;
}

/* Adds directory name of parent (joined with sep) to out when it holds
   lists, as why (UNREAD_...).  Entered as every directory found, never
   through a link; one that cannot be read is not looked into. */
static void unread_lists(const std::string &parent, const std::string &name,
                         const char *sep, int why, std::vector<UNREAD> &out)
{
    std::string dir = parent + name + sep;
    std::vector<FOUND> found;
    if (plat_enter_dir(parent.c_str(), name.c_str(), dir.c_str()) != PE_OK ||
        plat_find((dir + "*.?LO").c_str(), found, 0) != PE_OK || found.empty())
        return;
    out.push_back(UNREAD{dir, why, found.size()});
}

/* The directories in parent beside outbounds named bases (their names
   joined with sep) whose lists no layout reads: those named as a zone
   outbound of no zone, and with others set every one that is no
   outbound.  Symbolic links are outbound_dirs' to report. */
static int unread_beside(const std::string &parent,
                         const std::vector<std::string> &bases, int others,
                         const char *sep, std::vector<UNREAD> &out)
{
    std::vector<FOUND> found;
    int result = find_dirs(parent + "*.*", found);
    for (const FOUND &f : found) {
        int kind = 0;
        for (const std::string &b : bases)
            if ((kind = zone_sibling(f.name, b)) != 0)
                break;
        if (!f.link && (kind < 0 || (kind == 0 && others)))
            unread_lists(parent, f.name, sep,
                         kind < 0 ? UNREAD_ZONE : UNREAD_NETWORK, out);
    }
    return result;
}

/* The point directories in the outbounds of dirs whose names give no
   node ("00FA001.PNT"). */
static void unread_points(const std::vector<LISTDIR> &dirs,
                          std::vector<UNREAD> &out)
{
    for (const LISTDIR &o : dirs) {
        std::vector<FOUND> found;
        ADDR boss;
        if (!o.boss.empty())
            continue;
        find_dirs(o.dir + "*.PNT", found); /* outbound_dirs said a failure */
        for (const FOUND &f : found)
            if (!f.link && !point_dest(f.name.c_str(), "", o.zone, &boss))
                unread_lists(o.dir, f.name, sep_of(o.dir.c_str()),
                             UNREAD_POINT, out);
    }
}

int unread_dirs(const std::vector<LISTDIR> &dirs, std::vector<UNREAD> &out)
{
    std::string parent, base;
    split_dir(config.out_path, parent, base);
    std::vector<std::string> bases{base};
    int result = PASS_DONE;
    for (int i = 0; i < config.nnetworks && i < NETWORK_MAX; i++) {
        const NETWORK &n = config.networks[i];
        std::string p, b;
        split_dir(network_dir(n), p, b);
        if (same_dir(p, parent)) {
            bases.push_back(b);
        } else if (!b.empty() && open_parent(p) == PE_OK) {
            std::vector<std::string> own{b};
            result |= unread_beside(p, own, 0, sep_of(n.path), out);
        }
    }
    /* Where DOMAIN lines are, the outbounds have a parent of their own,
       and any directory of lists there was meant for one. */
    if (!base.empty())
        result |= unread_beside(parent, bases, config.nnetworks > 0,
                                sep_of(config.out_path), out);
    unread_points(dirs, out);
    return result;
}
