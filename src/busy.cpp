/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The busy-flag protocol of the outbound (FTS-5005): a node's flag is
 * taken before its list is read and dropped after the list is gone, so
 * that no mailer sends from a list while it is being converted.  Also
 * the temporary names under which flags and messages are written, and
 * the sweep of what killed runs left behind.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "platform.h"

/* Temporary files (messages, busy flags): hidden, and no "*.MSG" or
   "*.BSY" search matches them. */
#define TEMP_PREFIX ".zarvo-"

/* The flag ZARVO holds now, "" when none. */
static char held_flag[PATH_LEN];

/* ---- names ---- */

void busy_flag_name(const char *list, char *flag)
{
    str_copy(flag, list, PATH_LEN);
    size_t dir = dir_part_len(flag);
    char *dot = strrchr(flag + dir, '.');
    if (dot)
        *dot = 0;
    str_append(flag, ".BSY", PATH_LEN);
    plat_host_case(flag + dir);
}

void temp_name(const char *dir, char *path)
{
    char name[32];
    snprintf(name, sizeof name, TEMP_PREFIX "%ld.tmp", plat_pid());
    path_join(path, PATH_LEN, dir, name);
}

/* ---- whose flag ---- */

int busy_stale_text(const char *text)
{
    long pid = (long)lead_num(text);
    const char *mark = strstr(text, " ZARVO");
    return mark && (pid == plat_pid() || !plat_pid_alive(pid));
}

/* 1 when an existing flag was left by a ZARVO run that no longer runs. */
static int stale_flag(const char *flag)
{
    PFILE f = plat_open_read(flag);
    if (f == PF_NONE)
        return 0;
    char text[64];
    long n = plat_read(f, text, sizeof text - 1);
    plat_close(f);
    if (n <= 0)
        return 0;
    text[n] = 0;
    return busy_stale_text(text);
}

/* ---- taking and dropping ---- */

/* Writes "<pid> ZARVO" under this run's temporary name in the flag's
   directory, so that the flag appears with its content or not at all;
   1 on success with temp held. */
static int write_flag_temp(const char *flag, char *temp)
{
    char text[32], dir[PATH_LEN];
    str_copy(dir, flag, dir_part_len(flag) + 1);
    temp_name(dir, temp);
    snprintf(text, sizeof text, "%ld ZARVO\n", plat_pid());
    PFILE f = plat_create_new(temp);
    if (f == PF_NONE) {
        warnf("Couldn't create busy flag '%s':", flag);
        return 0;
    }
    plat_hold(temp);
    int ok = plat_write(f, text, strlen(text));
    if (!plat_close(f))
        ok = 0;
    if (!ok) {
        warnf("Couldn't create busy flag '%s':", flag);
        plat_remove(temp);
        plat_unhold(temp);
    }
    return ok;
}

/* Gives the written flag its name without replacing anything; a flag of
   a ZARVO run that no longer runs is removed first.  1 when published,
   else the error kind of the failure. */
static int publish_flag(const char *temp, const char *flag, int *error)
{
    if (plat_publish(temp, flag))
        return 1;
    *error = plat_error();
    if (*error == PE_EXISTS && stale_flag(flag) && plat_remove(flag)) {
        if (plat_publish(temp, flag))
            return 1;
        *error = plat_error();
    }
    return 0;
}

int busy_take(const char *list)
{
    char flag[PATH_LEN], temp[PATH_LEN];
    busy_flag_name(list, flag);
    if (!write_flag_temp(flag, temp))
        return BUSY_FAILED;
    int error = PE_OK;
    int published = publish_flag(temp, flag, &error);
    if (!published) {
        if (error == PE_EXISTS)
            warnf("Node busy, '%s' left for the next run.\n", list);
        else
            warnf("Couldn't create busy flag '%s':", flag);
        plat_remove(temp);
    }
    plat_unhold(temp);
    if (!published)
        return error == PE_EXISTS ? BUSY_OTHER : BUSY_FAILED;
    str_copy(held_flag, flag, PATH_LEN);
    plat_hold(held_flag);
    /* Another program may have taken the node in another letter case at
       the same instant: checked once ours stands, as FTS-5005 does. */
    int other = plat_other_case(flag);
    if (other == 0)
        return BUSY_HELD;
    if (other < 0) {
        char dir[PATH_LEN];
        str_copy(dir, flag, dir_part_len(flag) + 1);
        warnf("Couldn't search '%s':", dir);
    } else {
        warnf("Node busy, '%s' left for the next run.\n", list);
    }
    busy_drop();
    return other < 0 ? BUSY_FAILED : BUSY_OTHER;
}

int busy_drop(void)
{
    int ok = 1;
    if (held_flag[0] && !plat_remove(held_flag)) {
        warnf("Couldn't delete '%s':", held_flag);
        ok = 0;
    }
    plat_unhold(held_flag);
    held_flag[0] = 0;
    return ok;
}

/* ---- what killed runs left ---- */

void busy_sweep(const char *dir)
{
    char pattern[PATH_LEN], path[FOUND_LEN];
    path_join(pattern, sizeof pattern, dir, "*.BSY");
    std::vector<FOUND> found;
    plat_find(pattern, found, 0);
    for (const FOUND &f : found) {
        path_join(path, sizeof path, dir, f.name.c_str());
        if (stale_flag(path))
            plat_remove(path);
    }
}

void sweep_temps(const char *dir)
{
    char pattern[PATH_LEN], path[FOUND_LEN];
    path_join(pattern, sizeof pattern, dir, TEMP_PREFIX "*.tmp");
    std::vector<FOUND> found;
    plat_find(pattern, found, 1);
    for (const FOUND &f : found) {
        long pid = (long)lead_num(f.name.c_str() + strlen(TEMP_PREFIX));
        if (pid != plat_pid() && plat_pid_alive(pid))
            continue;
        path_join(path, sizeof path, dir, f.name.c_str());
        plat_remove(path);
    }
}
