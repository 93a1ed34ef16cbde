/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The run driver (banner, help, choice of the configuration file, the
 * order of the passes) and the outbound conversion's batches: the busy
 * flags of a batch of lists taken, each list read and its messages
 * written (do_flo_file), all committed at once, then each list done with
 * and the flags dropped.  Where lists are and what they mean is the
 * outbound's layout (outbound.cpp); the list as a file is listfile.cpp.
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
    if (plat_find(cand, found, 0) == PE_OK && !found.empty())
        str_copy(name, cand, PATH_LEN);
}

/* ---- the outbound conversion: lists in batches ---- */

/* One list of a batch. */
struct JOB {
    FLOLIST list;
    size_t owner;         /* the job whose busy flag this one shares */
    std::string temp;     /* the flag file its flag is a link of */
    std::string busyflag; /* the flag once held, "" when not held */
    int read;             /* what do_flo_file made of it (LIST_...) */
    LISTREAD lines;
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

static std::string job_path(const JOB &j) { return list_path(j.list); }

/* 1 when the busy flag of job i (its own or its node's) is held. */
static int flag_held(const std::vector<JOB> &jobs, size_t i)
{
    return !jobs[jobs[i].owner].busyflag.empty();
}

/* Looks, once per directory, for the requests beside the lists of jobs
   [from, to) whose flags are held: a mailer writes a node's request
   under its flag, so only now is nothing missed.  A directory whose
   requests could not be searched keeps its lists this time (reported:
   deleting a list beside an unseen request would strand it). */
static int find_requests(std::vector<JOB> &jobs, size_t from, size_t to)
{
    int result = PASS_DONE;
    std::vector<LISTDIR *> done;
    for (size_t i = from; i < to; i++) {
        LISTDIR *d = jobs[i].list.where;
        if (!flag_held(jobs, i) ||
            std::find(done.begin(), done.end(), d) != done.end())
            continue;
        done.push_back(d);
        result |= outbound_requests(*d);
    }
    return result;
}

/* Prepares the busy flags of jobs [from, to), one for each node (lists
   of one node share its flag): the flag file of their directory for
   this batch, whose content reaches the disk with the barrier of
   commit_batch; publish_flags then gives each node its flag, a link of
   that file. */
static int prepare_flags(std::vector<JOB> &jobs, size_t from, size_t to)
{
    int result = PASS_DONE;
    char temp[FOUND_LEN];
    std::map<std::string, size_t> owners; /* node: its first job */
    for (size_t i = from; i < to; i++) {
        const FLOLIST &l = jobs[i].list;
        std::string node = l.where->dir + '\0' + list_node(l.name);
        jobs[i].owner = owners.emplace(node, i).first->second;
        if (jobs[i].owner != i)
            continue;
        if (busy_prepare(job_path(jobs[i]).c_str(), temp) == PASS_DONE)
            jobs[i].temp = temp;
        else
            result = PASS_LEFTOVER;
    }
    busy_prepare_end();
    return result;
}

/* The flag files of jobs [from, to), each once. */
static std::vector<std::string> flag_files(const std::vector<JOB> &jobs,
                                           size_t from, size_t to)
{
    std::vector<std::string> files;
    for (size_t i = from; i < to; i++)
        if (!jobs[i].temp.empty() &&
            std::find(files.begin(), files.end(), jobs[i].temp) == files.end())
            files.push_back(jobs[i].temp);
    return files;
}

/* Drops the flag files of jobs [from, to), once their flags are gone:
   PASS_LEFTOVER, reported, for one that stays. */
static int drop_flag_files(std::vector<JOB> &jobs, size_t from, size_t to)
{
    int result = PASS_DONE;
    for (const std::string &f : flag_files(jobs, from, to))
        if (stage_drop(f.c_str()) != PE_OK)
            result = PASS_LEFTOVER;
    for (size_t i = from; i < to; i++)
        jobs[i].temp.clear();
    return result;
}

/* Gives the nodes of jobs [from, to) their flags, links of the flag
   files on disk now: each node whose flag stands is held. */
static int publish_flags(std::vector<JOB> &jobs, size_t from, size_t to)
{
    int result = PASS_DONE;
    char flag[FOUND_LEN];
    for (size_t i = from; i < to; i++) {
        JOB &j = jobs[i];
        if (j.temp.empty())
            continue;
        int busy = busy_publish(job_path(j).c_str(), j.temp.c_str(), flag);
        if (busy == BUSY_HELD)
            j.busyflag = flag;
        else if (busy != BUSY_RUN) /* that run converts it */
            result = PASS_LEFTOVER;
    }
    return result | busy_stale_left();
}

/* One barrier for the messages written since the last commit and the
   flags prepared for jobs [from, to) (the next batch's), then the
   messages' numbers given: one wait for the disk where there were two.
   A flag whose content did not reach the disk is reported and its node
   not taken; a message that did not ends the run.  PASS_LEFTOVER also
   when the mail directory could not be synced: the lists then stay. */
static int commit_batch(std::vector<JOB> &jobs, size_t from, size_t to)
{
    std::vector<std::string> temps;
    msg_temps(temps);
    size_t messages = temps.size();
    for (const std::string &f : flag_files(jobs, from, to))
        temps.push_back(f);
    int result = PASS_DONE;
    long bad;
    for (size_t at = 0; (bad = stage_barrier(temps, at)) >= 0;
         at = (size_t)bad + 1) {
        if ((size_t)bad < messages)
            msg_lost((size_t)bad);
        const std::string lost = temps[(size_t)bad];
        for (size_t i = from; i < to; i++)
            if (jobs[i].temp == lost) {
                busy_lost(job_path(jobs[i]).c_str());
                jobs[i].temp.clear();
            }
        stage_drop(lost.c_str());
        result = PASS_LEFTOVER;
    }
    return result | msg_publish();
}

int do_flo_file(const FLOLIST &l, LISTREAD *lines)
{
    stop_point();
    int read = read_list(l.where->dir.c_str(), l.name.c_str(), l.sendflags,
                         (size_t)msg_room(), lines);
    if (read != LIST_READ)
        return read;
    for (const LISTLINE &line : lines->lines) {
        show_sending(line.path, &l.dest);
        write_msg(line.path, line.flags, &l.dest, l.where->own);
    }
    return LIST_READ;
}

/* What stays of a list read whole: lines no subject can carry stay for
   the sysop (PASS_SYSOP: no later run converts them), lines left for
   want of message numbers or of room in one rewrite for a later run
   (PASS_LEFTOVER). */
static int list_rest(const LISTREAD &r)
{
    return (r.carry ? PASS_SYSOP : PASS_DONE) |
           (r.numbers_out || r.spans_out ? PASS_LEFTOVER : PASS_DONE);
}

/* What becomes of a list once its messages are durable: deleted,
   emptied beside a request, rewritten with the lines it keeps, or left
   as a poll.  What stays of it, as list_rest says, and PASS_LEFTOVER
   when what it was to become failed. */
static int finish_list(const JOB &j)
{
    const char *dir = j.list.where->dir.c_str(), *name = j.list.name.c_str();
    std::string path = job_path(j);
    if (j.read == LIST_GONE)
        return PASS_DONE;
    if (j.read != LIST_READ)
        return PASS_LEFTOVER;
    const LISTREAD &r = j.lines;
    int rest = list_rest(r);
    if (r.lines.empty() && !r.spans_out) {
        if (!rest)
            con_printf("'%s' holds no file to send: a poll, left as it is.\n",
                       path.c_str());
        return rest;
    }
    if (config.dry_run) {
        con_printf("Would %s '%s'.\n",
                   rest                  ? "rewrite"
                   : has_request(j.list) ? "empty"
                                         : "delete",
                   path.c_str());
        return rest;
    }
    if (rest)
        return rewrite_list(dir, name, &r) | rest;
    if (has_request(j.list)) {
        if (spool_empty(dir, name, &r.id) == PE_OK)
            return PASS_DONE;
        warnf("Couldn't empty '%s':", path.c_str());
        return PASS_LEFTOVER;
    }
    int kind = spool_remove(dir, name, &r.id);
    if (kind == PE_OK || kind == PE_NOTFOUND)
        return PASS_DONE;
    warnf("Couldn't delete '%s':", path.c_str());
    return PASS_LEFTOVER;
}

/* Converts jobs [from, to) as one batch, their flags held: each list
   read and its messages written, the flags of the next batch [to,
   next_to) prepared, one barrier for both, then each list done with,
   this batch's flags dropped and the next batch's published.
   *numbers_out is set when lists stayed for want of message numbers (no
   next batch is taken then). */
static int run_batch(std::vector<JOB> &jobs, size_t from, size_t to,
                     size_t next_to, int *numbers_out)
{
    stop_point();
    int result = find_requests(jobs, from, to);
    for (size_t i = from; i < to; i++) {
        JOB &j = jobs[i];
        if (!flag_held(jobs, i) || !j.list.where->reqs_ok)
            continue;
        j.read = do_flo_file(j.list, &j.lines);
        if (j.read == LIST_KEPT)
            result |= PASS_LEFTOVER;
        else if (j.read == LIST_READ)
            result |= list_rest(j.lines);
        if (j.lines.numbers_out)
            *numbers_out = 1;
    }
    stop_point();
    if (*numbers_out)
        next_to = to; /* the run ends after this batch */
    result |= prepare_flags(jobs, to, next_to);
    int committed = commit_batch(jobs, to, next_to) == PASS_DONE;
    if (!committed)
        result |= PASS_LEFTOVER;
    for (size_t i = from; i < to; i++)
        if (committed && flag_held(jobs, i))
            result |= finish_list(jobs[i]);
    for (size_t i = from; i < to; i++)
        if (!jobs[i].busyflag.empty())
            result |= busy_drop(jobs[i].busyflag.c_str());
    result |= drop_flag_files(jobs, from, to);
    return result | publish_flags(jobs, to, next_to);
}

/* Lists a batch may hold: a few at first, then as many as the last
   batch's pace (lists of it in took_ms) fits into BATCH_AIM_MS, so that
   a mailer waits for a node well under a second while the run needs few
   barriers.  At most four times the batch already taken after it
   (decided, whose flags are out), at least half as many as the last:
   each size is chosen one batch ahead, and a pace taken on a small batch,
   its barriers included, errs on the slow side. */
enum { BATCH_FIRST = 16, BATCH_MAX = 1024, BATCH_AIM_MS = 600 };

size_t next_batch(size_t lists, int64_t took_ms, size_t decided)
{
    size_t base = decided > lists ? decided : lists;
    size_t most = base * 4, least = lists / 2, cap = BATCH_MAX;
    size_t next =
        took_ms <= 0
            ? most
            : (size_t)((uint64_t)lists * BATCH_AIM_MS / (uint64_t)took_ms);
    next = next > most ? most : next < least ? least : next;
    return next < 1 ? 1 : next > cap ? cap : next;
}

/* The lists of every directory as jobs, after the sweeps of what runs
   that no longer run left there. */
static int find_jobs(std::vector<LISTDIR> &dirs, std::vector<JOB> &jobs)
{
    int result = PASS_DONE;
    for (LISTDIR &d : dirs) {
        result |= busy_sweep(d.dir.c_str());
        result |= sweep_temps(d.dir.c_str());
        std::vector<FLOLIST> lists;
        result |= outbound_lists(d, lists);
        for (const FLOLIST &l : lists) {
            JOB j;
            j.list = l;
            j.owner = 0;
            j.read = LIST_KEPT;
            jobs.push_back(j);
        }
    }
    return result;
}

/* The end of the batch that starts at job at and holds about size
   lists: the lists of one node stay in one batch, as they share its
   flag, and a rest of at most a quarter of size comes along, so that a
   few lists left over do not cost a barrier of their own (their flags
   held a quarter longer at most). */
static size_t batch_end(const std::vector<JOB> &jobs, size_t at, size_t size)
{
    size_t to = at + size < jobs.size() ? at + size : jobs.size();
    while (to < jobs.size() &&
           jobs[to].list.where == jobs[to - 1].list.where &&
           list_node(jobs[to].list.name) == list_node(jobs[to - 1].list.name))
        to++;
    size_t rest = jobs.size() - to;
    if (rest <= size / 4 && to - at + rest <= BATCH_MAX)
        to = jobs.size();
    return to;
}

int process_outbound(void)
{
    std::vector<LISTDIR> dirs;
    int result = outbound_dirs(dirs);
    std::vector<JOB> jobs;
    result |= find_jobs(dirs, jobs);
    if (jobs.empty()) {
        if (!result)
            con_text("NO .{FCDH}LO files to process.\n");
        return result;
    }
    /* The first batch's flags have a barrier of their own; each later
       batch's are prepared during the batch before it and reach the
       disk with its messages (commit_batch).  The size of the batch
       after next follows the pace of the last one done. */
    size_t batch = BATCH_FIRST, to = batch_end(jobs, 0, batch);
    result |= prepare_flags(jobs, 0, to);
    result |= commit_batch(jobs, 0, to);
    result |= publish_flags(jobs, 0, to);
    int numbers_out = 0;
    for (size_t at = 0; at < jobs.size() && !numbers_out;) {
        size_t next_to = batch_end(jobs, to, batch);
        int64_t started = run_ms();
        result |= run_batch(jobs, at, to, next_to, &numbers_out);
        batch = next_batch(to - at, run_ms() - started, next_to - to);
        at = to;
        to = next_to;
    }
    if (numbers_out)
        msg_numbers_out();
    return result;
}

/* ---- the run ---- */

void heading(const char *text)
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
    if (con_finish() != PE_OK && status == EXIT_DONE)
        status = EXIT_FATAL;
    if (con_log_end(status) != PE_OK && status == EXIT_DONE)
        status = EXIT_FATAL;
    if (con_finish() != PE_OK && status == EXIT_DONE)
        status = EXIT_FATAL;
    return status;
}

