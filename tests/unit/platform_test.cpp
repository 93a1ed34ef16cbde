/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the host layer, on POSIX and on Windows: DOS wildcard
 * matching, the DOS view of paths (drives, both separators, names in any
 * letter case), the directory search, the never-overwriting file calls,
 * the existing-directory test, DOS text reading, the log that every
 * console line goes to, and the run's identity and the processes that
 * run, on which the staleness of busy flags rests.  The drive mapping by
 * ZARVO_DRIVE_X and names that differ in case only are POSIX's; tests/windows/
 * platform_win32_test.cpp has the Windows host layer's own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common.h"
#include "platform.h"
#include "unit_util.h"

namespace
{

std::string upper(std::string s)
{
    for (char &c : s)
        c = (char)to_upper((unsigned char)c);
    return s;
}

/* Sets ZARVO_DRIVE_<letter> for one test and removes it afterwards. */
struct DriveMap {
    std::string var;
    DriveMap(char letter, const std::string &dir)
        : var(std::string("ZARVO_DRIVE_") + letter)
    {
        set_env(var, dir);
    }
    ~DriveMap() { unset_env(var); }
};

const char NO_DRIVE_MAPPING[] =
    "drive letters are the system's own on Windows: ZARVO_DRIVE_X is not "
    "read there (the end-to-end cases run with a real drive C:)";

TEST(PlatMatch, DosWildcards)
{
    struct {
        const char *pattern, *name;
        int match;
    } cases[] = {
        {"*.MSG", "2.MSG", 1},
        {"*.MSG", "2.msg", 1},
        {"*.msg", "15.MsG", 1},
        {"*.MSG", "NOTE.MSG", 1},
        {"*.MSG", "2.MSGX", 0},
        {"*.MSG", "2.MS", 0},
        {"*.MSG", "MSG", 0},
        {"*.MSG", "2.MSG.BAK", 0},
        {"*.MSG", "a.b.MSG", 1},
        {"*.MSG", ".MSG", 1},
        {"*.?LO", "00FA0001.CLO", 1},
        {"*.?LO", "00fa0001.flo", 1},
        {"*.?LO", "03e70005.hlo", 1},
        {"*.?LO", "x.LO", 0},
        {"*.?LO", "x.CCLO", 0},
        {"*.?LO", "x.CLOX", 0},
        {"*.?LO", "CLO", 0},
        {"?.MSG", "2.MSG", 1},
        {"?.MSG", "15.MSG", 0},
        {"*2.MSG", "12.MSG", 1},
        {"*2.MSG", "21.MSG", 0},
        {"1*5.M?G", "1005.MXG", 1},
        /* "*" alone matches names without extension only; "*.*" all. */
        {"*", "NAME", 1},
        {"*", "NAME.EXT", 0},
        {"*.*", "NAME", 1},
        {"*.*", "NAME.EXT", 1},
        {"NAME", "name", 1},
        {"NAME", "NAMES", 0},
        {"NAME.", "NAME", 1},
        {".zarvo-*.tmp", ".zarvo-123.tmp", 1},
        {".zarvo-*.tmp", ".ZARVO-123.TMP", 1},
        {".zarvo-*.tmp", "zarvo-123.tmp", 0},
        {"*.tmp", ".zarvo-123.tmp", 1},
        {"", "", 1},
        {"", "A", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(dos_match(c.pattern, c.name), c.match);
    }
}

TEST(PlatPaths, DriveLetterMapsToItsDirectory)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << NO_DRIVE_MAPPING;
    TempDir root;
    ASSERT_TRUE(make_dir(root / "Mail"));
    write_file(root / "Mail/x.txt", "in mail");
    write_file(root / "NAME", "at root");
    DriveMap c('C', root.path);

    const char *paths[] = {"C:\\MAIL\\X.TXT", "C:/mail/x.txt",
                           "c:\\Mail/X.txt", "C:\\\\MAIL\\\\X.TXT"};
    for (const char *p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(plat_slurp(p), "in mail");
        EXPECT_EQ(plat_exists(p), 1);
    }
    /* A drive followed by a name: the name in the drive's directory. */
    EXPECT_EQ(plat_slurp("C:NAME"), "at root");
    EXPECT_EQ(plat_slurp("C:\\name"), "at root");
    EXPECT_EQ(plat_exists("C:\\MAIL"), 1);

    std::vector<FOUND> found;
    EXPECT_EQ(plat_find("C:\\MAIL\\*.TXT", found, 0), PE_OK);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(plat_find("C:*", found, 0), PE_OK);
    EXPECT_EQ(found.size(), 1u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "NAME");
}

TEST(PlatPaths, DriveMappingChangeIsFollowed)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << NO_DRIVE_MAPPING;
    TempDir first, second;
    write_file(first / "WHICH", "first");
    write_file(second / "WHICH", "second");
    {
        DriveMap c('C', first.path);
        EXPECT_EQ(plat_slurp("C:\\WHICH"), "first");
    }
    DriveMap c('C', second.path);
    EXPECT_EQ(plat_slurp("C:\\WHICH"), "second");
}

