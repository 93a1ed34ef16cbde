/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the Windows host layer, built into the unit test program in
 * place of the POSIX host layer's tests: the directory search and its
 * attributes, exclusive creation, publishing without replacing, devices,
 * names in the ANSI code page and the process checks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "../unit/unit_util.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

/* A fresh directory under the system's temporary directory, removed
   with the files in it when the test ends.  dos() ends with "\". */
struct WinDir {
    // Holds no trailing separator; operator/ and dos() add the backslash themselves.
    std::string path;

    // Counts up from the tick count until CreateDirectoryA makes a directory. That call fails on
    // an existing name, so a directory left by another run is passed over, not shared. Any other
    // error is recorded as a test failure and ends the loop, with path naming a directory that was
    // not made.
    WinDir()
    {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        for (unsigned n = GetTickCount();; n++) {
            // GetTempPathA gives a path that already ends with a backslash, so none is added here.
            path = std::string(base) + "zarvo-" + std::to_string(n);
            if (CreateDirectoryA(path.c_str(), nullptr))
                break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                ADD_FAILURE() << "cannot make " << path;
                break;
            }
        }
    }

    ~WinDir() { remove_tree(path); }

    // Works depth first, because RemoveDirectoryA only removes an empty directory. Results are not
    // checked: a file that stays behind leaves its directory behind too, without failing the test.
    static void remove_tree(const std::string &dir)
    {
        WIN32_FIND_DATAA e;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &e);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string name = e.cFileName;
                // Following these two entries would make the recursion enter the same directory
                // again, or climb into its parent and delete there.
                if (name == "." || name == "..")
                    continue;
                std::string p = dir + "\\" + name;
                // DeleteFileA refuses a read-only file, and the tests make some. The directory
                // test below uses the attributes saved in e by the search, so this reset does not
                // affect it.
                SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove_tree(p);
                else
                    DeleteFileA(p.c_str());
            } while (FindNextFileA(h, &e));
            // The search must be closed first, since its open handle on dir would get in the way
            // of removing dir.
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }

    std::string operator/(const std::string &name) const
    {
        return path + "\\" + name;
    }

    std::string dos() const { return path + "\\"; }
};

// Creates or overwrites a file with the given bytes. The ASSERT macros return from this helper
// only, so the calling test carries on after a failure.
void put(const std::string &path, const std::string &bytes,
         DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
    CloseHandle(h);
    ASSERT_EQ(n, bytes.size());
    // Set only after the contents are written and the handle is closed, so the file is created and
    // filled as a normal one whatever attributes it ends with.
    if (attributes != FILE_ATTRIBUTE_NORMAL) {
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
    }
}

// Keeps the order of found, so comparing the result checks the sorting as well as the selection.
std::vector<std::string> names(const std::vector<FOUND> &found)
{
    std::vector<std::string> v;
    for (const FOUND &f : found)
        v.push_back(f.name);
    return v;
}

TEST(WinFind, NormalFilesOnlySortedWithSizes)
{
    WinDir d;
    put(d / "15.MSG", "fifteen");
    put(d / "2.msg", "2");
    put(d / "3.MSG", "hidden", FILE_ATTRIBUTE_HIDDEN);
    put(d / "4.MSG", "system", FILE_ATTRIBUTE_SYSTEM);
    put(d / "5.MSG", "ro", FILE_ATTRIBUTE_READONLY);
    // The system's own search also compares a pattern with short names, where the volume has them,
    // so this file can turn up for *.MSG.
    put(d / "1.MSGX", "not *.MSG, though its short name is 1~1.MSG");
    put(d / "NOTE.TXT", "other");
    ASSERT_TRUE(CreateDirectoryA((d / "9.MSG").c_str(), nullptr));

    std::vector<FOUND> found;
    plat_find((d.dos() + "*.MSG").c_str(), found, 0);
    // The order is by number: compared as text, 15.MSG would come before 2.msg.
    EXPECT_EQ(names(found),
              (std::vector<std::string>{"2.msg", "5.MSG", "15.MSG"}));
    if (found.size() == 3) {
        EXPECT_EQ(found[0].size, 1);
        EXPECT_EQ(found[2].size, 7);
    }

    // With 1 as the last argument the hidden 3.MSG joins the list, while the system file and the
    // directory stay out. The vector still holds the first search's results, so the call must
    // replace them, not append.
    plat_find((d.dos() + "*.MSG").c_str(), found, 1);
    EXPECT_EQ(names(found),
              (std::vector<std::string>{"2.msg", "3.MSG", "5.MSG", "15.MSG"}));

    /* Both separators, and "?" as DOS has it. */
    plat_find((d.path + "/?.MSG").c_str(), found, 0);
    // One "?" stands for one character, so 15.MSG drops out; 3.MSG is missing because the last
    // argument is 0 again.
    EXPECT_EQ(names(found), (std::vector<std::string>{"2.msg", "5.MSG"}));
}

