/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * What a unit test drives the in-memory host with (fake_host.cpp, linked
 * into unit_tests in place of the real host): the files and directories
 * of its drives, the calls it is to fail, what is durable, the clock,
 * the environment, the run's identity and the processes that run, the
 * console's questions, and the console's text of a run, also of one
 * that ends its process.
 *
 * Paths are DOS paths on drive C: ("C:\OUT\00FA0001.FLO"; "/" separates
 * too, a path without a drive is on C:, its root the current
 * directory).  Names keep their case and are found ignoring ASCII case,
 * as on a case-insensitive host: plat_host_case changes nothing,
 * plat_other_case never finds another spelling (unless told to fail).
 */
#ifndef ZARVO_FAKE_HOST_H
#define ZARVO_FAKE_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

/* ---- the calls a test can make fail ---- */

/* Kinds of host calls: each is counted, and can be made to fail. */
enum FAKECALL {
    FK_FIND,         /* plat_find; PE_OTHER gives half the matches */
    FK_OPEN,         /* plat_open_read, plat_open_found, plat_reopen_found */
    FK_APPEND,       /* plat_open_append */
    FK_CREATE,       /* plat_create_new */
    FK_READ,         /* plat_read: -1 */
    FK_WRITE,        /* plat_write: half the bytes written, as on a full
                        disk */
    FK_FLUSH,        /* plat_flush */
    FK_BARRIER,      /* plat_barrier, once for each file it covers: it
                        fails at that file, those before it durable */
    FK_CLOSE,        /* plat_close: the file is closed all the same */
    FK_PUBLISH,      /* plat_publish, plat_link */
    FK_REPLACE,      /* plat_replace */
    FK_REMOVE,       /* plat_remove, plat_remove_found */
    FK_TRUNCATE,     /* plat_truncate_found */
    FK_SYNC_DIR,     /* plat_sync_dir */
    FK_OTHER_CASE,   /* plat_other_case: PE_EXISTS says another program
                        holds the name in another case */
    FK_FILE_ID,      /* plat_file_id */
    FK_COPY_OWNER,   /* plat_copy_owner */
    FK_SPOOL_DIR,    /* plat_spool_dir */
    FK_ENTER_DIR,    /* plat_enter_dir */
    FK_IS_DIR,       /* plat_is_dir */
    FK_BECOME_OWNER, /* plat_become_owner: *uid then 1000 */
    FK_EXCHANGE,     /* plat_exchange_found (its path: dir and b) */
    FK_COUNT
};

/* A failure to inject: the nth call of kind call (1 the first) whose
   path matches pattern (none or "": any; "*" and "?" match any text and
   character, a separator too, ignoring case), or with every set that
   call and every later one.  The call fails with kind (PE_NOTFOUND,
   PE_EXISTS, PE_OTHER or PE_LINK) and plat_errtext gives reason.  The
   path of a call on an open file is the one it was opened by. */
struct FAKEFAIL {
    int call;
    int nth;
    int kind;
    const char *reason;
    const char *pattern;
    int every;
};
void fake_fail(const FAKEFAIL &f);

/* A row of a table that injects nothing. */
const FAKEFAIL FAKE_NO_FAULT = {FK_COUNT, 0, PE_OK, "", "", 0};

/* A stop signal (SIGTERM...) that comes during the nth call of kind
   call whose path matches pattern: the call itself is done, the run
   stops at its next stop point. */
void fake_signal_at(int call, int nth, const char *pattern, int sig);

/* Another process puts a new file of bytes at path, in place of what
   stands there ("<none>": removes it), just before the nth call of kind
   call whose path matches pattern acts (plat_exchange_found,
   plat_publish, plat_link). */
void fake_race_at(int call, int nth, const char *pattern,
                  const std::string &path, const std::string &bytes);

/* Calls of kind call made since fake_reset. */
int fake_calls(int call);

/* Calls of every kind made since fake_reset (questions that cannot
   fail, such as plat_exists, counted too). */
long fake_call_count(void);

/* ---- the drives ---- */

/* Forgets every file, rule, count, variable and process: drive C:
   holds an empty root, the clock stands at FAKE_NOW in UTC, this run is
   process FAKE_PID. */
enum : int64_t { FAKE_NOW = 1766196000 }; /* 20 Dec 2025 02:00:00 UTC */
enum { FAKE_PID = 4242 };
void fake_reset(void);

/* Makes directory path and those above it. */
void fake_mkdir(const std::string &path);

/* Makes or overwrites file path (its directory made as needed), durable,
   changed at the clock's time. */
void fake_put(const std::string &path, const std::string &bytes);

/* Entries a search and the *_found calls take for what they are: a
   symbolic link to target (a DOS path), a second name of an existing
   file (a hard link), a FIFO or device (no regular file). */
void fake_symlink(const std::string &path, const std::string &target);
void fake_hardlink(const std::string &path, const std::string &existing);
void fake_special(const std::string &path);