TEST(PlatPaths, UnmappedDriveIsNotFound)
{
    TempDir root;
    write_file(root / "FILE", "x");
    unset_env("ZARVO_DRIVE_Q");
    set_env("ZARVO_DRIVE_R", ""); /* empty counts as unmapped */
    /* On Windows: drives that the system does not have. */
    if (host_has_drive('Q') || host_has_drive('R'))
        GTEST_SKIP() << "drive Q: or R: is in use on this system";
    const char *paths[] = {"Q:\\FILE", "Q:FILE", "R:\\FILE"};
    for (const char *p : paths) {
        SCOPED_TRACE(p);
        PFILE f;
        EXPECT_EQ(plat_open_read(p, &f), PE_NOTFOUND);
        EXPECT_EQ(plat_exists(p), 0);
        EXPECT_EQ(plat_create_new(p, &f), PE_NOTFOUND);
        std::vector<FOUND> found;
        EXPECT_EQ(plat_find(p, found, 0), PE_NOTFOUND);
        EXPECT_TRUE(found.empty());
    }
    unset_env("ZARVO_DRIVE_R");
}

TEST(PlatPaths, EveryComponentResolvesIgnoringCase)
{
    TempDir root;
    ASSERT_TRUE(make_dir(root / "Mail"));
    ASSERT_TRUE(make_dir(root / "Mail/Sub"));
    write_file(root / "Mail/Sub/File.Txt", "deep");
    /* The host part of the path too: "/TMP/..." finds "/tmp/...". */
    const std::string paths[] = {
        root.path + "/MAIL/SUB/FILE.TXT",
        root.path + "\\mail\\sub\\file.txt",
        root.path + "/mAIL\\sUB/fILE.tXT",
        upper(root.path) + "/MAIL/SUB/FILE.TXT",
    };
    for (const std::string &p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(plat_slurp(p), "deep");
        std::vector<FOUND> found;
        std::string dir = p.substr(0, p.size() - strlen("FILE.TXT"));
        ASSERT_EQ(plat_find((dir + "*.TXT").c_str(), found, 0), PE_OK);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, "File.Txt");
    }
    PFILE f;
    EXPECT_EQ(
        plat_open_read((root.path + "/MAIL/NOSUCH/FILE.TXT").c_str(), &f),
        PE_NOTFOUND);
}

/* DOS's view of a drive: its root has no parent, a symbolic link to a
   directory is a directory (also spelled in another case), and a network
   name "\\\\server\\share" is not a host path. */
TEST(PlatPaths, TheDriveIsAsOnDos)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << NO_DRIVE_MAPPING;
    TempDir outside;
    ASSERT_TRUE(make_dir(outside / "drive"));
    ASSERT_TRUE(make_dir(outside / "real"));
    write_file(outside / "X", "outside the drive");
    write_file(outside / "drive/X", "at the drive's root");
    write_file(outside / "real/F", "through the link");
    ASSERT_EQ(symlink((outside / "real").c_str(),
                      (outside / "drive/Linked").c_str()),
              0);
    DriveMap c('C', outside / "drive");
    const struct {
        const char *path, *content;
    } cases[] = {
        {"C:\\..\\X", "at the drive's root"},
        {"C:\\..\\..\\X", "at the drive's root"},
        {"C:\\LINKED\\..\\X", "at the drive's root"},
        {"C:\\linked\\F", "through the link"},
        {"C:\\LINKED\\f", "through the link"},
        {"\\\\server\\share\\X", "<none>"},
        {"//server/share/X", "<none>"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.path);
        EXPECT_EQ(plat_slurp(t.path), t.content);
    }
    /* The sysop's own paths go through links; a search of a directory
       the run works in gives a link as one, to be left, not entered. */
    std::vector<FOUND> found;
    EXPECT_EQ(plat_find("C:\\*", found, FIND_DIRS), PE_OK);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(plat_find("C:\\*", found, FIND_DIRS | FIND_LINKS), PE_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Linked");
    EXPECT_EQ(found[0].link, 1);
    EXPECT_EQ(plat_enter_dir("C:\\", "Linked", "C:\\Linked\\"), PE_LINK);
    EXPECT_STREQ(plat_errtext(), "Is a symbolic link");
}

/* Names a search found are taken as they are: another file whose name
   differs in case only is never used in their place, and a "\\" in a
   name is part of it, not a separator. */
