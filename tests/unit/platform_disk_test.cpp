/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The modules on the real disk, where the host is the subject: the names
 * the modules create in the host's customary case, the message store's
 * refusal of a number another spelling holds on a case-sensitive disk,
 * a write the host cuts short (a file size limit), a mail path on a DOS
 * drive, and whether two subjects name the same file on this host.  The
 * same behaviours on any host are in the modules' tests on the
 * in-memory host (unit_tests).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "platform.h"
#include "unit_util.h"

namespace
{

/* 3 March 2005 09:04:05 UTC: 12845 days after 1 January 1970 (35 years,
   9 of them leap, then 59 + 2 days), plus 9 h 4 min 5 s. */
const int64_t MARCH_3_2005 = 12845LL * 86400 + 9 * 3600 + 4 * 60 + 5;

std::string bytes(const unsigned char *p, size_t n)
{
    return std::string((const char *)p, n);
}

/* ---- names in the host's case ---- */

TEST(DiskNames, BusyFlagBesideTheListInTheHostsCase)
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

/* ---- the message store ---- */

/* Writes one message and commits it, as a list of one line does. */
void write_now(const char *filename, int flags, const ADDR *to)
{
    write_msg(filename, flags, to);
    msg_commit();
}

class DiskStore : public ::testing::Test
{
  protected:
    TempDir dir;
    std::string out = dir / "stdout";
    std::string mail = dir / "mail";
    ADDR own = {2, 280, 1, 0};
    ADDR to = {2, 250, 1, 0};

    void SetUp() override
    {
        ASSERT_TRUE(make_dir(mail));
        memset(&config, 0, sizeof config);
        msg_reset();
        config.addr = &own;
        str_copy(config.mail_path, (mail + "/").c_str(), PATH_LEN);
        str_field(config.sysop, "John Smith", NAME_LEN);
        set_env("ZARVO_CLOCK", std::to_string(MARCH_3_2005));
    }

    void TearDown() override
    {
        unset_env("ZARVO_CLOCK");
        memset(&config, 0, sizeof config);
        msg_reset();
    }

    /* A file, a directory when name ends in "/"; hidden when name
       begins with ".". */
    void make(const std::string &name, const std::string &data = "x")
    {
        if (!name.empty() && name.back() == '/') {
            ASSERT_TRUE(make_dir(mail + "/" + name));
            return;
        }
        write_file(mail + "/" + name, data);
        if (name[0] == '.') {
            ASSERT_TRUE(hide(mail + "/" + name));
        }
    }

    std::vector<std::string> names() { return dir_names(mail); }

