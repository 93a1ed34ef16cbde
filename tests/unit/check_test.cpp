/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the check (--check) on the in-memory host: that it changes
 * nothing at all, in either form, the host counting every call that
 * could, and a finding no small fixture shows (a list of more stretches
 * than one rewrite keeps).  What the check reports is shown by the
 * end-to-end cases (tests/e2e/cases/check_*), in both forms.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "fake_host.h"
#include "platform.h"

namespace
{

/* A process of the in-memory host that runs. */
const long LIVE = 5000;

/* A check as a whole run: zarvo with args, its console and status. */
class Check : public ::testing::Test
{
  protected:
    void TearDown() override { forget_run(); }

    static void forget_run()
    {
        dups_reset();
        msg_reset();
        FreeFTNA((FTNA *)config.addr);
        memset(&config, 0, sizeof config);
        plat_forget_dirs();
        con_forget_said();
        con_json(0);
        std::vector<LEFT> left;
        left_taken(left);
    }

    static int run(std::vector<std::string> args, std::string *console)
    {
        forget_run();
        std::vector<char *> argv;
        static char name[] = "zarvo";
        argv.push_back(name);
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        fake_console_begin();
        int status = zarvo_main((int)args.size() + 1, argv.data());
        *console = fake_console_end();
        return status;
    }

    /* A spool with something of every kind the check reports. */
    static void make(void)
    {
        fake_reset();
        fake_spawn(LIVE, "777");
        fake_put("C:\\ZARVO.CFG", "HOST 2:280/1\r\nMAIL C:\\MAIL\r\n"
                                  "OUTBOUND C:\\OUT\\LISTS\r\n"
                                  "DOMAIN fsxnet 21:1/100\r\n"
                                  "LOG C:\\ZARVO.LOG\r\n");
        fake_mkdir("C:\\MAIL");
        fake_put("C:\\FILES\\A.ZIP", "a");
        const char *lists[][2] = {
            {"LISTS\\00FA0001.FLO", "C:\\FILES\\A.ZIP\nC:\\FILES\\GONE.ZIP\n"},
            {"LISTS\\00FA0002.CLO", "C:\\MY FILES\\B.ZIP\nC:\\FILES\\A.ZIP\n"},
            {"LISTS\\00FA0003.HLO", "C:\\FILES\\A.ZIP\n"},
            {"LISTS\\00FA0003.BSY", "4242 binkd\n"},
            {"LISTS\\00FA0004.FLO", "C:\\FILES\\A.ZIP\n"},
            {"LISTS\\00FA0004.REQ", "FILES\n"},
            {"LISTS\\00FA0009.BSY", "2147483600 ZARVO\n"},
            {"LISTS\\0.5020.1.0.FLO", "C:\\FILES\\A.ZIP\n"},
            {"LISTS\\.zarvo-4242.tmp", "half"},
            {"LISTS.15\\00010002.FLO", "C:\\FILES\\A.ZIP\n"},
            {"fsxnett\\00010002.FLO", "C:\\FILES\\A.ZIP\n"},
        };
        for (const auto &l : lists)
            fake_put(std::string("C:\\OUT\\") + l[0], l[1]);
        fake_set_mtime("C:\\OUT\\LISTS\\00FA0009.BSY", FAKE_NOW - 7200);
        fake_set_mtime("C:\\OUT\\LISTS\\.zarvo-4242.tmp", FAKE_NOW - 7200);
        const char *mail[][2] = {
            {"2.MSG", "C:\\FILES\\A.ZIP"},
            {"3.MSG", "c:\\files\\a.zip"},
            {"4.MSG", "C:\\FILES\\LOST.ZIP"},
        };
        for (const auto &m : mail) {
            MSG h;
            memset(&h, 0, sizeof h);
            str_field(h.subj, m[1], SUBJ_LEN);
            h.orig_net = 280;
            h.orig_node = 1;
            h.dest_net = 250;
            h.dest_node = 1;
            h.attr = MA_PRIVATE | MA_FILEATTACHED | MA_KILLSENT | MA_LOCAL;
            unsigned char hdr[HDR_LEN];
            put_header(&h, hdr);
            fake_put(std::string("C:\\MAIL\\") + m[0],
                     std::string((const char *)hdr, HDR_LEN));
        }
        fake_put("C:\\MAIL\\.zarvo-4242.tmp", "half a message");
        fake_set_mtime("C:\\MAIL\\.zarvo-4242.tmp", FAKE_NOW - 7200);
    }
};

/* Every host call that changes something, and the count of each. */
std::vector<int> changing_calls(void)
{
    std::vector<int> n;
    for (int call :
         {FK_APPEND, FK_CREATE, FK_WRITE, FK_FLUSH, FK_BARRIER, FK_PUBLISH,
          FK_REPLACE, FK_REMOVE, FK_TRUNCATE, FK_SYNC_DIR, FK_COPY_OWNER})
        n.push_back(fake_calls(call));
    return n;
}

TEST_F(Check, ChangesNothingAtAll)
{
    for (const char *form : {"--check", "--json", "-c"}) {
        SCOPED_TRACE(form);
        make();
        const std::string before = fake_dump(0);
        std::string console;
        EXPECT_EQ(run({form, "C:\\ZARVO.CFG"}, &console), EXIT_SYSOP);
        EXPECT_EQ(fake_dump(0), before);
        EXPECT_EQ(changing_calls(), std::vector<int>(11, 0));
        EXPECT_EQ(fake_open_files(), 0u);
        EXPECT_FALSE(fake_exists("C:\\ZARVO.LOG")) << "no log line";
        /* The tree holds every kind it reports. */
        for (const char *what :
             {"GONE.ZIP", "can't carry", "00FA0003.BSY", "file request",
              "no list name", "LISTS.15", "fsxnett", "LOST.ZIP", "3.MSG",
              "00FA0009.BSY"})
            EXPECT_NE(console.find(what), std::string::npos)
                << what << " in:\n"
                << console;
        size_t temps = 0;
        for (size_t at = 0;
             (at = console.find(".zarvo-4242.tmp", at)) != std::string::npos;
             at++)
            temps++;
        EXPECT_GE(temps, 2u) << "the temporaries in MAIL and the outbound";
    }
}

TEST_F(Check, AListOverTheRewriteLimitWaitsForALaterRun)
{
    fake_reset();
    fake_put("C:\\ZARVO.CFG",
             "HOST 2:280/1\r\nMAIL C:\\MAIL\r\nOUTBOUND C:\\OUT\r\n");
    fake_mkdir("C:\\MAIL");
    fake_put("C:\\FILES\\A.ZIP", "a");
    /* Each line that stays ("x": nothing to send) is a stretch of its
       own between lines that go (sent already): one more than a rewrite
       keeps apart. */
    std::string list = "C:\\FILES\\A.ZIP\n";
    for (int i = 0; i <= 32768; i++)
        list += "x\n~C:\\FILES\\SENT.ZIP\n";
    fake_put("C:\\OUT\\00FA0001.FLO", list);
    std::string console;
    EXPECT_EQ(run({"--check", "C:\\ZARVO.CFG"}, &console), EXIT_LEFTOVER);
    EXPECT_NE(console.find("'C:\\OUT\\00FA0001.FLO' keeps more lines apart "
                           "than one rewrite holds: the rest stays for the "
                           "next run."),
              std::string::npos);
    EXPECT_EQ(changing_calls(), std::vector<int>(11, 0));
}

} // namespace
