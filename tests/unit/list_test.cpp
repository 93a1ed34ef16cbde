/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the duplicate removal, on the in-memory host: which messages
 * are this system's pending attaches; the attach list, whose key is the
 * upper-cased subject and the destination (zone, net, node, point), whose
 * subjects that differ in letter case only are the same file when the
 * host finds them so (a host whose names ignore case always does; how a
 * case-sensitive disk answers is in platform_disk_test.cpp), whose nodes
 * are appended at the tail, and where a full mail directory's worth is
 * found; and the pass over a mail directory with the host failing it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "fake_host.h"
#include "platform.h"

namespace
{

// Checks which messages count as pending attaches, how add_list and check_list agree on a key, and
// what kill_dups deletes, says and returns while host calls fail. The list hangs off the global
// config, as does the system's own address, so tests share that state and must start from a
// cleared one. dups_reset therefore runs before config is zeroed, which would drop the pointer to
// the list. config.addr points into the fixture, so it must not be left set when the fixture goes.
class AttachList : public ::testing::Test
{
  protected:
    ADDR own = {2, 280, 1, 0};
    void SetUp() override
    {
        fake_reset();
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
    // The two addresses differ in the point alone, so the FMPT rows show that a boss and its point
    // do not take each other's messages for their own.
    const ADDR own = {2, 280, 1, 0}, own_point = {2, 280, 1, 3};
    // An INTL line gives the destination first and the origin second: "21:250/1 2:280/1" comes
    // from zone 2 and counts, "21:250/1 21:280/1" comes from zone 21 and does not. 0x0181 is
    // 0x0191 without the 0x0010 of FileAttached.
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
        // When the addresses cannot be read, as with an INTL line lacking its origin, the message
        // is no candidate and is_candidate is not called with an address that may be unset.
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
    /* Spellings that differ in case only name the same file on a host
       whose names ignore case. */
    const ADDR kept = {2, 250, 1, 0};
    add_list("C:\\Files\\a.zip", 16, &kept);
    // The misses change one part of the key at a time. The trailing blank and the cut "A.ZI" show
    // that the whole subject is compared, not a prefix.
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
        // Several rows share a subject, so the trace needs the destination to tell them apart.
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
    // The byte e4 lies outside a-z and must pass through the upper-casing unchanged. The negative
    // number shows that msg is stored with its sign.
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
    // Follows the links from the head in the order of the add_list calls. The null check comes
    // before each use of the node, and the one after the loop proves that no further node was
    // appended.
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
    // Needs the second node: the first has the same file but another point, so the search may not
    // stop at a matching name.
    EXPECT_EQ(check_list("c:\\first.zip", &b), 1);
    EXPECT_EQ(check_list("c:\\third\xe4.zip", &c), 1);
}

TEST_F(AttachList, SubjectIsKeptToItsSeventyTwoBytes)
{
    const ADDR to = {2, 250, 1, 0};
    // 3 + 77 = 80 bytes, of which the list keeps 72, that is 3 + 69.
    std::string subj = "c:\\" + std::string(77, 'f');
    add_list(subj.c_str(), 2, &to);
    std::string upper72 = "C:\\" + std::string(69, 'F');
    EXPECT_EQ(std::string(config.msgs->filename), upper72);
    EXPECT_EQ(check_list(upper72.c_str(), &to), 1);
    // The full 80 bytes are found too, so check_list cuts its argument to the same 72 before
    // comparing. A 71-byte prefix is a different key.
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
        // Net and node together give back i, so no destination repeats, while a subject returns
        // every 5000 messages. For i = 5001 that is 2:253/714 with "c:\f1.zip".
        ADDR to = {2, (uint16_t)(250 + i % 7), (uint16_t)(i / 7), 0};
        snprintf(subj, sizeof subj, "c:\\f%d.zip", i % 5000);
        add_list(subj, i + 2, &to);
    }
    int walked = 0;
    // Numbers run from 2 to 40001 in the order added, so a lost or misplaced node shows at once.
    for (msg_list *n = config.msgs; n; n = n->next)
        EXPECT_EQ(n->msg, 2 + walked++);
    EXPECT_EQ(walked, count);

