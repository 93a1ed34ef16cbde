/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * ZARVO's shared records, the global configuration and every routine that
 * one module calls in another.  Texts are zero-terminated byte strings in
 * fixed arrays; copies into them are always bounded by the field's size.
 */
#ifndef ZARVO_COMMON_H
#define ZARVO_COMMON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "dos.h"
#include "platform.h"
#include "text.h"

#define ZARVO_VERSION "ZARVO v1.00"

enum {
    PATH_LEN = 256,  /* paths, file names and input lines (255 + zero) */
    FOUND_LEN = 512, /* a directory path followed by names found or made */
    NAME_LEN = 36,   /* personal names in a message header */
    SUBJ_LEN = 72,   /* message subject */
    DATE_LEN = 20,   /* message date text */
    HDR_LEN = 190,   /* stored-message header */
    /* Room a MAIL or OUTBOUND path must leave for a pattern or a file
       name: "32767.MSG", "00FA0001.BSY" or a message's temporary name. */
    NAME_ROOM = 24,
    /* Longest path a file-attach subject carries whole: common readers
       stop at 71 characters of the 72-byte field. */
    ATTACH_MAX = 71,
    MSG_NUM_MAX = 32767,
    /* Age in seconds after which a flag or temporary file of a ZARVO run
       on another host (or in another pid namespace) counts as left
       behind: no run holds one for more than seconds. */
    STALE_AGE = 3600
};

/* Exit statuses of a run. */
enum {
    EXIT_DONE = 0,     /* completed, nothing left undone (also usage text) */
    EXIT_FATAL = 1,    /* no memory, a stored message that cannot be read */
    EXIT_NOFILE = 2,   /* configuration or a new message file failed */
    EXIT_LEFTOVER = 3, /* completed, but something stays that a later run
                          can finish (a busy node, a failed delete) */
    EXIT_SYSOP = 4     /* completed, but something stays that no later run
                          can finish by itself: the sysop must act */
};

/* Send flags handed from the outbound conversion to write_msg. */
enum {
    SF_CRASH = 0x01,
    SF_HOLD = 0x02,
    SF_KILLSENT = 0x04,
    SF_PRIVATE = 0x10,
    SF_KFS = 0x20,
    SF_TFS = 0x40,
    SF_DIRECT = 0x80,
    SF_IMM = 0x100, /* immediate: Crash and the FLAGS word IMM */
    SF_INTL = 0x200 /* INTL even within the zone: a network's message */
};

/* Message attribute bits (FTS-0001 names). */
enum {
    MA_PRIVATE = 0x0001,
    MA_CRASH = 0x0002,
    MA_SENT = 0x0008,
    MA_FILEATTACHED = 0x0010,
    MA_KILLSENT = 0x0080,
    MA_LOCAL = 0x0100,
    MA_HOLD = 0x0200
};

/* A network address zone:net/node.point. */
struct ADDR {
    uint16_t ad_Zone;
    uint16_t ad_Net;
    uint16_t ad_Node;
    uint16_t ad_Point;
};

/* A parsed address with its domain and user name; one allocation holds
   the record and both texts.  fa_Addr comes first, so a reference to the
   record is also a reference to its address. */
struct FTNA {
    ADDR fa_Addr;
    char *fa_Domain;    /* up to 50 characters, "" when none */
    char *fa_UserName;  /* up to 50 characters, "" when none */
    void *fa_Extension; /* always none */
};

/* The 190-byte stored-message header; on disk little-endian, field by
   field (see put_header and get_header). */
struct MSG {
    char from[NAME_LEN];
    char to[NAME_LEN];
    char subj[SUBJ_LEN];
    char date[DATE_LEN];
    uint16_t times;
    uint16_t dest_node;
    uint16_t orig_node;
    uint16_t cost;
    uint16_t orig_net;
    uint16_t dest_net;
    /* Bytes 176-183: the four words FTS-0001 (revision 13 on) gives them,
       which readers use to route and to show a message's zones. */
    uint16_t dest_zone;
    uint16_t orig_zone;
    uint16_t dest_point;
    uint16_t orig_point;
    uint16_t reply;
    uint16_t attr;
    uint16_t up;
};

