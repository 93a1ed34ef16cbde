/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the duplicate removal's choices: which messages are this
 * system's pending attaches, and the attach list, whose key is the
 * upper-cased subject and the destination (zone, net, node, point), whose
 * subjects that differ in letter case only are the same file when the
 * host finds them so, whose nodes are appended at the tail, and where a
 * full mail directory's worth is found.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "platform.h"
#include "unit_util.h"

namespace
{

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return s;
}

class AttachList : public ::testing::Test
{
  protected:
    ADDR own = {2, 280, 1, 0};
    /* No drive C: (on POSIX), so "C:\..." names nothing that exists. */
    EnvSetting no_drive{"ZARVO_DRIVE_C", ""};
    void SetUp() override
    {
        memset(&config, 0, sizeof config);
        config.addr = &own;
    }
    void TearDown() override
    {
        dups_reset();
        memset(&config, 0, sizeof config);
    }
};

TEST(DuplicateCandidate, PendingAttachFromThisSystemOnly)
{
    const ADDR own = {2, 280, 1, 0}, own_point = {2, 280, 1, 3};
    const struct {
        const char *what;
        const ADDR *own;
        uint16_t orig_net, orig_node, attr;
        const char *text;
        int candidate;
    } cases[] = {
        {"attach as written", &own, 280, 1, 0x0191, "", 1},
        {"bare FileAttached", &own, 280, 1, MA_FILEATTACHED, "", 1},
        {"no FileAttached", &own, 280, 1, 0x0181, "", 0},
        {"sent already", &own, 280, 1, 0x0191 | MA_SENT, "", 0},
        {"another origin node", &own, 280, 2, 0x0191, "", 0},
        {"another origin net", &own, 281, 1, 0x0191, "", 0},
        {"INTL from the own zone", &own, 280, 1, 0x0191,
         "\x01INTL 21:250/1 2:280/1\r", 1},
        {"INTL from another zone", &own, 280, 1, 0x0191,
         "\x01INTL 21:250/1 21:280/1\r", 0},
        {"INTL from another zone, tab", &own, 280, 1, 0x0191,
         "\x01INTL\t2:250/1\t1:280/1\r", 0},
        {"INTL without an origin", &own, 280, 1, 0x0191, "\x01INTL 2:250/1\r",
         0},
        {"a point of this system", &own, 280, 1, 0x0191,
         "\x01"
         "FMPT 5\r",
         0},
        {"own point as written", &own_point, 280, 1, 0x0191,
         "\x01"
         "FMPT 3\r",
         1},
        {"own point, tab", &own_point, 280, 1, 0x0191,
         "\x01"
         "FMPT\t3\r",
         1},
        {"the boss of own point", &own_point, 280, 1, 0x0191, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MSG m;
        memset(&m, 0, sizeof m);
        m.orig_net = c.orig_net;
        m.orig_node = c.orig_node;
        m.dest_net = 250;
        m.dest_node = 1;
        m.attr = c.attr;
        ADDR orig, dest;
        const unsigned char *text = (const unsigned char *)c.text;
        int read =
            msg_addrs(&m, text, strlen(c.text), c.own->ad_Zone, &orig, &dest);
        EXPECT_EQ(read && is_candidate(&m, &orig, c.own), c.candidate);
    }
}

TEST_F(AttachList, EmptyListFindsNothing)
{
    ADDR to = {2, 250, 1, 0};
    EXPECT_EQ(check_list("C:\\A.ZIP", &to), 0);
    EXPECT_EQ(config.msgs, nullptr);
}

TEST_F(AttachList, KeyIsSubjectIgnoringCaseAndDestination)
{
    /* No file of these names exists: spellings that differ in case only
       name the same one (SameFileAsTheHostFindsIt has files). */
    const ADDR kept = {2, 250, 1, 0};
    add_list("C:\\Files\\a.zip", 16, &kept);
    const struct {
        const char *subj;
        ADDR dest;
        int found;
    } cases[] = {
        {"C:\\FILES\\A.ZIP", {2, 250, 1, 0}, 1},
        {"c:\\files\\a.zip", {2, 250, 1, 0}, 1},
        {"C:\\Files\\a.zip", {2, 250, 1, 0}, 1},
        {"C:\\FILES\\A.ZIP", {1, 250, 1, 0}, 0}, /* another zone */
        {"C:\\FILES\\A.ZIP", {21, 250, 1, 0}, 0},
        {"C:\\FILES\\A.ZIP", {2, 250, 2, 0}, 0}, /* another node */
        {"C:\\FILES\\A.ZIP", {2, 251, 1, 0}, 0}, /* another net */
        {"C:\\FILES\\A.ZIP", {2, 250, 1, 3}, 0}, /* a point of that node */
        {"C:\\FILES\\A.ZIP ", {2, 250, 1, 0}, 0},
        {"C:\\FILES\\B.ZIP", {2, 250, 1, 0}, 0},
        {"C:\\FILES\\A.ZI", {2, 250, 1, 0}, 0},
        {"", {2, 250, 1, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.subj) + " to " +
                     std::to_string(c.dest.ad_Zone) + ":" +
                     std::to_string(c.dest.ad_Net) + "/" +
                     std::to_string(c.dest.ad_Node) + "." +
                     std::to_string(c.dest.ad_Point));
        EXPECT_EQ(check_list(c.subj, &c.dest), c.found);
    }
}

TEST_F(AttachList, AppendsUpperCasedNodesAtTheTail)
{
    const ADDR a = {2, 250, 1, 0}, b = {2, 250, 1, 5}, c = {1, 3, 4, 0};
    add_list("c:\\first.zip", 16, &a);
    add_list("c:\\first.zip", 17, &b); /* same file, another point */
    add_list("C:\\Third\xe4.Zip", -3, &c);
    const struct {
        const char *filename, *subj;
        int32_t msg;
        ADDR dest;
    } want[] = {
        {"C:\\FIRST.ZIP", "c:\\first.zip", 16, a},
        {"C:\\FIRST.ZIP", "c:\\first.zip", 17, b},
        {"C:\\THIRD\xe4.ZIP", "C:\\Third\xe4.Zip", -3, c},
    };
    msg_list *n = config.msgs;
    for (const auto &w : want) {
        SCOPED_TRACE(w.filename);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->filename, w.filename);
        EXPECT_STREQ(n->subj, w.subj);
        EXPECT_EQ(n->msg, w.msg);
        EXPECT_EQ(n->dest.ad_Zone, w.dest.ad_Zone);
        EXPECT_EQ(n->dest.ad_Net, w.dest.ad_Net);
        EXPECT_EQ(n->dest.ad_Node, w.dest.ad_Node);
        EXPECT_EQ(n->dest.ad_Point, w.dest.ad_Point);
        n = n->next;
    }
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(check_list("c:\\first.zip", &b), 1);
    EXPECT_EQ(check_list("c:\\third\xe4.zip", &c), 1);
}

