/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The busy-flag protocol of the outbound (FTS-5005): a node's flag is
 * taken before its list is read and dropped after the list is done, so
 * that no mailer sends from a list while it is being converted.  Also
 * the temporary names under which flags, messages and rewritten lists
 * are written, and the sweep of what runs that no longer run left behind.
 *
 * Whose a flag or a temporary is: a ZARVO flag holds "<pid> ZARVO <site>
 * <start> <host>", a temporary is named ".zarvo-<site>-<pid>-<tag>-<n>.tmp"
 * (tag: a hash of the start).  It is stale only when it provably belongs
 * to no running ZARVO: of this site (host, boot, pid namespace) and its
 * process gone or another one now; of this host and older than its boot;
 * or older than STALE_AGE, wherever it came from.  A stale flag is never
 * removed by its name after a look at it: another run may have removed
 * it and put its own flag there in between.  A flag of this run takes
 * its place in one swap, and what came out is checked (else moved aside
 * and checked, where names cannot be swapped).
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "platform.h"

/* Temporary files: hidden, and no "*.MSG", "*.BSY" or "*.?LO" search
   matches them. */
#define TEMP_PREFIX ".zarvo-"

/* What a flag or temporary tells of the run that made it. */
struct OWNER {
    long pid;
    char site[9];
    char start[24]; /* a flag's start, or a temporary's tag */
    char host[64];  /* "" for a temporary */
};

/* ---- names ---- */

void temp_name(const char *dir, char *path)
{
    static unsigned seq;
    const RUNID *me = plat_run_id();
    char tag[9], name[96];
    hash_tag(me->start, tag);
    snprintf(name, sizeof name, TEMP_PREFIX "%s-%ld-%s-%u.tmp", me->site,
             me->pid, tag, seq++);
    path_join(path, FOUND_LEN, dir, name);
}

/* Reads the owner from a temporary's name; 0 when it is not of the form
   ZARVO writes. */
static int temp_owner(const char *name, OWNER *o)
{
    memset(o, 0, sizeof *o);
    unsigned seq;
    char end[8];
    return sscanf(name, TEMP_PREFIX "%8[0-9a-f]-%ld-%8[0-9a-f]-%u%7s", o->site,
                  &o->pid, o->start, &seq, end) == 5 &&
           strcmp(end, ".tmp") == 0;
}

/* Reads the owner from a flag's text; 0 when it is not a ZARVO flag.
   A flag of an older ZARVO ("<pid> ZARVO") tells no site. */
static int flag_owner(const char *text, OWNER *o)
{
    memset(o, 0, sizeof *o);
    char word[8] = "";
    if (sscanf(text, "%ld %7s", &o->pid, word) != 2 ||
        strcmp(word, "ZARVO") != 0)
        return 0;
    sscanf(text, "%*s %*s %8s %23s %63s", o->site, o->start, o->host);
    return 1;
}

/* ---- whose a flag is ---- */

/* 1 when the process of o runs and is the one that started at o->start
   (a temporary's tag, when tagged). */
static int owner_runs(const OWNER *o, int tagged)
{
    char now[24];
    if (!plat_proc_start(o->pid, now, sizeof now))
        return 0;
    if (strcmp(now, "0") == 0 || !o->start[0] || strcmp(o->start, "0") == 0)
        return 1; /* the host cannot tell a reused id: take it as alive */
    if (!tagged)
        return strcmp(now, o->start) == 0;
    char tag[9];
    hash_tag(now, tag);
    return strcmp(tag, o->start) == 0;
}

/* 1 when o provably belongs to no running ZARVO; mtime is the file's. */
static int owner_gone(const OWNER *o, int tagged, int64_t mtime)
{
    const RUNID *me = plat_run_id();
    if (o->site[0] && strcmp(o->site, me->site) == 0)
        return !owner_runs(o, tagged);
    if (mtime < 0)
        return 0;
    int64_t boot = plat_boot_time();
    if (o->host[0] && strcmp(o->host, me->host) == 0 && boot > 0 &&
        mtime < boot)
        return 1;
    return plat_host_time() - mtime > STALE_AGE;
}