/* One attach kept by the duplicate removal: its subject upper-cased (the
   key) and as stored, and its destination.  Nodes are appended at the
   tail of config.msgs; the duplicate removal finds them again through a
   hash chain of its own. */
struct msg_list {
    char filename[SUBJ_LEN + 1];
    char subj[SUBJ_LEN + 1];
    ADDR dest;
    int32_t msg;
    msg_list *next;
    msg_list *hnext;
};

/* Another network this system is in, from a DOMAIN line: its address
   there, and its outbound directory: name beside OUTBOUND, or path. */
struct NETWORK {
    char name[PATH_LEN];
    char path[PATH_LEN]; /* DOS path with its separator, "" for beside */
    ADDR addr;
    int addr_ok; /* the address gave zone:net/node, zone not 0 */
    int line;    /* its line in the configuration file, 0 when unknown */
    char text[PATH_LEN]; /* the line as written, for the messages */
};

enum { NETWORK_MAX = 64 }; /* DOMAIN lines a configuration may hold */

/* The configuration, read once by process_config, and the two fields of
   the run that the passes fill in: the message counter and the head
   of the attach list.  Nothing else lives here: the state of a run
   (busy flags and temporary files held, messages not yet synced, the
   duplicate removal's hash) belongs to the module that owns it. */
struct CONFIG {
    ADDR *addr; /* own address, from HOST; none until read */
    char mail_path[PATH_LEN];
    char out_path[PATH_LEN];
    char log_file[PATH_LEN];
    char sysop[NAME_LEN];
    uint16_t pointnet;
    /* The DOMAIN lines read (more than NETWORK_MAX are counted, not
       kept: check_config refuses them). */
    NETWORK networks[NETWORK_MAX];
    int nnetworks;
    /* Last message number used.  Kept in 32 bits so that a number past
       32767 is refused instead of wrapping to a used one. */
    int32_t highest_netmail;
    msg_list *msgs;
    /* From the command line, not the file: "-n" asks for a dry run,
       which reads everything and changes nothing. */
    int dry_run;
};

extern CONFIG config;

/* What a pass hands back to the run driver, which alone turns it into
   the exit status. */
enum {
    PASS_DONE = 0,     /* nothing left undone */
    PASS_LEFTOVER = 1, /* something stays for the next run: status 3 */
    PASS_SYSOP = 2     /* something stays that only the sysop can mend:
                          status 4 (results are or-ed together) */
};

/* ---- zarvo: the run and the outbound conversion's batches ---- */

/* The whole run; returns the exit status. */
int zarvo_main(int argc, char **argv);

/* Converts every file-attach list of the outbound (see outbound_dirs) in
   batches.  PASS_LEFTOVER when something stays for the next run. */
int process_outbound(void);

/* Reads one held list of the layout and writes its messages (the
   "Sending" line, then write_msg, for each line to send); what was read
   goes to lines.  A LIST_... value (see read_list). */
struct FLOLIST;
struct LISTREAD;
int do_flo_file(const FLOLIST &l, LISTREAD *lines);

/* The number of lists for the batch after next, after one of lists lists
   that took took_ms milliseconds, the next one holding decided: aimed at
   about 0.6 s a batch, from 1 to 1,024 lists, at most four times the
   larger of the two and at least half of the last. */
size_t next_batch(size_t lists, int64_t took_ms, size_t decided);

/* A pass heading in blue: "Processing file attach files...". */
void heading(const char *text);

/* ---- check: what waits, since when, and what holds it up ---- */

/* The version of the check's JSON document: raised when a name or a
   meaning changes, never for a member added. */
enum { CHECK_VERSION = 1 };

/* Reads the spool as a run would and changes nothing: every list with
   what it would send and what holds it up, the nodes with files
   waiting, the mail directory, and the directories and flags beside the
   lists; reported on the console, or with json set as one JSON document
   (shown: the configuration file as given).  Returns the exit status: 4
   when something needs the sysop, 3 when something waits for a later
   run, else 0. */
int check_spool(const char *shown, int json);

/* ---- outbound: the outbound's layout ---- */

