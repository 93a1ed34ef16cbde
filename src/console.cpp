/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The console writer with its colours (and the priorities of its lines
 * where it is the journal) and the log that every console line goes
 * to, the reporting routines, the stop points, the files a stopped run
 * removes, the memory set aside for the last report, and the run's
 * clock (pinned by ZARVO_CLOCK for tests).
 */
#include "console.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common.h"

/* ---- the run's clock ---- */

int64_t run_time(void)
{
    const char *pin = plat_getenv("ZARVO_CLOCK");
    if (pin && *pin)
        return (int64_t)strtoll(pin, nullptr, 10);
    return plat_host_time();
}

int64_t run_ms(void)
{
    using namespace std::chrono;
    return (int64_t)duration_cast<milliseconds>(
               steady_clock::now().time_since_epoch())
        .count();
}

/* ---- console ---- */

static int con_failed;

/* The log: the open file (PF_NONE when there is none), its name as the
   configuration gives it, the console line gathered so far and the mark
   it goes with, and whether a line was lost. */
static PFILE log_file = PF_NONE;
static std::string log_name;
static std::string log_pending;
static char pending_mark;
static int log_failed;

/* The class of the console lines being written now, as its mark in the
   log: "!" a message that stops the run (fatalf), "?" one that leaves
   something undone (warnf), "+" the end of a run whose status is not 0,
   "-" the rest.  binkd's marks, whose classes are the journal's
   priorities: error, warning, notice, information. */
static char log_mark = '-';

/* Whether standard output is the journal (-1: not asked yet), and
   whether the next byte written there begins a line. */
static int journal = -1;
static int journal_line_start = 1;

/* Gives up the log after it failed to open or to take a line: reported
   once on the console (where nothing goes to the log any more), the file
   closed. */
static void log_give_up(int opening)
{
    PFILE f = log_file;
    log_file = PF_NONE;
    log_failed = 1;
    log_pending.clear();
    if (opening)
        warnf("Couldn't open log '%s':", log_name.c_str());
    else
        warnf("Couldn't write log '%s':", log_name.c_str());
    if (f != PF_NONE)
        plat_close(f);
}

/* Appends one line to the log: mark, local date and time, process id,
   text (n bytes). */
static void log_write(char mark, const char *text, size_t n)
{
    if (log_file == PF_NONE)
        return;
    TIMEPARTS tp;
    plat_localtime(run_time(), &tp);
    int month = tp.month >= 1 && tp.month <= 12 ? tp.month - 1 : 0;
    char head[96];
    snprintf(head, sizeof head, "%c %02d %s %02d:%02d:%02d [%ld] ", mark,
             tp.day, monthstr[month], tp.hour, tp.minute, tp.second,
             plat_pid());
    std::string line = head;
    line.append(text, n);
    line += plat_eol();
    /* One write per line: appended whole beside other writers. */
    if (plat_write(log_file, line.data(), line.size()) != PE_OK)
        log_give_up(0);
}

/* Gathers console bytes into lines for the log; empty lines are left
   out. */
static void log_gather(const char *s, size_t n)
{
    while (n && log_file != PF_NONE) {
        const char *nl = (const char *)memchr(s, '\n', n);
        size_t part = nl ? (size_t)(nl - s) : n;
        if (part && log_pending.empty())
            pending_mark = log_mark;
        log_pending.append(s, part);
        if (!nl)
            return;
        if (!log_pending.empty()) {
            std::string line;
            line.swap(log_pending);
            log_write(pending_mark, line.data(), line.size());
        }
        s += part + 1;
        n -= part + 1;
    }
}

/* Writes n bytes to standard output as they are. */
static void out_bytes(const char *s, size_t n)
{
    if (n && fwrite(s, 1, n, stdout) != n)
        con_failed = 1;
}

/* 1 when standard output is the journal.  Asked before the first byte
   is written, when the stream is made line-buffered there, so that each
   line reaches the journal (and its time stamp) as it is printed. */
