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

/* ---- ending the run ---- */

void fatal_exit(int status)
{
    if (config.held_temp[0])
        plat_remove(config.held_temp);
    if (config.held_flag[0])
        plat_remove(config.held_flag);
    config.held_temp[0] = config.held_flag[0] = 0;
    con_finish();
    plat_exit(status);
}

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

/* One line of a list that becomes a message. */
struct LISTLINE {
    char path[ATTACH_MAX + 1];
    int flags;
};

/* Offset of the name in a path: past its last "\", "/" or drive ":". */
static size_t name_start(const char *path)
{
    size_t start = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            start = i + 1;
    return start;
}

/* The flag name of a list: its base name with ".bsy" in the host's case. */
static void flag_name(const char *list, char *flag)
{
    str_copy(flag, list, PATH_LEN);
    size_t dir = name_start(flag);
    char *dot = strrchr(flag + dir, '.');
    if (dot)
        *dot = 0;
    str_append(flag, ".BSY", PATH_LEN);
    plat_host_case(flag + dir);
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
    long pid = (long)lead_num(text);
    char *mark = strstr(text, " ZARVO");
    return mark && (pid == plat_pid() || !plat_pid_alive(pid));
}

/* Writes "<pid> ZARVO" under this run's temporary name in the outbound,
   so that the flag appears with its content or not at all; 1 on success
   with config.held_temp set. */
static int write_flag_temp(const char *flag)
{
    char text[32];
    temp_name(config.out_path, config.held_temp);
    snprintf(text, sizeof text, "%ld ZARVO\n", plat_pid());
    PFILE f = plat_create_new(config.held_temp);
    int ok = f != PF_NONE && plat_write(f, text, strlen(text));
    if (f != PF_NONE && !plat_close(f))
        ok = 0;
    if (!ok) {
        con_printf("Couldn't create busy flag '%s' (%s)!\n", flag,
                   plat_errtext());
        if (f != PF_NONE)
            plat_remove(config.held_temp);
        config.held_temp[0] = 0;
    }
    return ok;
}

/* Gives the written flag its name without replacing anything; a flag of
   a ZARVO run that no longer runs is removed first.  1 when published,
   else the error kind of the failure. */
static int publish_flag(const char *flag, int *error)
{
    if (plat_publish(config.held_temp, flag))
        return 1;
    *error = plat_error();
    if (*error == PE_EXISTS && stale_flag(flag) && plat_remove(flag)) {
        if (plat_publish(config.held_temp, flag))
            return 1;
        *error = plat_error();
    }
    return 0;
}

/* Takes the list's busy flag; 1 when ZARVO now holds the node. */
static int take_flag(const char *list)
{
    char flag[PATH_LEN];
    flag_name(list, flag);
    if (!write_flag_temp(flag))
        return 0;
    int error = PE_OK;
    if (!publish_flag(flag, &error)) {
        if (error == PE_EXISTS)
            con_printf("Node busy, '%s' left for the next run.\n", list);
        else
            con_printf("Couldn't create busy flag '%s' (%s)!\n", flag,
                       plat_errtext());
        plat_remove(config.held_temp);
        config.held_temp[0] = 0;
        return 0;
    }
    config.held_temp[0] = 0;
    str_copy(config.held_flag, flag, PATH_LEN);
    /* Another program may have taken the node in another letter case at
       the same instant: checked once ours stands, as FTS-5005 does. */
    int other = plat_other_case(flag);
    if (other < 0)
        con_printf("Couldn't search '%s' (%s), '%s' left for the next run.\n",
                   config.out_path, plat_errtext(), list);
    else if (other)
        con_printf("Node busy, '%s' left for the next run.\n", list);
    return other == 0;
}

/* Removes the busy flag ZARVO holds, if any.  One that stays blocks the
   node for the mailer until a later run sweeps it: status 3. */
static void drop_flag(void)
{
    if (config.held_flag[0] && !plat_remove(config.held_flag)) {
        con_printf("Couldn't delete '%s' (%s)!\n", config.held_flag,
                   plat_errtext());
        config.leftover = 1;
    }
    config.held_flag[0] = 0;
}

/* Removes the busy flags that ZARVO runs no longer running left behind,
   also those whose list is gone meanwhile (a run killed after deleting
   the list): nothing else would ever free those nodes. */
static void sweep_flags(void)
{
    char pattern[PATH_LEN], path[FOUND_LEN];
    str_copy(pattern, config.out_path, sizeof pattern);
    str_append(pattern, "*.BSY", sizeof pattern);
    std::vector<FOUND> found;
    plat_find(pattern, found, 0);
    for (const FOUND &f : found) {
        str_copy(path, config.out_path, sizeof path);
        str_append(path, f.name.c_str(), sizeof path);
        if (stale_flag(path))
            plat_remove(path);
    }
}

/* Send flags of the list's flavour letter (the extension's first). */
static int flavour_flags(const char *filename)
{
    size_t n = strlen(filename);
    int c = n >= 3 ? to_upper((unsigned char)filename[n - 3]) : 0;
    return c == 'C' ? SF_CRASH : c == 'H' ? SF_HOLD : c == 'D' ? SF_DIRECT : 0;
}

/* The destination of a list from its name: net and node as "%4x%4x"
   reads them (a field not read keeps the own value), with this system's
   points under POINTNET. */