/* A directory of the outbound that holds lists. */
struct LISTDIR {
    std::string dir;  /* DOS path with its separator */
    uint16_t zone;    /* destination zone of its lists */
    std::string boss; /* a point directory's name, "" for an outbound */
    std::vector<std::string> reqs; /* the nodes of its requests (list_node) */
    int reqs_ok; /* its requests were searched while the flags were held */
    /* Its network: this system's address there (HOST's, or a DOMAIN
       line's), the origin of its messages; the net that stands for the
       own points (POINTNET, HOST's only), -1 for none; and whether it is
       a network's (DOMAIN), whose messages carry INTL always. */
    const ADDR *own;
    long pointnet;
    int network;
    int amiga; /* Amiga-style names are lists here too (OUTBOUND and a
                  network's directory, not zone outbounds or points) */
};

/* A list the layout found: where, its name as found, and what it
   means. */
struct FLOLIST {
    LISTDIR *where;
    std::string name;
    ADDR dest;
    int sendflags; /* the flavour's send flags */
};

/* Every directory that holds lists, in the order they are converted:
   OUTBOUND and its point directories, then each zone outbound with its
   own, then each network (DOMAIN) in the order of the configuration: its
   directory, then its zone directories, each with its point directories.
   A directory found that is a symbolic link is reported and left; a
   network's directory that does not exist holds nothing.  PASS_LEFTOVER
   when something could not be read or was left, PASS_SYSOP for a link. */
int outbound_dirs(std::vector<LISTDIR> &dirs);

/* The directory of network n (FOUND_LEN bytes, a DOS path with its
   separator): its path, else its name beside OUTBOUND, in OUTBOUND's
   parent; "" when OUTBOUND is a root or a drive, which has no parent. */
std::string network_dir(const NETWORK &n);

/* Appends to dirs the directory of each network whose name can be one
   (network_name_ok) and that exists now: those whose owner counts when
   a run started as root becomes the spool's owner. */
void network_owner_dirs(std::vector<std::string> &dirs);

/* 1 when name can name a network's directory: not empty, not "." or
   "..", and no path separator ("\", "/", ":") or wildcard ("*", "?"). */
int network_name_ok(const char *name);

/* The lists in directory d, each with the address and flavour its name
   means; a name that cannot be taken is reported.  PASS_LEFTOVER when
   one was left or the search was incomplete. */
int outbound_lists(LISTDIR &d, std::vector<FLOLIST> &lists);

/* The list's path: its directory and its name as found. */
std::string list_path(const FLOLIST &l);

/* The node a list's name stands for (its base, upper-cased): the lists
   of one node in one directory share its busy flag and its request. */
std::string list_node(const std::string &name);

/* Searches d afresh for its file requests (d.reqs, d.reqs_ok);
   PASS_LEFTOVER, reported, when the search was incomplete. */
int outbound_requests(LISTDIR &d);

/* 1 when the node of list l has a file request beside it (FTS-5005: a
   request goes out only with its flow file), as outbound_requests last
   found. */
int has_request(const FLOLIST &l);

/* The busy flag of a list (FOUND_LEN bytes): its path with the extension
   replaced by ".BSY", the name in the host's case; for an Amiga-style
   list ".bsy", lower case on every host. */
void busy_flag_name(const char *list, char *flag);

/* A directory of lists that no layout reads, so no run converts them:
   its path (with its separator), why (UNREAD_...) and how many lists
   it holds. */
struct UNREAD {
    std::string dir;
    int why;
    size_t lists;
};
enum {
    UNREAD_NETWORK, /* beside OUTBOUND, and no configured network's */
    UNREAD_ZONE,    /* named as a zone outbound, but of no zone */
    UNREAD_POINT    /* named as a point directory, but of no node */
};

/* The directories found that hold lists no layout reads (see UNREAD),
   for the check: beside OUTBOUND and beside each network's directory,
   those named as a zone outbound of no zone ("OUT.15"), and where DOMAIN
   lines are, every other directory beside OUTBOUND; in each outbound of
   dirs (outbound_dirs' outbounds, which it has entered), the point
   directories whose names give no node.  Symbolic links are not looked
   into (outbound_dirs reports those it would have read), nor
   directories that cannot be read.  PASS_LEFTOVER, reported, when a
   parent directory could not be searched. */
