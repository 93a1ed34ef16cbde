/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the busy-flag protocol's pieces: the flag's name beside its
 * list, and which flag texts belong to a ZARVO run that no longer runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "common.h"
#include "platform.h"
#include "unit_util.h"

namespace
{

TEST(BusyFlag, NameBesideTheList)
{
    const struct {
        const char *list;
        const char *flag; /* as ZARVO creates it on this host */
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
        std::string want(c.list, dir_part_len(c.list));
        EXPECT_EQ(std::string(flag), want + created_name(c.flag));
    }
}

TEST(BusyFlag, StaleOnlyWhenNoRunningZarvoHoldsIt)
{
    LiveProcess live;
    const RUNID *me = plat_run_id();
    char start[24];
    ASSERT_EQ(plat_proc_start(live.pid, start, sizeof start), 1);
    const std::string site = me->site, host = me->host;
    const long dead = dead_pid();
    const int64_t now = plat_host_time(), boot = plat_boot_time();
    const int64_t old = now - STALE_AGE - 60, fresh = now - 5;
    auto flag = [](long pid, const std::string &rest) {
        return std::to_string(pid) + " ZARVO " + rest + "\n";
    };
    const struct {
        const char *what;
        std::string text;
        int64_t mtime;
        int stale;
    } cases[] = {
        {"this run's own", flag(me->pid, site + " " + me->start + " " + host),
         fresh, 0},
        {"a live run of this site", flag(live.pid, site + " " + start + " x"),
         fresh, 0},
        {"its process gone", flag(dead, site + " 1 " + host), fresh, 1},
        {"its id reused by another process",
         flag(live.pid, site + " 1" + std::string(start) + " " + host), fresh,
         1},
        {"another site, fresh", flag(dead, "0badc0de 1 otherhost"), fresh, 0},
        {"another site, old", flag(live.pid, "0badc0de 1 otherhost"), old, 1},
        {"this host, another boot, written before this one",
         flag(live.pid, "0badc0de 1 " + host), boot > 0 ? boot - 10 : -1,
         boot > 0 ? 1 : 0},
        {"this host, another pid namespace, after the boot",
         flag(live.pid, "0badc0de 1 " + host), fresh, 0},
        {"an older ZARVO's, fresh", std::to_string(dead) + " ZARVO\n", fresh,
         0},
        {"an older ZARVO's, old", std::to_string(live.pid) + " ZARVO\n", old,
         1},
        {"another program's", std::to_string(dead) + "\n", old, 0},
        {"binkd's", std::to_string(dead) + " binkd\n", old, 0},
        {"empty", "", old, 0},
        {"its time unknown", flag(dead, "0badc0de 1 otherhost"), -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.text);
        EXPECT_EQ(busy_stale_text(c.text.c_str(), c.mtime), c.stale);
    }
}

TEST(BusyFlag, TemporariesCarryTheRunAndAreStaleLikeFlags)
{
    char a[FOUND_LEN], b[FOUND_LEN];
    temp_name("C:\\OUT\\", a);
    temp_name("C:\\OUT\\", b);
    EXPECT_STRNE(a, b); /* one run, many temporaries */
    const char *name = a + strlen("C:\\OUT\\");
    EXPECT_EQ(std::string(name).compare(0, 7, ".zarvo-"), 0);
    EXPECT_EQ(dos_match("*.MSG", name) || dos_match("*.BSY", name) ||
                  dos_match("*.?LO", name),
              0);
    const int64_t now = plat_host_time();
    const std::string dead = std::to_string(dead_pid());
    const std::string site = plat_run_id()->site;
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

} // namespace