static int to_journal(void)
{
    if (journal < 0) {
        journal = plat_stdout_journal();
        if (journal)
            setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    return journal;
}

/* The priority (sd-daemon(3)) of a line of class mark. */
static char journal_priority(char mark)
{
    switch (mark) {
    case '!':
        return '3'; /* error */
    case '?':
        return '4'; /* warning */
    case '+':
        return '5'; /* notice */
    default:
        return '6'; /* information */
    }
}

/* Writes console bytes to the journal: each line, an empty one too,
   begins with the priority of the class it was begun in. */
static void journal_bytes(const char *s, size_t n)
{
    while (n) {
        if (journal_line_start) {
            const char prefix[3] = {'<', journal_priority(log_mark), '>'};
            out_bytes(prefix, sizeof prefix);
        }
        const char *nl = (const char *)memchr(s, '\n', n);
        size_t part = nl ? (size_t)(nl - s) + 1 : n;
        out_bytes(s, part);
        journal_line_start = nl != nullptr;
        s += part;
        n -= part;
    }
}

/* The check's forms (con_quiet, con_json): whether console lines are
   kept off standard output, whether the document was written, and the
   text of the messages that stopped the run, for the document that
   says so. */
static int quiet, json_form, document_out;
static std::string json_error;

/* 1 when console bytes of the class being written now stay off standard
   output: in the JSON form all of them (a fatal stop's kept for its
   document), while the check is quiet all but a fatal stop's. */
static int kept_off(const char *s, size_t n)
{
    if (json_form) {
        if (log_mark == '!')
            json_error.append(s, n);
        return 1;
    }
    return quiet && log_mark != '!';
}

void con_bytes(const char *s, size_t n)
{
    if (kept_off(s, n))
        return;
    if (to_journal())
        journal_bytes(s, n);
    else
        out_bytes(s, n);
    if (log_file != PF_NONE)
        log_gather(s, n);
}

void con_text(const char *s) { con_bytes(s, strlen(s)); }

/* 1 when colour escapes are written: never into the journal (whose
   lines must begin with their priority, and which keeps a line holding
   escapes as binary data) nor when NO_COLOR is set and not empty;
   always when CLICOLOR_FORCE is set and not "0"; else on a terminal
   only. */
static int color_wanted(void)
{
    if (to_journal())
        return 0;
    const char *no = plat_getenv("NO_COLOR");
    if (no && *no)
        return 0;
    const char *force = plat_getenv("CLICOLOR_FORCE");
    if (force && strcmp(force, "0") != 0)
        return 1;
    return plat_stdout_tty();
}

void con_color(const char *esc)
{
    if (quiet || json_form || !color_wanted())
        return;
    out_bytes(esc, strlen(esc)); /* straight out: never into the log */
}

/* UTF-8 forms of the code page 437 box characters the banner uses. */
static const char *cp437_utf8(unsigned char c)
{
    switch (c) {
    case 0xBA:
        return "\u2551";
    case 0xBB:
        return "\u2557";
    case 0xBC:
        return "\u255D";
    case 0xC8:
        return "\u255A";
    case 0xC9:
        return "\u2554";
    case 0xCD:
        return "\u2550";
    default:
        return nullptr;
    }
}

void con_cp437(const char *s)
{
    if (!plat_console_utf8()) {
        con_text(s);
        return;
    }
    for (; *s; s++) {
        const char *u = cp437_utf8((unsigned char)*s);
        if (u)
            con_text(u);
        else
            con_bytes(s, 1);
    }
}

/* printf to the console; a text that does not fit the stack buffer is
   formatted again into one of its size. */
static void con_vprintf(const char *fmt, va_list ap)
{
    char small[512];
    va_list aq;
    va_copy(aq, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        con_failed = 1;
    } else if ((size_t)n < sizeof small) {
        con_bytes(small, (size_t)n);
    } else {
        char *big = (char *)malloc((size_t)n + 1);
        if (big) {
            vsnprintf(big, (size_t)n + 1, fmt, aq);
            con_bytes(big, (size_t)n);
            free(big);
        } else {
            con_failed = 1;
        }
    }
    va_end(aq);
}

void con_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    con_vprintf(fmt, ap);
    va_end(ap);
}

void con_flush(void)
{
    if (fflush(stdout) != 0)
        con_failed = 1;
}

int con_finish(void)
{
    if (fflush(stdout) != 0 || ferror(stdout))
        con_failed = 1;
    return con_failed ? PE_OTHER : PE_OK;
}

/* The document of a check in its JSON form that stopped before its
   report: the status and the messages that stopped it. */
static void error_document(int status)
{
    while (!json_error.empty() && json_error.back() == '\n')
        json_error.pop_back();
    JSONW w;
    json_open(&w, nullptr, '{');
    json_int(&w, "version", CHECK_VERSION);
    json_str(&w, "program", ZARVO_VERSION);
    json_int(&w, "status", status);
    json_str(&w, "error", json_error);
    json_close(&w);
    con_document(w.out);
}

void exit_run(int status)
{
    if (json_form && !document_out)
        error_document(status);
    fflush(stdout);
    plat_exit(status);
}

void con_quiet(int on) { quiet = on; }

void con_json(int on)
{
    json_form = on;
    document_out = 0;
    json_error.clear();
}

void con_document(const std::string &doc)
{
    out_bytes(doc.data(), doc.size());
    document_out = 1;
}

/* ---- the log ---- */

int con_log_open(const char *path)
{
    log_name = path;
    log_failed = 0;
    log_pending.clear();
    PFILE f;
    if (plat_open_append(path, &f) != PE_OK) {
        log_give_up(1);
        return PE_OTHER;
    }
    log_file = f;
    /* An empty line before each run, as binkd writes one. */
    const char *eol = plat_eol();
    if (plat_write(log_file, eol, strlen(eol)) != PE_OK)
        log_give_up(0);
    return log_file != PF_NONE ? PE_OK : PE_OTHER;
}