static void list_dest(const char *name, ADDR *dest)
{
    *dest = *config.addr;
    unsigned net = 0, node = 0;
    int got = sscanf(name, "%4x%4x", &net, &node);
    if (got >= 1)
        dest->ad_Net = (uint16_t)net;
    if (got >= 2)
        dest->ad_Node = (uint16_t)node;
    if (dest->ad_Net == config.pointnet) {
        dest->ad_Point = dest->ad_Node;
        dest->ad_Net = config.addr->ad_Net;
        dest->ad_Node = config.addr->ad_Node;
    } else {
        dest->ad_Point = 0; /* a list names a node, never another's point */
    }
}

/* 1 when a path can be carried whole by a file-attach subject: at most
   71 bytes, no NUL, and no blank or comma after its first non-blank. */
static int carriable(const char *path, size_t len)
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

/* Turns one line as read (n bytes) into a LISTLINE.  0 for a line that is
   skipped, 1 for one to convert, -1 for one that cannot be carried. */
static int parse_line(char *line, int n, int flags, LISTLINE *out)
{
    if (n < 3 || line[0] == '~' || line[0] == '!')
        return 0;
    size_t len = (size_t)n;
    while (len > 0 && is_space((unsigned char)line[len - 1]))
        line[--len] = 0;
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

/* Reads a whole list.  1 when every line can be converted; else reports
   why not and returns 0. */
static int read_list(const char *filename, int flags,
                     std::vector<LISTLINE> &lines)
{
    DOSTEXT t;
    if (!dos_open(&t, filename)) {
        con_printf("Couldn't open '%s'!\n", filename);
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
            con_printf("Can't convert '%s': a file attach can't carry "
                       "'%s'!\n",
                       filename, line + (line[0] == '#' || line[0] == '^'));
            ok = 0;
        } else if (r > 0) {
            lines.push_back(l);
        }
    }
    if (ok && t.error) {
        con_printf("Couldn't read '%s' (%s)!\n", filename, plat_errtext());
        ok = 0;
    }
    dos_close(&t);
    return ok;
}

int do_flo_file(const char *filename)
{
    int flags = flavour_flags(filename);
    ADDR dest;
    size_t dir = strlen(config.out_path);
    list_dest(filename + dir, &dest);
    std::vector<LISTLINE> lines;
    if (!read_list(filename, flags, lines))
        return 0;
    for (const LISTLINE &l : lines) {
        con_color("\x1b[36m");
        con_text("Sending '");
        con_color("\x1b[37m");
        con_text(l.path);
        con_color("\x1b[36m");
        con_printf("' to %u:%u/%u.%u.", (unsigned)dest.ad_Zone,
                   (unsigned)dest.ad_Net, (unsigned)dest.ad_Node,
                   (unsigned)dest.ad_Point);
        con_color("\x1b[0m");
        con_text("\n");
        write_msg(l.path, l.flags, &dest);
    }
    return sync_msgs();
}

/* Converts and deletes one list while holding its busy flag. */
static void convert_list(const char *path)
{
    if (!take_flag(path)) {
        drop_flag();
        config.leftover = 1;
        return;
    }
    if (!do_flo_file(path)) {
        if (plat_exists(path)) /* not when it was sent meanwhile */
            config.leftover = 1;
    } else if (!plat_remove(path)) {
        con_printf("Couldn't delete '%s'!\n", path);
        config.leftover = 1;
    }
    drop_flag();
}

void process_outbound(void)
{
    char pattern[PATH_LEN];
    str_copy(pattern, config.out_path, sizeof pattern);
    AddSlash(pattern);
    str_copy(config.out_path, pattern, PATH_LEN);
    str_append(pattern, "*.?LO", sizeof pattern);
    sweep_flags();
    sweep_temps(config.out_path);
    std::vector<FOUND> found;
    size_t count = plat_find(pattern, found, 0);
    if (plat_error() == PE_OTHER) { /* lists may be there unseen */
        con_printf("Couldn't search '%s' (%s)!\n", config.out_path,
                   plat_errtext());
        config.leftover = 1;
    } else if (!count) {
        con_text("NO .{FCDH}LO files to process.\n");
        return;
    }
    for (const FOUND &f : found) {
        char path[PATH_LEN];
        str_copy(path, config.out_path, sizeof path);
        if (!str_append(path, f.name.c_str(), sizeof path)) {
            con_printf("Can't convert '%s%s': name too long!\n",
                       config.out_path, f.name.c_str());
            config.leftover = 1;
            continue;
        }
        convert_list(path);
    }
}

/* ---- the run ---- */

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
        fatal_exit(EXIT_DONE);
    }
    banner();
    if (given) {
        if (is_help(arg)) {
            con_text("Usage:\n");
            con_text("      ZARVO [configuration file]\n\n");
            fatal_exit(EXIT_DONE);
        }
    }
    char name[PATH_LEN];
    default_config(name);
    if (given) {
        if (strlen(given) >= PATH_LEN) {
            con_printf("Couldn't open configuration file, '%s'\n", arg);
            fatal_exit(EXIT_NOFILE);
        }
        str_copy(name, arg, sizeof name);
    }
    process_config(name);
    config.highest_netmail = high_netmail();
    con_color("\x1b[34m");
    con_text("Processing file attach files...\n");
    con_color("\x1b[0m");
    con_text("\n");
    process_outbound();
    con_text("\n");
    con_color("\x1b[34m");
    con_text("Killing duplicate file attaches...\n");
    con_color("\x1b[0m");
    con_text("\n");
    kill_dups();
    int status = config.leftover ? EXIT_LEFTOVER : EXIT_DONE;
    if (!con_finish() && status == EXIT_DONE)
        status = EXIT_FATAL;
    return status;
}