TEST(PlatFiles, FoundNamesAreUsedExactly)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << "Windows names hold no \\ and differ in more than "
                        "case";
    TempDir d;
    ASSERT_TRUE(make_dir(d / "sub"));
    write_file(d / "00fa0001.flo", "the other");
    write_file(d / "a\\b.msg", "backslash");
    write_file(d / "sub/b.msg", "in the subdirectory");
    PFILE f;
    EXPECT_EQ(plat_open_found(d.dos().c_str(), "00FA0001.FLO", &f, nullptr),
              PE_NOTFOUND);
    EXPECT_EQ(plat_remove_found(d.dos().c_str(), "00FA0001.FLO", nullptr),
              PE_NOTFOUND);
    EXPECT_EQ(plat_exists_found(d.dos().c_str(), "00FA0001.FLO"), 0);
    EXPECT_TRUE(file_exists(d / "00fa0001.flo"));
    FILEID id;
    ASSERT_EQ(plat_open_found(d.dos().c_str(), "a\\b.msg", &f, &id), PE_OK);
    char buf[32] = "";
    EXPECT_EQ(plat_read(f, buf, sizeof buf), 9);
    plat_close(f);
    EXPECT_EQ(std::string(buf, 9), "backslash");
    EXPECT_EQ(plat_remove_found(d.dos().c_str(), "a\\b.msg", nullptr), PE_OK);
    EXPECT_EQ(read_file(d / "sub/b.msg"), "in the subdirectory");
}

/* Another spelling is another file, never the file itself: on a
   case-folding file system every spelling reaches one file.  Here a hard
   link stands for that. */
TEST(PlatPublish, AnotherSpellingOfTheSameFileIsNoOther)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << "one spelling per name on Windows";
    TempDir d;
    write_file(d / "00fa0001.bsy", "ours");
    EXPECT_EQ(plat_other_case((d / "00fa0001.bsy").c_str()), PE_OK);
    ASSERT_EQ(link((d / "00fa0001.bsy").c_str(), (d / "00FA0001.BSY").c_str()),
              0);
    EXPECT_EQ(plat_other_case((d / "00fa0001.bsy").c_str()), PE_OK);
    unlink((d / "00FA0001.BSY").c_str());
    write_file(d / "00FA0001.BSY", "theirs");
    EXPECT_EQ(plat_other_case((d / "00fa0001.bsy").c_str()), PE_EXISTS);
    write_file(d / "00Fa0001.bSy", "mixed, made after the index");
    unlink((d / "00FA0001.BSY").c_str());
    /* Neither upper nor lower case: only what the directory held when
       it was read, and that one is gone. */
    EXPECT_EQ(plat_other_case((d / "00fa0001.bsy").c_str()), PE_OK);
}

TEST(PlatPaths, ExactNameWinsOverOtherCase)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << "names that differ in letter case only cannot both "
                        "exist in a Windows directory";
    TempDir root;
    write_file(root / "abc", "lower");
    write_file(root / "ABC", "upper");
    ASSERT_TRUE(make_dir(root / "sub"));
    ASSERT_TRUE(make_dir(root / "SUB"));
    write_file(root / "sub/f", "lower dir");
    write_file(root / "SUB/f", "upper dir");
    EXPECT_EQ(plat_slurp(root / "abc"), "lower");
    EXPECT_EQ(plat_slurp(root / "ABC"), "upper");
    EXPECT_EQ(plat_slurp(root / "sub/f"), "lower dir");
    EXPECT_EQ(plat_slurp(root / "SUB\\f"), "upper dir");
    /* Neither spelled exactly: one of the two, never nothing. */
    std::string either = plat_slurp(root / "Abc");
    EXPECT_TRUE(either == "lower" || either == "upper") << either;
}

TEST(PlatFind, OnlyNormalFilesSortedWithSizes)
{
    TempDir d;
    write_file(d / "15.MSG", "");
    write_file(d / "2.MSG", std::string(10, 'x'));
    write_file(d / "note.msg", "abc");
    write_file(d / "1.MSG", std::string(190, 'y'));
    write_file(d / "9.MSG", "9");
    write_file(d / "010.MSG", "10");
    write_file(d / ".7.MSG", "hidden");
    ASSERT_TRUE(hide(d / ".7.MSG"));
    write_file(d / "3.TXT", "other extension");
    ASSERT_TRUE(make_dir(d / "40.MSG"));
    /* A FIFO and symbolic links on POSIX, system files on Windows. */
    ASSERT_TRUE(make_unsearchable(d / "50.MSG"));
    ASSERT_TRUE(make_unsearchable(d / "60.MSG", "1.MSG"));
    ASSERT_TRUE(make_unsearchable(d / "70.MSG", "nowhere"));

    std::vector<FOUND> found;
    ASSERT_EQ(plat_find((d.dos() + "*.MSG").c_str(), found, 0), PE_OK);
    ASSERT_EQ(found.size(), 6u);
    const struct {
        const char *name;
        int64_t size;
    } want[] = {{"1.MSG", 190}, {"2.MSG", 10}, {"9.MSG", 1},
                {"010.MSG", 2}, {"15.MSG", 0}, {"note.msg", 3}};
    for (size_t i = 0; i < found.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].name, want[i].name);
        /* -1 where the host's search does not tell the size. */
        if (found[i].size != -1) {
            EXPECT_EQ(found[i].size, want[i].size);
        }
    }

    /* With the hidden flag, hidden files come too, but still no
       directories, FIFOs, links or system files. */
    ASSERT_EQ(plat_find((d.dos() + "*.MSG").c_str(), found, 1), PE_OK);
    ASSERT_EQ(found.size(), 7u);
    EXPECT_EQ(found[0].name, ".7.MSG");
    EXPECT_TRUE(found[0].size == 6 || found[0].size == -1);
}