int unread_dirs(const std::vector<LISTDIR> &dirs, std::vector<UNREAD> &out);

/* Send flags of a list's flavour letter, the third character from the
   end of its name: "C" crash, "H" hold, "D" direct, "I" immediate, else
   none. */
int flavour_flags(const char *filename);

/* The destination of a list from its name (no directory), found in the
   outbound of zone: net and node as "%4x%4x" reads them, a field not
   read keeping own's value; in the own zone, a net equal to pointnet
   (-1: none) names a point of own. */
void list_dest(const char *name, const ADDR *own, uint16_t zone, long pointnet,
               ADDR *dest);

/* The destination of an Amiga-style list name (no directory),
   "<zone>.<net>.<node>.<point>.<ext>": four decimal numbers as a mailer
   prints them (no sign, no leading zero but in "0" itself), each at most
   65535, the zone not 0, then one extension without a dot.  1 and the
   address in dest, else 0 (dest unchanged): no Amiga-style name. */
int amiga_dest(const char *name, ADDR *dest);

/* The destination of a list in a point directory: zone, the boss's net
   and node from the directory's name ("%4x%4x"), the point from the
   list's name ("%8x").  0 when the directory's name gives no boss. */
int point_dest(const char *dirname, const char *name, uint16_t zone,
               ADDR *dest);

/* The zone of a zone outbound's extension (3 or 4 hex digits, "001"),
   0 when it is none. */
uint16_t outbound_zone(const char *ext);

/* ---- listfile: the file-attach list as a file ---- */

/* One line of a list that becomes a message: the path as the subject
   carries it, and the send flags. */
struct LISTLINE {
    char path[ATTACH_MAX + 1];
    int flags;
};

/* What parse_line makes of a line. */
enum {
    LINE_CARRY = -1, /* a path a subject cannot carry whole */
    LINE_SKIP = 0,   /* too short, or no path: nothing to send */
    LINE_SEND = 1,   /* a file to send */
    LINE_SENT = 2    /* marked as sent already ("~", "!") */
};

/* A byte range [from, to) of a list's file. */
struct SPAN {
    int64_t from, to;
};

/* What a list's lines came to.  keep holds the lines that stay in the
   list when it is rewritten: all but those converted and those sent. */
struct LISTREAD {
    std::vector<LISTLINE> lines; /* to send */
    std::vector<SPAN> keep;
    FILEID id; /* the file read: what is done to the list is done to it */
    int carry; /* lines a subject cannot carry, each reported */
    std::vector<std::string> carried; /* those lines, as reported */
    int numbers_out; /* lines left for want of message numbers */
    int spans_out;   /* lines left: a rewrite keeps no more ranges apart */
    int skipped;     /* lines that hold nothing to send */
};

/* 1 when a path of len bytes can be carried whole by a file-attach
   subject: at most ATTACH_MAX bytes, no NUL, and no blank or comma after
   its first non-blank. */
int carriable(const char *path, size_t len);

/* Turns one list line as read (n bytes, its line end included) into out,
   trimming line in place; flags holds the flavour's send flags.  Signs:
   "#" truncate after sending (TFS), "^" or "-" delete (KFS), "@" neither,
   "~" or "!" sent already.  Returns a LINE_... value; out is set for
   LINE_SEND. */
int parse_line(char *line, int n, int flags, LISTLINE *out);

/* What read_list made of a list. */
enum {
    LIST_READ = 0, /* read to its end */
    LIST_KEPT = 1, /* could not be opened or read: reported, it stays */
    LIST_GONE = 2  /* gone, sent or converted meanwhile: said */
};

/* Reads list dir+name (name as found), at most max lines to send, into
   out; reports each line that cannot be carried.  A LIST_... value. */
int read_list(const char *dir, const char *name, int flags, size_t max,
              LISTREAD *out);

/* Rewrites list dir+name to hold just the byte ranges r keeps: under a
   temporary name beside it with the list's owner and mode, put on disk,
   then over the list while it is still the file that was read.
   PASS_DONE, or PASS_LEFTOVER after reporting (the list then stays as it
   was). */
