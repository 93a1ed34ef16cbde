/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The small host interface ZARVO runs on, in DOS terms: paths with drive
 * letters and "\" (or "/"), case-insensitive names, directory search with
 * wildcards, whole-file operations, the clock, the environment and the
 * console: what differs between hosts, and nothing else.  One of
 * platform_posix.cpp and platform_win32.cpp is compiled into the program;
 * the unit tests link an in-memory host of their own in its place.  A
 * host file includes this header, text.h and dos.h, never a module's.
 *
 * Every call that can fail returns what happened: PE_OK, or the kind of
 * its failure, the system's words for which plat_errtext gives until the
 * next failure.  Calls that answer a question (plat_exists...) return 1
 * for yes; calls that give a value (plat_read, plat_mtime_found) say so.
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

/* What a call did. */
enum {
    PE_OK = 0,
    PE_NOTFOUND = 1, /* no such file or directory */
    PE_EXISTS = 2,   /* a file of that name exists already */
    PE_OTHER = 3,    /* anything else: see plat_errtext */
    PE_LINK = 4      /* refused: an entry of a directory others write that
                        is a symbolic link, no regular file, or a file with
                        other hard links (or was replaced meanwhile) */
};

/* One match of a directory search: the name as stored, and its size, or
   -1 where the host's search does not tell it without a call per file. */
struct FOUND {
    std::string name;
    int64_t size;
    int link; /* a symbolic link (FIND_LINKS): never entered or opened */
};

/* Which file an open file is, whatever its names: a file found again
   by name is acted on only when it is still this one. */
struct FILEID {
    uint64_t dev, ino;
};

/* Broken-down local time. */
struct TIMEPARTS {
    int year, month, day; /* month 1-12 */
    int hour, minute, second;
};

/* ---- start-up ---- */

/* Prepares the host: a closed pipe gives write errors, not a signal;
   SIGINT, SIGTERM and SIGHUP (the console's close or break on Windows)
   are noted for plat_stop_signal, the run going on to its next stop
   point. */
void plat_init(void);

/* The stop signal that came (SIGINT, SIGTERM, SIGHUP; on Windows
   SIGBREAK for Ctrl-Break), 0 while none did. */
int plat_stop_signal(void);

/* The system's words for the last failure. */
const char *plat_errtext(void);

/* Ends the process with status at once: no destructor or exit handler
   runs (the caller has flushed standard output).  The unit tests'
   in-memory host hands the files it holds to the test first. */
[[noreturn]] void plat_exit(int status);

/* ---- directory search ---- */

/* What plat_find gives. */
enum {
    FIND_HIDDEN = 1,  /* hidden files too */
    FIND_DIRS = 2,    /* directories, not files */
    FIND_LINKS = 4,   /* symbolic links of that name too, marked link */
    FIND_UNSORTED = 8 /* in the order the directory gives them */
};

/* Fills out with the normal files matching the last component of pattern
   ("*" and "?" matched against base and extension, ignoring case), in
   name order (sort_found); what (FIND_...) widens or changes the kind,
   or leaves them unsorted.
   PE_OK after a complete search, PE_NOTFOUND for a missing directory
   (no match), PE_OTHER when the directory could not be read whole (what
   was read is in out).  The names are the entries' own: use them with
   the *_found calls, which take them exactly as they are. */
int plat_find(const char *pattern, std::vector<FOUND> &out, int what);

/* ---- files ---- */

/* Opens an existing normal file for reading, byte for byte, into *f: a
   file of the sysop's (the configuration), through symbolic links.  The
   name as given first; a file that matches it ignoring case after that. */
int plat_open_read(const char *path, PFILE *f);

/* Creates a new file for writing into *f; PE_EXISTS when one of that name
   exists, never truncating, never through a symbolic link.  Running as
   root, the file takes the owner and group of its directory. */
int plat_create_new(const char *path, PFILE *f);

/* Creates a new file for writing into *f as plat_create_new does, but
   where the host can, without a name yet: path then only stands for it
   (plat_barrier, plat_publish and plat_remove know it by path; nothing
   else finds it), and plat_publish gives it its first name.  Elsewhere,
   or when the host holds as many such files as it can, a file named
   path. */
int plat_create_unnamed(const char *path, PFILE *f);

/* Opens a file for appending into *f, creating it when missing: every
   write goes to its end whoever else appends meanwhile.  Never through a
   symbolic link, and only a plain file (no FIFO or device: PE_LINK). */
int plat_open_append(const char *path, PFILE *f);

/* Reads up to n bytes: the count, 0 at the end, -1 on a failure. */
long plat_read(PFILE f, void *buf, size_t n);

/* Writes all n bytes. */
int plat_write(PFILE f, const void *buf, size_t n);

/* Puts the file's data on stable storage. */
int plat_flush(PFILE f);

/* Starts writing the file's data to stable storage without waiting for
   it: a later flush of the file then finds its data on its way, so one
   barrier serves many files.  Only a hint; nothing to report. */
void plat_start_flush(PFILE f);

/* One barrier for many files: puts the data of the files paths[from..]
   (names exactly, their writeback started) on stable storage with as
   few flushes of the disk as the host needs, and still finds out for
   each file whether its data got there.  -1 when all did, else the
   index of the first that did not (its failure's words kept); the files
   after it are then not yet known to be safe. */
long plat_barrier(const std::vector<std::string> &paths, size_t from);

/* Closes the file. */
int plat_close(PFILE f);

/* Deletes the file named exactly path (its directory resolved as DOS
   paths are). */
int plat_remove(const char *path);

