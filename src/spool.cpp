/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Every change a run makes to the spool: the one safe write of a new file
 * (a message, a busy flag, a rewritten list), and the removal or emptying
 * of what a search found.  In a dry run none of them changes anything;
 * each puts out the console's lines first, which announce it.
 *
 * The safe write, for every file ZARVO makes:
 *   1. stage_open: a temporary of this run beside the final name (hidden,
 *      matched by no search for messages, flags or lists), created new,
 *      never replacing, and held, so that a stop removes it; a message's
 *      has no name at all where the host can make it so (then there is
 *      nothing to rename, and nothing a crash could leave);
 *   2. stage_write, stage_close: the content written, its writeback
 *      started (or, for a file on its own, flushed at once);
 *   3. stage_barrier: the content of many temporaries put on stable
 *      storage with one barrier, each asked whether it got there;
 *   4. stage_publish: the final name given without replacing anything
 *      (a message), stage_link: a second name given to it, without
 *      replacing anything (a node's busy flag, one of the links of the
 *      flag a batch writes once for a directory), or stage_replace: the
 *      final name taken over (a list rewritten, while it is still the
 *      file that was read);
 *      the directory's entry then made durable by the caller (messages:
 *      the mail directory synced once) or by the replace itself;
 *   5. on any failure the caller reports it (the system's reason is still
 *      there to give), then removes the temporary (stage_drop).
 * Why a crash loses nothing: until step 4 the final name does not exist,
 * or holds its old content, so readers see the old state; a temporary
 * left behind belongs to no running ZARVO and is swept by the next run
 * (sweep_temps).  After step 3 the content is durable, so the name that
 * step 4 gives can only ever lead to a whole file, never to a torn or
 * empty one.  A list is deleted only once the messages made from it and
 * their names are durable, so a crash at any point leaves each attach in
 * its list or in a message, or in both (the duplicate removal takes the
 * second copy away).
 */
#include <cstring>
#include <string>
#include <vector>

#include "common.h"

/* The temporary a dry run pretends to have made. */
static const char DRY_TEMP[] = "-";

int stage_open(STAGED *s, const char *dir, int unnamed)
{
    s->f = PF_NONE;
    if (config.dry_run) {
        str_copy(s->temp, DRY_TEMP, sizeof s->temp);
        return PE_OK;
    }
    temp_name(dir, s->temp);
    int kind = unnamed ? plat_create_unnamed(s->temp, &s->f)
                       : plat_create_new(s->temp, &s->f);
    if (kind == PE_OK)
        hold_file(s->temp);
    return kind;
}

int stage_write(STAGED *s, const void *data, size_t n)
{
    return s->f == PF_NONE ? PE_OK : plat_write(s->f, data, n);
}

int stage_drop(const char *temp)
{
    return strcmp(temp, DRY_TEMP) == 0 ? PE_OK : drop_file(temp);
}

int stage_close(STAGED *s, int now)
{
    if (s->f == PF_NONE)
        return PE_OK;
    int kind = PE_OK;
    if (now)
        kind = plat_flush(s->f);
    else
        plat_start_flush(s->f);
    int closed = plat_close(s->f);
    s->f = PF_NONE;
    return kind == PE_OK ? closed : kind;
}

long stage_barrier(const std::vector<std::string> &temps, size_t from)
{
    return config.dry_run ? -1 : plat_barrier(temps, from);
}

int stage_publish(const char *temp, const char *to)
{
    con_flush(); /* what announces the change is out first */
    if (config.dry_run)
        return PE_OK;
    int kind = plat_publish(temp, to);
    if (kind == PE_OK)
        unhold_file(temp);
    return kind;
}

int stage_link(const char *temp, const char *to)
{
    con_flush(); /* what announces the change is out first */
    if (config.dry_run)
        return PE_OK;
    return plat_link(temp, to);
}

int stage_replace(const char *temp, const char *dir, const char *name,
                  const FILEID *id)
{
    con_flush(); /* what announces the change is out first */
    if (config.dry_run)
        return PE_OK;
    int kind = plat_replace(temp, dir, name, id);
    if (kind == PE_OK)
        unhold_file(temp);
    return kind;
}

int spool_remove(const char *dir, const char *name, const FILEID *id)
{
    con_flush(); /* what announces the change is out first */
    return config.dry_run ? PE_OK : plat_remove_found(dir, name, id);
}

int spool_empty(const char *dir, const char *name, const FILEID *id)
{
    con_flush(); /* what announces the change is out first */
    return config.dry_run ? PE_OK : plat_truncate_found(dir, name, id);
}

int spool_drop(const char *path)
{
    con_flush(); /* what announces the change is out first */
    if (config.dry_run)
        return PE_OK;
    int kind = plat_remove(path);
    unhold_file(path);
    return kind;
}