int rewrite_list(const char *dir, const char *name, const LISTREAD *r);

/* ---- spool: every change a run makes in the spool ---- */

/* A new file written under a temporary name beside its final one (the
   safe write: see spool.cpp).  In a dry run nothing is made: temp is
   then "-" and f none. */
struct STAGED {
    char temp[FOUND_LEN];
    PFILE f;
};

/* Creates a new temporary of this run in directory dir (a DOS path with
   its separator) and holds it, so that a stop removes it; with unnamed
   set, one that is only published (stage_publish) or dropped, which the
   host may keep without a name until then.  PE_OK, or the failure
   (nothing made). */
int stage_open(STAGED *s, const char *dir, int unnamed);

/* Writes n bytes to the staged file. */
int stage_write(STAGED *s, const void *data, size_t n);

/* Closes the staged file: with now set its data are put on stable
   storage first (a file on its own), else their writeback is started
   for a later stage_barrier.  On a failure the caller reports it, then
   removes the temporary with stage_drop. */
int stage_close(STAGED *s, int now);

/* Puts the data of the closed temporaries temps[from..] on stable
   storage with one barrier: -1 when all got there, else the index of the
   first that did not (its failure's words kept). */
long stage_barrier(const std::vector<std::string> &temps, size_t from);

/* Gives the temporary its final name to without replacing anything:
   PE_EXISTS when that name, or another spelling of it, is taken.  On
   success the temporary is no longer held. */
int stage_publish(const char *temp, const char *to);

/* Gives the temporary, on disk already, the second name to without
   replacing anything (PE_EXISTS as stage_publish); the temporary keeps
   its name and stays held, to be dropped (stage_drop) once no longer
   needed. */
int stage_link(const char *temp, const char *to);

/* Puts the temporary over entry name of directory dir, while that is
   still the file id names, and makes the entry durable. */
int stage_replace(const char *temp, const char *dir, const char *name,
                  const FILEID *id);

/* Removes a temporary, after a failure or once it is no longer needed:
   PE_OK, or the failure, reported (the temporary then stays). */
int stage_drop(const char *temp);

/* Removes entry name that a search found in directory dir, while it is
   still the file id names (none: whatever it is); PE_NOTFOUND when it
   is gone. */
int spool_remove(const char *dir, const char *name, const FILEID *id);

/* Empties entry name of dir while it is still the file id names. */
int spool_empty(const char *dir, const char *name, const FILEID *id);

/* Removes a file the run made and holds (a busy flag), and forgets it. */
int spool_drop(const char *path);

/* ---- busy: the busy-flag protocol of the outbound (FTS-5005) ---- */

/* Results of busy_publish. */
enum {
    BUSY_HELD = 0,   /* ZARVO holds the node now */
    BUSY_OTHER = 1,  /* another program holds it: reported */
    BUSY_FAILED = 2, /* the flag could not be taken: reported */
    BUSY_RUN = 3     /* another ZARVO run holds it, and converts the list:
                        said, and nothing is left over */
};

/* 1 when flag text (as read from a flag file changed at mtime, seconds
   since 1970 or -1) is a ZARVO run's that provably no longer runs. */
int busy_stale_text(const char *text, int64_t mtime);

/* 1 when the hidden temporary file name (changed at mtime) is a ZARVO
   run's that provably no longer runs. */
int busy_stale_temp(const char *name, int64_t mtime);

/* Prepares the busy flag of list for the batch being prepared: the
   flags of a batch in one directory are links of one file of this run's
   flag text, written once under a temporary name (temp, FOUND_LEN bytes)
   and put on disk by the batch's barrier; PASS_DONE, or PASS_LEFTOVER
   after reporting.  Taking a node's flag is three steps (prepare, a
   barrier, publish), so that the flags of many lists reach the disk with
   one barrier, the one that also makes the batch before them durable. */
int busy_prepare(const char *list, char *temp);

/* Ends the preparation of a batch's flags: the next busy_prepare writes
   new flag files.  The caller drops this batch's files (stage_drop) once
   its flags are dropped. */
void busy_prepare_end(void);

