/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the outbound conversion: its pieces (the flavour of a list's
 * name, its destination, which paths a subject can carry, what each line
 * of a list becomes, how large a batch is), then its batches on the
 * in-memory host, with a failure injected at each step of the protocol
 * (the flags taken, the lists read, the messages written and committed,
 * each list done with, the flags dropped) and with the power failing at
 * any call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "fake_host.h"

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
        size_t decided; /* the batch taken after it */
        size_t next;
    } cases[] = {
        {16, 40, 16, 64},        /* fast: at most four times as many */
        {16, 0, 16, 64},         /* too fast to time */
        {16, 20, 64, 256},       /* four times the batch already taken */
        {16, 40, 256, 240},      /* but only what the pace fits */
        {64, 150, 64, 256},      /* 600 ms worth */
        {256, 600, 256, 256},    /* on aim */
        {256, 900, 256, 170},    /* slower: fewer */
        {256, 5000, 1024, 128},  /* far too slow: at most halved */
        {1024, 100, 1024, 1024}, /* never above 1,024 */
        {600, 10, 64, 1024},     {1, 5000, 1, 1}, /* never below one */
        {3, 5000, 3, 1},         {2, 1300, 2, 1},
        {64, 30, 16, 256}, /* a smaller batch between: the last one counts */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lists) + " lists in " +
                     std::to_string(c.took_ms) + " ms, " +
                     std::to_string(c.decided) + " taken after it");
        EXPECT_EQ(next_batch(c.lists, c.took_ms, c.decided), c.next);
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

/* ---- the batches on the in-memory host ---- */

const char MAIL[] = "C:\\MAIL", OUT[] = "C:\\OUT";

std::string in(const char *dir, const std::string &name)
{
    return std::string(dir) + "\\" + name;
}

/* One attach: the list that holds it, its line there, and the message it
   becomes (subject, destination, send flags). */
struct ATTACH {
    std::string list, line, path;
    ADDR dest;
    int flags;
};

/* A spool to convert: the files of the outbound (name, bytes), the
   attaches its lists hold, and the outbound as a finished conversion
   leaves it. */
struct SPOOL {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<ATTACH> attaches;
    std::vector<std::pair<std::string, std::string>> done;
};

/* Lists that are deleted, two of one node sharing its busy flag, and one
   emptied beside its node's file request. */
SPOOL lists_spool()
{
    SPOOL s;
    s.files = {
        {"00FA0001.CLO", "C:\\FILES\\C.ZIP\r\n"},
        {"00FA0001.FLO", "C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\r\n"},
        {"00FA0002.HLO", "#C:\\FILES\\D.ZIP\r\n"},
        {"00FA0002.REQ", "FILES\r\n"},
    };
    const ADDR n1 = {2, 250, 1, 0}, n2 = {2, 250, 2, 0};
    s.attaches = {
        {"00FA0001.CLO", "C:\\FILES\\C.ZIP\r\n", "C:\\FILES\\C.ZIP", n1,
         SF_CRASH},
        {"00FA0001.FLO", "C:\\FILES\\A.ZIP\r\n", "C:\\FILES\\A.ZIP", n1, 0},
        {"00FA0001.FLO", "^C:\\FILES\\B.ZIP\r\n", "C:\\FILES\\B.ZIP", n1,
         SF_KFS},
        {"00FA0002.HLO", "#C:\\FILES\\D.ZIP\r\n", "C:\\FILES\\D.ZIP", n2,
         SF_HOLD | SF_TFS},
    };
    s.done = {{"00FA0002.HLO", ""}, {"00FA0002.REQ", "FILES\r\n"}};
    return s;
}

/* A list rewritten to keep the line that no subject can carry. */
SPOOL rewrite_spool()
{
    SPOOL s;
    s.files = {{"00FA0003.FLO",
                "~C:\\SENT.ZIP\r\nC:\\MY FILE.ZIP\r\nC:\\FILES\\E.ZIP\r\n"}};
    s.attaches = {{"00FA0003.FLO", "C:\\FILES\\E.ZIP\r\n", "C:\\FILES\\E.ZIP",
                   ADDR{2, 250, 3, 0}, 0}};
    s.done = {{"00FA0003.FLO", "C:\\MY FILE.ZIP\r\n"}};
    return s;
}