TEST(PlatFind, MissingDirectoryOrNoMatchGivesNothing)
{
    TempDir d;
    write_file(d / "a.txt", "x");
    std::vector<FOUND> found{FOUND{"stale", 1, 0}};
    EXPECT_EQ(plat_find((d.dos() + "nosuch/*.MSG").c_str(), found, 0),
              PE_NOTFOUND);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(plat_find((d.dos() + "*.MSG").c_str(), found, 0), PE_OK);
    EXPECT_TRUE(found.empty());
    /* A file standing where the directory should be. */
    EXPECT_EQ(plat_find((d.dos() + "a.txt/*").c_str(), found, 0), PE_NOTFOUND);
    EXPECT_TRUE(found.empty());
}

TEST(PlatSortFound, HexRunsByValue)
{
    /* Each run of hexadecimal digits sorts by its value, whatever its
       case and leading zeros: lists by net and node, messages by number
       (a decimal run has the same order in either base). */
    const struct {
        std::vector<std::string> names; /* in the order wanted */
    } cases[] = {
        {{"00fa0009.clo", "00FA000A.CLO", "00fa000b.clo", "00FA0010.CLO",
          "00fb0001.clo", "FFFF0001.CLO"}},
        {{"1.MSG", "02.MSG", "2.MSG", "9.MSG", "10.MSG", "15.MSG", "100.MSG",
          "32767.MSG"}},
        /* The flavour letter is a digit of its own: C, D, F, then H. */
        {{"00FA0001.CLO", "00FA0001.DLO", "00FA0001.FLO", "00FA0001.HLO"}},
        /* Letters past F are letters; a run sorts before them. */
        {{"ABC", "README", "readme", "ZZZ"}},
        {{"1a9", "1a10", "1A11"}},
        /* Names alike in their first eight bytes and more. */
        {{"XYZXYZXYZ1", "XYZXYZXYZ2", "xyzxyzxyz2", "XYZXYZXYZ10",
          "XYZXYZXYZQ", "XYZXYZXYZQQ"}},
    };
    for (const auto &c : cases) {
        std::vector<FOUND> found;
        for (size_t i = c.names.size(); i-- > 0;) /* reversed */
            found.push_back(FOUND{c.names[i], 0, 0});
        std::swap(found[0], found[found.size() / 2]);
        sort_found(found);
        std::string got, want;
        for (size_t i = 0; i < found.size(); i++) {
            got += found[i].name + " ";
            want += c.names[i] + " ";
        }
        EXPECT_EQ(got, want);
    }
}

TEST(PlatFiles, CreateNewNeverTruncates)
{
    TempDir d;
    write_file(d / "Keep.MSG", "precious");
    PFILE f;
    EXPECT_EQ(plat_create_new((d / "Keep.MSG").c_str(), &f), PE_EXISTS);
    EXPECT_EQ(f, PF_NONE);
    EXPECT_EQ(read_file(d / "Keep.MSG"), "precious");

    /* The directory resolves ignoring case; the new name stays as given. */
    ASSERT_TRUE(make_dir(d / "Mail"));
    ASSERT_EQ(plat_create_new((d.dos() + "MAIL\\New.Txt").c_str(), &f), PE_OK);
    EXPECT_EQ(plat_write(f, "abc", 3), PE_OK);
    EXPECT_EQ(plat_flush(f), PE_OK);
    EXPECT_EQ(plat_close(f), PE_OK);
    EXPECT_EQ(dir_names(d / "Mail"), std::vector<std::string>{"New.Txt"});
    EXPECT_EQ(read_file(d / "Mail/New.Txt"), "abc");

    EXPECT_EQ(plat_create_new((d.dos() + "nosuch/x").c_str(), &f),
              PE_NOTFOUND);
}

