/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the busy-flag protocol's pieces, on the in-memory host: the
 * flag's name beside its list, which flag texts and temporary names
 * belong to a ZARVO run that no longer runs, the sweeps of what such
 * runs left, with the host's calls failing, and what a flag and a
 * temporary tell the check.  Taking and dropping flags is tested with
 * the batches that do it (zarvo_test.cpp).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "fake_host.h"
#include "platform.h"

namespace
{

// The expected name is built from the list's own directory part, so the test fails if
// busy_flag_name alters the directory or takes a dot in it for the start of the extension.
TEST(BusyFlag, NameBesideTheList)
{
    const struct {
        const char *list;
        const char *flag; /* as ZARVO creates it: the host's case, which
                             the in-memory host leaves as it is */
    } cases[] = {
        {"C:\\OUT\\00FA0001.CLO", "00FA0001.BSY"},
        {"C:\\OUT\\00fa0001.hlo", "00fa0001.BSY"},
        {"/srv/outb/0118000a.dlo", "0118000a.BSY"},
        {"C:00FA0001.FLO", "00FA0001.BSY"},
        {"C:\\OUT.V1\\README", "README.BSY"}, /* a dot in the directory */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        char flag[PATH_LEN];
        busy_flag_name(c.list, flag);
        // The directory part is taken over unchanged, a bare drive included: "C:00FA0001.FLO" has
        // the part "C:", so the wanted flag is "C:00FA0001.BSY", still relative to that drive's
        // current directory.
        std::string want(c.list, dir_part_len(c.list));
        EXPECT_EQ(std::string(flag), want + c.flag);
    }
}

/* Processes of the in-memory host: one that runs, one that ended. */
const long LIVE = 5000, DEAD = 5001;
// The start mark tells two processes with the same id apart. It is compared as text with the
// fourth word of a flag, so a flag naming process 5000 with any other mark does not belong to the
// process spawned here.
const char LIVE_START[] = "777";

// Walks busy_stale_text through its grounds for a verdict: who wrote the flag, whether its process
// can be looked up from here, and the flag's age where it cannot. A wrong 1 would free a node that
// is still in use, a wrong 0 would keep it blocked.
TEST(BusyFlag, StaleOnlyWhenNoRunningZarvoHoldsIt)
{
    fake_reset();
    fake_spawn(LIVE, LIVE_START);
    const RUNID *me = plat_run_id();
    const std::string site = me->site, host = me->host, start = LIVE_START;
    // The boot lies one day back, so the rows can place a flag on either side of it: boot - 10 is
    // 86410 seconds ago, before the boot, and fresh is 5 seconds ago, well after it.
    const int64_t now = FAKE_NOW, boot = FAKE_NOW - 86400;
    fake_set_boot(boot);
    // Old is one minute past the age limit, so that these rows do not hang on how the limit itself
    // is rounded or compared.
    const int64_t old = now - STALE_AGE - 60, fresh = now - 5;
    // Builds a flag's text in the order id, ZARVO, site, start, host: flag(DEAD, site + " 1 x")
    // gives "5001 ZARVO <site> 1 x" and a line end.
    auto flag = [](long pid, const std::string &rest) {
        return std::to_string(pid) + " ZARVO " + rest + "\n";
    };
    // For this run's site the process decides: id 5000 with the start "1777" is stale although
    // 5000 runs, because its start is "777". For another site the id means nothing here, so 5000
    // does not save an old flag and 5001 does not condemn a fresh one. Text without the word ZARVO
    // is left alone at whatever age, and a time of -1 counts as unknown, not as very old.
    const struct {
        const char *what;
        std::string text;
        int64_t mtime;
        int stale;
    } cases[] = {
        {"this run's own", flag(me->pid, site + " " + me->start + " " + host),
         fresh, 0},
        {"a live run of this site", flag(LIVE, site + " " + start + " x"),
         fresh, 0},
        {"its process gone", flag(DEAD, site + " 1 " + host), fresh, 1},
        {"its id reused by another process",
         flag(LIVE, site + " 1" + start + " " + host), fresh, 1},
        {"another site, fresh", flag(DEAD, "0badc0de 1 otherhost"), fresh, 0},
        {"another site, old", flag(LIVE, "0badc0de 1 otherhost"), old, 1},
        {"this host, another boot, written before this one",
         flag(LIVE, "0badc0de 1 " + host), boot - 10, 1},
        {"this host, another pid namespace, after the boot",
         flag(LIVE, "0badc0de 1 " + host), fresh, 0},
        {"an older ZARVO's, fresh", std::to_string(DEAD) + " ZARVO\n", fresh,
         0},
        {"an older ZARVO's, old", std::to_string(LIVE) + " ZARVO\n", old, 1},
        {"another program's", std::to_string(DEAD) + "\n", old, 0},
        {"binkd's", std::to_string(DEAD) + " binkd\n", old, 0},
        {"empty", "", old, 0},
        {"its time unknown", flag(DEAD, "0badc0de 1 otherhost"), -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.text);
        EXPECT_EQ(busy_stale_text(c.text.c_str(), c.mtime), c.stale);
    }
}

// A temporary has no text to judge by, so its name has to carry the site, process id and start tag
// that a flag keeps in its contents. The second half checks that busy_stale_temp reads them back
// with the same rules.
TEST(BusyFlag, TemporariesCarryTheRunAndAreStaleLikeFlags)
{
    fake_reset();
    char a[FOUND_LEN], b[FOUND_LEN];
    temp_name("C:\\OUT\\", a);
    temp_name("C:\\OUT\\", b);
    EXPECT_STRNE(a, b); /* one run, many temporaries */
    const char *name = a + strlen("C:\\OUT\\");
    EXPECT_EQ(std::string(name).compare(0, 7, ".zarvo-"), 0);
    // The patterns are those of messages, flags and lists. The results are joined with ||, so the
    // 0 means that none of them matches and a half-written file is not picked up as a finished
    // one.
    EXPECT_EQ(dos_match("*.MSG", name) || dos_match("*.BSY", name) ||
                  dos_match("*.?LO", name),
              0);
    const int64_t now = FAKE_NOW;
    const std::string dead = std::to_string(DEAD);
    const std::string site = plat_run_id()->site;
    // The first row feeds back a name temp_name has just made, which ties the writer of these
    // names to their reader. A name with a process id but no site can be judged by age alone, and
    // ".zarvo" without an id is left even when old.
    const struct {
        std::string name;
        int64_t mtime;
        int stale;
    } cases[] = {
        {name, now, 0}, /* this run's */
        {".zarvo-" + site + "-" + dead + "-00000000-0.tmp", now, 1},
        {".zarvo-0badc0de-" + dead + "-00000000-0.tmp", now, 0},
        {".zarvo-0badc0de-" + dead + "-00000000-0.tmp", now - STALE_AGE - 60,
         1},
        {".zarvo-" + dead + ".tmp", now, 0}, /* an older ZARVO's */
        {".zarvo-" + dead + ".tmp", now - STALE_AGE - 60, 1},
        {".zarvo", now - STALE_AGE - 60, 0},
        {".other.tmp", now - STALE_AGE - 60, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(busy_stale_temp(c.name.c_str(), c.mtime), c.stale);
    }
}

/* The sweeps of an outbound holding flags and temporaries of runs that
   ended, of a run that runs and of another program, with one host call
   failing: what they remove, report and hand back. */
TEST(BusySweep, RemovesWhatEndedRunsLeftAndSaysWhatStays)
{
    // Flags and temporaries are looked up by process when they carry this run's site, so this
    // value has to be the site the in-memory host reports; under another one the fresh files of
    // DEAD would be kept.
    const std::string site = "5afe51de", dead = std::to_string(DEAD);
    // Eight characters and the closing zero, the same width as the "00000000" in the stale name.
    char tag[9];
    hash_tag(LIVE_START, tag); /* a temporary names its run's start so */
    // The pattern is a named string because the table takes a pointer into it with c_str(), which
    // has to stay good until the last row has run.
    const std::string stale_temp =
                          ".zarvo-" + site + "-" + dead + "-00000000-0.tmp",
                      live_temp = ".zarvo-" + site + "-" +
                                  std::to_string(LIVE) + "-" + tag + "-0.tmp",
                      stale_pat = "*" + stale_temp;
    const std::vector<std::string> all = {
        stale_temp,     live_temp,      "00FA0001.BSY", "00FA0001.FLO",
        "00FA0002.BSY", "00FA0003.BSY", "00FA0004.BSY"};
    // The last field, left, names just the stale files that survive the row's fault; files that
    // must survive in every row are not listed there. A search that breaks off halfway still has
    // 00FA0001.BSY removed and reports the rest as left over, while a directory or flag that is
    // gone counts as done, without a message.
    const struct {
        const char *what;
        FAKEFAIL fault;
        int result;
        std::string says;
        std::vector<std::string> left;
    } cases[] = {
        {"nothing fails", FAKE_NO_FAULT, PASS_DONE, "", {}},
        {"the flags' search is cut short",
         {FK_FIND, 1, PE_OTHER, "Input/output error", "*.BSY", 0},
         PASS_LEFTOVER,
         "Couldn't search 'C:\\OUT\\' (Input/output error)!\n",
         {"00FA0004.BSY"}},
        {"the flags' directory is gone",
         {FK_FIND, 1, PE_NOTFOUND, "No such file or directory", "*.BSY", 0},
         PASS_DONE,
         "",
         {"00FA0001.BSY", "00FA0004.BSY"}},
        {"a stale flag stays",
         {FK_REMOVE, 1, PE_OTHER, "Permission denied", "*00FA0001.BSY", 0},
         PASS_LEFTOVER,
         "Couldn't delete 'C:\\OUT\\00FA0001.BSY' (Permission denied)!\n",
         {"00FA0001.BSY"}},
        {"a stale flag went meanwhile",
         {FK_EXCHANGE, 1, PE_NOTFOUND, "No such file or directory",
          "*00FA0001.BSY", 0},
         PASS_DONE,
         "",
         {"00FA0001.BSY"}},
        {"a file system that cannot swap names: moved aside",
         {FK_EXCHANGE, 1, PE_OTHER, "Invalid argument", "*.BSY", 1},
         PASS_DONE,
         "",
         {}},
        {"a flag cannot be read: it holds its node",
         {FK_OPEN, 1, PE_OTHER, "Permission denied", "*00FA0001.BSY", 0},
         PASS_DONE,
         "",
         {"00FA0001.BSY"}},
        {"the temporaries' search fails",
         {FK_FIND, 1, PE_OTHER, "Input/output error", "*.tmp", 0},
         PASS_LEFTOVER,
         "Couldn't search 'C:\\OUT\\' (Input/output error)!\n",
         {stale_temp}},
        {"a stale temporary stays",
         {FK_REMOVE, 1, PE_OTHER, "Permission denied", stale_pat.c_str(), 0},
         PASS_LEFTOVER,
         "Couldn't delete 'C:\\OUT\\" + stale_temp +
             "' (Permission denied)!\n",
         {stale_temp}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(&config, 0, sizeof config);
        fake_reset();
        fake_spawn(LIVE, LIVE_START);
        fake_put("C:\\OUT\\00FA0001.FLO", "C:\\A.ZIP\r\n");
        // Two stale flags stand around two that must stay, so a failure on the first shows whether
        // the sweep goes on: in "a stale flag stays" 00FA0001.BSY remains but 00FA0004.BSY is
        // still removed.
        fake_put("C:\\OUT\\00FA0001.BSY", dead + " ZARVO " + site + " 1 x\n");
        fake_put("C:\\OUT\\00FA0002.BSY", "123 binkd\n");
        fake_put("C:\\OUT\\00FA0003.BSY", std::to_string(LIVE) + " ZARVO " +
                                              site + " " + LIVE_START +
                                              " fakehost\n");
        fake_put("C:\\OUT\\00FA0004.BSY", dead + " ZARVO " + site + " 1 x\n");
        fake_put("C:\\OUT\\" + stale_temp, "");
        fake_put("C:\\OUT\\" + live_temp, "");
        fake_fail(c.fault);
        fake_console_begin();
        // The single | runs both sweeps whatever the first returns, and merges their results; ||
        // would skip the second after a leftover. The language leaves the order of the two calls
        // open, which does no harm here because at most one of them prints in a row.
        int result = busy_sweep("C:\\OUT\\") | sweep_temps("C:\\OUT\\");
        EXPECT_EQ(fake_console_end(), c.says);
        EXPECT_EQ(result, c.result);
        /* What stays: all but the stale ones, and those the row keeps. */
        std::vector<std::string> want;
        // With "a stale flag stays", left holds 00FA0001.BSY, so of the seven names 00FA0004.BSY
        // and the stale temporary drop out and five are wanted.
        for (const std::string &n : all)
            if ((n != "00FA0001.BSY" && n != "00FA0004.BSY" &&
                 n != stale_temp) ||
                std::find(c.left.begin(), c.left.end(), n) != c.left.end())
                want.push_back(n);
        std::vector<std::string> got = fake_names("C:\\OUT");
        std::sort(got.begin(), got.end());
        // Both lists are sorted because the names in all are not in order and the comparison looks
        // at positions.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        // Checked in each row, since a path that gives up after a failed call must still close
        // what it opened.
        EXPECT_EQ(fake_open_files(), 0u);
    }
}

/* The sweep about to remove a stale flag that another run removes and
   replaces with its own meanwhile: that flag stays, with a file system
   that swaps two names and without. */
TEST(BusySweep, LeavesTheFlagAnotherRunPutInPlaceOfAStaleOne)
{
    const std::string flag = "C:\\OUT\\00FA0001.BSY";
    // Each row gives the host call at which the other run steps in and the name that call must
    // match, so the replacement falls between the sweep's judging the flag and its taking it away.
    const struct {
        const char *what;
        FAKEFAIL fault;
        int race;
        const char *window;
    } cases[] = {
        {"before the swap", FAKE_NO_FAULT, FK_EXCHANGE, "*00FA0001.BSY"},
        {"no swap: before the move aside",
         {FK_EXCHANGE, 1, PE_OTHER, "Invalid argument", "", 1},
         FK_PUBLISH,
         "*.tmp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(&config, 0, sizeof config);
        fake_reset();
        fake_spawn(LIVE, LIVE_START);
        // The other run has to be a live one, otherwise its flag would be stale too and the sweep
        // would be right to remove it.
        const std::string theirs = fake_flag_text(LIVE, LIVE_START);
        fake_put(flag, fake_flag_text(DEAD, "1"));
        fake_fail(c.fault);
        /* the second publish of a temporary: a move aside follows a link
           that could not be swapped */
        fake_race_at(c.race, c.race == FK_PUBLISH ? 2 : 1, c.window, flag,
                     theirs);
        fake_console_begin();
        // Losing the race is a normal outcome: the pass counts as done and prints nothing.
        EXPECT_EQ(busy_sweep("C:\\OUT\\"), PASS_DONE);
        EXPECT_EQ(fake_console_end(), "");
        EXPECT_EQ(fake_get(flag), theirs);
        // The flag standing alone shows that the name the sweep used for swapping or moving aside
        // was cleaned up as well.
        EXPECT_EQ(fake_names("C:\\OUT"),
                  std::vector<std::string>{"00FA0001.BSY"});
        EXPECT_EQ(fake_open_files(), 0u);
    }
}

TEST(BusyFlag, WhatItTellsTheCheck)
{
    fake_reset();
    fake_spawn(LIVE, LIVE_START);
    const RUNID *me = plat_run_id();
    const std::string site = me->site, host = me->host;
    const int64_t old = FAKE_NOW - STALE_AGE - 60, fresh = FAKE_NOW - 5;
    // Another program's flag yields no id and no host even though its text starts with a number:
    // "4242 binkd" gives pid 0. The running row has an old time on purpose: for this site a live
    // process outweighs age.
    const struct {
        const char *what;
        std::string text;
        int64_t mtime;
        int zarvo, stale;
        long pid;
        const char *host;
    } cases[] = {
        {"binkd's", "4242 binkd\n", fresh, 0, 0, 0, ""},
        {"binkd's, old", "4242 binkd\n", old, 0, 0, 0, ""},
        {"empty", "", fresh, 0, 0, 0, ""},
        {"an older ZARVO's", "1 ZARVO\n", fresh, 1, 0, 1, ""},
        {"an older ZARVO's, old", "2147483600 ZARVO\n", old, 1, 1, 2147483600L,
         ""},
        {"this site's, running",
         std::to_string(LIVE) + " ZARVO " + site + " 777 " + host + "\n", old,
         1, 0, LIVE, me->host},
        {"this site's, ended",
         std::to_string(DEAD) + " ZARVO " + site + " 777 " + host + "\n",
         fresh, 1, 1, DEAD, me->host},
        {"another host's", "77 ZARVO 0badc0de 12345 hub.example.org\n", fresh,
         1, 0, 77, "hub.example.org"},
        {"another host's, old", "77 ZARVO 0badc0de 12345 hub.example.org\n",
         old, 1, 1, 77, "hub.example.org"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_put("C:\\OUT\\00FA0001.BSY", c.text);
        fake_set_mtime("C:\\OUT\\00FA0001.BSY", c.mtime);
        FLAGINFO fi;
        EXPECT_EQ(busy_flag_info("C:\\OUT\\", "00FA0001.BSY", &fi), PE_OK);
        EXPECT_EQ(fi.zarvo, c.zarvo);
        EXPECT_EQ(fi.stale, c.stale);
        EXPECT_EQ(fi.pid, c.pid);
        EXPECT_EQ(fi.host, c.host);
        EXPECT_EQ(fi.mtime, c.mtime);
    }
    FLAGINFO fi;
    // A flag that does not exist is told apart from one that cannot be read, which gives PE_OTHER
    // below.
    EXPECT_EQ(busy_flag_info("C:\\OUT\\", "00FA0002.BSY", &fi), PE_NOTFOUND);
    /* One that cannot be read holds the node as another program's, as
       it does for a run. */
    fake_put("C:\\OUT\\00FA0003.BSY", "1 ZARVO\n");
    fake_fail({FK_OPEN, 1, PE_OTHER, "Permission denied", "*.BSY", 0});
    EXPECT_EQ(busy_flag_info("C:\\OUT\\", "00FA0003.BSY", &fi), PE_OTHER);
    // The text on disk names ZARVO, but it could not be read, so fi must not claim it. The same fi
    // served the call before, so these fields have to be set on failure too.
    EXPECT_EQ(fi.zarvo, 0);
    EXPECT_EQ(fi.stale, 0);
}

TEST(BusyFlag, TemporariesLeftBehindForTheCheck)
{
    fake_reset();
    fake_spawn(LIVE, "777");
    const RUNID *me = plat_run_id();
    char live_tag[9], dead_tag[9];
    hash_tag("777", live_tag);
    hash_tag("778", dead_tag);
    // Three names that differ in one respect each: live matches the running process, reused has
    // its id with the tag of another start, and ended has the id of a process that is gone.
    const std::string site = me->site,
                      live = ".zarvo-" + site + "-" + std::to_string(LIVE) +
                             "-" + live_tag + "-0.tmp",
                      reused = ".zarvo-" + site + "-" + std::to_string(LIVE) +
                               "-" + dead_tag + "-0.tmp",
                      ended = ".zarvo-" + site + "-" + std::to_string(DEAD) +
                              "-" + live_tag + "-1.tmp";
    fake_mkdir("C:\\MAIL");
    for (const std::string &n :
         {live, reused, ended, std::string(".zarvo-4242.tmp"),
          std::string(".zarvo-4243.tmp")})
        fake_put("C:\\MAIL\\" + n, "half");
    // Neither of the two short names carries a site, so age decides: 4242 is put past the limit
    // and gets reported, while 4243 keeps its time and does not.
    fake_set_mtime("C:\\MAIL\\.zarvo-4242.tmp", FAKE_NOW - STALE_AGE - 60);
    std::vector<FOUND> found;
    EXPECT_EQ(left_temps("C:\\MAIL\\", found), PASS_DONE);
    std::vector<std::string> names;
    for (const FOUND &f : found)
        names.push_back(f.name);
    std::vector<std::string> want = {reused, ended, ".zarvo-4242.tmp"};
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    // Three temporaries are reported and two are not, and all five are still there: left_temps
    // only lists, where sweep_temps removes.
    EXPECT_EQ(fake_names("C:\\MAIL").size(), 5u) << "nothing removed";

    fake_fail({FK_FIND, 1, PE_OTHER, "Permission denied", "C:\\MAIL\\*", 0});
    fake_console_begin();
    EXPECT_EQ(left_temps("C:\\MAIL\\", found), PASS_LEFTOVER);
    EXPECT_NE(fake_console_end().find("Couldn't search 'C:\\MAIL\\'"),
              std::string::npos);
    con_forget_said();
}

} // namespace