/* Gives the file from its final name without replacing anything:
   PE_EXISTS when a file of that name exists, or another spelling of it
   as the directory's index holds it (read once, kept current with the
   run's own changes; plat_other_case looks afresh).  The temporary name
   is gone afterwards on success. */
int plat_publish(const char *from, const char *to);

/* Gives the file from a second name to in the same directory, never
   replacing anything (PE_EXISTS as plat_publish); from keeps its name.
   PE_OTHER where the file system has no hard links, or where
   plat_open_flag would not open the result (a root file in a directory
   other users write). */
int plat_link(const char *from, const char *to);

/* Renames the file from over the entry name of directory dir (named
   exactly), replacing it, and makes the new entry durable.  With id,
   only while that entry is still the file id names (else PE_LINK). */
int plat_replace(const char *from, const char *dir, const char *name,
                 const FILEID *id);

/* Puts the directory entries of dir on stable storage. */
int plat_sync_dir(const char *dir);

/* Whether the directory of path holds an entry whose name differs from
   path's last component in letter case only and that is another file
   than the one path names (on case-insensitive hosts there never is):
   PE_OK when not, PE_EXISTS when it does, PE_OTHER when that could not
   be found out.  Answered from the directory as the run read it (kept
   current with the run's own changes), and a fresh look at the name in
   upper and in lower case.  With others, the names under which such
   entries were seen go there: "another file" is told by the inode
   number, and a file system that gives one file another number under
   each spelling shows the file itself under them. */
int plat_other_case(const char *path,
                    std::vector<std::string> *others = nullptr);

/* 1 when anything (file or directory) of that name exists. */
int plat_exists(const char *path);

/* 1 when two DOS paths name the same file, else 0.  Equal paths do.
   Paths that differ in more than ASCII letter case do not.  Paths that
   differ in letter case only do on a host whose names ignore case; on a
   case-sensitive host when both resolve, through the lookup that ignores
   case, to one existing file, or when neither names anything that
   exists.  When that cannot be found out, they do not. */
int plat_same_file(const char *a, const char *b);

/* PE_OK when path names an existing directory: a drive alone ("C:"),
   "\" (the root) and "" (the current directory) included, with or
   without a separator at the end (a file of that name gives PE_OTHER,
   "Not a directory"). */
int plat_is_dir(const char *path);

/* Calls on an entry that a search found: the directory as a DOS path
   (ending in its separator), the name exactly as the search gave it (a
   "\" in it is part of the name).  They act on the entry itself, never
   through a symbolic link: plat_open_found opens only a plain file (a
   regular file with no other hard link, else PE_LINK), never blocking;
   which file it opened goes to *id (none: not asked). */
int plat_open_found(const char *dir, const char *name, PFILE *f, FILEID *id);
/* Opens a busy flag found in dir for reading, as plat_open_found does but
   for its links: a flag ZARVO makes is a link of one file per batch, so
   it may have others.  Such a flag is read only when it belongs to the
   directory's owner or to this run's user, root excepted (asked of the
   file opened), so that a link to another user's file is never read. */
int plat_open_flag(const char *dir, const char *name, PFILE *f, FILEID *id);
/* Opens the entry for reading when it is still the file id names (not
   one put in its place since: else PE_LINK). */
int plat_reopen_found(const char *dir, const char *name, const FILEID *id,
                      PFILE *f);
/* 1 when the entry exists. */
int plat_exists_found(const char *dir, const char *name);
/* Deletes the entry; with id only while it is still the file id names
   (else PE_LINK, or PE_NOTFOUND when it is gone). */
int plat_remove_found(const char *dir, const char *name, const FILEID *id);
/* Swaps entries a and b of the directory at once, each then naming the
   file the other named: neither name is free meanwhile.  PE_NOTFOUND
   when either is gone; PE_OTHER where the host or its file system cannot
   swap (nothing changed then). */
int plat_exchange_found(const char *dir, const char *a, const char *b);
/* Empties the entry when it is still the file id names. */
int plat_truncate_found(const char *dir, const char *name, const FILEID *id);
/* Seconds since 1970 of the entry's last change, -1 on a failure. */
int64_t plat_mtime_found(const char *dir, const char *name);

/* The identity of an open file. */
int plat_file_id(PFILE f, FILEID *id);

/* Gives the new file to what from is: its owner and group (where this
   run may give files away: as root) and its mode. */
int plat_copy_owner(PFILE to, PFILE from);

/* ---- the directories the run works in ---- */

/* Opens a directory the sysop configured (MAIL, OUTBOUND, the directory
   beside which zone outbounds stand), symbolic links in its path
   followed: from then on every call on an entry of that DOS path (its
   spelling exactly) acts through the directory opened, wherever its
   name leads later. */
int plat_spool_dir(const char *dir);

/* Opens the directory that a search found, entry name of the open
   directory parent, as the directory the run works in under DOS path
   dir: never through a symbolic link (PE_LINK), so a link found there
   cannot lead the run out of the spool. */
int plat_enter_dir(const char *parent, const char *name, const char *dir);

/* Closes the directories opened and forgets what the run learnt of
   directories (tests run several). */
void plat_forget_dirs(void);

/* Started as root on a spool whose directories dirs all belong to one
   user other than root: becomes that user, with its group, for good
   (*uid is then that user).  Nothing happens when not root, or when
   the owners differ (*uid -1). */
int plat_become_owner(const std::vector<std::string> &dirs, long *uid);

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

/* ---- clock and environment ---- */

/* The host's clock, seconds since 1970-01-01 00:00:00 UTC. */
int64_t plat_host_time(void);

/* Local date and time of day of t. */
void plat_localtime(int64_t t, TIMEPARTS *tp);

/* Value of an environment variable, or none. */
const char *plat_getenv(const char *name);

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

#endif
