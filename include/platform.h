/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The small host interface ZARVO runs on, in DOS terms: paths with drive
 * letters and "\" (or "/"), case-insensitive names, directory search with
 * wildcards, whole-file operations, the clock, the environment and the
 * console.  platform.cpp holds what every host shares; platform_posix.cpp
 * and platform_win32.cpp hold the rest, one of them compiled.
 */
#ifndef ZARVO_PLATFORM_H
#define ZARVO_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* An open file; PF_NONE when none. */
typedef intptr_t PFILE;
#define PF_NONE ((PFILE)-1)

/* Kinds of failure, kept by the platform for the last call that failed. */
enum {
    PE_OK = 0,
    PE_NOTFOUND = 1, /* no such file or directory */
    PE_EXISTS = 2,   /* a file of that name exists already */
    PE_OTHER = 3     /* anything else: see plat_errtext */
};

/* One match of a directory search: the name as stored, and its size, or
   -1 where the host's search does not tell it without a call per file. */
struct FOUND {
    std::string name;
    int64_t size;
};

/* Broken-down local time. */
struct TIMEPARTS {
    int year, month, day; /* month 1-12 */
    int hour, minute, second;
};

/* ---- start-up ---- */

/* Prepares the host: a closed pipe gives write errors, not a signal;
   stop signals are taken at plat_stop_point; an allocation that fails
   ends the run reported (plat_init_memory). */
void plat_init(void);

/* Sets memory aside and makes a failed allocation a fatal stop with
   "Couldn't Allocate Memory." (status 1) that removes what the run
   holds; called by plat_init. */
void plat_init_memory(void);

/* ---- errors ---- */

/* Kind (PE_...) and text of the last failure. */
int plat_error(void);
const char *plat_errtext(void);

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

/* As warnf, then stops the run: removes the files the run holds (see
   plat_hold), flushes the console and ends the process with status. */
