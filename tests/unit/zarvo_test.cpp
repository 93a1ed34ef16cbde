/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the outbound conversion's pieces, without the disk: the
 * flavour of a list's name, its destination, which paths a subject can
 * carry, what each line of a list becomes, and how large a batch is.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common.h"

namespace
{

std::string addr_text(const ADDR &a)
{
    return std::to_string(a.ad_Zone) + ":" + std::to_string(a.ad_Net) + "/" +
           std::to_string(a.ad_Node) + "." + std::to_string(a.ad_Point);
}

TEST(Conversion, BatchSizeFollowsThePace)
{
    const struct {
        size_t lists;
        int64_t took_ms;
        size_t next;
    } cases[] = {
        {16, 40, 64},                    /* fast: at most four times as many */
        {16, 0, 64},                     /* too fast to time */
        {64, 150, 256},                  /* 600 ms worth */
        {256, 600, 256},                 /* on aim */
        {256, 900, 170},                 /* slower: fewer */
        {256, 5000, 128},                /* far too slow: at most halved */
        {1024, 100, 1024},               /* never above 1,024 */
        {600, 10, 1024},   {1, 5000, 1}, /* never below one */
        {3, 5000, 1},      {2, 1300, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lists) + " lists in " +
                     std::to_string(c.took_ms) + " ms");
        EXPECT_EQ(next_batch(c.lists, c.took_ms), c.next);
    }
}

TEST(Conversion, FlavourOfTheListName)
{
    const struct {
        const char *name;
        int flags;
    } cases[] = {
        {"00FA0001.CLO", SF_CRASH},
        {"00fa0001.clo", SF_CRASH},
        {"00FA0001.HLO", SF_HOLD},
        {"00FA0001.DLO", SF_DIRECT},
        {"00FA0001.FLO", 0},
        {"00FA0001.XLO", 0},
        {"C:\\OUT\\A.dlo", SF_DIRECT},
        {"LO", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flavour_flags(c.name), c.flags);
    }
}

TEST(Conversion, DestinationFromTheListName)
{
    const ADDR own = {2, 280, 1, 0}, own_point = {2, 280, 1, 7};
    const struct {
        const char *name;
        const ADDR *own;
        uint16_t zone, pointnet;
        ADDR dest;
    } cases[] = {
        {"00FA0001.CLO", &own, 2, 0, {2, 250, 1, 0}},
        {"00fa000a.flo", &own, 2, 0, {2, 250, 10, 0}},
        {"FFFF0001.CLO", &own, 2, 0, {2, 65535, 1, 0}},
        {"03E70005.HLO", &own, 2, 999, {2, 280, 1, 5}}, /* own point 5 */
        {"03E70005.HLO", &own, 2, 0, {2, 999, 5, 0}},
        {"0000000A.DLO", &own, 2, 0, {2, 280, 1, 10}}, /* net 0 = pointnet */
        {"03E7.CLO", &own, 2, 999, {2, 280, 1, 1}},    /* node not read: own */
        {"BADNAME.CLO", &own, 2, 0, {2, 2989, 1, 0}},
        {"README.HLO", &own, 2, 0, {2, 280, 1, 0}},
        {"00FA0001.CLO", &own_point, 2, 0, {2, 250, 1, 0}}, /* not a point */
        /* Another zone's outbound: its zone, and POINTNET is the own
           zone's only. */
        {"00FA0001.CLO", &own, 1, 0, {1, 250, 1, 0}},
        {"03E70005.HLO", &own, 21, 999, {21, 999, 5, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " zone " + std::to_string(c.zone) +
                     " pointnet " + std::to_string(c.pointnet));
        ADDR dest;
        list_dest(c.name, c.own, c.zone, c.pointnet, &dest);
        EXPECT_EQ(addr_text(dest), addr_text(c.dest));
    }
}

TEST(Conversion, PointDirectoriesAndZoneOutbounds)
{
    const struct {
        const char *dir, *name;
        int ok;
        ADDR dest;
    } points[] = {
        {"00FA0001.PNT", "00000005.CLO", 1, {2, 250, 1, 5}},
        {"00fa0001.pnt", "0000000a.hlo", 1, {2, 250, 1, 10}},
        {"00FA0001.PNT", "README.FLO", 1, {2, 250, 1, 0}},
        {"00FA0001", "00000005.CLO", 1, {2, 250, 1, 5}},
        {"00FA01.PNT", "00000005.CLO", 0, {0, 0, 0, 0}},
        {"00FA0001X.PNT", "00000005.CLO", 0, {0, 0, 0, 0}},
        {"BOSS.PNT", "00000005.CLO", 0, {0, 0, 0, 0}},
    };
    for (const auto &c : points) {
        SCOPED_TRACE(std::string(c.dir) + "\\" + c.name);
        ADDR dest = {0, 0, 0, 0};
        EXPECT_EQ(point_dest(c.dir, c.name, 2, &dest), c.ok);
        if (c.ok) {
            EXPECT_EQ(addr_text(dest), addr_text(c.dest));
        }
    }
    const struct {
        const char *ext;
        uint16_t zone;
    } zones[] = {
        {"001", 1},     {"002", 2},     {"015", 21}, {"0fff", 0xFFF},
        {"1000", 4096}, {"ABC", 0xABC}, {"01", 0},   {"00001", 0},
        {"0G1", 0},     {"", 0},        {"BAK", 0},
    };
    for (const auto &c : zones) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(outbound_zone(c.ext), c.zone);
    }
}