int busy_stale_text(const char *text, int64_t mtime)
{
    OWNER o;
    return flag_owner(text, &o) && owner_gone(&o, 0, mtime);
}

int busy_stale_temp(const char *name, int64_t mtime)
{
    OWNER o;
    if (temp_owner(name, &o))
        return owner_gone(&o, 1, mtime);
    /* An older ZARVO's ".zarvo-<pid>.tmp": by its age alone. */
    return strncmp(name, TEMP_PREFIX, strlen(TEMP_PREFIX)) == 0 &&
           mtime >= 0 && plat_host_time() - mtime > STALE_AGE;
}

/* Reads the text of flag dir+name (at most size - 1 bytes and a zero)
   and which file it is; PE_OK, or the failure. */
static int read_flag(const char *dir, const char *name, char *text,
                     size_t size, FILEID *id)
{
    PFILE f;
    int kind = plat_open_flag(dir, name, &f, id);
    if (kind != PE_OK)
        return kind;
    long n = plat_read(f, text, size - 1);
    text[n > 0 ? n : 0] = 0;
    if (n < 0)
        kind = PE_OTHER;
    plat_close(f);
    return kind;
}

/* The text of a flag, as read_flag reads it. */
enum { FLAG_TEXT = 160 };

/* Reads the flag dir+name into text (FLAG_TEXT bytes): 1 when it is a
   ZARVO flag that provably belongs to no running ZARVO. */
static int stale_flag(const char *dir, const char *name, char *text)
{
    FILEID id;
    return read_flag(dir, name, text, FLAG_TEXT, &id) == PE_OK && text[0] &&
           busy_stale_text(text, plat_mtime_found(dir, name));
}

/* Whether the file this run moved to its temporary dir+name is the stale
   flag that was read (its text stale): told by the text, not by the
   file's number, which a file system may give anew under each name, nor
   by its age, which a flag keeps when it is moved.  1 it is, 0 it is
   another (a run's that took the node meanwhile), -1 it is gone
   already (another run's sweep took it for a left temporary: it is as
   old as the stale flag was). */
static int moved_is_stale(const char *dir, const char *name, const char *stale)
{
    char text[FLAG_TEXT];
    FILEID id;
    int kind = read_flag(dir, name, text, sizeof text, &id);
    if (kind == PE_NOTFOUND)
        return -1;
    return kind == PE_OK && strcmp(text, stale) == 0;
}

/* The text of this run's flags (size bytes). */
static void own_text(char *text, size_t size)
{
    const RUNID *me = plat_run_id();
    snprintf(text, size, "%ld ZARVO %s %s %s\n", me->pid, me->site, me->start,
             me->host);
}

/* Whose a flag is, from the least to the most binding. */
enum {
    FLAG_OWN,   /* this run's own */
    FLAG_GONE,  /* none: gone since it was seen */
    FLAG_STALE, /* a ZARVO run's that provably no longer runs */
    FLAG_RUN,   /* another ZARVO run's, which may still run */
    FLAG_OTHER  /* another program's, or one that could not be read */
};

/* Whose flag dir+name is.  A flag that holds exactly this run's text is
   its own whatever its inode number: a file system that gives one file
   another number under each spelling (FUSE without use_ino, CIFS with
   noserverino) shows our flag as another file under another name. */
static int whose_flag(const char *dir, const char *name)
{
    char text[160], own[160];
    FILEID id;
    int kind = read_flag(dir, name, text, sizeof text, &id);
    if (kind == PE_NOTFOUND)
        return FLAG_GONE;
    if (kind != PE_OK || !text[0])
        return FLAG_OTHER;
    own_text(own, sizeof own);
    OWNER o;
    if (strcmp(text, own) == 0)
        return FLAG_OWN;
    if (!flag_owner(text, &o))
        return FLAG_OTHER;
    return owner_gone(&o, 0, plat_mtime_found(dir, name)) ? FLAG_STALE
                                                          : FLAG_RUN;
}

