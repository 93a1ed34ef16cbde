/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The parts of the host interface that every host shares: DOS wildcard
 * matching, DOS text reading, the console writer (with the priorities
 * of its lines where it is the journal) and the log that every console
 * line goes to, the reporting routines, the files a stopped run removes,
 * the clock's pin and the environment.
 */
#include "platform.h"

#include "common.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <unordered_map>

/* Matches one part (base or extension) against a pattern part. */
static int match_part(const char *p, size_t pn, const char *s, size_t sn)
{
    if (pn == 0)
        return sn == 0;
    if (*p == '*') {
        for (size_t k = 0; k <= sn; k++)
            if (match_part(p + 1, pn - 1, s + k, sn - k))
                return 1;
        return 0;
    }
    if (sn == 0)
        return 0;
    if (*p != '?' &&
        to_upper((unsigned char)*p) != to_upper((unsigned char)*s))
        return 0;
    return match_part(p + 1, pn - 1, s + 1, sn - 1);
}

/* Length of the base of a name: up to its last ".", or all of it. */
static size_t base_len(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot ? (size_t)(dot - name) : strlen(name);
}

int plat_match(const char *pattern, const char *name)
{
    size_t pb = base_len(pattern), nb = base_len(name);
    size_t pl = strlen(pattern), nl = strlen(name);
    const char *pe = pb < pl ? pattern + pb + 1 : pattern + pl;
    const char *ne = nb < nl ? name + nb + 1 : name + nl;
    if (!match_part(pattern, pb, name, nb))
        return 0;
    return match_part(pe, strlen(pe), ne, strlen(ne));
}

static int is_hex(int c)
{
    return is_digit(c) || (to_upper(c) >= 'A' && to_upper(c) <= 'F');
}

/* Sort key of a name: upper case, each run of hexadecimal digits as "0",
   its length and its digits without leading zeros, so that plain
   comparison orders runs by their value: "2.MSG" before "15.MSG" (the
   order of a DOS directory filled upward) and "00FA0009.CLO" before
   "00FA000A.CLO" (lists by net and node).  A run of decimal digits has
   the same order in either base.  The name itself comes last, to order
   names that differ only in case. */
static std::string sort_key(const std::string &name)
{
    std::string key;
    const char *p = name.c_str();
    while (*p) {
        if (!is_hex((unsigned char)*p)) {
            key += (char)to_upper((unsigned char)*p++);
            continue;
        }
        while (*p == '0' && is_hex((unsigned char)p[1]))
            p++;
        size_t n = 0;
        while (is_hex((unsigned char)p[n]))
            n++;
        key += '0';
        key += (char)(n > 255 ? 255 : n);
        for (size_t i = 0; i < n; i++)
            key += (char)to_upper((unsigned char)p[i]);
        p += n;
    }
    key += '\0';
    key += name;
    return key;
}

void plat_sort_found(std::vector<FOUND> &found)
{
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(found.size());
    for (size_t i = 0; i < found.size(); i++)
        keys.emplace_back(sort_key(found[i].name), i);
    std::sort(keys.begin(), keys.end());
    std::vector<FOUND> sorted;
    sorted.reserve(found.size());
    for (const auto &k : keys)
        sorted.push_back(std::move(found[k.second]));
    found.swap(sorted);
}

int64_t plat_time(void)
{
    const char *pin = plat_getenv("ZARVO_CLOCK");
    if (pin && *pin)
        return (int64_t)strtoll(pin, nullptr, 10);
    return plat_host_time();
}

const char *plat_getenv(const char *name) { return getenv(name); }

void plat_tm_parts(const struct tm *tm, TIMEPARTS *tp)
{
    tp->year = tm->tm_year + 1900;
    tp->month = tm->tm_mon + 1;
    tp->day = tm->tm_mday;
    tp->hour = tm->tm_hour;
    tp->minute = tm->tm_min;
    tp->second = tm->tm_sec;
}

/* ---- DOS text reading ---- */

void dos_attach(DOSTEXT *t, PFILE f, int lone_cr)
{
    t->f = f;
    t->pos = t->len = 0;
    t->ended = t->error = 0;
    t->lone_cr = lone_cr;
    t->offset = 0;
}

int dos_open(DOSTEXT *t, const char *path)
{
    dos_attach(t, plat_open_read(path), 0);
    return t->f != PF_NONE;
}