/* PASS_LEFTOVER when, since the last call, a temporary made while
   taking the place of a stale flag could not be removed (reported);
   else PASS_DONE. */
int busy_stale_left(void);

/* After a barrier found that the prepared flag of list did not reach
   the disk: reports it (the caller drops the flag file once). */
void busy_lost(const char *list);

/* Gives a prepared flag, once a barrier put it on disk, its name (flag,
   FOUND_LEN bytes), a link of the flag file temp: BUSY_HELD, or a
   reported BUSY_OTHER, BUSY_RUN or BUSY_FAILED.  A flag of another spelling
   that holds exactly this run's text is this run's own, whatever its
   inode number.  A held flag is removed by busy_drop, or by
   a fatal stop. */
int busy_publish(const char *list, const char *temp, char *flag);

/* Removes a flag that busy_publish gave; PASS_DONE, or PASS_LEFTOVER
   after reporting a flag that stays. */
int busy_drop(const char *flag);

/* Removes in dir the busy flags that ZARVO runs no longer running left
   behind, also those whose list is gone; PASS_LEFTOVER, reported, when
   dir could not be searched or such a flag could not be removed. */
int busy_sweep(const char *dir);

/* The next temporary name of this run in directory dir (FOUND_LEN
   bytes): hidden, and matched by no search for messages, flags or
   lists. */
void temp_name(const char *dir, char *path);

/* Removes the temporary files in dir of ZARVO runs no longer running;
   PASS_LEFTOVER, reported, as busy_sweep. */
int sweep_temps(const char *dir);

/* ---- busy, for the check: what flags and temporaries tell ---- */

/* The busy flags in dir, any letter case (symbolic links too, marked):
   PASS_LEFTOVER, reported, when dir could not be searched whole. */
int busy_flags(const char *dir, std::vector<FOUND> &found);

/* What a busy flag tells of the node's holder. */
struct FLAGINFO {
    int zarvo;        /* a ZARVO run's flag (else another program's) */
    long pid;         /* the ZARVO run's process id */
    std::string host; /* the host the ZARVO flag names, "" for none */
    int64_t mtime;    /* its last change, seconds since 1970; -1 unknown */
    int stale;        /* a run takes it as left behind by a ZARVO run that
                         no longer runs, and removes it */
};

/* Reads flag name of directory dir (as a search found it) into *info,
   judged as a run judges it: PE_OK; PE_NOTFOUND when it is gone; any
   other failure, or a text that is not ZARVO's, leaves it another
   program's. */
int busy_flag_info(const char *dir, const char *name, FLAGINFO *info);

/* The temporary files in dir that ZARVO runs no longer running left
   behind, those a sweep removes, as found: PASS_LEFTOVER, reported, when
   dir could not be searched whole. */
int left_temps(const char *dir, std::vector<FOUND> &found);

/* ---- config ---- */

/* Reads the configuration file into config; ends the run with status 2
   when it cannot be opened or read.  shown is the name as the user gave
   it, for the messages (none: configfilename). */
void process_config(const char *configfilename, const char *shown);

/* Ends the run with status 2 on a configuration the passes cannot work
   with: no HOST, MAIL or OUTBOUND line; a HOST that gives no
   zone:net/node (zone not 0); a HOST or POINTNET number above 65535; a
   MAIL or OUTBOUND path too long for a file name, or naming no existing
   directory; a DOMAIN line with a bad name or address, a name or
   directory another line has, or OUTBOUND's directory, or too many
   DOMAIN lines. */
void check_config(void);

/* Applies one line of the configuration file (as read, at most 255
   characters; its first word is upper-cased in place) to config: the
   keyword it was taken for ("HOST"), none for a line of no keyword. */
const char *config_line(char *line);

/* ---- msg: stored messages ---- */

/* Writes the 190-byte header into out, field by field, little-endian. */
void put_header(const MSG *m, unsigned char out[HDR_LEN]);

/* Reads a 190-byte header from in, field by field, little-endian. */
void get_header(const unsigned char in[HDR_LEN], MSG *m);

/* Builds the 19-character date text and its zero into date. */
void msg_date(int64_t t, char date[DATE_LEN]);