/* Whose the flags in dir under the names others are, taken together:
   the most binding of them. */
static int whose_flags(const char *dir, const std::vector<std::string> &others)
{
    int worst = FLAG_OWN;
    for (const std::string &o : others) {
        int w = whose_flag(dir, o.c_str());
        worst = w > worst ? w : worst;
    }
    return worst;
}

/* Reports a node that another holds: a ZARVO run's flag (FLAG_RUN) is
   that run's job, said and not left over (BUSY_RUN); any other flag
   (whose) is busy, left for the next run (BUSY_OTHER). */
static int say_busy(const char *list, int whose)
{
    if (whose == FLAG_RUN) {
        con_printf("'%s' is being converted by another ZARVO run.\n", list);
        return BUSY_RUN;
    }
    warnf("Node busy, '%s' left for the next run.\n", list);
    return BUSY_OTHER;
}

/* ---- taking and dropping ---- */

/* The directory part of path (FOUND_LEN bytes). */
static void dir_of(const char *path, char *dir)
{
    str_copy(dir, path, dir_part_len(path) + 1);
}

/* Writes a file of this run's flag text under a temporary name in dir
   (temp, FOUND_LEN bytes), not yet on disk: PE_OK, or the failure with
   nothing left. */
static int write_flag_file(const char *dir, char *temp)
{
    char text[160];
    own_text(text, sizeof text);
    STAGED s;
    int kind = stage_open(&s, dir, 0);
    if (kind != PE_OK)
        return kind;
    kind = stage_write(&s, text, strlen(text));
    int closed = stage_close(&s, 0);
    if (kind == PE_OK)
        kind = closed;
    if (kind != PE_OK)
        stage_drop(s.temp);
    else
        str_copy(temp, s.temp, FOUND_LEN);
    return kind;
}

/* The flag files of the batch being prepared, by directory: the flags of
   one batch in one directory are links of one file, written once, with
   at most FLAG_LINKS of them (file systems bound a file's links: NTFS to
   1024). */
enum { FLAG_LINKS = 256 };
struct FLAGFILE {
    std::string temp;
    int links;
};
static std::map<std::string, FLAGFILE> preparing;

int busy_prepare(const char *list, char *temp)
{
    char flag[FOUND_LEN], dir[FOUND_LEN];
    busy_flag_name(list, flag);
    dir_of(flag, dir);
    FLAGFILE &file = preparing[dir];
    if (!file.temp.empty() && file.links < FLAG_LINKS) {
        file.links++;
        str_copy(temp, file.temp.c_str(), FOUND_LEN);
        return PASS_DONE;
    }
    if (write_flag_file(dir, temp) != PE_OK) {
        warnf("Couldn't create busy flag '%s':", flag);
        return PASS_LEFTOVER;
    }
    file.temp = temp;
    file.links = 1;
    return PASS_DONE;
}

void busy_prepare_end(void) { preparing.clear(); }

/* Where the flag cannot be a link of the batch's flag file (a file
   system without hard links): a file of its own, written and put on disk
   now, in alone (FOUND_LEN bytes).  PE_OK, or the failure. */
static int flag_alone(const char *dir, char *alone)
{
    int kind = write_flag_file(dir, alone);
    if (kind != PE_OK)
        return kind;
    std::vector<std::string> one = {alone};
    if (stage_barrier(one, 0) < 0)
        return PE_OK;
    stage_drop(alone);
    alone[0] = 0;
    return PE_OTHER;
}