TEST(Conversion, WhatASubjectCarriesWhole)
{
    const std::string p71 = "C:\\" + std::string(68, 'F');
    const struct {
        std::string path;
        int ok;
    } cases[] = {
        {"C:\\FILES\\NEWS.ZIP", 1},
        {p71, 1},
        {p71 + "X", 0},         /* 72 bytes: readers stop at 71 */
        {" C:\\A.ZIP", 1},      /* a leading blank belongs to the path */
        {"C:\\MY FILE.ZIP", 0}, /* a blank inside */
        {"C:\\A\tB.ZIP", 0},
        {"C:\\A,B.ZIP", 0}, /* a comma separates files in a subject */
        {std::string("C:\\A\0B", 5), 0}, /* a NUL cuts the subject */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(carriable(c.path.c_str(), c.path.size()), c.ok);
    }
}

TEST(Conversion, EachLineOfAList)
{
    const struct {
        std::string line; /* as read, its line end included */
        int flavour;
        int result;
        const char *path;
        int flags;
    } cases[] = {
        {"C:\\FILES\\NEWS.ZIP\n", SF_CRASH, LINE_SEND, "C:\\FILES\\NEWS.ZIP",
         SF_CRASH},
        {"^C:\\OUT\\PKT.ZIP\n", SF_HOLD, LINE_SEND, "C:\\OUT\\PKT.ZIP",
         SF_HOLD | SF_KFS},
        {"-C:\\OUT\\PKT.ZIP\n", 0, LINE_SEND, "C:\\OUT\\PKT.ZIP", SF_KFS},
        {"#C:\\LOGS\\TODAY.LOG   \n", 0, LINE_SEND, "C:\\LOGS\\TODAY.LOG",
         SF_TFS},
        {"@C:\\FILES\\KEEP.ZIP\n", SF_DIRECT, LINE_SEND, "C:\\FILES\\KEEP.ZIP",
         SF_DIRECT},
        {"#^C:\\A.ZIP\n", 0, LINE_SEND, "^C:\\A.ZIP", SF_TFS}, /* one sign */
        {" C:\\A.ZIP\n", 0, LINE_SEND, " C:\\A.ZIP", 0},
        {"AB\n", 0, LINE_SEND, "AB", 0}, /* three characters with the end */
        {"AB", 0, LINE_SKIP, "", 0},     /* two without one */
        {"A\n", 0, LINE_SKIP, "", 0},
        {"#\n\n", 0, LINE_SKIP, "", 0}, /* a lone sign: nothing to send */
        {"^   \n", 0, LINE_SKIP, "", 0},
        {"@\n\n", 0, LINE_SKIP, "", 0},
        {"~C:\\SENT.ZIP\n", 0, LINE_SENT, "", 0},
        {"!C:\\SENT.ZIP\n", 0, LINE_SENT, "", 0},
        {"~\n", 0, LINE_SENT, "", 0},
        {"C:\\MY FILE.ZIP\n", 0, LINE_CARRY, "", 0},
        {"C:\\" + std::string(69, 'F') + "\n", 0, LINE_CARRY, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::string buf = c.line;
        LISTLINE out;
        memset(&out, 0, sizeof out);
        EXPECT_EQ(parse_line(&buf[0], (int)buf.size(), c.flavour, &out),
                  c.result);
        if (c.result == LINE_SEND) {
            EXPECT_STREQ(out.path, c.path);
            EXPECT_EQ(out.flags, c.flags);
        }
    }
}

} // namespace
