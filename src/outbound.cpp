/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The outbound's layout, as FTS-5005 gives it for the BinkleyTerm-style
 * outbound: which directories hold lists (OUTBOUND, the zone outbounds
 * beside it, the point directories in each), which names in them are
 * lists, what address and flavour each name means, and which busy flag
 * and file request belong to a list.  A new layout is a change here.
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
        warnf("Couldn't open '%s':", dir.c_str());
        return PASS_LEFTOVER;
    }
    say_link(dir); /* plat_enter_dir refuses links only */
    return PASS_SYSOP;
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
    if (plat_spool_dir(parent.c_str()) != PE_OK) {
        warn_search(parent.c_str());
        return PASS_LEFTOVER;
    }
    int result = find_dirs(parent + base + ".*", found);
    for (const FOUND &f : found) {
        /* "OUT.*" also matches "OUT" itself: only a dot and more count. */
        if (f.name.size() <= base.size() + 1 || f.name[base.size()] != '.')
            continue;
        uint16_t zone = outbound_zone(f.name.c_str() + base.size() + 1);
        std::string dir = parent + f.name + sep_of(config.out_path);
        if (!zone)
            continue;
        int entered = enter_dir(parent, f, dir);
        result |= entered;
        if (entered == PASS_DONE)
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

int outbound_dirs(std::vector<LISTDIR> &dirs)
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

/* ---- the lists, their flags and requests ---- */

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
            warnf("Can't convert '%s%s': a \\ in its name!\n", d.dir.c_str(),
                  f.name.c_str());
            result |= PASS_SYSOP;
            continue;
        }
        if (!hex8_name(f.name.c_str())) { /* addressed, it would be a guess */
            warnf("'%s%s' is no list name of the outbound: left as it is.\n",
                  d.dir.c_str(), f.name.c_str());
            result |= PASS_SYSOP;
            continue;
        }
        FLOLIST l;
        l.where = &d;
        l.name = f.name;
        l.sendflags = flavour_flags(f.name.c_str());
        if (d.boss.empty())
            list_dest(f.name.c_str(), config.addr, d.zone, config.pointnet,
                      &l.dest);
        else
            point_dest(d.boss.c_str(), f.name.c_str(), d.zone, &l.dest);
        if (list_path(l).size() >= FOUND_LEN) {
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
    str_append(flag, ".BSY", FOUND_LEN);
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