    int found = 0, wrong = 0;
    for (int i = 0; i < count; i++) {
        ADDR to = {2, (uint16_t)(250 + i % 7), (uint16_t)(i / 7), 0};
        snprintf(subj, sizeof subj, "C:\\F%d.ZIP", i % 5000);
        found += check_list(subj, &to);
        ADDR other = to;
        // Point 1 was never added, nor were the names from F5000 up that follow, so both lookups
        // must add 0 to wrong.
        other.ad_Point = 1;
        wrong += check_list(subj, &other);
        snprintf(subj, sizeof subj, "C:\\F%d.ZIP", i % 5000 + 5000);
        wrong += check_list(subj, &to);
    }
    EXPECT_EQ(found, count);
    EXPECT_EQ(wrong, 0);
}

/* The pass over a mail directory of two attaches, each with a later
   duplicate, with the host failing it: what it says and hands back (or
   the status it stops with), and the messages left. */
TEST(DuplicateRemoval, HostFailuresRemoveNothingInDoubt)
{
    const std::string io = "Input/output error";
    // The text quotes the subject of the message being removed, not of the one kept: 5.MSG was
    // written in lower case.
    const std::string removing3 = "Removing '3.MSG' for 'C:\\FILES\\A.ZIP'.\n",
                      removing5 = "Removing '5.MSG' for 'c:\\files\\b.zip'.\n";
    // A status of 0 or more means the run ends there and result is not looked at. The fault only
    // pretends that 3.MSG went, so the file is still among those left, yet the pass counts as
    // done. A link or a failed deletion makes it PASS_LEFTOVER, and the other pair is still
    // handled.
    const struct {
        const char *what;
        FAKEFAIL fault;
        int status; /* the run's end; -1: kill_dups returns result */
        int result;
        std::string says;
        std::vector<std::string> left;
    } cases[] = {
        {"nothing fails",
         FAKE_NO_FAULT,
         -1,
         PASS_DONE,
         removing3 + removing5,
         {"2.MSG", "4.MSG"}},
        {"the search is cut short",
         {FK_FIND, 1, PE_OTHER, io.c_str(), "", 0},
         -1,
         PASS_LEFTOVER,
         "Couldn't search 'C:\\MAIL\\' (Input/output error)!\n",
         {"2.MSG", "3.MSG", "4.MSG", "5.MSG"}},
        {"a message cannot be opened",
         {FK_OPEN, 1, PE_OTHER, "Permission denied", "*3.MSG", 0},
         EXIT_FATAL,
         0,
         "Error opening 'C:\\MAIL\\3.MSG'!\n",
         {"2.MSG", "3.MSG", "4.MSG", "5.MSG"}},
        {"a message became a symbolic link",
         {FK_OPEN, 1, PE_LINK, "Is a symbolic link", "*3.MSG", 0},
         -1,
         PASS_LEFTOVER,
         "Couldn't open 'C:\\MAIL\\3.MSG' (Is a symbolic link)!\n" + removing5,
         {"2.MSG", "3.MSG", "4.MSG"}},
        {"a message went meanwhile",
         {FK_OPEN, 1, PE_NOTFOUND, "No such file or directory", "*3.MSG", 0},
         -1,
         PASS_DONE,
         removing5,
         {"2.MSG", "3.MSG", "4.MSG"}},
        {"a message cannot be read",
         {FK_READ, 1, PE_OTHER, io.c_str(), "*3.MSG", 0},
         EXIT_FATAL,
         0,
         "Couldn't read 'C:\\MAIL\\3.MSG' (Input/output error)!\n",
         {"2.MSG", "3.MSG", "4.MSG", "5.MSG"}},
        {"a duplicate cannot be deleted",
         {FK_REMOVE, 1, PE_OTHER, "Permission denied", "*3.MSG", 0},
         -1,
         PASS_LEFTOVER,
         removing3 +
             "Couldn't delete 'C:\\MAIL\\3.MSG' (Permission denied)!\n" +
             removing5,
         {"2.MSG", "3.MSG", "4.MSG"}},
        {"a duplicate was replaced before its deletion",
         {FK_REMOVE, 1, PE_LINK, "Replaced meanwhile", "*3.MSG", 0},
         -1,
         PASS_LEFTOVER,
         removing3 +
             "Couldn't delete 'C:\\MAIL\\3.MSG' (Replaced meanwhile)!\n" +
             removing5,
         {"2.MSG", "3.MSG", "4.MSG"}},
    };
    ADDR own = {2, 280, 1, 0}, to = {2, 250, 1, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Where fake_death_child() is true, rows that merely return are passed over, and an exit
        // row goes no further than its FAKE_EXPECT_EXIT. The checks below then run just where end
        // has been filled.
        if (fake_death_child() && c.status < 0)
            continue;
        dups_reset();
        memset(&config, 0, sizeof config);
        config.addr = &own;
        str_copy(config.mail_path, "C:\\MAIL\\", PATH_LEN);
        fake_reset();
        const char *subjects[] = {"C:\\FILES\\A.ZIP", "C:\\FILES\\A.ZIP",
                                  "C:\\FILES\\B.ZIP", "c:\\files\\b.zip"};
        // Makes 2.MSG to 5.MSG as two pairs, 2 with 3 and 4 with 5. The second pair differs in
        // letter case alone, so it must be matched regardless of case.
        for (int i = 0; i < 4; i++) {
            unsigned char buf[MSG_BUF];
            size_t n = build_msg(subjects[i], 0, &to, FAKE_NOW, buf);
            fake_put("C:\\MAIL\\" + std::to_string(i + 2) + ".MSG",
                     std::string((const char *)buf, n));
        }
        // Armed once the directory is complete, so that the counted calls are those of the pass.
        fake_fail(c.fault);
        std::string said;
        if (c.status >= 0) {
            FAKEEND end;
            FAKE_EXPECT_EXIT(kill_dups(), c.status, end);
            if (fake_death_child())
                continue;
            said = end.console;
            // Takes over the tree as the ended run left it, so that fake_names below looks at that
            // state and not at the one prepared above.
            fake_load(end.tree);
        } else {
            fake_console_begin();
            EXPECT_EQ(kill_dups(), c.result);
            said = fake_console_end();
            EXPECT_EQ(fake_open_files(), 0u);
        }
        EXPECT_EQ(said, c.says);
        EXPECT_EQ(fake_names("C:\\MAIL"), c.left);
    }
    dups_reset();
    memset(&config, 0, sizeof config);
}

} // namespace