TEST(WinFind, MissingDirectoryGivesNothing)
{
    WinDir d;
    // Starts with an entry in it, to show that a failed search also empties the vector.
    std::vector<FOUND> found{FOUND{"stale", 1, 0}};
    EXPECT_EQ(plat_find((d.dos() + "NONE\\*.MSG").c_str(), found, 1),
              PE_NOTFOUND);
    EXPECT_TRUE(found.empty());
}

TEST(WinFiles, CreateNewIsExclusiveAndNeverTruncates)
{
    WinDir d;
    std::string p = d / "16.MSG";
    PFILE f;
    ASSERT_EQ(plat_create_new(p.c_str(), &f), PE_OK);
    EXPECT_EQ(plat_write(f, "kept", 4), PE_OK);
    EXPECT_EQ(plat_flush(f), PE_OK);
    EXPECT_EQ(plat_close(f), PE_OK);

    // Both spellings name the same file, as the system ignores case.
    for (const char *name : {"16.MSG", "16.msg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plat_create_new((d / name).c_str(), &f), PE_EXISTS);
    }
    EXPECT_EQ(plat_slurp(p), "kept");
    EXPECT_EQ(plat_create_new((d / "NONE\\1.MSG").c_str(), &f), PE_NOTFOUND);
}

TEST(WinFiles, OpenReadRefusesWhatIsNotANormalFile)
{
    WinDir d;
    ASSERT_TRUE(CreateDirectoryA((d / "DIR").c_str(), nullptr));
    put(d / "FILE", "data");
    EXPECT_EQ(plat_slurp(d / "file"), "data"); /* names ignore case */
    struct Case {
        std::string path;
        int kind;
    } cases[] = {
        {d / "DIR", PE_OTHER},
        /* Devices open, in every directory, and are refused; Wine
           knows CON there, but finds no NUL: any failure will do. */
        {d / "CON", PE_OTHER},
        {"NUL", -1},
        {d / "NUL", -1},
        {d / "MISSING", PE_NOTFOUND},
        {d / "NONE\\FILE", PE_NOTFOUND},
    };
    // A kind of -1 accepts any failure; other values must match exactly. f is left unset before
    // the call, so plat_open_read itself has to store PF_NONE when it fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        PFILE f;
        int kind = plat_open_read(c.path.c_str(), &f);
        EXPECT_EQ(f, PF_NONE);
        EXPECT_NE(kind, PE_OK);
        if (c.kind >= 0) {
            EXPECT_EQ(kind, c.kind);
        }
    }
}

TEST(WinFiles, ReadOnlyFileIsNotDeleted)
{
    WinDir d;
    put(d / "A.CLO", "x", FILE_ATTRIBUTE_READONLY);
    put(d / "B.CLO", "y");
    EXPECT_EQ(plat_remove((d / "A.CLO").c_str()), PE_OTHER);
    EXPECT_EQ(plat_slurp(d / "A.CLO"), "x");
    EXPECT_EQ(plat_remove((d / "b.clo").c_str()), PE_OK);
    EXPECT_EQ(plat_exists((d / "B.CLO").c_str()), 0);
}

