/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The run driver (banner, help, choice of the configuration file, the
 * order of the passes) and the outbound conversion, which turns every
 * file-attach list into one file-attach message per listed file.
 */
#include <cstdio>
#include <cstring>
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

/* ---- the outbound conversion ---- */

int flavour_flags(const char *filename)
{
    size_t n = strlen(filename);
    int c = n >= 3 ? to_upper((unsigned char)filename[n - 3]) : 0;
    return c == 'C' ? SF_CRASH : c == 'H' ? SF_HOLD : c == 'D' ? SF_DIRECT : 0;
}

void list_dest(const char *name, const ADDR *own, uint16_t pointnet,
               ADDR *dest)
{
    *dest = *own;
    unsigned net = 0, node = 0;
    int got = sscanf(name, "%4x%4x", &net, &node);
    if (got >= 1)
        dest->ad_Net = (uint16_t)net;
    if (got >= 2)
        dest->ad_Node = (uint16_t)node;
    if (dest->ad_Net == pointnet) {
        dest->ad_Point = dest->ad_Node;
        dest->ad_Net = own->ad_Net;
        dest->ad_Node = own->ad_Node;
    } else {
        dest->ad_Point = 0; /* a list names a node, never another's point */
    }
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

int parse_line(char *line, int n, int flags, LISTLINE *out)
{
    if (n < 3 || line[0] == '~' || line[0] == '!')
        return 0;
    size_t len = trim_len(line, (size_t)n);
    line[len] = 0;
    char *path = line;
    if (line[0] == '#' || line[0] == '^') {
        flags |= line[0] == '#' ? SF_TFS : SF_KFS;
        path++;
        len = len ? len - 1 : 0;
    }
    if (len == 0)
        return 0;
    if (!carriable(path, len))
        return -1;
    str_copy(out->path, path, sizeof out->path);
    out->flags = flags;
    return 1;
}

int read_list(const char *filename, int flags, std::vector<LISTLINE> &lines)
{
    DOSTEXT t;
    if (!dos_open(&t, filename)) {
        warnf("Couldn't open '%s'!\n", filename);
        return 0;
    }
    char line[PATH_LEN];
    int n, ok = 1, piece = 0;
    while (ok && (n = dos_gets(&t, line, sizeof line)) > 0) {
        int ended = line[n - 1] == '\n';
        LISTLINE l;
        int r = piece || (!ended && n == PATH_LEN - 1 && !t.ended)
                    ? -1
                    : parse_line(line, n, flags, &l);
        piece = !ended;
        if (r < 0) {
            warnf("Can't convert '%s': a file attach can't carry '%s'!\n",
                  filename, line + (line[0] == '#' || line[0] == '^'));
            ok = 0;
        } else if (r > 0) {
            lines.push_back(l);
        }
    }
    if (ok && t.error) {
        warnf("Couldn't read '%s':", filename);
        ok = 0;
    }
    dos_close(&t);
    return ok;
}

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

int do_flo_file(const char *filename)
{
    int flags = flavour_flags(filename);
    ADDR dest;
    size_t dir = strlen(config.out_path);
    list_dest(filename + dir, config.addr, config.pointnet, &dest);
    std::vector<LISTLINE> lines;
    if (!read_list(filename, flags, lines))
        return 0;
    for (const LISTLINE &l : lines) {
        show_sending(l.path, &dest);
        write_msg(l.path, l.flags, &dest);
    }
    return sync_msgs();
}

/* Converts and deletes one list while holding its busy flag; PASS_DONE,
   or PASS_LEFTOVER when the list stays. */
static int convert_list(const char *path)
{
    if (busy_take(path) != BUSY_HELD)
        return PASS_LEFTOVER;
    int result = PASS_DONE;
    if (!do_flo_file(path)) {
        if (plat_exists(path)) /* not when it was sent meanwhile */
            result = PASS_LEFTOVER;
    } else if (!plat_remove(path)) {
        warnf("Couldn't delete '%s':", path);
        result = PASS_LEFTOVER;
    }
    if (!busy_drop())
        result = PASS_LEFTOVER;
    return result;
}

int process_outbound(void)
{
    char pattern[PATH_LEN];
    str_copy(pattern, config.out_path, sizeof pattern);
    AddSlash(pattern);
    str_copy(config.out_path, pattern, PATH_LEN);
    str_append(pattern, "*.?LO", sizeof pattern);
    busy_sweep(config.out_path);
    sweep_temps(config.out_path);
    std::vector<FOUND> found;
    size_t count = plat_find(pattern, found, 0);
    int result = PASS_DONE;
    if (plat_error() == PE_OTHER) { /* lists may be there unseen */
        warnf("Couldn't search '%s':", config.out_path);
        result = PASS_LEFTOVER;
    } else if (!count) {
        con_text("NO .{FCDH}LO files to process.\n");
        return PASS_DONE;
    }
    for (const FOUND &f : found) {
        char path[PATH_LEN];
        if (!path_join(path, sizeof path, config.out_path, f.name.c_str())) {
            warnf("Can't convert '%s%s': name too long!\n", config.out_path,
                  f.name.c_str());
            result = PASS_LEFTOVER;
            continue;
        }
        result |= convert_list(path);
    }
    return result;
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

int zarvo_main(int argc, char **argv)
{
    plat_init();
    std::string upper(argc > 1 ? argv[1] : "");
    char *arg = &upper[0];
    const char *given = argc > 1 ? argv[1] : nullptr;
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
    start_log(shown);
    check_config();
    config.highest_netmail = high_netmail();
    heading("Processing file attach files...\n");
    int left = process_outbound();
    con_text("\n");
    heading("Killing duplicate file attaches...\n");
    left |= kill_dups();
    return end_run(left ? EXIT_LEFTOVER : EXIT_DONE);
}