TEST(PlatFiles, OpenReadRefusesWhatIsNotANormalFile)
{
    TempDir d;
    ASSERT_TRUE(make_dir(d / "dir"));
    /* A FIFO on POSIX, a device on Windows. */
    const std::string paths[] = {d / "dir", make_device(d.path),
                                 d / "missing"};
    int kind = PE_OK;
    for (const std::string &p : paths) {
        SCOPED_TRACE(p);
        PFILE f;
        kind = plat_open_read(p.c_str(), &f);
        EXPECT_NE(kind, PE_OK);
        EXPECT_EQ(f, PF_NONE);
    }
    EXPECT_EQ(kind, PE_NOTFOUND);
}

/* A name is deleted as given: where names are case-sensitive, another
   file whose name differs in case only is never taken for it (a list
   gone meanwhile must not take its sibling with it). */
TEST(PlatFiles, RemoveTakesTheNameExactly)
{
    TempDir d;
    write_file(d / "16.msg", "x");
    EXPECT_EQ(plat_remove((d / "16.MSG").c_str()),
              HOST_WINDOWS ? PE_OK : PE_NOTFOUND);
    EXPECT_EQ(file_exists(d / "16.msg"), !HOST_WINDOWS);
    EXPECT_EQ(plat_remove((d / "16.msg").c_str()),
              HOST_WINDOWS ? PE_NOTFOUND : PE_OK);
    EXPECT_FALSE(file_exists(d / "16.msg"));
    EXPECT_EQ(plat_remove((d / "16.msg").c_str()), PE_NOTFOUND);
}