/* The message attach a becomes, as the conversion writes it. */
std::string message_of(const ATTACH &a)
{
    unsigned char buf[MSG_BUF];
    size_t n = build_msg(a.path.c_str(), a.flags, &a.dest, FAKE_NOW, buf);
    return std::string((const char *)buf, n);
}

/* The messages of the mail directory, their bytes by name. */
std::vector<std::pair<std::string, std::string>> messages()
{
    std::vector<std::pair<std::string, std::string>> m;
    for (const std::string &name : fake_names(MAIL))
        if (name[0] != '.' && dos_match("*.MSG", name.c_str()))
            m.emplace_back(name, fake_get(in(MAIL, name)));
    return m;
}

/* What is wrong with how the spool holds its attaches: each must be in
   its list as its line was, or in a message, and with once set in one
   message and its list no more; every message must be one of theirs,
   whole. */
std::vector<std::string> attach_problems(const SPOOL &s, int once)
{
    std::vector<std::string> why;
    auto msgs = messages();
    for (const auto &m : msgs) {
        int known = 0;
        for (const ATTACH &a : s.attaches)
            known |= m.second == message_of(a);
        if (!known)
            why.push_back(m.first + " is no whole message of an attach");
    }
    for (const ATTACH &a : s.attaches) {
        int listed =
            fake_get(in(OUT, a.list)).find(a.line) != std::string::npos;
        int n = 0;
        for (const auto &m : msgs)
            n += m.second == message_of(a);
        if (once ? n != 1 || listed : n == 0 && !listed)
            why.push_back(a.path + " is in " + std::to_string(n) +
                          " messages" + (listed ? " and in its list" : ""));
    }
    return why;
}

/* Busy flags and temporaries in the mail directory and the outbound,
   but for the names in allowed. */
std::vector<std::string> leftovers(const std::vector<std::string> &allowed)
{
    std::vector<std::string> left;
    for (const char *dir : {MAIL, OUT})
        for (const std::string &name : fake_names(dir))
            if ((name.compare(0, 7, ".zarvo-") == 0 ||
                 dos_match("*.BSY", name.c_str())) &&
                std::find(allowed.begin(), allowed.end(), name) ==
                    allowed.end())
                left.push_back(in(dir, name));
    return left;
}

/* The outbound as a conversion leaves it when the lists named in kept
   stay as they were, and the names in left stay as well. */