    std::string built(const char *subj, int flags, const ADDR *dest)
    {
        unsigned char buf[HDR_LEN + 64];
        size_t n = build_msg(subj, flags, dest, MARCH_3_2005, buf);
        return bytes(buf, n);
    }
};

/* The new message's name is in the host's customary case: "16.msg" on
   POSIX, "16.MSG" on Windows. */
TEST_F(DiskStore, WriteMsgCreatesTheNextNumberInTheHostsCase)
{
    make("2.MSG");
    make("15.MSG");
    make("NOTE.MSG");
    config.highest_netmail = high_netmail();
    ASSERT_EQ(config.highest_netmail, 15);

    ZoneSetting zone("UTC");
    write_now("C:\\OUT\\NEWS.ZIP", SF_CRASH | SF_KFS, &to);
    EXPECT_EQ(config.highest_netmail, 16);
    const std::string created = created_name("16.MSG");
    EXPECT_EQ(names(), (std::vector<std::string>{"15.MSG", created, "2.MSG",
                                                 "NOTE.MSG"}));
    std::string want = built("C:\\OUT\\NEWS.ZIP", SF_CRASH | SF_KFS, &to);
    EXPECT_EQ(read_file(mail + "/" + created), want);
    EXPECT_EQ(want.size(), (size_t)HDR_LEN + 11);

    /* The header holds the pinned clock's date, and the zones and
       points of both ends where FTS-0001 puts them. */
    MSG m;
    get_header((const unsigned char *)want.data(), &m);
    EXPECT_STREQ(m.date, "03 Mar 05  09:04:05");
    EXPECT_EQ(m.dest_zone, 2);
    EXPECT_EQ(m.orig_zone, 2);
    EXPECT_EQ(m.dest_point, 0);
    EXPECT_EQ(m.orig_point, 0);
}

TEST_F(DiskStore, TakenNumbersAreSkippedNeverOverwritten)
{
    make("3.MSG", "upper");
    make("4.msg", "lower");
    make("5.Msg", "mixed");
    make("6.msg/");
    config.highest_netmail = 2; /* as if the search had not seen them */
    write_now("C:\\A.ZIP", 0, &to);
    EXPECT_EQ(config.highest_netmail, 7);
    EXPECT_EQ(names(),
              (std::vector<std::string>{"3.MSG", "4.msg", "5.Msg", "6.msg",
                                        created_name("7.MSG")}));
    EXPECT_EQ(read_file(mail + "/3.MSG"), "upper");
    EXPECT_EQ(read_file(mail + "/4.msg"), "lower");
    EXPECT_EQ(read_file(mail + "/5.Msg"), "mixed");
    EXPECT_EQ(read_file(mail + "/" + created_name("7.MSG")),
              built("C:\\A.ZIP", 0, &to));

    write_now("C:\\B.ZIP", 0, &to);
    EXPECT_EQ(config.highest_netmail, 8);
    EXPECT_TRUE(file_exists(mail + "/" + created_name("8.MSG")));
}

/* write_msg under a file size limit of 150 bytes: the 190-byte message
   is cut short by the host and the next write fails (EFBIG), as on a
   full disk; the program ignores SIGXFSZ.  The console line still fits
   in the file standard output goes to. */
enum { SIZE_LIMIT = 150 };

void write_without_room(const ADDR *to)
{
    plat_init();
    if (!limit_file_size(SIZE_LIMIT))
        exit(99);
    write_msg("C:\\A.ZIP", 0, to);
}

TEST_F(DiskStore, FailedWriteLeavesNoPartialMessage)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << "Windows has no limit on the size of files a "
                        "process writes; failed writes are shown on every "
                        "host by the store's tests on the in-memory host";
    const std::string message =
        "Couldn't write '" + mail + "/2.MSG' (File too large)!\n";
    ASSERT_LT(message.size(), (size_t)SIZE_LIMIT);
    config.highest_netmail = 1;
    EXPECT_EXIT_PRINTS(write_without_room(&to), 2, out);
    EXPECT_EQ(read_file(out), message);
    EXPECT_TRUE(names().empty());
}

/* A DOS path with a drive letter, "\" and letters in another case than
   on disk: on POSIX drive C: mapped to the directory; on Windows the
   directory's own drive. */
TEST_F(DiskStore, MailPathOnADrive)
{
    ASSERT_TRUE(make_dir(dir / "Fido"));
    ASSERT_TRUE(make_dir(dir / "Fido/Mail"));
    {
        DriveRoot drive(dir.path);
        str_copy(config.mail_path, (drive.root + "FIDO\\MAIL\\").c_str(),
                 PATH_LEN);
        config.highest_netmail = high_netmail();
        write_now("C:\\A.ZIP", SF_HOLD, &to);
        write_now("C:\\B.ZIP", 0, &to);
    }
    EXPECT_EQ(dir_names(dir / "Fido/Mail"),
              (std::vector<std::string>{created_name("2.MSG"),
                                        created_name("3.MSG")}));
    EXPECT_EQ(read_file(dir / ("Fido/Mail/" + created_name("2.MSG"))),
              built("C:\\A.ZIP", SF_HOLD, &to));
}

/* ---- the same file ---- */

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return s;
}

class DiskAttachList : public ::testing::Test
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

TEST_F(DiskAttachList, SameFileAsTheHostFindsIt)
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

} // namespace