TEST(WinPublish, NeverReplacesAndDropsTheTemporary)
{
    WinDir d;
    put(d / "zarvo-1.tmp", "new");
    put(d / "2.msg", "old");
    // The refused calls must leave the temporary in place: the publish to 3.MSG below uses the
    // same file and expects its contents.
    for (const char *name : {"2.MSG", "2.msg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            plat_publish((d / "zarvo-1.tmp").c_str(), (d / name).c_str()),
            PE_EXISTS);
    }
    EXPECT_EQ(plat_slurp(d / "2.MSG"), "old");
    EXPECT_EQ(plat_publish((d / "zarvo-1.tmp").c_str(), (d / "3.MSG").c_str()),
              PE_OK);
    EXPECT_EQ(plat_slurp(d / "3.MSG"), "new");
    EXPECT_EQ(plat_exists((d / "zarvo-1.tmp").c_str()), 0);
    EXPECT_EQ(plat_sync_dir(d.dos().c_str()), PE_OK);
    EXPECT_NE(plat_sync_dir((d.dos() + "NONE\\").c_str()), PE_OK);
}

/* Bytes of a path are the ANSI code page; a name that has no form there
   cannot be given back to the system, so the search leaves it out. */
TEST(WinNames, AnsiCodePageBytes)
{
    WinDir d;
    char a_umlaut[8];
    BOOL lossy = FALSE;
    // The flag stops a look-alike such as a plain "a" from being used, and lossy reports a default
    // character put in instead. In code page 1252 the result is the single byte 0xE4, so byte_name
    // is five bytes long.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00e4", 1,
                                a_umlaut, sizeof a_umlaut, nullptr, &lossy);
    if (n <= 0 || lossy)
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no \u00e4";
    // The length is passed because the conversion of one counted character writes no terminating
    // null.
    std::string byte_name = std::string(a_umlaut, (size_t)n) + ".MSG";
    std::wstring wdir(d.path.begin(), d.path.end());
    HANDLE h = CreateFileW((wdir + L"\\\u00e4.MSG").c_str(), GENERIC_WRITE, 0,
                           nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // This name matches the pattern too, but has no form in a code page such as 1252, so the list
    // expected below has one entry.
    h = CreateFileW((wdir + L"\\\u4e2d.MSG").c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    std::vector<FOUND> found;
    plat_find((d.dos() + "*.MSG").c_str(), found, 0);
    EXPECT_EQ(names(found), (std::vector<std::string>{byte_name}));
    // Closes the circle: the bytes the search returned also open the way back to the file.
    EXPECT_EQ(plat_exists((d / byte_name).c_str()), 1);
}

TEST(WinHost, NamesAndProcesses)
{
    char name[] = "16.MSG";
    plat_host_case(name);
    EXPECT_STREQ(name, "16.MSG");
    EXPECT_EQ(plat_slash_is_root(), 0);
    EXPECT_EQ(plat_pid(), (long)GetCurrentProcessId());
    {
        char st[32];
        EXPECT_EQ(plat_proc_start(plat_pid(), st, sizeof st), 1);
    }
    {
        char st[32];
        EXPECT_EQ(plat_proc_start(0, st, sizeof st), 0);
    }
    {
        char st[32];
        EXPECT_EQ(plat_proc_start(-4, st, sizeof st), 0);
    }

    /* A process that has ended, while its handle keeps the id taken. */
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    // A writable array, because CreateProcessA takes its command line as a non-const pointer.
    char cmd[] = "cmd.exe /c exit 0";
    if (!CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        GTEST_SKIP() << "cannot start cmd.exe";
    WaitForSingleObject(pi.hProcess, 30000);
    {
        char st[32];
        EXPECT_EQ(plat_proc_start((long)pi.dwProcessId, st, sizeof st), 0);
    }
    // The process handle is closed only after the check; closed earlier, the id could pass to a
    // new process and plat_proc_start could find that one.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

} // namespace
