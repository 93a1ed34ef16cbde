/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The file-attach list as a file: what each line means (its sign, its
 * path, whether a subject can carry it), reading a list's lines with the
 * byte ranges of those that stay in it, and rewriting a list to hold
 * just those.  Which names are lists and what they address is the
 * outbound's layout (outbound.cpp).
 */
#include <cstring>
#include <string>
#include <vector>

#include "common.h"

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
        if (r == LINE_SENT)
            continue;
        /* This line and the rest stay: for want of message numbers, or
           because a rewrite keeps no more ranges apart. */
        int *out_of = r == LINE_SEND && out->lines.size() >= max
                          ? &out->numbers_out
                      : r != LINE_SEND && out->keep.size() >= KEEP_SPANS_MAX
                          ? &out->spans_out
                          : nullptr;
        if (out_of) {
            *out_of = 1;
            keep_span(out, start, INT64_MAX);
            return;
        }
        if (r == LINE_SEND) {
            out->lines.push_back(l);
            continue;
        }
        if (r == LINE_CARRY) {
            const char *path = first + (sign_flags(first[0]) >= 0);
            warnf("Can't convert '%s': a file attach can't carry '%s'!\n",
                  shown, path);
            out->carried.push_back(path);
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
    out->carried.clear();
    out->carry = out->numbers_out = out->spans_out = out->skipped = 0;
    PFILE f;
    int kind = plat_open_found(dir, name, &f, &out->id);
    if (kind == PE_NOTFOUND) {
        con_printf("'%s' is gone, sent or converted meanwhile.\n", shown);
        return LIST_GONE;
    }
    if (kind != PE_OK) {
        warnf("Couldn't open '%s':", shown);
        return LIST_KEPT;
    }
    DOSTEXT t;
    dos_attach(&t, f, 1);
    read_lines(&t, shown, flags, max, out);
    int error = t.error;
    dos_close(&t);
    if (error) {
        warnf("Couldn't read '%s':", shown);
        return LIST_KEPT;
    }
    if (out->spans_out)
        warnf("'%s' keeps more lines apart than one rewrite holds: the rest "
              "stays for the next run.\n",
              shown);
    return LIST_READ;
}

/* Copies the spans of in that keep names into the staged file out;
   PE_OK, or the failure of a read or write. */
static int copy_spans(PFILE in, STAGED *out, const std::vector<SPAN> &keep)
{
    std::vector<char> buf(65536);
    int64_t at = 0; /* offset of buf[0] in the list */
    size_t span = 0;
    while (span < keep.size()) {
        long n = plat_read(in, buf.data(), buf.size());
        if (n < 0)
            return PE_OTHER;
        if (n == 0)
            return PE_OK; /* the last span runs to the end */
        int64_t end = at + n;
        while (span < keep.size() && keep[span].from < end) {
            int64_t a = keep[span].from > at ? keep[span].from : at;
            int64_t b = keep[span].to < end ? keep[span].to : end;
            int kind = a < b ? stage_write(out, buf.data() + (a - at),
                                           (size_t)(b - a))
                             : PE_OK;
            if (kind != PE_OK)
                return kind;
            if (keep[span].to > end)
                break;
            span++;
        }
        at = end;
    }
    return PE_OK;
}

int rewrite_list(const char *dir, const char *name, const LISTREAD *r)
{
    char shown[FOUND_LEN];
    path_join(shown, sizeof shown, dir, name);
    PFILE in;
    STAGED st;
    int kind = plat_reopen_found(dir, name, &r->id, &in), made = 0;
    if (kind == PE_OK)
        made = (kind = stage_open(&st, dir, 0)) == PE_OK;
    if (made) {
        kind = copy_spans(in, &st, r->keep);
        if (kind == PE_OK)
            kind = plat_copy_owner(st.f, in);
        int closed = stage_close(&st, 1);
        if (kind == PE_OK)
            kind = closed;
    }
    if (in != PF_NONE)
        plat_close(in); /* Windows replaces no file that is open */
    if (kind == PE_OK)
        kind = stage_replace(st.temp, dir, name, &r->id);
    if (kind == PE_OK)
        return PASS_DONE;
    warnf("Couldn't rewrite '%s':", shown);
    if (made)
        stage_drop(st.temp);
    return PASS_LEFTOVER;
}
