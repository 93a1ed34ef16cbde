/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the in-memory host the unit tests run on (fake_host.cpp):
 * that it keeps DOS paths and names as a case-insensitive host does,
 * refuses what a spool must not lead to, fails the calls a test names
 * and no others, and knows what a power loss would leave.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "platform.h"

namespace
{

// Drives the in-memory host through the plat_ calls that the program makes and compares results,
// error texts and stored bytes with what a real disk would give. A test lays out a tree with
// fake_put and its kin, acts on it through plat_ functions, then reads it back with slurp,
// fake_get or a crash image. The tree, the planned faults and the clock are shared by the process,
// so SetUp resets them. TearDown expects no open file, so a test must close what it opened, also
// where a write was made to fail.
class FakeHost : public ::testing::Test
{
  protected:
    void SetUp() override { fake_reset(); }
    void TearDown() override { EXPECT_EQ(fake_open_files(), 0u); }
};

std::string slurp(const char *path)
{
    PFILE f;
    if (plat_open_read(path, &f) != PE_OK)
        return "<none>";
    std::string data;
    // Seven bytes, so longer contents take several reads and are joined here. A result of 0 or
    // below ends the loop.
    char buf[7];
    long n;
    while ((n = plat_read(f, buf, sizeof buf)) > 0)
        data.append(buf, (size_t)n);
    plat_close(f);
    return data;
}

TEST_F(FakeHost, DosPathsIgnoringCase)
{
    fake_put("C:\\Fido\\Mail\\2.msg", "two");
    // Case, "/" for "\", a "." step and a missing drive make no difference. In the last path ".."
    // at the root stays at the root and "MAIL\.." cancels out, which leaves FIDO\MAIL\2.MSG.
    const char *paths[] = {"C:\\FIDO\\MAIL\\2.MSG", "c:/fido/mail/2.msg",
                           "\\Fido\\.\\Mail\\2.Msg", "Fido\\Mail\\2.msg",
                           "C:\\..\\FIDO\\MAIL\\..\\MAIL\\2.MSG"};
    for (const char *p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(slurp(p), "two");
    }
    EXPECT_EQ(slurp("C:\\FIDO\\2.MSG"), "<none>");
    EXPECT_EQ(slurp("D:\\FIDO\\MAIL\\2.MSG"), "<none>");
    EXPECT_EQ(slurp("\\\\server\\share\\2.MSG"), "<none>");
    std::vector<FOUND> found;
    ASSERT_EQ(plat_find("C:\\FIDO\\MAIL\\*.MSG", found, 0), PE_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "2.msg"); /* as stored */
    EXPECT_EQ(found[0].size, 3);
    PFILE f;
    // The exclusive create must see the stored "2.msg" behind "2.MSG"; the message writer relies
    // on this refusal to skip taken numbers.
    EXPECT_EQ(plat_create_new("C:\\FIDO\\MAIL\\2.MSG", &f), PE_EXISTS);
    EXPECT_STREQ(plat_errtext(), "File exists");
    EXPECT_EQ(plat_is_dir("C:\\fido\\MAIL\\"), PE_OK);
    EXPECT_EQ(plat_is_dir("C:"), PE_OK);
    EXPECT_EQ(plat_is_dir(""), PE_OK);
    EXPECT_EQ(plat_is_dir("C:\\FIDO\\MAIL\\2.MSG"), PE_OTHER);
    EXPECT_STREQ(plat_errtext(), "Not a directory");
    EXPECT_EQ(plat_is_dir("C:\\NONE"), PE_NOTFOUND);
    EXPECT_STREQ(plat_errtext(), "No such file or directory");
}

TEST_F(FakeHost, SearchesAndFoundEntriesAsASpoolNeedsThem)
{
    fake_put("C:\\OUT\\00FA0001.FLO", "list");
    fake_put("C:\\OUT\\.hidden.FLO", "hidden");
    fake_put("C:\\OUT\\00FA0002.FLO", "attribute");
    fake_hide("C:\\OUT\\00FA0002.FLO");
    fake_symlink("C:\\OUT\\00FA0003.FLO", "C:\\ETC\\SHADOW");
    fake_special("C:\\OUT\\00FA0004.FLO");
    fake_put("C:\\ELSEWHERE", "outside");
    fake_hardlink("C:\\OUT\\00FA0005.FLO", "C:\\ELSEWHERE");
    fake_mkdir("C:\\OUT\\00FA0006.FLO");
    std::vector<FOUND> found;
    auto names = [&found]() {
        std::string s;
        for (const FOUND &f : found)
            s += f.name + (f.link ? "@ " : " ");
        return s;
    };
    ASSERT_EQ(plat_find("C:\\OUT\\*.FLO", found, 0), PE_OK);
    // The hard link is listed even without FIND_LINKS, as a search does not refuse it;
    // plat_open_found below does.
    EXPECT_EQ(names(), "00FA0001.FLO 00FA0005.FLO ");
    ASSERT_EQ(plat_find("C:\\OUT\\*.FLO", found, FIND_HIDDEN | FIND_LINKS),
              PE_OK);
    // "." sorts before the digits. The special file 00FA0004 stays out even with both flags, and
    // the directory needs FIND_DIRS.
    EXPECT_EQ(names(), ".hidden.FLO 00FA0001.FLO 00FA0002.FLO 00FA0003.FLO@ "
                       "00FA0005.FLO ");
    ASSERT_EQ(plat_find("C:\\OUT\\*.FLO", found, FIND_DIRS), PE_OK);
    EXPECT_EQ(names(), "00FA0006.FLO ");
    const struct {
        const char *name;
        int kind;
        const char *text;
    } cases[] = {
        {"00FA0001.FLO", PE_OK, ""},
        {"00FA0003.FLO", PE_LINK, "Is a symbolic link"},
        {"00FA0004.FLO", PE_LINK, "Not a regular file"},
        {"00FA0005.FLO", PE_LINK, "Has other hard links"},
        {"00FA0006.FLO", PE_OTHER, "Is a directory"},
        {"00FA0007.FLO", PE_NOTFOUND, "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PFILE f;
        EXPECT_EQ(plat_open_found("C:\\OUT\\", c.name, &f, nullptr), c.kind);
        // A refused open hands back no file, so the handle is closed on PE_OK alone.
        if (c.kind == PE_OK)
            plat_close(f);
        else
            EXPECT_STREQ(plat_errtext(), c.text);
    }
    EXPECT_EQ(plat_enter_dir("C:\\OUT\\", "00FA0003.FLO", "C:\\OUT\\X\\"),
              PE_LINK);
    /* An entry is acted on while it is the file that was read. */
    PFILE f;
    // The id ties the later removal to the file that was opened. The name still exists after the
    // replacement, so without the id the new list would be deleted unread.
    FILEID id;
    ASSERT_EQ(plat_open_found("C:\\OUT\\", "00FA0001.FLO", &f, &id), PE_OK);
    plat_close(f);
    fake_put("C:\\OUT\\00FA0001.FLO", "another list in its place");
    EXPECT_EQ(plat_remove_found("C:\\OUT\\", "00FA0001.FLO", &id), PE_LINK);
    EXPECT_STREQ(plat_errtext(), "Replaced meanwhile");
    EXPECT_EQ(fake_get("C:\\OUT\\00FA0001.FLO"), "another list in its place");
}

TEST_F(FakeHost, FailsTheCallsATestNamesAndNoOthers)
{
    fake_mkdir("C:\\MAIL");
    // The second create under C:\MAIL fails and, with the last field 0, that one alone: A
    // succeeds, B fails, C.B succeeds. The next fault has 1 there, so matching writes go on
    // failing from the first.
    fake_fail({FK_CREATE, 2, PE_OTHER, "Disk full", "C:\\MAIL\\*", 0});
    fake_fail({FK_WRITE, 1, PE_OTHER, "No space left on device", "*.B", 1});
    PFILE a, b, c;
    EXPECT_EQ(plat_create_new("C:\\MAIL\\A", &a), PE_OK);
    EXPECT_EQ(plat_create_new("C:\\MAIL\\B", &b), PE_OTHER);
    EXPECT_STREQ(plat_errtext(), "Disk full");
    EXPECT_EQ(plat_create_new("C:\\MAIL\\C.B", &c), PE_OK);
    EXPECT_EQ(plat_write(a, "abcd", 4), PE_OK);
    EXPECT_EQ(plat_write(c, "abcd", 4), PE_OTHER);
    EXPECT_EQ(plat_write(c, "efgh", 4), PE_OTHER); /* every one from then */
    EXPECT_STREQ(plat_errtext(), "No space left on device");
    plat_close(a);
    plat_close(c);
    EXPECT_EQ(fake_get("C:\\MAIL\\A"), "abcd");
    // Half of a failed write reaches the file: "ab" of "abcd", then "ef" of "efgh". Failed calls
    // count too, hence three creates and three writes below.
    EXPECT_EQ(fake_get("C:\\MAIL\\C.B"), "abef"); /* torn writes */
    EXPECT_EQ(fake_calls(FK_CREATE), 3);
    EXPECT_EQ(fake_calls(FK_WRITE), 3);
    EXPECT_TRUE(fake_notes().empty());
}

TEST_F(FakeHost, DurableIsWhatAFlushABarrierOrASyncCovered)
{
    fake_put("C:\\MAIL\\2.MSG", "old");
    fake_put("C:\\OUT\\00FA0001.FLO", "list");
    std::vector<std::string> temps = {"C:\\MAIL\\.a", "C:\\MAIL\\.b"};
    for (const std::string &t : temps) {
        PFILE f;
        ASSERT_EQ(plat_create_new(t.c_str(), &f), PE_OK);
        plat_write(f, "message", 7);
        plat_start_flush(f);
        plat_close(f);
    }
    const std::string before = fake_dump(1);
    EXPECT_EQ(plat_barrier(temps, 0), -1);
    EXPECT_TRUE(fake_dump(1) == before); /* the entries are not durable yet */
    EXPECT_EQ(plat_publish("C:\\MAIL\\.a", "C:\\MAIL\\3.MSG"), PE_OK);
    // Names ignore case here as well, so the stored 2.MSG blocks this publish and .b keeps its
    // temporary name, as the image shows later.
    EXPECT_EQ(plat_publish("C:\\MAIL\\.b", "C:\\mail\\2.msg"), PE_EXISTS);
    // The order matters: this sync covers .b and 3.MSG, while the removal in C:\OUT and the
    // creation of 4.MSG come after it and stay unsynced.
    EXPECT_EQ(plat_sync_dir("C:\\MAIL\\"), PE_OK);
    EXPECT_EQ(plat_remove("C:\\OUT\\00FA0001.FLO"), PE_OK);
    PFILE f;
    ASSERT_EQ(plat_create_new("C:\\MAIL\\4.MSG", &f), PE_OK);
    plat_write(f, "unflushed", 9);
    plat_close(f);
    // Sets the power loss for the very next host call, which is the plat_exists below.
    fake_crash_at(fake_call_count() + 1);
    EXPECT_EQ(plat_exists("C:\\OUT\\00FA0001.FLO"), 0);
    // Both images are taken before fake_load replaces the tree. The first adds no early entries;
    // the second lets the entries of the two named directories reach the disk unsynced.
    const std::string synced = fake_crash_image({}),
                      early = fake_crash_image({"C:\\MAIL", "C:\\OUT"});
    /* The message and its name were durable; the list's removal, not
       synced, was not, nor 4.MSG. */
    fake_load(synced);
    EXPECT_EQ(fake_get("C:\\MAIL\\3.MSG"), "message");
    EXPECT_EQ(fake_get("C:\\MAIL\\.b"), "message");
    EXPECT_EQ(fake_get("C:\\OUT\\00FA0001.FLO"), "list");
    EXPECT_EQ(fake_exists("C:\\MAIL\\4.MSG"), 0);
    /* Entries that reached the disk before a sync: 4.MSG is there, but
       not its bytes. */
    fake_load(early);
    EXPECT_EQ(fake_exists("C:\\OUT\\00FA0001.FLO"), 0);
    EXPECT_EQ(fake_get("C:\\MAIL\\4.MSG"), "");
    EXPECT_TRUE(fake_notes().empty());
}

TEST_F(FakeHost, ClockZoneEnvironmentAndProcesses)
{
    TIMEPARTS tp;
    plat_localtime(FAKE_NOW, &tp);
    EXPECT_EQ(tp.year * 10000 + tp.month * 100 + tp.day, 20251220);
    EXPECT_EQ(tp.hour * 3600 + tp.minute * 60 + tp.second, 2 * 3600);
    fake_set_zone(-5 * 3600);
    plat_localtime(FAKE_NOW, &tp);
    // 02:00 on the 20th less five hours is 21:00 on the 19th: 19 * 100 + 21 = 1921.
    EXPECT_EQ(tp.day * 100 + tp.hour, 1921);
    plat_localtime(4107538800LL, &tp); /* 2100 is no leap year */
    EXPECT_EQ(tp.year * 10000 + tp.month * 100 + tp.day, 21000228);
    EXPECT_EQ(plat_getenv("ZARVO"), nullptr);
    fake_setenv("ZARVO", "C:\\NET");
    EXPECT_STREQ(plat_getenv("ZARVO"), "C:\\NET");
    char start[24];
    EXPECT_EQ(plat_proc_start(FAKE_PID, start, sizeof start), 1);
    EXPECT_STREQ(start, plat_run_id()->start);
    // A new run gets the next process number, and the old one no longer names a living process.
    fake_new_run();
    EXPECT_EQ(plat_proc_start(FAKE_PID, start, sizeof start), 0);
    EXPECT_EQ(plat_pid(), FAKE_PID + 1);
}

} // namespace