/* What became of a stale flag that was to go. */
enum {
    STALE_KEPT,    /* not removed: another file stands there now, or none */
    STALE_REMOVED, /* removed: the name is free */
    STALE_TAKEN,   /* a flag of this run stands in its place */
    STALE_FAILED   /* the removal failed (plat_errtext tells why) */
};

/* Set when a temporary that the taking of a stale flag made could not
   be removed (reported): the run then ends with something left. */
static int stale_left;

int busy_stale_left(void)
{
    int left = stale_left;
    stale_left = 0;
    return left ? PASS_LEFTOVER : PASS_DONE;
}

/* Removes this run's temporary dir+name, whatever file it holds now;
   a failure is reported and noted (stale_left). */
static void drop_aside(const char *dir, const char *name)
{
    int kind = spool_remove(dir, name, nullptr);
    if (kind == PE_OK || kind == PE_NOTFOUND)
        return;
    warnf("Couldn't delete '%s%s':", dir, name);
    stale_left = 1;
}

/* Moves the stale flag dir+name (of text stale) aside under a
   temporary name of this run and removes it there when it is what was
   moved; another flag is put back: a run that removed the stale one
   first has taken the node since.  For hosts that cannot swap names. */
static int stale_aside(const char *dir, const char *name, const char *stale)
{
    char flag[FOUND_LEN], aside[FOUND_LEN];
    path_join(flag, sizeof flag, dir, name);
    temp_name(dir, aside);
    int kind = plat_publish(flag, aside);
    if (kind != PE_OK)
        return kind == PE_NOTFOUND ? STALE_KEPT : STALE_FAILED;
    const char *moved = aside + strlen(dir);
    if (moved_is_stale(dir, moved, stale) != 0) {
        drop_aside(dir, moved);
        return STALE_REMOVED;
    }
    if (plat_publish(aside, flag) != PE_OK)
        drop_aside(dir, moved); /* the node was taken again: of no use */
    return STALE_KEPT;
}

/* Puts a link of this run's flag file temp ("": none can be made) in
   place of the stale flag dir+name (of text stale) in one swap: the
   name is never free, and a flag that another run put there after
   removing the stale one itself is never removed.  What the swap took
   out is removed when it is the stale flag, else swapped back.  Where
   the host cannot swap, the stale flag is moved aside instead. */
static int take_stale(const char *dir, const char *name, const char *temp,
                      const char *stale)
{
    if (config.dry_run) /* nothing is changed: taken as gone */
        return STALE_REMOVED;
    char guard[FOUND_LEN];
    temp_name(dir, guard);
    const char *ours = guard + strlen(dir);
    if (!temp[0] || plat_link(temp, guard) != PE_OK)
        return stale_aside(dir, name, stale);
    int kind = plat_exchange_found(dir, ours, name);
    if (kind != PE_OK) {
        drop_aside(dir, ours);
        return kind == PE_NOTFOUND ? STALE_KEPT
                                   : stale_aside(dir, name, stale);
    }
    int was = moved_is_stale(dir, ours, stale);
    /* Another run's flag goes back where it was; that fails only when
       its run let the node go meanwhile, and took our link with it. */
    if (was == 0)
        plat_exchange_found(dir, ours, name);
    drop_aside(dir, ours);
    return was != 0 ? STALE_TAKEN : STALE_KEPT;
}

/* Gives the node the flag flag, a link of the flag file temp (or a file
   of its own where no link can be made), without replacing anything; a
   flag of a ZARVO run that no longer runs is taken over (take_stale),
   and one that goes meanwhile is tried again.  PE_OK, or the failure:
   PE_EXISTS when the node is held, *whose then saying by whom (FLAG_RUN
   or FLAG_OTHER). */