void expect_outbound(const SPOOL &s, const std::vector<std::string> &kept,
                     const std::vector<std::string> &left)
{
    std::vector<std::pair<std::string, std::string>> want = s.done;
    for (const auto &f : s.files)
        if (std::find(kept.begin(), kept.end(), f.first) != kept.end()) {
            want.erase(std::remove_if(
                           want.begin(), want.end(),
                           [&f](const auto &w) { return w.first == f.first; }),
                       want.end());
            want.push_back(f);
        }
    std::vector<std::string> names = fake_names(OUT);
    for (const auto &w : want) {
        EXPECT_NE(std::find(names.begin(), names.end(), w.first), names.end())
            << w.first << " is gone";
        EXPECT_EQ(fake_get(in(OUT, w.first)), w.second) << w.first;
        EXPECT_EQ(fake_owner(in(OUT, w.first)), 77) << w.first;
    }
    for (const std::string &n : names)
        if (std::find(left.begin(), left.end(), n) == left.end() &&
            std::find_if(want.begin(), want.end(), [&n](const auto &w) {
                return w.first == n;
            }) == want.end())
            ADD_FAILURE() << n << " is in the outbound";
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

/* Every line the run said is a line the run without a failure says or
   one of says, and it said each of says. */
void expect_says(const std::string &said, const std::string &clean,
                 const std::vector<std::string> &says)
{
    std::vector<std::string> c = lines_of(clean), g = lines_of(said);
    for (const std::string &l : g)
        if (std::find(c.begin(), c.end(), l) == c.end() &&
            std::find(says.begin(), says.end(), l) == says.end())
            ADD_FAILURE() << "said: " << l;
    for (const std::string &l : says)
        if (std::find(g.begin(), g.end(), l) == g.end())
            ADD_FAILURE() << "did not say: " << l;
}

/* A row of a batch table: the failure (or with sig set, a stop signal
   during that call), how the run ends, what it says beside what a run
   without the failure says, which lists it keeps as they were, what else
   stays in the outbound, how many messages it writes. */
struct BATCHROW {
    const char *what;
    FAKEFAIL fault;
    int status; /* the run's end (a death test); -1: it goes on */
    int result; /* then process_outbound's */
    std::vector<std::string> says;
    std::vector<std::string> kept;
    std::vector<std::string> left;
    int messages;
    int sig;
};

class Batches : public ::testing::Test
{
  protected:
    ADDR own = {2, 280, 1, 0};
    FAKEEND end;

    void TearDown() override { forget_run(); }

    /* What a run kept in memory (a whole run's HOST address too). */
    void forget_run()
    {
        dups_reset();
        msg_reset();
        if (config.addr != &own)
            FreeFTNA((FTNA *)config.addr);
        memset(&config, 0, sizeof config);
        plat_forget_dirs();
    }

    /* The spool on a fresh host, its files owned by user 77, and the
       configuration of the runs on it. */
    static void make(const SPOOL &s)
    {
        fake_reset();
        fake_mkdir(MAIL);
        fake_mkdir(OUT);
        fake_put("C:\\NET\\ZARVO.CFG", "HOST 2:280/1\r\nMAIL C:\\MAIL\r\n"
                                       "OUTBOUND C:\\OUT\r\n"
                                       "SYSOP John Smith\r\n");
        for (const auto &f : s.files) {
            fake_put(in(OUT, f.first), f.second);
            fake_set_owner(in(OUT, f.first), 77);
        }
    }

    /* The conversion as a run makes it: the configuration, the
       directories opened, the number scan, then process_outbound. */
    int convert()
    {
        forget_run();
        config.addr = &own;
        str_copy(config.mail_path, "C:\\MAIL\\", PATH_LEN);
        str_copy(config.out_path, "C:\\OUT\\", PATH_LEN);
        str_field(config.sysop, "John Smith", NAME_LEN);
        EXPECT_EQ(plat_spool_dir(config.mail_path), PE_OK);
        EXPECT_EQ(plat_spool_dir(config.out_path), PE_OK);
        config.highest_netmail = high_netmail();
        return process_outbound();
    }

    /* A later run, a whole one in another process, on what this one
       left; its exit status, what it says dropped. */
    int later()
    {
        forget_run();
        fake_new_run();
        char name[] = "zarvo", cfg[] = "C:\\NET\\ZARVO.CFG";
        char *argv[] = {name, cfg, nullptr};
        fake_console_begin();
        int status = zarvo_main(2, argv);
        fake_console_end();
        return status;
    }

    /* What a run says and hands back without a failure. */
    std::string clean_run(const SPOOL &s, int result)
    {
        make(s);
        fake_console_begin();
        EXPECT_EQ(convert(), result);
        return fake_console_end();
    }

    /* Each row: the run with its failure, checked; then a later run
       without, which must finish the job (ending as a clean one does:
       status 0, 3 for result PASS_LEFTOVER, 4 for PASS_SYSOP). */
    void run_rows(const SPOOL &s, int result,
                  const std::vector<BATCHROW> &rows)
    {
        const std::string clean = clean_run(s, result);
        for (const BATCHROW &r : rows) {
            SCOPED_TRACE(r.what);
            if (fake_death_child() && r.status < 0)
                continue; /* a child runs up to its own row's death */
            make(s);
            if (r.sig)
                fake_signal_at(r.fault.call, r.fault.nth, r.fault.pattern,
                               r.sig);
            else
                fake_fail(r.fault);
            std::string said;
            if (r.status >= 0) {
                FAKE_EXPECT_EXIT(convert(), r.status, end);
                if (fake_death_child())
                    continue; /* another row's child */
                said = end.console;
                fake_load(end.tree);
            } else {
                fake_console_begin();
                EXPECT_EQ(convert(), r.result);
                said = fake_console_end();
                EXPECT_EQ(fake_open_files(), 0u);
                EXPECT_EQ(msg_pending(), 0u);
                int removes = fake_calls(FK_REMOVE);
                drop_held(); /* removes nothing that the run let go of */
                EXPECT_EQ(fake_calls(FK_REMOVE), removes)
                    << "the run still holds files";
                EXPECT_TRUE(fake_notes().empty()) << fake_notes()[0];
            }
            expect_says(said, clean, r.says);
            expect_outbound(s, r.kept, r.left);
            EXPECT_EQ(messages().size(), (size_t)r.messages);
            std::vector<std::string> why = attach_problems(s, 0),
                                     left = leftovers(r.left);
            EXPECT_TRUE(why.empty()) << why[0];
            EXPECT_TRUE(left.empty()) << left[0];
            EXPECT_EQ(later(), result & PASS_SYSOP ? EXIT_SYSOP
                               : result            ? EXIT_LEFTOVER
                                                   : EXIT_DONE)
                << "the later run";
            expect_outbound(s, {}, {});
            why = attach_problems(s, 1);
            left = leftovers({});
            EXPECT_TRUE(why.empty()) << "after the later run: " << why[0];
            EXPECT_TRUE(left.empty()) << "after the later run: " << left[0];
        }
    }
};

const char *const NOACCESS = "Permission denied",
                  *const IO = "Input/output error",
                  *const NOSPACE = "No space left on device";

/* The batch protocol with a failure at each step: the flags taken
   (temporary created, written, closed, put on disk, published, checked
   for another spelling), the requests searched, each list opened and
   read, the messages created, written, closed, put on disk and
   published, the mail directory synced, each list deleted or emptied,
   the flags dropped; and a stop signal in the middle. */
TEST_F(Batches, AFailureAtEachStepLosesNoAttachAndLeavesNothing)
{
    const char *FLAG_TEMP = "C:\\OUT\\.zarvo-*", *FLAG = "C:\\OUT\\*.BSY",
               *MSG_TEMP = "C:\\MAIL\\.zarvo-*", *MSGS = "C:\\MAIL\\*";
    const std::string flag1 = "'C:\\OUT\\00FA0001.BSY'",
                      fl = "'C:\\OUT\\00FA0001.FLO'";
    const std::vector<std::string> node1 = {"00FA0001.CLO", "00FA0001.FLO"},
                                   all = {"00FA0001.CLO", "00FA0001.FLO",
                                          "00FA0002.HLO"},
                                   flo = {"00FA0001.FLO"};
    const std::string busy1 =
        "Node busy, 'C:\\OUT\\00FA0001.CLO' left for the next run.";
    auto cant_flag = [&flag1](const char *why) {
        return "Couldn't create busy flag " + flag1 + " (" + why + ")!";
    };
    auto cant_flag2 = [](const char *why) {
        return std::string("Couldn't create busy flag "
                           "'C:\\OUT\\00FA0002.BSY' (") +
               why + ")!";
    };
    const std::vector<BATCHROW> rows = {
        {"nothing fails", FAKE_NO_FAULT, -1, PASS_DONE, {}, {}, {}, 4, 0},
        {"a flag's temporary cannot be created",
         {FK_CREATE, 1, PE_OTHER, NOACCESS, FLAG_TEMP, 0},
         -1,
         PASS_LEFTOVER,
         {cant_flag(NOACCESS)},
         node1,
         {},
         1,
         0},
        {"a flag's write fails",
         {FK_WRITE, 1, PE_OTHER, NOSPACE, FLAG_TEMP, 0},
         -1,
         PASS_LEFTOVER,
         {cant_flag(NOSPACE)},
         node1,
         {},
         1,
         0},
        {"a flag's close fails",
         {FK_CLOSE, 1, PE_OTHER, IO, FLAG_TEMP, 0},
         -1,
         PASS_LEFTOVER,
         {cant_flag(IO)},
         node1,
         {},
         1,
         0},
        /* The flags of one directory are links of one file: when it
           does not reach the disk, no node of that directory is taken. */
        {"the barrier fails for the directory's flag file",
         {FK_BARRIER, 1, PE_OTHER, IO, FLAG_TEMP, 0},
         -1,
         PASS_LEFTOVER,
         {cant_flag(IO), cant_flag2(IO)},
         all,
         {},
         0,
         0},
        {"the second node's flag cannot be published",
         {FK_PUBLISH, 1, PE_OTHER, IO, "C:\\OUT\\00FA0002.BSY", 1},
         -1,
         PASS_LEFTOVER,
         {cant_flag2(IO)},
         {"00FA0002.HLO"},
         {},
         3,
         0},
        /* A file system without hard links: the flag gets a file of
           its own. */
        {"a flag cannot be a link of the flag file",
         {FK_PUBLISH, 1, PE_OTHER, "Operation not permitted", FLAG, 0},
         -1,
         PASS_DONE,
         {},
         {},
         {},
         4,
         0},
        {"a flag cannot be published",
         {FK_PUBLISH, 1, PE_OTHER, IO, "C:\\OUT\\00FA0001.BSY", 1},
         -1,
         PASS_LEFTOVER,
         {cant_flag(IO)},
         node1,
         {},
         1,
         0},
        {"another program holds the node",
         {FK_PUBLISH, 1, PE_EXISTS, "File exists", "C:\\OUT\\00FA0001.BSY", 1},
         -1,
         PASS_LEFTOVER,
         {busy1},
         node1,
         {},
         1,
         0},
        /* Another spelling seen, and gone when it is read: no other
           program's flag, and the node is converted. */
        {"another spelling of the flag, gone meanwhile",
         {FK_OTHER_CASE, 1, PE_EXISTS, "File exists", FLAG, 0},
         -1,
         PASS_DONE,
         {},
         {},
         {},
         4,
         0},
        {"other spellings of the flag cannot be looked for",
         {FK_OTHER_CASE, 1, PE_OTHER, IO, FLAG, 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't search 'C:\\OUT\\' (Input/output "
          "error)!"},
         node1,
         {},
         1,
         0},
        {"the requests cannot be searched",
         {FK_FIND, 1, PE_OTHER, IO, "*.REQ", 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't search 'C:\\OUT\\' (Input/output "
          "error)!"},
         all,
         {},
         0,
         0},
        {"a list cannot be opened",
         {FK_OPEN, 1, PE_OTHER, NOACCESS, "*00FA0001.FLO", 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't open " + fl + " (Permission denied)!"},
         flo,
         {},
         2,
         0},
        {"a list went meanwhile",
         {FK_OPEN, 1, PE_NOTFOUND, "No such file or directory",
          "*00FA0001.FLO", 0},
         -1,
         PASS_DONE,
         {fl + " is gone, sent or converted meanwhile."},
         flo,
         {},
         2,
         0},
        {"a list became a symbolic link",
         {FK_OPEN, 1, PE_LINK, "Is a symbolic link", "*00FA0001.FLO", 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't open " + fl + " (Is a symbolic link)!"},
         flo,
         {},
         2,
         0},
        {"a list cannot be read",
         {FK_READ, 1, PE_OTHER, IO, "*00FA0001.FLO", 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't read " + fl + " (Input/output error)!"},
         flo,
         {},
         2,
         0},
        {"a message cannot be created",
         {FK_CREATE, 1, PE_OTHER, NOACCESS, MSGS, 0},
         EXIT_NOFILE,
         0,
         {std::string("Couldn't Open 'C:\\MAIL\\2.MSG' (") + NOACCESS + ")!"},
         all,
         {},
         0,
         0},
        {"a message's write fails",
         {FK_WRITE, 2, PE_OTHER, NOSPACE, MSGS, 0},
         EXIT_NOFILE,
         0,
         {"Couldn't write 'C:\\MAIL\\3.MSG' (No space left on device)!"},
         all,
         {},
         0,
         0},
        {"a message's close fails",
         {FK_CLOSE, 1, PE_OTHER, IO, MSG_TEMP, 0},
         EXIT_NOFILE,
         0,
         {"Couldn't write 'C:\\MAIL\\2.MSG' (Input/output error)!"},
         all,
         {},
         0,
         0},
        {"the barrier fails for the third message",
         {FK_BARRIER, 3, PE_OTHER, IO, MSG_TEMP, 0},
         EXIT_NOFILE,
         0,
         {"Couldn't write 'C:\\MAIL\\4.MSG' (Input/output error)!"},
         all,
         {},
         0,
         0},
        {"the second message cannot be published",
         {FK_PUBLISH, 2, PE_OTHER, IO, MSGS, 0},
         EXIT_NOFILE,
         0,
         {"Couldn't write 'C:\\MAIL\\3.MSG' (Input/output error)!"},
         all,
         {},
         1,
         0},
        {"the second message's number was taken meanwhile",
         {FK_PUBLISH, 2, PE_EXISTS, "File exists", MSGS, 0},
         -1,
         PASS_DONE,
         {},
         {},
         {},
         4,
         0},
        {"the mail directory cannot be synced",
         {FK_SYNC_DIR, 1, PE_OTHER, IO, MSGS, 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't sync 'C:\\MAIL\\' (Input/output error)!"},
         all,
         {},
         4,
         0},
        {"a list cannot be deleted",
         {FK_REMOVE, 1, PE_OTHER, NOACCESS, "*00FA0001.FLO", 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't delete " + fl + " (Permission denied)!"},
         flo,
         {},
         4,
         0},
        {"a list was replaced before its deletion",
         {FK_REMOVE, 1, PE_LINK, "Replaced meanwhile", "*00FA0001.FLO", 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't delete " + fl + " (Replaced meanwhile)!"},
         flo,
         {},
         4,
         0},
        {"a list went before its deletion",
         {FK_REMOVE, 1, PE_NOTFOUND, "No such file or directory",
          "*00FA0001.FLO", 0},
         -1,
         PASS_DONE,
         {},
         flo,
         {},
         4,
         0},
        {"a list beside its request cannot be emptied",
         {FK_TRUNCATE, 1, PE_OTHER, NOACCESS, "", 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't empty 'C:\\OUT\\00FA0002.HLO' (Permission denied)!"},
         {"00FA0002.HLO"},
         {},
         4,
         0},
        {"a flag cannot be dropped",
         {FK_REMOVE, 1, PE_OTHER, NOACCESS, FLAG, 0},
         -1,
         PASS_LEFTOVER,
         {"Couldn't delete 'C:\\OUT\\00FA0001.BSY' (Permission denied)!"},
         {},
         {"00FA0001.BSY"},
         4,
         0},
        {"a stop signal while the first list is read",
         {FK_OPEN, 1, PE_OK, "", "*00FA0001.CLO", 0},
         128 + SIGTERM,
         0,
         {"Stopped by signal 15."},
         all,
         {},
         0,
         SIGTERM},
    };
    run_rows(lists_spool(), PASS_DONE, rows);
}

/* The rewrite of a list that keeps a line, with a failure at each of its
   steps: the list opened again and read, the temporary created, written,
   given the list's owner, flushed and closed, put in the list's place. */
TEST_F(Batches, AFailedRewriteKeepsTheListAsItWas)
{
    const char *TEMP = "C:\\OUT\\.zarvo-*", *LIST = "*00FA0003.FLO";
    const std::vector<std::string> kept = {"00FA0003.FLO"};
    auto row = [&kept](const char *what, FAKEFAIL f) {
        return BATCHROW{
            what,
            f,
            -1,
            PASS_SYSOP | PASS_LEFTOVER,
            {std::string("Couldn't rewrite 'C:\\OUT\\00FA0003.FLO' "
                         "(") +
             f.reason + ")!"},
            kept,
            {},
            1,
            0};
    };
    const std::vector<BATCHROW> rows = {
        {"nothing fails", FAKE_NO_FAULT, -1, PASS_SYSOP, {}, {}, {}, 1, 0},
        row("the list cannot be opened again",
            {FK_OPEN, 2, PE_OTHER, NOACCESS, LIST, 0}),
        row("the list was replaced since it was read",
            {FK_OPEN, 2, PE_LINK, "Replaced meanwhile", LIST, 0}),
        row("the list cannot be read again",
            {FK_READ, 3, PE_OTHER, IO, LIST, 0}),
        row("the temporary cannot be created",
            {FK_CREATE, 2, PE_OTHER, NOACCESS, TEMP, 0}),
        row("the temporary's write fails",
            {FK_WRITE, 2, PE_OTHER, NOSPACE, TEMP, 0}),
        row("the list's owner cannot be given",
            {FK_COPY_OWNER, 1, PE_OTHER, "Operation not permitted", "", 0}),
        row("the temporary's flush fails",
            {FK_FLUSH, 1, PE_OTHER, IO, TEMP, 0}),
        row("the temporary's close fails",
            {FK_CLOSE, 2, PE_OTHER, IO, TEMP, 0}),
        row("the temporary cannot take the list's place",
            {FK_REPLACE, 1, PE_OTHER, IO, "", 0}),
        row("the list was replaced before the temporary took its place",
            {FK_REPLACE, 1, PE_LINK, "Replaced meanwhile", "", 0}),
    };
    run_rows(rewrite_spool(), PASS_SYSOP, rows);
}

TEST_F(Batches, AFewListsLeftOverRideWithTheLastBatch)
{
    /* One list per node; the mail directory is synced once a batch.  A
       rest of up to a quarter of a batch joins it rather than costing a
       barrier of its own (the fake clock stands still: each batch may
       grow fourfold). */
    const struct {
        int lists;
        int batches;
    } cases[] = {
        {1, 1},   {16, 1}, {20, 1}, /* 16 and 4 */
        {21, 2},                    /* 16 and 5 */
        {112, 3},                   /* 16, 16 and 64 + 16 */
        {113, 4},                   /* 16, 16, 64 and 17 */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lists) + " lists");
        SPOOL s;
        for (int i = 1; i <= c.lists; i++) {
            char name[32];
            snprintf(name, sizeof name, "00FA%04X.FLO", (unsigned)i);
            s.files.push_back({name, "C:\\FILES\\A.ZIP\r\n"});
        }
        clean_run(s, PASS_DONE);
        EXPECT_EQ(fake_calls(FK_SYNC_DIR), c.batches);
        EXPECT_EQ((int)fake_names(MAIL).size(), c.lists);
        EXPECT_TRUE(fake_names(OUT).empty());
    }
}

/* A node's flag left by a run that ended, which another run removes and
   replaces with its own while this one is about to remove it: that
   run's flag stays and the node is its job; a flag that just went lets
   this run take the node.  With a file system that swaps two names, and
   without (the stale flag moved aside first). */
TEST_F(Batches, AStaleFlagThatAnotherRunTakesMeanwhileStaysItsFlag)
{
    const long other = 5000, dead = 5001;
    const char *const other_start = "777";
    const std::string flag2 = in(OUT, "00FA0002.BSY");
    const struct {
        const char *what;
        FAKEFAIL fault;
        int race;           /* the call in whose window the other run acts */
        const char *window; /* its path */
        int nth;
        int taken; /* the other run takes the node, else lets it go */
    } cases[] = {
        {"before the swap", FAKE_NO_FAULT, FK_EXCHANGE, "*00FA0002.BSY", 1, 1},
        {"gone before the swap", FAKE_NO_FAULT, FK_EXCHANGE, "*00FA0002.BSY",
         1, 0},
        {"no swap: before the move aside",
         {FK_EXCHANGE, 1, PE_OTHER, "Invalid argument", "", 1},
         FK_PUBLISH,
         "C:\\OUT\\.zarvo-*",
         2,
         1},
        {"no swap: gone before the move aside",
         {FK_EXCHANGE, 1, PE_OTHER, "Invalid argument", "", 1},
         FK_PUBLISH,
         "C:\\OUT\\.zarvo-*",
         2,
         0},
    };
    const SPOOL s = lists_spool();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        make(s);
        fake_spawn(other, other_start);
        const std::string theirs = fake_flag_text(other, other_start);
        fake_put(flag2, fake_flag_text(dead, "1"));
        fake_fail(c.fault);
        fake_race_at(c.race, c.nth, c.window, flag2,
                     c.taken ? theirs : "<none>");
        fake_console_begin();
        EXPECT_EQ(convert(), PASS_DONE);
        std::string said = fake_console_end();
        const char *busy = "'C:\\OUT\\00FA0002.HLO' is being converted by "
                           "another ZARVO run.";
        EXPECT_EQ(said.find(busy) != std::string::npos, c.taken) << said;
        if (c.taken) {
            EXPECT_EQ(fake_get(flag2), theirs);
            expect_outbound(s, {"00FA0002.HLO"}, {"00FA0002.BSY"});
            EXPECT_EQ(messages().size(), 3u);
        } else {
            expect_outbound(s, {}, {});
            EXPECT_EQ(messages().size(), 4u);
        }
        std::vector<std::string> why = attach_problems(s, 0),
                                 left = leftovers({"00FA0002.BSY"});
        EXPECT_TRUE(why.empty()) << why[0];
        EXPECT_TRUE(left.empty()) << left[0];
        fake_end(other); /* its flag is stale now: the next run's job */
        EXPECT_EQ(later(), EXIT_DONE);
        why = attach_problems(s, 1);
        left = leftovers({});
        EXPECT_TRUE(why.empty()) << "after the later run: " << why[0];
        EXPECT_TRUE(left.empty()) << "after the later run: " << left[0];
    }
}

/* The power fails before any one call of a run (SQLite's test6.c): what
   the disk holds then, with each directory's changes written before its
   sync or not, keeps every attach in its list or in a whole message, and
   no empty flag; a later run finishes the job. */
TEST_F(Batches, PowerLossAtAnyCallLosesNoAttach)
{
    const std::vector<std::vector<std::string>> orders = {
        {}, {MAIL, OUT}, {OUT}, {MAIL}};
    const struct {
        SPOOL spool;
        int result;
    } spools[] = {{lists_spool(), PASS_DONE}, {rewrite_spool(), PASS_SYSOP}};
    for (const auto &sp : spools) {
        clean_run(sp.spool, sp.result);
        const long calls = fake_call_count();
        ASSERT_GT(calls, 20);
        for (long k = 1; k <= calls; k++) {
            make(sp.spool);
            fake_crash_at(k);
            fake_console_begin();
            convert();
            fake_console_end();
            drop_held(); /* the run ends in memory too */
            for (const auto &early : orders) {
                SCOPED_TRACE("the power lost before call " +
                             std::to_string(k) + ", the changes of " +
                             ::testing::PrintToString(early) +
                             " written before their sync");
                std::string image = fake_crash_image(early);
                ASSERT_FALSE(image.empty());
                fake_load(image);
                std::vector<std::string> why = attach_problems(sp.spool, 0);
                EXPECT_TRUE(why.empty()) << why[0];
                for (const std::string &n : fake_names(OUT)) {
                    if (dos_match("*.BSY", n.c_str())) {
                        EXPECT_NE(fake_get(in(OUT, n)).find(" ZARVO "),
                                  std::string::npos)
                            << n << " is no flag of ZARVO's";
                    }
                }
                EXPECT_EQ(later(), sp.result & PASS_SYSOP ? EXIT_SYSOP
                                   : sp.result            ? EXIT_LEFTOVER
                                                          : EXIT_DONE);
                expect_outbound(sp.spool, {}, {});
                why = attach_problems(sp.spool, 1);
                std::vector<std::string> left = leftovers({});
                EXPECT_TRUE(why.empty()) << "after the later run: " << why[0];
                EXPECT_TRUE(left.empty())
                    << "after the later run: " << left[0];
            }
        }
    }
}

} // namespace
