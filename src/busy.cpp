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
 * or older than STALE_AGE, wherever it came from.
 */
#include <cstdio>
#include <cstring>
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

/* Removes the flag dir+name when it is a ZARVO flag that provably
   belongs to no running ZARVO, and is still the file that was read
   (another run may have replaced it meanwhile).  1 removed, 0 not stale
   or gone, -1 a removal that failed (plat_error tells). */
static int remove_stale_flag(const char *dir, const char *name)
{
    PFILE f = plat_open_found(dir, name);
    if (f == PF_NONE)
        return 0;
    char text[160];
    long n = plat_read(f, text, sizeof text - 1);
    int result = 0;
    FILEID id;
    if (n > 0 && plat_file_id(f, &id)) {
        text[n] = 0;
        if (busy_stale_text(text, plat_mtime_found(dir, name)))
            result = plat_remove_found(dir, name, &id) ? 1
                     : plat_error() == PE_OTHER        ? -1
                                                       : 0;
    }
    plat_close(f);
    return result;
}

/* ---- taking and dropping ---- */

int busy_prepare(const char *list, char *temp)
{
    if (config.dry_run) {
        str_copy(temp, "-", FOUND_LEN); /* nothing is written */
        return 1;
    }
    char flag[FOUND_LEN], dir[FOUND_LEN], text[160];
    busy_flag_name(list, flag);
    str_copy(dir, flag, dir_part_len(flag) + 1);
    temp_name(dir, temp);
    const RUNID *me = plat_run_id();
    snprintf(text, sizeof text, "%ld ZARVO %s %s %s\n", me->pid, me->site,
             me->start, me->host);
    PFILE f = plat_create_new(temp);
    if (f == PF_NONE) {
        warnf("Couldn't create busy flag '%s':", flag);
        return 0;
    }
    hold_file(temp);
    int ok = plat_write(f, text, strlen(text));
    if (ok)
        plat_start_flush(f);
    if (!plat_close(f))
        ok = 0;
    if (!ok) {
        warnf("Couldn't create busy flag '%s':", flag);
        drop_file(temp);
    }
    return ok;
}

/* Gives the flag temp its name flag without replacing anything; a flag
   of a ZARVO run that no longer runs is removed first.  1 when
   published, else 0 with *error the kind of the failure. */
static int publish_flag(const char *temp, const char *flag, int *error)
{
    if (plat_publish(temp, flag))
        return 1;
    *error = plat_error();
    if (*error != PE_EXISTS)
        return 0;
    char dir[FOUND_LEN];
    str_copy(dir, flag, dir_part_len(flag) + 1);
    if (remove_stale_flag(dir, flag + strlen(dir)) <= 0)
        return 0;
    if (plat_publish(temp, flag))
        return 1;
    *error = plat_error();
    return 0;
}

/* A dry run's look at the node of list: BUSY_OTHER, reported, when a
   flag that a real run could not take away holds it. */
static int busy_look(const char *list, const char *flag)
{
    char dir[FOUND_LEN];
    str_copy(dir, flag, dir_part_len(flag) + 1);
    const char *name = flag + strlen(dir);
    int busy = plat_other_case(flag) > 0;
    if (!busy && plat_exists_found(dir, name)) {
        PFILE f = plat_open_found(dir, name);
        char text[160];
        long n = f == PF_NONE ? 0 : plat_read(f, text, sizeof text - 1);
        if (f != PF_NONE)
            plat_close(f);
        text[n > 0 ? n : 0] = 0;
        busy = !busy_stale_text(text, plat_mtime_found(dir, name));
    }
    if (!busy)
        return BUSY_HELD;
    warnf("Node busy, '%s' left for the next run.\n", list);
    return BUSY_OTHER;
}

int busy_flush(const std::vector<std::string> &lists,
               std::vector<std::string> &temps)
{
    int ok = 1;
    size_t from = 0;
    long bad;
    while (!config.dry_run && (bad = plat_barrier(temps, from)) >= 0) {
        char flag[FOUND_LEN];
        busy_flag_name(lists[(size_t)bad].c_str(), flag);
        warnf("Couldn't create busy flag '%s':", flag);
        drop_file(temps[(size_t)bad].c_str());
        temps[(size_t)bad].clear();
        from = (size_t)bad + 1;
        ok = 0;
    }
    return ok;
}

int busy_publish(const char *list, const char *temp, char *flag)
{
    busy_flag_name(list, flag);
    if (config.dry_run)
        return busy_look(list, flag);
    int error = PE_OK;
    int published = publish_flag(temp, flag, &error);
    if (!published) {
        if (error == PE_EXISTS)
            warnf("Node busy, '%s' left for the next run.\n", list);
        else
            warnf("Couldn't create busy flag '%s':", flag);
        drop_file(temp);
    } else {
        unhold_file(temp);
    }
    if (!published)
        return error == PE_EXISTS ? BUSY_OTHER : BUSY_FAILED;
    hold_file(flag);
    /* Another program may have taken the node in another letter case at
       the same instant: checked once ours stands, as FTS-5005 does. */
    int other = plat_other_case(flag);
    if (other == 0)
        return BUSY_HELD;
    if (other < 0) {
        char dir[FOUND_LEN];
        str_copy(dir, flag, dir_part_len(flag) + 1);
        warnf("Couldn't search '%s':", dir);
    } else {
        warnf("Node busy, '%s' left for the next run.\n", list);
    }
    busy_drop(flag);
    return other < 0 ? BUSY_FAILED : BUSY_OTHER;
}

int busy_drop(const char *flag)
{
    if (config.dry_run)
        return 1;
    int ok = plat_remove(flag);
    if (!ok)
        warnf("Couldn't delete '%s':", flag);
    unhold_file(flag);
    return ok;
}

/* ---- what runs that no longer run left ---- */

int busy_sweep(const char *dir)
{
    char pattern[FOUND_LEN];
    path_join(pattern, sizeof pattern, dir, "*.BSY");
    std::vector<FOUND> found;
    plat_find(pattern, found, 0);
    if (plat_error() == PE_OTHER) {
        warnf("Couldn't search '%s':", dir);
        return PASS_LEFTOVER;
    }
    int result = PASS_DONE;
    for (const FOUND &f : found) {
        if (config.dry_run)
            break; /* what a real run would sweep does not block it */
        if (remove_stale_flag(dir, f.name.c_str()) < 0) {
            warnf("Couldn't delete '%s%s':", dir, f.name.c_str());
            result = PASS_LEFTOVER;
        }
    }
    return result;
}

int sweep_temps(const char *dir)
{
    char pattern[FOUND_LEN];
    path_join(pattern, sizeof pattern, dir, TEMP_PREFIX "*.tmp");
    std::vector<FOUND> found;
    plat_find(pattern, found, FIND_HIDDEN);
    if (plat_error() == PE_OTHER) {
        warnf("Couldn't search '%s':", dir);
        return PASS_LEFTOVER;
    }
    int result = PASS_DONE;
    for (const FOUND &f : found) {
        const char *name = f.name.c_str();
        if (config.dry_run ||
            !busy_stale_temp(name, plat_mtime_found(dir, name)))
            continue;
        if (!plat_remove_found(dir, name, nullptr) &&
            plat_error() != PE_NOTFOUND) {
            warnf("Couldn't delete '%s%s':", dir, name);
            result = PASS_LEFTOVER;
        }
    }
    return result;
}