static int publish_flag(const char *temp, const char *flag, int *whose)
{
    char dir[FOUND_LEN], alone[FOUND_LEN] = "";
    dir_of(flag, dir);
    const char *name = flag + strlen(dir);
    *whose = FLAG_OTHER;
    int kind = PE_EXISTS;
    for (int tries = 0; tries < 3; tries++) {
        kind = alone[0] ? stage_publish(alone, flag) : stage_link(temp, flag);
        if (kind != PE_OK && kind != PE_EXISTS && !alone[0] &&
            (kind = flag_alone(dir, alone)) == PE_OK)
            kind = stage_publish(alone, flag);
        if (kind != PE_EXISTS)
            break;
        char stale[FLAG_TEXT];
        int took = stale_flag(dir, name, stale)
                       ? take_stale(dir, name, alone[0] ? "" : temp, stale)
                       : STALE_KEPT;
        if (took == STALE_TAKEN) {
            kind = PE_OK;
            break;
        }
        if (took == STALE_REMOVED)
            continue;
        /* Gone: another run let the node go.  Stale: its run ended
           between the read and the look at it, so it let the node go,
           or the next try removes what it left. */
        int w = whose_flag(dir, name);
        if (w != FLAG_GONE && w != FLAG_STALE) {
            *whose = w == FLAG_RUN ? FLAG_RUN : FLAG_OTHER;
            break;
        }
    }
    if (alone[0] && kind != PE_OK)
        stage_drop(alone);
    return kind;
}

/* A dry run's look at the node of list: BUSY_HELD when a real run
   could take it; else, reported, BUSY_RUN or BUSY_OTHER as the flag
   that holds it is another ZARVO run's or not. */
static int busy_look(const char *list, const char *flag)
{
    char dir[FOUND_LEN];
    dir_of(flag, dir);
    const char *name = flag + strlen(dir);
    std::vector<std::string> others;
    int whose = FLAG_GONE;
    if (plat_other_case(flag, &others) == PE_EXISTS) {
        whose = whose_flags(dir, others);
        if (whose > FLAG_GONE && whose != FLAG_RUN)
            whose = FLAG_OTHER; /* of another spelling: never removed */
    } else if (plat_exists_found(dir, name)) {
        whose = whose_flag(dir, name);
        if (whose == FLAG_STALE) /* a real run removes it */
            whose = FLAG_GONE;
    }
    return whose <= FLAG_GONE ? BUSY_HELD : say_busy(list, whose);
}

void busy_lost(const char *list)
{
    char flag[FOUND_LEN];
    busy_flag_name(list, flag);
    warnf("Couldn't create busy flag '%s':", flag);
}

int busy_publish(const char *list, const char *temp, char *flag)
{
    busy_flag_name(list, flag);
    if (config.dry_run) /* nothing was made: what would a run find? */
        return busy_look(list, flag);
    int whose = FLAG_OTHER;
    int kind = publish_flag(temp, flag, &whose);
    if (kind != PE_OK) {
        int busy = BUSY_FAILED;
        if (kind == PE_EXISTS)
            busy = say_busy(list, whose);
        else
            warnf("Couldn't create busy flag '%s':", flag);
        return busy; /* the flag file stays for the batch's other nodes */
    }
    hold_file(flag);
    /* Another program may have taken the node in another letter case at
       the same instant: checked once ours stands, as FTS-5005 does. */
    char dir[FOUND_LEN];
    dir_of(flag, dir);
    std::vector<std::string> others;
    int other = plat_other_case(flag, &others);
    if (other == PE_EXISTS)
        whose = whose_flags(dir, others);
    if (other == PE_OK || (other == PE_EXISTS && whose <= FLAG_GONE))
        return BUSY_HELD;
    int busy = BUSY_FAILED;
    if (other == PE_EXISTS)
        busy = say_busy(list, whose == FLAG_RUN ? FLAG_RUN : FLAG_OTHER);
    else
        warn_search(dir);
    busy_drop(flag);
    return busy;
}

int busy_drop(const char *flag)
{
    if (spool_drop(flag) == PE_OK)
        return PASS_DONE;
    warnf("Couldn't delete '%s':", flag);
    return PASS_LEFTOVER;
}

