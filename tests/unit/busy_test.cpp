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

TEST(BusyFlag, StaleOnlyWhenAZarvoRunIsGone)
{
    LiveProcess live;
    const std::string me = std::to_string(plat_pid());
    const struct {
        std::string text;
        int stale;
    } cases[] = {
        {std::to_string(dead_pid()) + " ZARVO\n", 1},
        {me + " ZARVO\n", 1}, /* this run's own: left by a killed one */
        {std::to_string(live.pid) + " ZARVO\n", 0},
        {std::to_string(dead_pid()) + "\n", 0}, /* another program's */
        {std::to_string(dead_pid()) + " binkd\n", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(busy_stale_text(c.text.c_str()), c.stale);
    }
}

} // namespace