TEST(PlatPublish, RefusesWhenTheNameExistsInAnyCase)
{
    struct {
        const char *existing, *target;
    } cases[] = {
        {"16.msg", "16.msg"},
        {"16.MSG", "16.msg"},
        {"16.Msg", "16.msg"},
        {"ABCDEFGH.MSG", "abcdefgh.msg"}, /* many letters */
        {"abcdefgh.MsG", "abcdefgh.msg"},
        {"16.msg", "16.MSG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.existing) + " then " + c.target);
        TempDir d;
        write_file(d / c.existing, "existing");
        write_file(d / ".tmp", "new");
        EXPECT_EQ(plat_publish((d / ".tmp").c_str(), (d / c.target).c_str()),
                  PE_EXISTS);
        EXPECT_EQ(read_file(d / c.existing), "existing");
        EXPECT_EQ(read_file(d / ".tmp"), "new");
        EXPECT_EQ(dir_names(d.path),
                  (std::vector<std::string>{".tmp", c.existing}));
    }
}

TEST(PlatPublish, GivesTheFinalNameAndDropsTheTemporary)
{
    TempDir d;
    write_file(d / "15.MSG", "other");
    write_file(d / ".tmp", "new");
    ASSERT_EQ(plat_publish((d / ".tmp").c_str(), (d / "16.msg").c_str()),
              PE_OK);
    EXPECT_EQ(dir_names(d.path),
              (std::vector<std::string>{"15.MSG", "16.msg"}));
    EXPECT_EQ(read_file(d / "16.msg"), "new");
    EXPECT_EQ(plat_sync_dir(d.dos().c_str()), PE_OK);
}

/* Two entries swap their files at once where the host can (Linux);
   elsewhere nothing changes.  A name that is gone is said so. */
TEST(PlatPublish, ExchangeSwapsTwoNamesOrChangesNothing)
{
    const bool swaps = HOST_LINUX_CALLS;
    TempDir d;
    write_file(d / "00FA0001.BSY", "theirs");
    write_file(d / ".ours", "ours");
    int kind = plat_exchange_found(d.dos().c_str(), ".ours", "00FA0001.BSY");
    EXPECT_EQ(kind, swaps ? PE_OK : PE_OTHER);
    EXPECT_EQ(read_file(d / "00FA0001.BSY"), swaps ? "ours" : "theirs");
    EXPECT_EQ(read_file(d / ".ours"), swaps ? "theirs" : "ours");
    if (swaps) {
        EXPECT_EQ(plat_exchange_found(d.dos().c_str(), ".ours", "gone.bsy"),
                  PE_NOTFOUND);
    }
}

/* A message's file is made without a name where the host can (Linux):
   the first of a directory under its temporary name, which shows that
   the directory can, the others under none until they are published.
   Flushed, published (never over another file) and dropped by the path
   that stands for them. */
TEST(PlatCreateUnnamed, NamedOnlyWhenPublished)
{
    const bool unnamed = HOST_LINUX_CALLS;
    TempDir d;
    ASSERT_EQ(plat_spool_dir(d.dos().c_str()), PE_OK);
    std::vector<std::string> temps;
    for (int i = 0; i < 4; i++) {
        temps.push_back(d.dos() + ".zarvo-t-" + std::to_string(i) + ".tmp");
        PFILE f;
        ASSERT_EQ(plat_create_unnamed(temps.back().c_str(), &f), PE_OK);
        const std::string text = "message " + std::to_string(i);
        EXPECT_EQ(plat_write(f, text.data(), text.size()), PE_OK);
        EXPECT_EQ(plat_close(f), PE_OK);
    }
    std::vector<std::string> named = {".zarvo-t-0.tmp"};
    if (!unnamed)
        named = {".zarvo-t-0.tmp", ".zarvo-t-1.tmp", ".zarvo-t-2.tmp",
                 ".zarvo-t-3.tmp"};
    EXPECT_EQ(dir_names(d.path), named);
    EXPECT_EQ(plat_barrier(temps, 0), -1); /* one barrier for them all */
    EXPECT_EQ(plat_barrier(temps, 3), -1); /* one file flushed alone */

    write_file(d / "2.MSG", "other");
    EXPECT_EQ(plat_publish(temps[1].c_str(), (d.dos() + "2.msg").c_str()),
              PE_EXISTS);
    EXPECT_EQ(read_file(d / "2.MSG"), "other");
    EXPECT_EQ(plat_publish(temps[1].c_str(), (d.dos() + "3.msg").c_str()),
              PE_OK);
    EXPECT_EQ(plat_publish(temps[0].c_str(), (d.dos() + "1.msg").c_str()),
              PE_OK);
    EXPECT_EQ(plat_publish(temps[3].c_str(), (d.dos() + "4.msg").c_str()),
              PE_OK);
    EXPECT_EQ(plat_remove(temps[2].c_str()), PE_OK);
    EXPECT_EQ(plat_remove(temps[2].c_str()), PE_NOTFOUND);
    EXPECT_EQ(dir_names(d.path),
              (std::vector<std::string>{"1.msg", "2.MSG", "3.msg", "4.msg"}));
    EXPECT_EQ(read_file(d / "1.msg"), "message 0");
    EXPECT_EQ(read_file(d / "3.msg"), "message 1");
    EXPECT_EQ(read_file(d / "4.msg"), "message 3");
    EXPECT_EQ(plat_sync_dir(d.dos().c_str()), PE_OK);
}

/* ---- DOS text reading ---- */

struct Lines {
    std::vector<std::string> lines;
    int last; /* the return value that ended the reading */
};

Lines read_lines(const std::string &path, size_t size)
{
    Lines r;
    DOSTEXT t;
    if (dos_open(&t, path.c_str()) != PE_OK) {
        r.last = -2;
        return r;
    }
    std::vector<char> buf(size + 8, 'Z');
    int n;
    while ((n = dos_gets(&t, buf.data(), size)) > 0) {
        EXPECT_EQ(buf[(size_t)n], 0) << "terminator after the bytes";
        r.lines.emplace_back(buf.data(), (size_t)n);
    }
    r.last = n;
    dos_close(&t);
    return r;
}

TEST(DosText, LinesAsTheConfigurationAndListsReadThem)
{
    const std::string x300(300, 'x'), x255(255, 'x'), x45(45, 'x');
    std::string many;
    for (int i = 0; i < 3000; i++)
        many += "ab\r\n";
    std::vector<std::string> many_lines(3000, "ab\n");
    struct {
        const char *what;
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {"CRLF", "a\r\nb\n", {"a\n", "b\n"}},
        {"CR inside a line", "a\rb\r\n", {"ab\n"}},
        {"CRs only", "\r\r\n\r", {"\n"}},
        {"bare CR is no line end", "a\rb\rc", {"abc"}},
        {"no final LF", "a\nb", {"a\n", "b"}},
        {"0x1A ends the file",
         "a\n\x1A"
         "b\n",
         {"a\n"}},
        {"0x1A inside a line",
         "ab\x1A"
         "cd\n",
         {"ab"}},
        {"empty file", "", {}},
        {"empty lines", "\n\n", {"\n", "\n"}},
        {"NUL byte counted",
         std::string("a\0b\n", 4),
         {std::string("a\0b\n", 4)}},
        {"300-char line in pieces", x300 + "\n", {x255, x45 + "\n"}},
        {"255 chars then LF", x255 + "\r\n", {x255, "\n"}},
        {"CRs across the read buffer",
         std::string(5000, '\r') + "x\r\n",
         {"x\n"}},
        {"many lines then 0x1A",
         many + "\x1A"
                "tail\n",
         many_lines},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_file(d / "t.txt", c.in);
        Lines r = read_lines(d / "t.txt", PATH_LEN);
        EXPECT_EQ(r.lines, c.out);
        EXPECT_EQ(r.last, 0);
    }
}

/* A list, unlike the configuration, ends a line at a carriage return
   that no line feed follows; the offset tells where each line ends. */
TEST(DosText, ListsEndALineAtALoneCarriageReturn)
{
    struct {
        const char *what;
        std::string in;
        std::vector<std::string> out;
        std::vector<int64_t> ends;
    } cases[] = {
        {"CR LF", "a\r\nb\n", {"a\n", "b\n"}, {3, 5}},
        {"CR alone", "a\rb\rc", {"a\n", "b\n", "c"}, {2, 4, 5}},
        {"CR CR LF", "a\r\r\n", {"a\n", "\n"}, {2, 4}},
        {"CR at the end", "a\r", {"a\n"}, {2}},
        {"0x1A after CR", "a\r\x1A", {"a\n"}, {2}},
        {"CRs across the read buffer",
         std::string(4095, 'x') + "\r\ny\r",
         {std::string(255, 'x')},
         {255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        write_file(d / "t.flo", c.in);
        DOSTEXT t;
        PFILE f;
        ASSERT_EQ(plat_open_read((d / "t.flo").c_str(), &f), PE_OK);
        dos_attach(&t, f, 1);
        char line[PATH_LEN];
        std::vector<std::string> got;
        std::vector<int64_t> ends;
        int n;
        while ((n = dos_gets(&t, line, sizeof line)) > 0 &&
               got.size() < c.out.size()) {
            got.emplace_back(line, (size_t)n);
            ends.push_back(t.offset);
        }
        dos_close(&t);
        EXPECT_EQ(got, c.out);
        EXPECT_EQ(ends, c.ends);
    }
}

TEST(DosText, SmallBufferHoldsSizeMinusOne)
{
    TempDir d;
    write_file(d / "t.txt", "abcdef\n");
    Lines r = read_lines(d / "t.txt", 4);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"abc", "def", "\n"}));
}

