/*
 * Small helpers the unit tests share: a temporary directory that removes
 * itself, whole-file reading and writing, and a way to see what a run
 * that ends the process printed on standard output.
 */
#ifndef ZARVO_UNIT_UTIL_H
#define ZARVO_UNIT_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
/* The two POSIX calls below that Windows lacks, in its terms.  A death
   test's child is a new run of the test program there, which runs the
   test again up to the dying statement; so a directory's name comes from
   the test's name and a count, and the child takes the directory its
   parent made and writes where the parent looks. */
#include <cerrno>
#include <direct.h>
inline char *mkdtemp(char *tmpl)
{
    static std::string test;
    static unsigned count;
    const ::testing::TestInfo *t =
        ::testing::UnitTest::GetInstance()->current_test_info();
    std::string now =
        t ? std::string(t->test_suite_name()) + "." + t->name() : "";
    if (now != test) {
        test = now;
        count = 0;
    }
    unsigned h = 2166136261u;
    for (unsigned char c : now + "#" + std::to_string(count++))
        h = (h ^ c) * 16777619u;
    snprintf(tmpl + strlen(tmpl) - 6, 7, "%06x", h & 0xFFFFFFu);
    bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    std::error_code ec;
    if (!child)
        std::filesystem::remove_all(tmpl, ec); /* left by a crashed run */
    if (_mkdir(tmpl) != 0 && !(child && errno == EEXIST))
        return nullptr;
    return tmpl;
}
#define lstat stat
#define UNIT_O_BINARY O_BINARY /* the bytes as written, no CR added */
#else
#define UNIT_O_BINARY 0
#endif

/* A fresh directory under $TMPDIR (or /tmp), removed with everything in
   it when the test ends.  path ends without "/"; dos() ends with "/". */
struct TempDir {
    std::string path;

    TempDir()
    {
        const char *base = getenv("TMPDIR");
        std::string tmpl =
            std::string(base && *base ? base : "/tmp") + "/zarvo-unit-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            ADD_FAILURE() << "mkdtemp failed";
        path = buf.data();
    }

    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec)
            ADD_FAILURE() << "could not remove " << path;
    }

    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string operator/(const std::string &name) const
    {
        return path + "/" + name;
    }

    /* The directory as a path ZARVO can prefix to file names. */
    std::string dos() const { return path + "/"; }
};

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    ASSERT_TRUE(f.good()) << "cannot write " << path;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f),
                       std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/* Names in a host directory, sorted, "." and ".." left out. */
inline std::vector<std::string> dir_names(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." &&
                std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/* Points standard output at file; used inside a death test so the
   parent can read afterwards what the dying child printed. */
inline void stdout_to(const std::string &file)
{
    fflush(stdout);
    int fd =
        open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | UNIT_O_BINARY, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        close(fd);
    }
}

/* Runs statement in a child that must exit with status; what it printed
   on standard output is left in the file out. */
#define EXPECT_EXIT_PRINTS(statement, status, out)                            \
    do {                                                                      \
        fflush(stdout);                                                       \
        EXPECT_EXIT(                                                          \
            {                                                                 \
                stdout_to(out);                                               \
                statement;                                                    \
            },                                                                \
            ::testing::ExitedWithCode(status), "");                           \
    } while (0)

#endif