/* Opens the log the configuration names, if any, and notes the start of
   the run there. */
static void start_log(const char *shown)
{
    if (!config.log_file[0] || con_log_open(config.log_file) != PE_OK)
        return;
    std::string note = "BEGIN, " ZARVO_VERSION ", configuration file '";
    note += shown;
    note += "'";
    con_log_note(note.c_str());
}

/* ---- the command line ---- */

/* What an option asks for. */
enum { OPT_NONE, OPT_DRY_RUN, OPT_CHECK, OPT_JSON, OPT_VERSION, OPT_HELP };

/* The options, counted wherever they stand among the arguments: the
   short and the long form ("" for none), matched without regard to
   case, what each asks for, and its line in the usage text (none: not
   listed).  An option is one line here. */
struct OPTION {
    const char *shortform, *longform;
    int what;
    const char *text;
};
static const OPTION options[] = {
    {"-n", "--dry-run", OPT_DRY_RUN, "change nothing: show what a run does"},
    {"-c", "--check", OPT_CHECK, "change nothing: report what waits, and why"},
    {"", "--json", OPT_JSON, "the check's report as one JSON document"},
    {"", "--version", OPT_VERSION, "print the version alone"},
    {"-h", "--help", OPT_HELP, "print this text"},
    {"-?", "", OPT_HELP, nullptr},
};