/* Builds header and control lines of a file-attach message into out
   (at least MSG_BUF bytes) from fromaddr (none: HOST's, config.addr);
   returns the number of bytes.  INTL comes first when the zones differ
   or flags holds SF_INTL. */
enum { MSG_BUF = HDR_LEN + 128 };
size_t build_msg(const char *filename, int flags, const ADDR *toaddr,
                 int64_t now, unsigned char *out,
                 const ADDR *fromaddr = nullptr);

/* Finds the control line of keyword ("TOPT") in a message text of len
   bytes, as FTS-4001 writes it: 0x01 at the start of the text or of a
   line (after a CR or LF), the keyword, then white space (blank or tab)
   or the line's end; a longer keyword ("TOPTX") is another line.  The
   first such line counts: 1 and its value (white space skipped, up to
   the CR, LF or NUL that ends it, at most size - 1 bytes, and a zero) in
   value; 0 when there is none. */
int msg_kludge(const unsigned char *text, size_t len, const char *keyword,
               char *value, size_t size);

/* The point of the TOPT control line in a message text, 0 when none. */
uint16_t msg_topt(const unsigned char *text, size_t len);

/* The origin and destination of a stored message: net and node from the
   header m, the zones from the text's INTL line ("dz:dn/dn oz:on/on"),
   else own_zone, the points from its FMPT and TOPT lines, else 0.  1,
   or 0 when an INTL line is there but holds no two addresses. */
int msg_addrs(const MSG *m, const unsigned char *text, size_t len,
              uint16_t own_zone, ADDR *orig, ADDR *dest);

/* Highest message number in config.mail_path, at least 1, and at least
   the high-water mark that 1.MSG holds (the last number a tosser
   exported); ends the run when the directory could not be read whole. */
int32_t high_netmail(void);

/* Ends the run (status 2): no message number is left in the mail
   directory below the highest a message can have. */
[[noreturn]] void msg_numbers_out(void);

/* Message numbers still free for this run (the limit less the highest
   used and those written but not yet committed). */
int32_t msg_room(void);

/* Writes one file-attach message from fromaddr (none: HOST's) under a
   temporary name and starts putting it on disk; msg_commit gives it its
   number.  Ends the run with status 2 when it cannot be written whole
   (no part of it is left). */
void write_msg(const char *filename, int flags, const ADDR *toaddr,
               const ADDR *fromaddr = nullptr);

/* Makes every message written since the last commit durable and gives
   each the next free number: the data flushed (one barrier for all),
   each published without replacing anything, the mail directory synced
   once.  PASS_DONE; a message that cannot be made durable ends the run
   (status 2); PASS_LEFTOVER after reporting a directory that could not
   be synced. */
int msg_commit(void);

/* The temporaries of the messages written since the last commit, for a
   barrier that also covers other files (the next batch's busy flags). */
void msg_temps(std::vector<std::string> &temps);

/* Ends the run (status 2) after a barrier found that the data of
   message i of those msg_temps gave did not reach the disk. */
[[noreturn]] void msg_lost(size_t i);

/* The second half of msg_commit, after a barrier over msg_temps: each
   message gets the next free number without replacing anything, and
   the mail directory is synced once.  PASS_DONE, or PASS_LEFTOVER after
   reporting a directory that could not be synced. */
int msg_publish(void);

/* Messages written and not yet committed. */
size_t msg_pending(void);

/* In a dry run, the message a commit would have given this name
   ("16.MSG" in the host's case), or none. */
const std::string *msg_virtual(const char *name);

/* In a dry run, the names of the messages the commits would have made. */
void msg_virtual_names(std::vector<std::string> &names);

/* Forgets the store's state of a run (tests run several). */
void msg_reset(void);

/* ---- list: duplicate removal ---- */

enum { MSG_HASH_SIZE = 65536 };

/* A pending file attach from this system that the duplicate removal
   met: the message's name as found, its subject as stored, its
   destination, and the number of the message it repeats (0 for none:
   it is the first, and stays). */
struct ATTACH {
    std::string name;
    std::string subj;
    ADDR dest;
    int32_t repeats;
};