TEST(DosText, OpenRefusesDirectoriesAndMissingFiles)
{
    TempDir d;
    DOSTEXT t;
    EXPECT_NE(dos_open(&t, d.path.c_str()), PE_OK);
    EXPECT_EQ(dos_open(&t, (d / "missing").c_str()), PE_NOTFOUND);
}

TEST(DosText, ReadErrorGivesMinusOne)
{
    TempDir d;
    write_file(d / "t.txt", "line\n");
    DOSTEXT t;
    ASSERT_EQ(dos_open(&t, (d / "t.txt").c_str()), PE_OK);
    /* Put a directory under the open handle: its read fails. */
    ASSERT_TRUE(make_reads_fail(t.f, d.path));
    char line[PATH_LEN];
    EXPECT_EQ(dos_gets(&t, line, sizeof line), -1);
    EXPECT_EQ(t.error, 1);
    EXPECT_EQ(dos_gets(&t, line, sizeof line), -1);
    dos_close(&t);
}

TEST(PlatIsDir, DirectoriesInEveryForm)
{
    TempDir d;
    ASSERT_TRUE(make_dir(d / "Mail"));
    write_file(d / "file", "x");
    const struct {
        std::string path;
        int is_dir;
    } cases[] = {
        {d.path, 1},
        {d.path + "/", 1},
        {d / "Mail", 1},
        {d / "Mail/", 1},
        {d.path + "\\Mail\\", 1},
        {"", 1},   /* the current directory */
        {"\\", 1}, /* the root */
        {d / "file", 0},
        {d / "file/", 0},
        {d / "none", 0},
        {d / "none/Mail", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plat_is_dir(c.path.c_str()) == PE_OK, c.is_dir);
    }
    if (!HOST_WINDOWS) {
        DriveMap c('C', d.path);
        EXPECT_EQ(plat_is_dir("C:"), PE_OK);
        EXPECT_EQ(plat_is_dir("C:\\MAIL\\"), PE_OK); /* any letter case */
        EXPECT_NE(plat_is_dir("C:\\FILE"), PE_OK);
        EXPECT_EQ(plat_is_dir("Q:\\"), PE_NOTFOUND); /* not mapped */
    }
}

/* The log's lines with each process id shown as [PID]. */
std::string pid_free(const std::string &log)
{
    return std::regex_replace(log, std::regex("\\[[0-9]+\\]"), "[PID]");
}