void con_log_note(const char *text) { log_write(' ', text, strlen(text)); }

/* The run's end on the journal, on the console alone (the log has its
   own END line): "END, exit status N", a notice when N is not 0.  N is
   the status the process ends with: a run that would end in 0 but whose
   console or log failed ends in 1. */
static void journal_end(int status)
{
    if (!to_journal())
        return;
    if (!journal_line_start) /* a last line without its line end */
        con_text("\n");
    if (status == EXIT_DONE && (con_failed || log_failed))
        status = EXIT_FATAL;
    log_mark = status != EXIT_DONE ? '+' : '-';
    con_printf("END, exit status %d\n", status);
    log_mark = '-';
}

int con_log_end(int status)
{
    if (log_file != PF_NONE) {
        if (!log_pending.empty()) { /* a last line without its line end */
            std::string line;
            line.swap(log_pending);
            log_write(pending_mark, line.data(), line.size());
        }
        char text[40];
        snprintf(text, sizeof text, "END, exit status %d", status);
        log_write(status != EXIT_DONE ? '+' : ' ', text, strlen(text));
    }
    if (log_file != PF_NONE) {
        PFILE f = log_file;
        log_file = PF_NONE;
        if (plat_close(f) != PE_OK) {
            log_failed = 1;
            warnf("Couldn't write log '%s':", log_name.c_str());
        }
    }
    journal_end(status);
    return log_failed ? PE_OTHER : PE_OK;
}

/* ---- reporting ---- */

/* Prints fmt with ap; a format ending in ":" gets " (reason)!\n".  Its
   lines go to the log with mark. */
static void report(char mark, const char *fmt, va_list ap)
{
    log_mark = mark;
    size_t n = strlen(fmt);
    if (n == 0 || fmt[n - 1] != ':') {
        con_vprintf(fmt, ap);
    } else {
        /* The reason is taken first: printing may fail and replace it. */
        std::string reason = plat_errtext();
        std::string f(fmt, n - 1);
        con_vprintf(f.c_str(), ap);
        con_printf(" (%s)!\n", reason.c_str());
    }
    log_mark = '-';
}

void warnf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report('?', fmt, ap);
    va_end(ap);
}

/* The directories whose failed search was said this run. */
static std::set<std::string> searches_said;

void warn_search(const char *dir)
{
    if (!searches_said.insert(dir).second)
        return;
    note_left(LEFT_UNSEARCHED, dir, plat_errtext());
    warnf("Couldn't search '%s':", dir);
}

/* ---- what the passes left as it is ---- */

static std::vector<LEFT> left_notes;

void note_left(int why, const std::string &path, const char *reason)
{
    left_notes.push_back(LEFT{why, path, reason ? reason : ""});
}

void left_taken(std::vector<LEFT> &out)
{
    out.clear();
    out.swap(left_notes);
}

void con_forget_said(void) { searches_said.clear(); }

void errorf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report('!', fmt, ap);
    va_end(ap);
}

void fatalf(int status, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report('!', fmt, ap);
    va_end(ap);
    drop_held();
    con_log_end(status);
    con_finish();
    exit_run(status);
}

/* ---- running out of memory ---- */

/* Memory set aside at start-up: given back when an allocation fails, so
   that the fatal stop can still report and remove what the run holds. */
static void *reserve;

static void out_of_memory(void)
{
    free(reserve);
    reserve = nullptr;
    std::set_new_handler(nullptr);
    fatalf(EXIT_FATAL, "Couldn't Allocate Memory.\n");
}

void init_memory(void)
{
    if (!reserve)
        reserve = malloc(256 * 1024);
    std::set_new_handler(out_of_memory);
}

/* ---- stopping on a signal ---- */

void stop_point(void)
{
    int sig = plat_stop_signal();
    if (!sig)
        return;
    fatalf(128 + sig, "Stopped by signal %d.\n", sig);
}

/* ---- files a stopped run must not leave behind ---- */

/* The files held, with the order they were taken in (newest removed
   first at a stop); found by name in constant time, since a batch holds
   many. */
static std::unordered_map<std::string, uint64_t> held;
static uint64_t held_seq;

void hold_file(const char *path) { held[path] = held_seq++; }

int drop_file(const char *path)
{
    int kind = plat_remove(path);
    if (kind == PE_NOTFOUND)
        kind = PE_OK;
    if (kind != PE_OK)
        warnf("Couldn't delete '%s':", path);
    unhold_file(path);
    return kind;
}

void unhold_file(const char *path) { held.erase(path); }

void drop_held(void)
{
    std::vector<std::pair<uint64_t, std::string>> order;
    for (const auto &h : held)
        order.emplace_back(h.second, h.first);
    std::sort(order.rbegin(), order.rend());
    held.clear();
    for (const auto &h : order) {
        int kind = plat_remove(h.second.c_str());
        if (kind != PE_OK && kind != PE_NOTFOUND)
            warnf("Couldn't delete '%s':", h.second.c_str());
    }
}