/* Gives an entry the hidden attribute (a name beginning with "." is
   hidden anyway), a time of its last change, an owner (copied by
   plat_copy_owner). */
void fake_hide(const std::string &path);
void fake_set_mtime(const std::string &path, int64_t t);
void fake_set_owner(const std::string &path, int owner);
int fake_owner(const std::string &path);

/* 1 when anything of that name exists. */
int fake_exists(const std::string &path);

/* The bytes of file path, "<none>" when there is no such file. */
std::string fake_get(const std::string &path);

/* The names in directory dir as stored, hidden ones too, in the order
   of sort_found. */
std::vector<std::string> fake_names(const std::string &dir);

/* Files open now. */
size_t fake_open_files(void);

/* What the host noticed a caller do against its interface (a barrier
   over a file whose writeback was not started, a close of a file that
   is not open), one line each, since fake_reset. */
std::vector<std::string> fake_notes(void);

/* ---- what is durable ---- */

/* The tree as text: every directory and entry of every drive, with the
   bytes of each file.  durable: as a power loss would leave it, the
   entries a directory sync (or a replace) covered, and of each file
   the bytes a flush or barrier covered. */
std::string fake_dump(int durable);

/* Puts the tree fake_dump gave in place of the present one (files
   closed, directories forgotten), durable as it is. */
void fake_load(const std::string &dump);

/* The power fails just before call number n (fake_call_count): the
   tree then is kept for fake_crash_image; the run goes on. */
void fake_crash_at(long n);

/* What the disk holds after that power loss, as fake_dump gives a tree
   ("" when call n never came): of each file the bytes a flush or
   barrier covered; of each directory the entries its last sync (or
   replace) covered, but of the directories named in early (DOS paths)
   the entries as they were, since a file system may write a directory's
   changes before any sync, one directory's before another's. */
std::string fake_crash_image(const std::vector<std::string> &early);

/* ---- time, environment, processes, console ---- */

void fake_set_clock(int64_t t);
void fake_set_zone(int seconds_east); /* local time = UTC + this */
void fake_set_boot(int64_t t);        /* -1: unknown */
void fake_setenv(const std::string &name, const std::string &value);
void fake_unsetenv(const std::string &name);

/* The processes that run: pid, with the start plat_proc_start gives. */
void fake_spawn(long pid, const std::string &start);
void fake_end(long pid);

/* The text of the busy flag that ZARVO process pid, started at start,
   writes on this host and at this run's site. */
std::string fake_flag_text(long pid, const std::string &start);

/* This run's identity (plat_run_id); its process runs. */
RUNID *fake_self(void);

/* The next run: a new process (FAKE_PID plus the runs so far), started
   later; the previous one has ended, and the failures and signals asked
   for are forgotten. */
void fake_new_run(void);

/* Answers of the console's questions. */
void fake_set_console(int tty, int utf8, int journal, const char *eol);

/* Whether "/" may begin an absolute path (plat_slash_is_root). */
void fake_set_slash_root(int yes);

/* ---- the console of a run ---- */

/* Catches what the run prints on standard output from now on. */
void fake_console_begin(void);
/* What it printed since fake_console_begin. */
std::string fake_console_end(void);

/* What a run that ended its process left: its console and the tree it
   ended with (for fake_load). */
struct FAKEEND {
    std::string console, tree;
};

/* The line plat_exit puts between the console's text and the tree. */
#define FAKE_END_MARK "\n== fake host at exit ==\n"

/* Points standard output at standard error, which a death test catches:
   the console of a child that ends its process. */
void fake_console_to_stderr(void);

/* Parses what a death test's child wrote into *end. */
void fake_parse_end(const std::string &text, FAKEEND *end);

/* 1 in a death test's child that runs the test again up to its dying
   statement (on Windows): the death tests before that one are passed
   over there, and leave the tree as it is in end. */
int fake_death_child(void);

/* Keeps the text a death test's child wrote, matching anything. */
class FakeKeepText : public ::testing::MatcherInterface<const std::string &>
{
  public:
    explicit FakeKeepText(std::string *out) : out_(out) {}
    bool MatchAndExplain(const std::string &text,
                         ::testing::MatchResultListener *) const override
    {
        *out_ = text;
        return true;
    }
    void DescribeTo(std::ostream *os) const override { *os << "anything"; }

  private:
    std::string *out_;
};

/* Runs statement in a child that must end with status; its console and
   the tree it ended with go to end (a FAKEEND). */
#define FAKE_EXPECT_EXIT(statement, status, end)                              \
    do {                                                                      \
        std::string fake_text_;                                               \
        fflush(stdout);                                                       \
        EXPECT_EXIT(                                                          \
            {                                                                 \
                fake_console_to_stderr();                                     \
                statement;                                                    \
            },                                                                \
            ::testing::ExitedWithCode(status),                                \
            ::testing::MakeMatcher(new FakeKeepText(&fake_text_)));           \
        fake_parse_end(fake_text_, &(end));                                   \
    } while (0)

#endif