/* Deletes later file-attach messages from any of this system's
   addresses (HOST's, each DOMAIN's) that repeat an earlier attach;
   PASS_LEFTOVER when a duplicate stays or the search was incomplete.
   With seen (the check) nothing is removed or said: each pending attach
   from this system goes to seen, in the order met. */
int kill_dups(std::vector<ATTACH> *seen = nullptr);

/* 1 when the header is a pending file attach (FileAttached set, Sent
   clear) from this system: orig, the origin msg_addrs read, is own in
   zone, net, node and point. */
int is_candidate(const MSG *m, const ADDR *orig, const ADDR *own);

/* 1 when a kept attach names the same file for dest as filename (a
   subject as stored): the same destination, and subjects equal, or
   equal but for letter case and naming the same file on this host
   (plat_same_file); else 0. */
int check_list(const char *filename, const ADDR *dest);

/* The kept attach that check_list finds, none when there is none. */
const msg_list *attach_of(const char *filename, const ADDR *dest);

/* Keeps filename (a subject as stored) for dest; ends the run without
   memory. */
void add_list(const char *filename, int32_t msg, const ADDR *dest);

/* Releases the attach list and its hash (tests run several passes). */
void dups_reset(void);

/* ---- json: the writer of the check's JSON document ---- */

/* A JSON document being written: its text so far, and for each object
   or array still open the bracket that closes it and whether a member
   is in it yet.  Members go one to a line, indented by two blanks a
   level. */
struct JSONW {
    std::string out;
    std::string closing;
    std::vector<int> filled;
};

/* Appends the n bytes of text to out as a JSON string, valid UTF-8
   whatever they are: '"' and '\\' escaped, control characters (C0, DEL
   and C1) and U+2028, U+2029 as \uXXXX (or \n, \r, \t), each byte that
   is no part of a valid UTF-8 sequence as \ufffd, and the rest as it
   is. */
void json_quote(std::string &out, const char *text, size_t n);

/* Opens an object ('{') or an array ('[') as the next member, under key
   (none inside an array); json_close closes the last one opened, and
   the document with a line end after its last bracket. */
void json_open(JSONW *w, const char *key, char bracket);
void json_close(JSONW *w);

/* A member of the open object (key) or array (none): a string of bytes
   (see json_quote), a number, true or false, null. */
void json_str(JSONW *w, const char *key, const std::string &bytes);
void json_int(JSONW *w, const char *key, int64_t v);
void json_bool(JSONW *w, const char *key, int v);
void json_null(JSONW *w, const char *key);

/* ---- scanftna: address parser and text routines ---- */

/* Parses an address; a new record, or none when no memory is left. */
FTNA *ScanFTNA(const char *text);

/* Releases a record made by ScanFTNA; none is accepted. */
void FreeFTNA(FTNA *fa);

/* 1 when text, read as ScanFTNA reads it, gives at least zone, net and
   node: digits, ":", digits, "/", digits where its numbers start (after
   a leading "user@" or "domain#"); whatever follows is not looked at. */
int ftna_has_node(const char *text);

/* 1 when every number ScanFTNA reads from text (zone, net, node, point)
   is at most 65535, the most its 16 bits hold. */
int ftna_fits(const char *text);

/* Reads decimal digits at *cursor (16-bit wrap) and moves past them. */
int getint(const char **cursor);

/* Copies up to 50 name characters from text into target (51 bytes). */
char *getdomain(const char *text, char *target);

/* Upper-cases the ASCII letters of text in place; returns text.  The
   name strupr stays in the source, while the linker sees zarvo_strupr:
   a C library of the same name (Windows has one) is never replaced. */
#define strupr zarvo_strupr
char *strupr(char *text);

/* Upper-cases text up to its first white-space character; returns it. */
char *wordupr(char *text);

/* Removes white space from the end of text. */
void rem_spc(char *text);

/* Removes trailing white space, then appends the separator unless the
   text ends with it or with ":": "/" for a text that holds "/" and no
   "\" (a POSIX path), else "\".  text needs room for one more character. */
void AddSlash(char *text);

/* 0 if text holds "\" or ":", else 1. */
int CheckPath(const char *text);

/* 1 if every character is a decimal digit (also for ""), else 0. */
int isNumber(const char *text);

#endif