/* 1 when text equals form but for ASCII letter case. */
static int same_word(const char *text, const char *form)
{
    for (; *text && *form; text++, form++)
        if (to_upper((unsigned char)*text) != to_upper((unsigned char)*form))
            return 0;
    return *text == *form;
}

/* What argument arg asks for as an option; OPT_NONE for none. */
static int option_of(const char *arg)
{
    for (const OPTION &o : options)
        if ((o.shortform[0] && same_word(arg, o.shortform)) ||
            (o.longform[0] && same_word(arg, o.longform)))
            return o.what;
    return OPT_NONE;
}

/* The usage text: the command, then the options. */
static void usage(void)
{
    con_text("Usage:\n");
    con_text("      ZARVO [configuration file]\n\n");
    con_text("Options, anywhere among the arguments:\n");
    for (const OPTION &o : options) {
        if (!o.text)
            continue;
        std::string forms = o.shortform[0] ? o.shortform : "  ";
        forms += o.shortform[0] && o.longform[0] ? ", " : "  ";
        con_printf("      %-18s%s\n", (forms + o.longform).c_str(), o.text);
    }
    con_text("\n");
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

/* 1 when the configuration file's argument (given) asks for help, as DOS
   reads it with its first word upper-cased (upper): "?...", "HELP...",
   "/...". */
static int is_help(const char *upper, const char *given)
{
    if (upper[0] == '?' || strncmp(upper, "HELP", 4) == 0)
        return 1;
    return upper[0] == '/' && slash_help(given);
}

/* What the command line asks for: the options found, and the first
   argument that is none, the configuration file's. */
struct ARGS {
    int dry_run;
    int check; /* --check, or --json, its form for monitors */
    int json;
    const char *given; /* none: the default file */
};

/* Reads the arguments in order into a: -1 when the run goes on, else
   the status it ends with, once --version, a help option or a help word
   where the configuration file stands (the first of them counts) was
   answered, or an unknown option (an argument that begins with "-", is
   no option and names no file) reported with the usage text, status 2.
   Arguments after the configuration file's are ignored unless they are
   options. */
static int read_args(int argc, char **argv, ARGS *a)
{
    a->dry_run = a->check = a->json = 0;
    a->given = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        std::string upper(arg);
        wordupr(&upper[0]);
        int what = option_of(arg);
        if (what == OPT_VERSION) {
            con_text(ZARVO_VERSION "\n"); /* alone, without the banner */
            return EXIT_DONE;
        }
        if (what == OPT_DRY_RUN || what == OPT_CHECK || what == OPT_JSON) {
            a->dry_run |= what == OPT_DRY_RUN;
            a->check |= what != OPT_DRY_RUN;
            a->json |= what == OPT_JSON;
            continue;
        }
        int help = what == OPT_HELP ||
                   (!a->given && arg[0] != '-' && is_help(upper.c_str(), arg));
        if (help || (arg[0] == '-' && what == OPT_NONE && !plat_exists(arg))) {
            banner();
            if (!help)
                errorf("Unknown option '%s'.\n", arg);
            usage();
            return help ? EXIT_DONE : EXIT_NOFILE;
        }
        if (!a->given)
            a->given = arg;
    }
    return -1;
}

