/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the outbound conversion's pieces, without the disk: the
 * flavour of a list's name, its destination, which paths a subject can
 * carry, and what each line of a list becomes.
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
        uint16_t pointnet;
        ADDR dest;
    } cases[] = {
        {"00FA0001.CLO", &own, 0, {2, 250, 1, 0}},
        {"00fa000a.flo", &own, 0, {2, 250, 10, 0}},
        {"FFFF0001.CLO", &own, 0, {2, 65535, 1, 0}},
        {"03E70005.HLO", &own, 999, {2, 280, 1, 5}}, /* own point 5 */
        {"03E70005.HLO", &own, 0, {2, 999, 5, 0}},
        {"0000000A.DLO", &own, 0, {2, 280, 1, 10}}, /* net 0 = pointnet 0 */
        {"03E7.CLO", &own, 999, {2, 280, 1, 1}},    /* node not read: own */
        {"BADNAME.CLO", &own, 0, {2, 2989, 1, 0}},
        {"README.HLO", &own, 0, {2, 280, 1, 0}},
        {"00FA0001.CLO", &own_point, 0, {2, 250, 1, 0}}, /* never a point */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " pointnet " +
                     std::to_string(c.pointnet));
        ADDR dest;
        list_dest(c.name, c.own, c.pointnet, &dest);
        EXPECT_EQ(addr_text(dest), addr_text(c.dest));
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
        {"C:\\FILES\\NEWS.ZIP\n", SF_CRASH, 1, "C:\\FILES\\NEWS.ZIP",
         SF_CRASH},
        {"^C:\\OUT\\PKT.ZIP\n", SF_HOLD, 1, "C:\\OUT\\PKT.ZIP",
         SF_HOLD | SF_KFS},
        {"#C:\\LOGS\\TODAY.LOG   \n", 0, 1, "C:\\LOGS\\TODAY.LOG", SF_TFS},
        {"#^C:\\A.ZIP\n", 0, 1, "^C:\\A.ZIP", SF_TFS}, /* one sign only */
        {" C:\\A.ZIP\n", 0, 1, " C:\\A.ZIP", 0},
        {"AB\n", 0, 1, "AB", 0}, /* three characters with the end */
        {"AB", 0, 0, "", 0},     /* two without one */
        {"A\n", 0, 0, "", 0},
        {"#\n\n", 0, 0, "", 0}, /* a lone sign: nothing to send */
        {"^   \n", 0, 0, "", 0},
        {"~C:\\SENT.ZIP\n", 0, 0, "", 0}, /* sent already */
        {"!C:\\SENT.ZIP\n", 0, 0, "", 0},
        {"C:\\MY FILE.ZIP\n", 0, -1, "", 0},
        {"C:\\" + std::string(69, 'F') + "\n", 0, -1, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::string buf = c.line;
        LISTLINE out;
        memset(&out, 0, sizeof out);
        EXPECT_EQ(parse_line(&buf[0], (int)buf.size(), c.flavour, &out),
                  c.result);
        if (c.result == 1) {
            EXPECT_STREQ(out.path, c.path);
            EXPECT_EQ(out.flags, c.flags);
        }
    }
}

} // namespace