/* ---- what runs that no longer run left ---- */

/* The entries of dir that pattern names (what: FIND_...); PASS_LEFTOVER,
   reported, when dir could not be searched whole. */
static int sweep_find(const char *dir, const char *pattern, int what,
                      std::vector<FOUND> &found)
{
    char path[FOUND_LEN];
    path_join(path, sizeof path, dir, pattern);
    if (plat_find(path, found, what) != PE_OTHER)
        return PASS_DONE;
    warn_search(dir);
    return PASS_LEFTOVER;
}

/* Removes the flag dir+name when it is a ZARVO flag that provably
   belongs to no running ZARVO: taken over with a flag of this run (own,
   FOUND_LEN bytes: its file, written when first needed), which then
   goes.  PASS_DONE, or PASS_LEFTOVER after reporting. */
static int sweep_flag(const char *dir, const char *name, char *own)
{
    char stale[FLAG_TEXT];
    if (!stale_flag(dir, name, stale))
        return PASS_DONE;
    if (!own[0] && !config.dry_run && flag_alone(dir, own) != PE_OK)
        own[0] = 0; /* then moved aside */
    int took = take_stale(dir, name, own, stale);
    char flag[FOUND_LEN];
    path_join(flag, sizeof flag, dir, name);
    if (took == STALE_TAKEN)
        return busy_drop(flag);
    if (took != STALE_FAILED)
        return PASS_DONE;
    warnf("Couldn't delete '%s':", flag);
    return PASS_LEFTOVER;
}

int busy_sweep(const char *dir)
{
    std::vector<FOUND> found;
    int result = sweep_find(dir, "*.BSY", 0, found);
    char own[FOUND_LEN] = "";
    for (const FOUND &f : found)
        result |= sweep_flag(dir, f.name.c_str(), own);
    if (own[0] && stage_drop(own) != PE_OK)
        result = PASS_LEFTOVER;
    return result | busy_stale_left();
}

int sweep_temps(const char *dir)
{
    std::vector<FOUND> found;
    int result = sweep_find(dir, TEMP_PREFIX "*.tmp", FIND_HIDDEN, found);
    for (const FOUND &f : found) {
        const char *name = f.name.c_str();
        if (!busy_stale_temp(name, plat_mtime_found(dir, name)))
            continue;
        int kind = spool_remove(dir, name, nullptr);
        if (kind != PE_OK && kind != PE_NOTFOUND) {
            warnf("Couldn't delete '%s%s':", dir, name);
            result = PASS_LEFTOVER;
        }
    }
    return result;
}

/* ---- what flags and temporaries tell, for the check ---- */

int busy_flags(const char *dir, std::vector<FOUND> &found)
{
    return sweep_find(dir, "*.BSY", FIND_LINKS, found);
}

int busy_flag_info(const char *dir, const char *name, FLAGINFO *info)
{
    char text[160];
    FILEID id;
    OWNER o;
    info->zarvo = info->stale = 0;
    info->pid = 0;
    info->host.clear();
    info->mtime = plat_mtime_found(dir, name);
    int kind = read_flag(dir, name, text, sizeof text, &id);
    if (kind != PE_OK || !text[0] || !flag_owner(text, &o))
        return kind; /* another program's, as for a run */
    info->zarvo = 1;
    info->pid = o.pid;
    info->host = o.host;
    info->stale = owner_gone(&o, 0, info->mtime);
    return PE_OK;
}

int left_temps(const char *dir, std::vector<FOUND> &found)
{
    std::vector<FOUND> all;
    int result = sweep_find(dir, TEMP_PREFIX "*.tmp", FIND_HIDDEN, all);
    found.clear();
    for (const FOUND &f : all)
        if (busy_stale_temp(f.name.c_str(),
                            plat_mtime_found(dir, f.name.c_str())))
            found.push_back(f);
    return result;
}
