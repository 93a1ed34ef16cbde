/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The console and what goes with it on every host: the writer of
 * standard output with its colours and its log file, the reporting
 * routines every failure goes through, the files a stopped run removes,
 * the stop points, the memory set aside for a report, and the run's
 * clock.  Above the host layer, below the modules.
 */
#ifndef ZARVO_CONSOLE_H
#define ZARVO_CONSOLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

/* ---- reporting ---- */

/* Prints a message on the console and goes on.  A format that ends in
   ":" gets the system's reason for the last failure and "!" added, the
   shape of every failure ZARVO reports in its own words:
   warnf("Couldn't delete '%s':", path) prints
   "Couldn't delete 'C:\OUT\00FA0001.CLO' (Permission denied)!\n".
   Any other format is printed as it stands. */
void warnf(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Reports that directory dir (as the run spells it) could not be
   searched whole, "Couldn't search '<dir>' (<reason>)!", the first time
   in a run only: the searches of one directory for flags, temporary
   files, lists and requests fail alike, and it is said once. */
void warn_search(const char *dir);

/* Forgets which failed searches were said (tests run several runs). */
void con_forget_said(void);

/* As warnf, for a failure after which the run stops, but returns: the
   caller has more to say before it ends the run (the usage text after
   an unknown option).  Its lines are errors in the log and the
   journal, as fatalf's. */
void errorf(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* As warnf, then stops the run: removes the files the run holds (see
   hold_file), flushes the console and ends the process with status. */
[[noreturn]] void fatalf(int status, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* ---- what the passes left as it is, for the check ---- */

/* Why an entry was left (each reported where it is noted). */
enum {
    LEFT_LINK,      /* a symbolic link: never entered or read */
    LEFT_BACKSLASH, /* a list name holding "\" on a POSIX host */
    LEFT_NO_LAYOUT, /* a list name of no layout */
    LEFT_TOO_LONG,  /* a list whose path is too long */
    LEFT_UNOPENED,  /* a directory or message that could not be opened */
    LEFT_UNSEARCHED /* a directory that could not be searched whole */
};

/* An entry left as it is: why, its path, and the system's reason (for
   LEFT_UNOPENED and LEFT_UNSEARCHED). */
struct LEFT {
    int why;
    std::string path;
    std::string reason;
};

/* Notes an entry left as it is (reason none for none), beside the
   message that reports it; warn_search notes the directories it names.
   The check reads the notes (see left_taken) to report them in its own
   form. */
void note_left(int why, const std::string &path, const char *reason);

/* Moves the notes made since the last call into out. */
void left_taken(std::vector<LEFT> &out);

/* ---- the check's two forms on the console ---- */

/* While on is set, what the passes print is kept off standard output
   (the check reads the spool with them and reports in its own lines);
   the message of a fatal stop is printed all the same. */
void con_quiet(int on);

/* The check's JSON form (on: 1; 0 ends it, for tests that run several
   runs): from now on no console line reaches standard output, whose one
   document con_document writes (in pieces, in order).  A fatal stop before
   that writes a document of its own: {"version", "program", "status",
   "error"}, the error being the text of the messages that stopped the run. */
void con_json(int on);
void con_document(const std::string &doc);

/* ---- files a stopped run must not leave behind ---- */

/* Registers a busy flag or temporary file that the run holds, so that a
   fatal stop removes it; unhold_file forgets it again (after it was
   removed or renamed).  Paths are kept as given (DOS paths). */
void hold_file(const char *path);
void unhold_file(const char *path);

/* Removes a held file and forgets it; PE_OK (also when it was gone), or
   the failure after reporting a file that stays. */
int drop_file(const char *path);

/* Removes every file still held, newest first, reporting any that
   stays. */
void drop_held(void);

/* ---- stopping on a signal ---- */

/* Where the run may stop: when SIGINT, SIGTERM or SIGHUP (the console's
   close or break on Windows) has come, says so, removes what the run
   holds and ends the process with 128 + the signal's number.  Returns
   otherwise. */
void stop_point(void);

/* ---- memory ---- */

/* Sets memory aside and makes a failed allocation a fatal stop with
   "Couldn't Allocate Memory." (status 1) that removes what the run
   holds; the run driver's first call. */
void init_memory(void);

/* ---- the run's clock ---- */

/* Seconds since 1970-01-01 00:00:00 UTC; pinned by ZARVO_CLOCK for tests. */
int64_t run_time(void);

/* Milliseconds of a steady clock, for measuring how long steps take. */
int64_t run_ms(void);

/* ---- console ---- */

/* Writes data bytes to standard output unchanged.  Where standard output
   is the journal (plat_stdout_journal), each line written there begins
   with its priority as sd-daemon(3) writes it: "<3>" for a fatalf
   message, "<4>" for a warnf one, "<6>" for the rest (and "<5>" for the
   run's end that con_log_end adds there). */
void con_text(const char *s);
void con_bytes(const char *s, size_t n);

/* Writes a colour escape when standard output is a terminal, or when
   CLICOLOR_FORCE is set and not "0"; never when NO_COLOR is set and not
   empty, nor into the journal.  Colour escapes never reach the log. */
void con_color(const char *esc);

/* Writes code page 437 text: as UTF-8 where plat_console_utf8 says so,
   else the bytes unchanged. */
void con_cp437(const char *s);

/* printf to standard output; "%s" arguments are data, never translated. */
void con_printf(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Puts out what standard output holds: before every change to the spool,
   so that the lines announcing it ("Sending", "Removing") are out first
   where the console is written in blocks (not a terminal). */
void con_flush(void);

/* Flushes standard output; PE_OK when every write so far succeeded. */
int con_finish(void);

/* Ends the process with status, the console flushed. */
[[noreturn]] void exit_run(int status);

/* ---- the log ---- */

/* Opens the log at path for appending (created when missing).  From then
   on every console line also goes to the log, without colour escapes and
   without empty lines, in binkd's format: a mark of the line's class ("!"
   a fatalf message, "?" a warnf one, "-" the other lines, " " a note and
   the end of a run whose status is 0, "+" the end of one whose status is
   not), the local date and time of run_time ("20 Dec 10:33:22"), the
   process id in brackets and the text.  PE_OK, or PE_OTHER after the failure
   was reported on the console. */
int con_log_open(const char *path);

/* Appends text to the log alone, as a note (the start of a run). */
void con_log_note(const char *text);

/* Notes "END, exit status N" and closes the log; where standard output
   is the journal, prints that line there too, a notice when the status
   the run ends with is not 0.  PE_OK when every line reached the log, or
   no log was opened; PE_OTHER after a log that could not be opened or
   written (reported once on the console). */
int con_log_end(int status);

#endif