/* Started as root on a spool that one other user owns (the mailer's
   and tosser's: MAIL, OUTBOUND and each network directory there is),
   goes on as that user: then nothing that user can do in
   the spool leads the run to files only root may touch.  The log is open
   already, so it may lie where that user cannot write. */
static void leave_root(void)
{
    std::vector<std::string> dirs{config.mail_path, config.out_path};
    network_owner_dirs(dirs);
    long uid;
    if (plat_become_owner(dirs, &uid) != PE_OK)
        fatalf(EXIT_NOFILE,
               "Couldn't switch to user %ld, the owner of '%s':", uid,
               config.mail_path);
}

int zarvo_main(int argc, char **argv)
{
    init_memory();
    plat_init();
    ARGS args;
    int ended = read_args(argc, argv, &args);
    if (ended >= 0)
        return end_run(ended);
    if (args.json)
        con_json(1); /* one document, and nothing else */
    else
        banner();
    const char *given = args.given;
    int dry = args.dry_run || args.check; /* the check changes nothing */
    /* The file is opened by the name as the user wrote it: on a host
       whose names differ in case, the entry of exactly that name is the
       one named (where there is none, another spelling is looked for,
       as DOS would find it). */
    char name[PATH_LEN];
    default_config(name);
    const char *shown = name;
    if (given) {
        if (strlen(given) >= PATH_LEN)
            fatalf(EXIT_NOFILE,
                   "Couldn't open configuration file, '%s' (name too long)!\n",
                   given);
        str_copy(name, given, sizeof name);
        shown = given;
    }
    process_config(name, shown);
    config.dry_run = dry;
    if (!dry) /* a dry run changes nothing, the log included */
        start_log(shown);
    leave_root();
    check_config();
    if (args.check)
        return end_run(check_spool(shown, args.json));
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
    return end_run(left & PASS_SYSOP      ? EXIT_SYSOP
                   : left & PASS_LEFTOVER ? EXIT_LEFTOVER
                                          : EXIT_DONE);
}