TEST(ConsoleLog, EveryConsoleLineInBinkdsFormat)
{
    TempDir d;
    std::string log = d / "zarvo.log", out = d / "stdout";
    write_file(log, "+ 19 Dec 23:59:59 [1] kept\n");
    EnvSetting clock("ZARVO_CLOCK", "1766196000");
    EnvSetting colour("CLICOLOR_FORCE", "1");
    ZoneSetting utc("UTC");
    EXPECT_EXIT_PRINTS(
        {
            int ok = con_log_open(log.c_str()) == PE_OK;
            con_log_note("BEGIN, the run");
            con_color("\x1b[34m");
            con_text("Heading...\n");
            con_color("\x1b[0m");
            con_text("\n");
            con_text("Sending '");
            con_color("\x1b[37m");
            con_printf("%s' to %d.", "C:\\A.ZIP", 5);
            con_text("\n");
            warnf("Node busy, '%s' left.\n", "x");
            con_text("last line without its end");
            std::exit(ok && con_log_end(3) == PE_OK ? 0 : 1);
        },
        0, out);
    /* The console got the colours; the log none of them. */
    EXPECT_EQ(read_file(out).substr(0, 5), "\x1b[34m");
    const std::string eol = HOST_WINDOWS ? "\r\n" : "\n";
    const std::string want =
        "+ 19 Dec 23:59:59 [1] kept\n" + eol +
        "  20 Dec 02:00:00 [PID] BEGIN, the run" + eol +
        "- 20 Dec 02:00:00 [PID] Heading..." + eol +
        "- 20 Dec 02:00:00 [PID] Sending 'C:\\A.ZIP' to 5." + eol +
        "? 20 Dec 02:00:00 [PID] Node busy, 'x' left." + eol +
        "- 20 Dec 02:00:00 [PID] last line without its end" + eol +
        "+ 20 Dec 02:00:00 [PID] END, exit status 3" + eol;
    EXPECT_EQ(pid_free(read_file(log)), pid_free(want));
}

TEST(ConsoleLog, FatalStopEndsTheLog)
{
    TempDir d;
    std::string log = d / "zarvo.log", out = d / "stdout";
    EnvSetting clock("ZARVO_CLOCK", "1766196000");
    ZoneSetting utc("UTC");
    EXPECT_EXIT_PRINTS(
        {
            con_log_open(log.c_str());
            fatalf(2, "Couldn't Open '%s'!\n", "C:\\MAIL\\2.MSG");
        },
        2, out);
    const std::string eol = HOST_WINDOWS ? "\r\n" : "\n";
    EXPECT_EQ(pid_free(read_file(log)),
              eol +
                  "! 20 Dec 02:00:00 [PID] Couldn't Open 'C:\\MAIL\\2.MSG'!" +
                  eol + "+ 20 Dec 02:00:00 [PID] END, exit status 2" + eol);
}

TEST(ConsoleLog, LogThatCannotBeOpenedIsReportedOnce)
{
    TempDir d;
    std::string log = d / "none/zarvo.log", out = d / "stdout";
    EXPECT_EXIT_PRINTS(
        {
            int opened = con_log_open(log.c_str()) == PE_OK;
            con_text("Heading...\n");
            warnf("Node busy.\n");
            std::exit(!opened && con_log_end(0) != PE_OK ? 0 : 1);
        },
        0, out);
    /* The system's reason as the host words it. */
    PFILE f;
    EXPECT_NE(plat_open_append(log.c_str(), &f), PE_OK);
    const std::string reason = plat_errtext();
    if (!HOST_WINDOWS) {
        EXPECT_EQ(reason, "No such file or directory");
    }
    EXPECT_EQ(read_file(out), "Couldn't open log '" + log + "' (" + reason +
                                  ")!\nHeading...\nNode busy.\n");
    EXPECT_FALSE(file_exists(log));
}

/* ---- the run's identity and the processes that run ---- */

/* What the staleness of busy flags rests on (its rules are tested on the
   in-memory host, busy_test.cpp): this run's identity, a running
   process's start, an ended process, the boot.  So a flag of this run
   holds its node, one of an ended process of this site does not. */
TEST(PlatProcesses, RunIdentityAndWhichProcessesRun)
{
    LiveProcess live;
    const RUNID *me = plat_run_id();
    EXPECT_EQ(me->pid, plat_pid());
    ASSERT_EQ(strlen(me->site), 8u);
    for (const char *c = me->site; *c; c++)
        EXPECT_TRUE(is_hex((unsigned char)*c)) << me->site;
    EXPECT_NE(me->host[0], 0);
    EXPECT_EQ(strcspn(me->host, " \t"), strlen(me->host)) << me->host;
    char start[24];
    ASSERT_EQ(plat_proc_start(me->pid, start, sizeof start), 1);
    EXPECT_STREQ(start, me->start);
    ASSERT_EQ(plat_proc_start(live.pid, start, sizeof start), 1);
    EXPECT_TRUE(start[0] && isNumber(start)) << start;
    const long dead = dead_pid();
    EXPECT_EQ(plat_proc_start(dead, start, sizeof start), 0);
    const int64_t boot = plat_boot_time(), now = plat_host_time();
    EXPECT_TRUE(boot == -1 || (boot > 0 && boot <= now)) << boot;
    const std::string site = me->site, host = me->host;
    const std::string mine = std::to_string(me->pid) + " ZARVO " + site + " " +
                             me->start + " " + host + "\n";
    const std::string gone =
        std::to_string(dead) + " ZARVO " + site + " 1 " + host + "\n";
    EXPECT_EQ(busy_stale_text(mine.c_str(), now), 0);
    EXPECT_EQ(busy_stale_text(gone.c_str(), now), 1);
}

} // namespace