TEST_F(AttachList, SameFileAsTheHostFindsIt)
{
    /* Subjects that differ in letter case only: on a case-sensitive host
       the same file when the lookup that ignores case finds one file for
       both, or neither names anything; where names ignore case always
       the same.  The files are made in a directory of their own, named
       as DriveRoot gives it, in lower case for the subject asked. */
    const struct {
        const char *what, *kept, *asked;
        int posix, windows; /* found; -1: not on this host */
        const char *files;  /* made empty, in this order; "name>" makes a
                               symbolic link to nothing (POSIX) */
    } cases[] = {
        {"one file, two spellings", "FILES\\A.ZIP", "files\\a.zip", 1, 1,
         "FILES/A.ZIP"},
        {"two files", "files\\A.zip", "files\\a.zip", 0, 1,
         "files/A.zip files/a.zip"},
        {"two directories", "Files\\A.zip", "files\\A.zip", 0, 1,
         "Files/A.zip files/A.zip"},
        {"neither exists", "FILES\\A.ZIP", "files\\a.zip", 1, 1, ""},
        {"the same spelling", "files\\A.zip", "files\\A.zip", 1, 1,
         "files/A.zip files/a.zip"},
        {"only the asked one exists", "files\\A.zip", "files\\a.zip", 0, -1,
         "files/a.zip files/A.zip>"},
    };
    const ADDR to = {2, 250, 1, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if ((HOST_WINDOWS ? c.windows : c.posix) < 0)
            continue;
        TempDir root;
        std::istringstream names(c.files);
        for (std::string f; names >> f;) {
            make_dir(root / f.substr(0, f.find('/')));
            if (f.back() == '>')
                ASSERT_TRUE(make_unsearchable(root / f.substr(0, f.size() - 1),
                                              "nowhere"));
            else
                write_file(root / f, "");
        }
        DriveRoot drive(root.path);
        std::string kept = drive.root + c.kept;
        std::string asked = lower(drive.root) + c.asked;
        ASSERT_LE(asked.size(), (size_t)SUBJ_LEN);
        add_list(kept.c_str(), 2, &to);
        EXPECT_EQ(check_list(asked.c_str(), &to),
                  HOST_WINDOWS ? c.windows : c.posix);
        dups_reset();
    }
}

TEST_F(AttachList, SubjectIsKeptToItsSeventyTwoBytes)
{
    const ADDR to = {2, 250, 1, 0};
    std::string subj = "c:\\" + std::string(77, 'f');
    add_list(subj.c_str(), 2, &to);
    std::string upper72 = "C:\\" + std::string(69, 'F');
    EXPECT_EQ(std::string(config.msgs->filename), upper72);
    EXPECT_EQ(check_list(upper72.c_str(), &to), 1);
    EXPECT_EQ(check_list(subj.c_str(), &to), 1);
    EXPECT_EQ(check_list(upper72.substr(0, 71).c_str(), &to), 0);
}

TEST_F(AttachList, AFullMailDirectoryIsAllFound)
{
    /* More attaches than message numbers, one subject to many nodes and
       many subjects to one node. */
    const int count = 40000;
    char subj[32];
    for (int i = 0; i < count; i++) {
        ADDR to = {2, (uint16_t)(250 + i % 7), (uint16_t)(i / 7), 0};
        snprintf(subj, sizeof subj, "c:\\f%d.zip", i % 5000);
        add_list(subj, i + 2, &to);
    }
    int walked = 0;
    for (msg_list *n = config.msgs; n; n = n->next)
        EXPECT_EQ(n->msg, 2 + walked++);
    EXPECT_EQ(walked, count);

    int found = 0, wrong = 0;
    for (int i = 0; i < count; i++) {
        ADDR to = {2, (uint16_t)(250 + i % 7), (uint16_t)(i / 7), 0};
        snprintf(subj, sizeof subj, "C:\\F%d.ZIP", i % 5000);
        found += check_list(subj, &to);
        ADDR other = to;
        other.ad_Point = 1;
        wrong += check_list(subj, &other);
        snprintf(subj, sizeof subj, "C:\\F%d.ZIP", i % 5000 + 5000);
        wrong += check_list(subj, &to);
    }
    EXPECT_EQ(found, count);
    EXPECT_EQ(wrong, 0);
}

} // namespace