[[noreturn]] void fatalf(int status, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* ---- files a stopped run must not leave behind ---- */

/* Registers a busy flag or temporary file that the run holds, so that a
   fatal stop removes it; plat_unhold forgets it again (after it was
   removed or renamed).  Paths are kept as given (DOS paths). */
void plat_hold(const char *path);
void plat_unhold(const char *path);

/* Removes a held file and forgets it; 1, or 0 after reporting a file
   that stays. */
int plat_drop(const char *path);

/* Removes every file still held, newest first, reporting any that
   stays. */
void plat_drop_held(void);

/* ---- directory search ---- */

/* What plat_find gives. */
enum {
    FIND_HIDDEN = 1, /* hidden files too */
    FIND_DIRS = 2 /* directories (also through a symbolic link), not files */
};

/* Fills out with the normal files matching the last component of pattern
   ("*" and "?" matched against base and extension, ignoring case), in
   name order (plat_sort_found); what (FIND_...) widens or changes the
   kind.  A missing or unreadable directory gives no match.  Returns the
   count; plat_error() is then PE_OK after a complete search, PE_NOTFOUND
   for a missing directory, and PE_OTHER when the directory could not be
   read (whole or in part).  The names are the entries' own: use them
   with the *_found routines, which take them exactly as they are. */
size_t plat_find(const char *pattern, std::vector<FOUND> &out, int what);

/* Sorts matches into name order, each run of hexadecimal digits by its
   value ("2.MSG" before "15.MSG", "00FA0009.CLO" before "00FA000A.CLO"),
   so that every host searches in the same order. */
void plat_sort_found(std::vector<FOUND> &found);

/* DOS wildcard match of one name against one pattern, ignoring case. */
int plat_match(const char *pattern, const char *name);

/* ---- files ---- */

/* Opens an existing normal file for reading, byte for byte.  The name
   as given first; a file that matches it ignoring case after that. */
PFILE plat_open_read(const char *path);

/* Creates a new file for writing; fails with PE_EXISTS, never truncates. */
PFILE plat_create_new(const char *path);

/* Opens a file for appending, creating it when missing: every write goes
   to its end whoever else appends meanwhile. */
PFILE plat_open_append(const char *path);

/* Reads up to n bytes; the count, 0 at end, -1 on error. */
long plat_read(PFILE f, void *buf, size_t n);

/* Writes all n bytes; 1 on success. */
int plat_write(PFILE f, const void *buf, size_t n);

/* Puts the file's data on stable storage; 1 on success. */
int plat_flush(PFILE f);

/* Starts writing the file's data to stable storage without waiting for
   it: a later flush of the file then finds its data on its way, so one
   barrier serves many files.  Only a hint; nothing to report. */
void plat_start_flush(PFILE f);

/* Puts the data of the existing file path (its name exactly) on stable
   storage; 1 on success. */
int plat_flush_path(const char *path);

/* One barrier for many files: puts the data of the files paths[from..]
   (names exactly, their writeback started) on stable storage with as
   few flushes of the disk as the host needs, and still finds out for
   each file whether its data got there.  -1 when all did, else the
   index of the first that did not (the failure recorded); the files
   after it are then not yet known to be safe. */
long plat_barrier(const std::vector<std::string> &paths, size_t from);

/* Closes the file; 1 on success. */
int plat_close(PFILE f);

/* Deletes the file named exactly path (its directory resolved as DOS
   paths are); 1 on success. */
int plat_remove(const char *path);

/* Gives the file from its final name without replacing anything: fails
   with PE_EXISTS when a file of that name exists, or another spelling of
   it as the directory's index holds it (read once, kept current with the
   run's own changes; plat_other_case looks afresh).  The temporary name
   is gone afterwards on success. 1 on success. */
int plat_publish(const char *from, const char *to);

/* Renames the file from over the entry name of directory dir (named
   exactly), replacing it, and makes the new entry durable; 1 on
   success. */
int plat_replace(const char *from, const char *dir, const char *name);

/* Puts the directory entries of dir on stable storage; 1 on success. */
int plat_sync_dir(const char *dir);

/* 1 when the directory of path holds an entry whose name differs from
   path's last component in letter case only and that is another file
   than the one path names (on case-insensitive hosts there is never
   such an entry); -1 when that could not be found out.  Answered from
   the directory as the run read it (kept current with the run's own
   changes), and a fresh look at the name in upper and in lower case. */
int plat_other_case(const char *path);

/* 1 when anything (file or directory) of that name exists. */
int plat_exists(const char *path);

/* 1 when two DOS paths name the same file, else 0.  Equal paths do.
   Paths that differ in more than ASCII letter case do not.  Paths that
   differ in letter case only do on a host whose names ignore case; on a
   case-sensitive host when both resolve, through the lookup that ignores
   case, to one existing file, or when neither names anything that
   exists.  When that cannot be found out, they do not. */
int plat_same_file(const char *a, const char *b);

/* 1 when path names an existing directory: a drive alone ("C:"), "\"
   (the root) and "" (the current directory) included, with or without a
   separator at the end.  0 otherwise, the reason kept for plat_errtext
   (a file of that name gives "Not a directory"). */
int plat_is_dir(const char *path);

/* Routines on an entry that a search found: the directory as a DOS path
   (ending in its separator), the name exactly as the search gave it (a
   "\" in it is part of the name). */
PFILE plat_open_found(const char *dir, const char *name);
int plat_remove_found(const char *dir, const char *name);
int plat_exists_found(const char *dir, const char *name);
/* Deletes the entry if it is still the file f is open on (not one that
   replaced it meanwhile); 1 on success, 0 with PE_NOTFOUND when the
   entry is gone or another file now. */
int plat_remove_open(const char *dir, const char *name, PFILE f);
/* Empties the file; 1 on success. */
int plat_truncate_found(const char *dir, const char *name);
/* Seconds since 1970 of the entry's last change, -1 on failure. */
int64_t plat_mtime_found(const char *dir, const char *name);

/* Turns a name ZARVO creates into the host's customary case: lower case
   on case-sensitive hosts, unchanged elsewhere. */
void plat_host_case(char *name);

/* 1 where an argument beginning with "/" can be an absolute path. */
int plat_slash_is_root(void);

/* ---- processes and the identity of a run ---- */

long plat_pid(void);

/* Who this run is, the same all run long: pid; site, 8 hex digits naming
   the space its process ids live in (the host, its boot and its pid
   namespace: equal sites can test each other's processes); start, when
   the process started, as decimal digits, so that a reused process id
   is told apart; host, the host's name. */
struct RUNID {
    long pid;
    char site[9];
    char start[24];
    char host[64];
};
const RUNID *plat_run_id(void);

/* 1 when process pid of this site runs, with when it started in start
   (size bytes; as in RUNID, "0" when the host cannot tell); 0 when no
   such process runs. */
int plat_proc_start(long pid, char *start, size_t size);

/* Seconds since 1970 of this machine's last boot, -1 when unknown. */
int64_t plat_boot_time(void);

/* ---- stopping on a signal ---- */

/* Where the run may stop: when SIGINT, SIGTERM or SIGHUP (the console's
   close or break on Windows) has come, says so, removes what the run
   holds and ends the process with 128 + the signal's number.  Returns
   otherwise. */
void plat_stop_point(void);

/* ---- clock and environment ---- */

/* Seconds since 1970-01-01 00:00:00 UTC; pinned by ZARVO_CLOCK for tests. */
int64_t plat_time(void);

/* The host's clock, seconds since 1970-01-01 00:00:00 UTC. */
int64_t plat_host_time(void);

/* Fills tp from the C library's broken-down time (for the host files). */
void plat_tm_parts(const struct tm *tm, TIMEPARTS *tp);

/* Local date and time of day of t. */
void plat_localtime(int64_t t, TIMEPARTS *tp);

/* Value of an environment variable, or none. */
const char *plat_getenv(const char *name);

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

/* Flushes standard output; 1 when every write so far succeeded. */
int con_finish(void);

/* Ends the process with status, the console flushed. */
[[noreturn]] void plat_exit(int status);

/* 1 when the banner's box is written as UTF-8: always on POSIX hosts,
   whose terminals, mail and logs read UTF-8 whatever the locale says; on
   Windows when standard output is a console showing UTF-8. */
int plat_console_utf8(void);

/* 1 when standard output is a terminal (a console on Windows). */
int plat_stdout_tty(void);

/* 1 when standard output is the journal's stream: JOURNAL_STREAM, which
   systemd sets to "<device>:<inode>" (decimal) of the stream it gives a
   service, names the file standard output is.  0 where it names another
   (a run whose output the service redirected) and on hosts without a
   journal. */
int plat_stdout_journal(void);

/* The line end of text files the host's own programs read: "\n", or
   "\r\n" on Windows. */
const char *plat_eol(void);

/* ---- the log ---- */

/* Opens the log at path for appending (created when missing).  From then
   on every console line also goes to the log, without colour escapes and
   without empty lines, in binkd's format: a mark of the line's class ("!"
   a fatalf message, "?" a warnf one, "-" the other lines, " " a note and
   the end of a run whose status is 0, "+" the end of one whose status is
   not), the local date and time of plat_time ("20 Dec 10:33:22"), the
   process id in brackets and the text.  1 on success; else the failure
   is reported on the console and 0 returned. */
int con_log_open(const char *path);

/* Appends text to the log alone, as a note (the start of a run). */
void con_log_note(const char *text);

/* Notes "END, exit status N" and closes the log; where standard output
   is the journal, prints that line there too, a notice when the status
   the run ends with is not 0.  1 when every line reached the log, or no
   log was opened; 0 after a log that could not be opened or written
   (reported once on the console when it failed). */
int con_log_end(int status);

/* ---- DOS text reading (host-independent) ---- */

/* A file read as DOS text: carriage returns dropped, 0x1A ends it.  A
   list (lone_cr set) also ends a line at a carriage return that no line
   feed follows, as mailers on other hosts write them.  offset counts the
   file's bytes consumed so far, so a caller can tell where each line
   stood. */
struct DOSTEXT {
    PFILE f;
    unsigned char buf[4096];
    size_t pos, len;
    int ended;   /* end of file or 0x1A seen */
    int error;   /* a read failed */
    int lone_cr; /* a carriage return alone ends a line */
    int64_t offset;
};

/* Opens path as DOS text; 1 on success. */
int dos_open(DOSTEXT *t, const char *path);

/* Reads the file f opened already (a list: lone_cr set); takes it over. */
void dos_attach(DOSTEXT *t, PFILE f, int lone_cr);

/* Reads one line with its line feed, at most size - 1 characters, and a
   terminating zero.  Returns the number of bytes stored (a NUL byte in
   the file counts), 0 at the end, -1 on a read error. */
int dos_gets(DOSTEXT *t, char *line, size_t size);

/* Closes the file. */
void dos_close(DOSTEXT *t);

/* Milliseconds of a steady clock, for measuring how long steps take. */
int64_t plat_ms(void);

#endif