/* 1 when a byte is ready in the buffer, reading more when it is empty. */
static int dos_fill(DOSTEXT *t)
{
    if (t->pos < t->len)
        return 1;
    if (t->ended || t->error)
        return 0;
    long n = plat_read(t->f, t->buf, sizeof t->buf);
    if (n < 0)
        t->error = 1;
    if (n <= 0) {
        t->ended = n == 0;
        return 0;
    }
    t->pos = 0;
    t->len = (size_t)n;
    return 1;
}

/* Next byte of the file with carriage returns dropped (in a list, a lone
   one turned into a line end); -1 at the end. */
static int dos_getc(DOSTEXT *t)
{
    for (;;) {
        if (t->ended || t->error || !dos_fill(t))
            return -1;
        int c = t->buf[t->pos++];
        if (c == 0x1A) {
            t->ended = 1;
            return -1;
        }
        t->offset++;
        if (c != '\r')
            return c;
        if (!t->lone_cr)
            continue;
        if (dos_fill(t) && t->buf[t->pos] == '\n') {
            t->pos++;
            t->offset++;
        }
        return '\n';
    }
}

int dos_gets(DOSTEXT *t, char *line, size_t size)
{
    size_t n = 0;
    while (n + 1 < size) {
        int c = dos_getc(t);
        if (c < 0)
            break;
        line[n++] = (char)c;
        if (c == '\n')
            break;
    }
    line[n] = 0;
    if (n == 0 && t->error)
        return -1;
    return (int)n;
}

int64_t plat_ms(void)
{
    using namespace std::chrono;
    return (int64_t)duration_cast<milliseconds>(
               steady_clock::now().time_since_epoch())
        .count();
}

void dos_close(DOSTEXT *t)
{
    if (t->f != PF_NONE)
        plat_close(t->f);
    t->f = PF_NONE;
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
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    TIMEPARTS tp;
    plat_localtime(plat_time(), &tp);
    int month = tp.month >= 1 && tp.month <= 12 ? tp.month - 1 : 0;
    char head[64];
    snprintf(head, sizeof head, "%c %02d %.3s %02d:%02d:%02d [%ld] ", mark,
             tp.day, months + 3 * month, tp.hour, tp.minute, tp.second,
             plat_pid());
    std::string line = head;
    line.append(text, n);
    line += plat_eol();
    /* One write per line: appended whole beside other writers. */
    if (!plat_write(log_file, line.data(), line.size()))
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

void con_bytes(const char *s, size_t n)
{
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
    if (!color_wanted())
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

int con_finish(void)
{
    if (fflush(stdout) != 0 || ferror(stdout))
        con_failed = 1;
    return !con_failed;
}

void plat_exit(int status)
{
    fflush(stdout);
    std::_Exit(status);
}

/* ---- the log ---- */

int con_log_open(const char *path)
{
    log_name = path;
    log_failed = 0;
    log_pending.clear();
    PFILE f = plat_open_append(path);
    if (f == PF_NONE) {
        log_give_up(1);
        return 0;
    }
    log_file = f;
    /* An empty line before each run, as binkd writes one. */
    const char *eol = plat_eol();
    if (!plat_write(log_file, eol, strlen(eol)))
        log_give_up(0);
    return log_file != PF_NONE;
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
        if (!plat_close(f)) {
            log_failed = 1;
            warnf("Couldn't write log '%s':", log_name.c_str());
        }
    }
    journal_end(status);
    return !log_failed;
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

void fatalf(int status, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report('!', fmt, ap);
    va_end(ap);
    plat_drop_held();
    con_log_end(status);
    con_finish();
    plat_exit(status);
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

void plat_init_memory(void)
{
    if (!reserve)
        reserve = malloc(256 * 1024);
    std::set_new_handler(out_of_memory);
}

/* ---- stopping on a signal ---- */

/* The signal that asked the run to stop, 0 while none did; set by the
   host file's handler. */
volatile sig_atomic_t plat_stop_signal;

void plat_stop_point(void)
{
    int sig = plat_stop_signal;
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

void plat_hold(const char *path) { held[path] = held_seq++; }

int plat_drop(const char *path)
{
    int ok = plat_remove(path) || plat_error() == PE_NOTFOUND;
    if (!ok)
        warnf("Couldn't delete '%s':", path);
    plat_unhold(path);
    return ok;
}

void plat_unhold(const char *path) { held.erase(path); }

void plat_drop_held(void)
{
    std::vector<std::pair<uint64_t, std::string>> order;
    for (const auto &h : held)
        order.emplace_back(h.second, h.first);
    std::sort(order.rbegin(), order.rend());
    held.clear();
    for (const auto &h : order)
        if (!plat_remove(h.second.c_str()) && plat_error() != PE_NOTFOUND)
            warnf("Couldn't delete '%s':", h.second.c_str());
}
