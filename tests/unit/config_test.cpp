/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the configuration reader, on the in-memory host: keyword
 * matching, each key's value, DOS text details (CR, 0x1A, long lines),
 * and the refusals of the reader and of the check that follows it, which
 * end the run with status 2, and their exact console text, also when the
 * host fails to open, read or find what the configuration names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common.h"
#include "fake_host.h"

namespace
{

class ConfigTest : public ::testing::Test
{
  protected:
    const std::string file = "C:\\NET\\ZaRvo.Cfg";
    FAKEEND end;

    void SetUp() override
    {
        reset();
        fake_reset();
        fake_mkdir("C:\\NET");
    }
    void TearDown() override
    {
        reset();
        EXPECT_EQ(fake_open_files(), 0u);
    }

    static void reset()
    {
        FreeFTNA((FTNA *)config.addr);
        memset(&config, 0, sizeof config);
        plat_forget_dirs();
    }

    /* Reads text as the configuration file. */
    void load(const std::string &text)
    {
        reset();
        fake_put(file, text);
        process_config(file.c_str(), nullptr);
    }

    /* Reads text as the configuration file and checks it. */
    void load_checked(const std::string &text)
    {
        load(text);
        check_config();
    }

    std::string printed() { return end.console; }
};

std::string addr_text(const ADDR *a)
{
    if (!a)
        return "none";
    return std::to_string(a->ad_Zone) + ":" + std::to_string(a->ad_Net) + "/" +
           std::to_string(a->ad_Node) + "." + std::to_string(a->ad_Point);
}

/* The 36-byte SYSOP field as it is, zeros included. */
std::string sysop_field() { return std::string(config.sysop, NAME_LEN); }

std::string padded(const std::string &name)
{
    return name + std::string(NAME_LEN - name.size(), '\0');
}

struct LineCase {
    const char *line; /* one line of the file, without its line end */
    const char *value;
};

TEST_F(ConfigTest, HostLine)
{
    const LineCase cases[] = {
        {"HOST 2:280/1", "2:280/1.0"},
        {"host 2:280/1.7@fidonet", "2:280/1.7"},
        {"HoSt\t \t1:2/3", "1:2/3.0"},
        /* Prefix over the keyword's length: "HOSTS" is HOST, value "S..". */
        {"HOSTS 2:280/1", "0:0/0.0"},
        {"HOST2:280/1", "2:280/1.0"},
        {"HOST nonsense", "0:0/0.0"},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        load(std::string(c.line) + "\n");
        EXPECT_EQ(addr_text(config.addr), c.value);
    }
}

TEST_F(ConfigTest, MailAndOutboundPaths)
{
    const LineCase cases[] = {
        {"C:\\MAIL", "C:\\MAIL\\"},
        {"C:\\MAIL\\", "C:\\MAIL\\"},
        {"C:", "C:"},
        {"C:\\MAIL   ", "C:\\MAIL\\"},
        {"   c:\\Mail\t", "c:\\Mail\\"}, /* the value keeps its case */
        {"", "\\"},                      /* no value: the root */
        {"   ", "\\"},
        /* A POSIX path is joined with its own separator. */
        {"/srv/fido/mail/", "/srv/fido/mail/"},
        {"/srv/fido/mail", "/srv/fido/mail/"},
        {"C:/MAIL", "C:/MAIL/"},
        {"C:\\FIDO/MAIL", "C:\\FIDO/MAIL\\"}, /* both: DOS's */
    };
    for (const char *key : {"MAIL", "OUTBOUND", "mail", "Outbound"}) {
        for (const LineCase &c : cases) {
            std::string line = std::string(key) + " " + c.line;
            SCOPED_TRACE(line);
            load("HOST 2:280/1\n" + line + "\n");
            bool mail = to_upper(key[0]) == 'M';
            EXPECT_STREQ(mail ? config.mail_path : config.out_path, c.value);
            EXPECT_STREQ(mail ? config.out_path : config.mail_path, "");
        }
    }
}

TEST_F(ConfigTest, FirstWordIsUpperCasedBeforeMatching)
{
    /* No space after the keyword: the whole first word was upper-cased,
       the value with it. */
    load("HOST 2:280/1\nmailc:\\mail\n");
    EXPECT_STREQ(config.mail_path, "C:\\MAIL\\");
    load("HOST 2:280/1\nMAIL\n");
    EXPECT_STREQ(config.mail_path, "\\");
    load("HOST 2:280/1\nMAIL");
    EXPECT_STREQ(config.mail_path, "\\");
    load("HOST 2:280/1\nmailbox c:\\x\n");
    EXPECT_STREQ(config.mail_path, "BOX c:\\x\\");
}

TEST_F(ConfigTest, LogLine)
{
    const LineCase cases[] = {
        {"LOG C:\\ZARVO.LOG  ", "C:\\ZARVO.LOG"},
        {"log c:\\zarvo.log", "c:\\zarvo.log"},
        {"LOGFILE X", "FILE X"},
        {"LOG", ""},
        {"LOG   ", ""},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        load(std::string("HOST 2:280/1\n") + c.line + "\n");
        EXPECT_STREQ(config.log_file, c.value);
    }
}

TEST_F(ConfigTest, PointnetKeepsLowSixteenBits)
{
    const struct {
        const char *line;
        unsigned value;
    } cases[] = {
        {"POINTNET 250", 250},     {"POINTNET 65786", 250},
        {"POINTNET", 0},           {"POINTNET    ", 0},
        {"POINTNET -1", 65535},    {"POINTNET abc", 0},
        {"pointnet  +12x", 12},    {"POINTNET 4294967546", 250},
        {"POINTNET 65535", 65535}, {"POINTNET 65536", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        load(std::string("HOST 2:280/1\n") + c.line + "\n");
        EXPECT_EQ(config.pointnet, c.value);
    }
}

TEST_F(ConfigTest, SysopKeepsThirtyFiveBytesAndAZero)
{
    const std::string n35(35, 'n'), n36(36, 'n'), n40(40, 'n');
    const std::string n34(34, 'n');
    const struct {
        std::string line, field;
    } cases[] = {
        {"SYSOP John Smith", padded("John Smith")},
        {"sysop john smith  \t", padded("john smith")},
        {"SYSOP\tA\tB", padded("A\tB")},
        {"SYSOP " + n35, padded(n35)}, /* its line end became the zero */
        {"SYSOP " + n36, padded(n35)}, /* the field keeps its zero */
        {"SYSOP " + n40, padded(n35)},
        {"SYSOP " + n34 + "   x", padded(n34)},
        {"SYSOP " + n35 + " x", padded(n35)},
        {"SYSOP", padded("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        load("HOST 2:280/1\n" + c.line + "\n");
        EXPECT_EQ(sysop_field(), c.field);
    }
}

TEST_F(ConfigTest, SysopOfThirtyFiveCharactersAtEndOfFile)
{
    /* No line end after the name: nothing to trim, the zero stays. */
    const std::string n35(35, 'n');
    load("HOST 2:280/1\nSYSOP " + n35);
    EXPECT_EQ(sysop_field(), padded(n35));
}

TEST_F(ConfigTest, IgnoredLinesAndClearedRecord)
{
    /* Fields a previous run left: process_config clears them all. */
    strcpy(config.mail_path, "junk");
    strcpy(config.log_file, "junk");
    strcpy(config.sysop, "junk");
    config.pointnet = 7;
    config.highest_netmail = 99;
    fake_put(file, ";HOST 1:1/1\n"
                   "#MAIL X\n"
                   "  ;MAIL Y\n"
                   "\t#SYSOP Z\n"
                   "H\n"
                   "\n"
                   "ADDRESS 1:1/1\n"
                   "ORIGIN 1:1/1\n"
                   "HOST 2:280/1\n"
                   "; MAIL W\n");
    process_config(file.c_str(), nullptr);
    EXPECT_EQ(addr_text(config.addr), "2:280/1.0");
    EXPECT_STREQ(config.mail_path, "");
    EXPECT_STREQ(config.out_path, "");
    EXPECT_STREQ(config.log_file, "");
    EXPECT_EQ(sysop_field(), padded(""));
    EXPECT_EQ(config.pointnet, 0u);
    EXPECT_EQ(config.highest_netmail, 0);
    EXPECT_EQ(config.msgs, nullptr);
}

TEST_F(ConfigTest, CarriageReturnsDroppedAnywhere)
{
    load("HOST 2:2\r80/1\r\n"
         "MAIL C:\\MA\rIL\r\n"
         "SYSOP Jo\rhn\r\r\n"
         "POINT\rNET 250\r");
    EXPECT_EQ(addr_text(config.addr), "2:280/1.0");
    EXPECT_STREQ(config.mail_path, "C:\\MAIL\\");
    EXPECT_EQ(sysop_field(), padded("John"));
    EXPECT_EQ(config.pointnet, 250u);
}

TEST_F(ConfigTest, CtrlZEndsTheFile)
{
    load("HOST 2:280/1\nMAIL C:\\A\n\x1AMAIL C:\\B\nSYSOP X\n");
    EXPECT_STREQ(config.mail_path, "C:\\A\\");
    EXPECT_EQ(sysop_field(), padded(""));
    load("HOST 2:280/1\nMAIL C:\\A\x1A\\B\n");
    EXPECT_STREQ(config.mail_path, "C:\\A\\");
}

TEST_F(ConfigTest, LongLinesAreReadInPieces)
{
    /* A comment of 255 characters: the rest of its line is a line of
       its own, and here it is a HOST line. */
    std::string comment = ";" + std::string(254, 'x');
    load(comment + "HOST 1:2/3\n");
    EXPECT_EQ(addr_text(config.addr), "1:2/3.0");

    /* A SYSOP line of 300 characters: its second piece begins with MAIL. */
    std::string sysop = "SYSOP " + std::string(249, 'n');
    load("HOST 2:280/1\n" + sysop + "MAIL C:\\TAIL\n");
    EXPECT_EQ(sysop_field(), padded(std::string(NAME_LEN - 1, 'n')));
    EXPECT_STREQ(config.mail_path, "C:\\TAIL\\");

    /* A piece that starts with no keyword is ignored. */
    load("HOST 2:280/1\n" + sysop + "XMAIL C:\\TAIL\n");
    EXPECT_STREQ(config.mail_path, "");
}

TEST_F(ConfigTest, LastOccurrenceWins)
{
    load("HOST 2:280/1\n"
         "MAIL C:\\A\nOUTBOUND C:\\O1\nLOG A\nSYSOP A\nPOINTNET 1\n"
         "HOST 1:2/3.4\n"
         "MAIL C:\\B\nOUTBOUND C:\\O2\nLOG B\nSYSOP B\nPOINTNET 2\n");
    EXPECT_EQ(addr_text(config.addr), "1:2/3.4");
    EXPECT_STREQ(config.mail_path, "C:\\B\\");
    EXPECT_STREQ(config.out_path, "C:\\O2\\");
    EXPECT_STREQ(config.log_file, "B");
    EXPECT_EQ(sysop_field(), padded("B"));
    EXPECT_EQ(config.pointnet, 2u);
}

TEST_F(ConfigTest, LongestDirectoryThatLeavesRoomForAName)
{
    /* 231 characters with the separator leave room for a name. */
    std::string ok = "C:\\" + std::string(227, 'd');
    load("HOST 2:280/1\nMAIL " + ok + "\nOUTBOUND " + ok + "\n");
    EXPECT_EQ(strlen(config.mail_path), 231u);
    EXPECT_EQ(strlen(config.out_path), 231u);
}

TEST_F(ConfigTest, MissingFileEndsTheRunNamingItAsGiven)
{
    /* Opened by one name (the upper-cased argument), shown by the name
       the user gave, with the system's reason. */
    FAKE_EXPECT_EXIT(
        process_config("C:\\NET\\NOSUCH.CFG", "c:\\net\\nosuch.cfg"), 2, end);
    EXPECT_EQ(printed(), "Couldn't open configuration file, "
                         "'c:\\net\\nosuch.cfg' (No such file or "
                         "directory)!\n");

    /* A directory is no configuration file. */
    FAKE_EXPECT_EXIT(process_config("C:\\NET", nullptr), 2, end);
    EXPECT_EQ(printed(), "Couldn't open configuration file, 'C:\\NET' (Is a "
                         "directory)!\n");
}

TEST_F(ConfigTest, NoHostLineEndsTheRun)
{
    const char *files[] = {
        "",
        "; HOST 2:280/1\n# HOST 2:280/1\n",
        "  ;HOST 2:280/1\n",
        "MAIL C:\\MAIL\nSYSOP John\n",
        "\x1AHOST 2:280/1\n",
    };
    for (const char *text : files) {
        SCOPED_TRACE(text);
        fake_put(file, text);
        process_config(file.c_str(), "given.cfg");
        FAKE_EXPECT_EXIT(check_config(), 2, end);
        EXPECT_EQ(printed(),
                  "No HOST line in configuration file, 'given.cfg'\n");
        reset();
    }
}

TEST_F(ConfigTest, HostThatGivesNoNodeEndsTheRun)
{
    /* The HOST line in force (the last one), as written, with its line
       number: a piece of a long line counts with its line. */
    const struct {
        std::string text;
        int line;
        std::string shown;
    } cases[] = {
        {"HOST fidonet\n", 1, "HOST fidonet"},
        {"; my node\nhost 2:280\n", 2, "host 2:280"},
        {"HOST 2:280/1\nHOST 280/1\n", 2, "HOST 280/1"},
        {"HOST\n", 1, "HOST"},
        {"HOST 0:280/1\n", 1, "HOST 0:280/1"},
        {"HOST 2:280/\n", 1, "HOST 2:280/"},
        {"HOST 2:/1\n", 1, "HOST 2:/1"},
        {"HOST 2:280@fidonet\n", 1, "HOST 2:280@fidonet"},
        {"HOSTS 2:280/1\n", 1, "HOSTS 2:280/1"},
        {"HOST  2:280/1x\r\nHOST x2:280/1   \r\n", 2, "HOST x2:280/1"},
        {";" + std::string(300, 'x') + "\nHOST 1\n", 2, "HOST 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        fake_put(file, c.text);
        process_config(file.c_str(), "/etc/fido/zarvo.cfg");
        FAKE_EXPECT_EXIT(check_config(), 2, end);
        EXPECT_EQ(
            printed(),
            "Bad HOST line in configuration file, '/etc/fido/zarvo.cfg', "
            "line " +
                std::to_string(c.line) + ": '" + c.shown +
                "' (zone:net/node needed, zone not 0)\n");
        reset();
    }
}

TEST_F(ConfigTest, HostThatGivesZoneNetAndNodeIsAccepted)
{
    fake_mkdir("C:\\FIDO\\MAIL");
    const char *values[] = {
        "2:280/1",           "2:280/1.7",     "2:280/1@fidonet",
        "2:280/1.7@fidonet", "1:2/3 my node", "fidonet#2:280/1",
        "sysop@2:280/1",     "2:280/0",       "2:280/1x",
    };
    for (const char *v : values) {
        SCOPED_TRACE(v);
        load_checked(std::string("MAIL C:\\FIDO\\MAIL\nOUTBOUND "
                                 "C:\\FIDO\\MAIL\nHOST ") +
                     v + "\n");
        EXPECT_NE(config.addr->ad_Zone, 0u);
    }
}

TEST_F(ConfigTest, DirectoriesThatDoNotExistEndTheRun)
{
    fake_mkdir("C:\\FIDO\\MAIL");
    fake_mkdir("C:\\FIDO\\OUTB");
    fake_put("C:\\FIDO\\FILE", "not a directory");
    const std::string d = "C:\\FIDO";
    const char *missing = "No such file or directory";
    const struct {
        std::string lines;
        bool mail;
        const char *reason;
    } cases[] = {
        {"MAIL " + d + "\\NOMAIL\nOUTBOUND " + d + "\\OUTB\n", true, missing},
        {"MAIL " + d + "\\MAIL\nOUTBOUND " + d + "\\OUTBOUD\n", false,
         missing},
        {"MAIL " + d + "\\MAIL\nOUTBOUND " + d + "\\no\\OUTB\n", false,
         missing},
        {"MAIL " + d + "\\FILE\nOUTBOUND " + d + "\\OUTB\n", true,
         "Not a directory"},
        {"MAIL D:\\MAIL\nOUTBOUND " + d + "\\OUTB\n", true,
         missing}, /* a drive the host lacks */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        fake_put(file, "HOST 2:280/1\n" + c.lines);
        process_config(file.c_str(), "x.cfg");
        std::string path = c.mail ? config.mail_path : config.out_path;
        FAKE_EXPECT_EXIT(check_config(), 2, end);
        EXPECT_EQ(printed(), std::string("Couldn't find ") +
                                 (c.mail ? "MAIL" : "OUTBOUND") +
                                 " directory '" + path +
                                 "' of configuration file, 'x.cfg' (" +
                                 c.reason + ")!\n");
        reset();
    }
}

TEST_F(ConfigTest, ExistingDirectoriesAndTheDefaultsPass)
{
    fake_mkdir("C:\\FIDO\\Mail");
    fake_mkdir("C:\\FIDO\\outb");
    const std::string lines[] = {
        "MAIL C:\\FIDO\\Mail\nOUTBOUND C:\\FIDO\\outb\\\n",
        "MAIL\nOUTBOUND\n",                               /* the root */
        "MAIL C:\\fido\\MAIL\nOUTBOUND C:\\FIDO\\OUTB\n", /* any case */
        "MAIL /fido/mail\nOUTBOUND /FIDO/outb/\n",        /* "/" paths */
        "MAIL C:\nOUTBOUND C:\n",                         /* a drive alone */
    };
    for (const std::string &l : lines) {
        SCOPED_TRACE(l);
        load_checked("HOST 2:280/1\n" + l);
        EXPECT_EQ(addr_text(config.addr), "2:280/1.0");
    }
}

TEST_F(ConfigTest, DirectoryWithoutRoomForANameEndsTheRun)
{
    /* 232 characters with the separator: no room for a name. */
    std::string mail = "C:\\" + std::string(228, 'd');
    std::string cut = "C:\\" + std::string(260, 'd');
    const struct {
        std::string text, message;
    } cases[] = {
        {"HOST 2:280/1\nOUTBOUND C:\nMAIL " + mail + "\n",
         "MAIL path too long in configuration file: '" + mail + "\\'\n"},
        {"HOST 2:280/1\nMAIL C:\nOUTBOUND " + mail + "\n",
         "OUTBOUND path too long in configuration file: '" + mail + "\\'\n"},
        /* A value over the line's 255 characters: its first piece. */
        {"HOST 2:280/1\nOUTBOUND C:\nMAIL " + cut + "\n",
         "MAIL path too long in configuration file: '" + cut.substr(0, 250) +
             "\\'\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(13, 12));
        fake_put(file, c.text);
        process_config(file.c_str(), nullptr);
        FAKE_EXPECT_EXIT(check_config(), 2, end);
        EXPECT_EQ(printed(), c.message);
        reset();
    }
}

/* The reader and the check when the host fails them: each failure ends
   the run with status 2, saying which file or directory and why, and
   leaves the tree as it was; a failed close of the file read changes
   nothing. */
TEST_F(ConfigTest, HostFailuresEndTheRunSayingWhy)
{
    fake_mkdir("C:\\FIDO\\MAIL");
    fake_mkdir("C:\\FIDO\\OUT");
    /* Longer than one read of the DOS text reader (4096 bytes). */
    fake_put(file, "HOST 2:280/1\nMAIL C:\\FIDO\\MAIL\n"
                   "OUTBOUND C:\\FIDO\\OUT\n; " +
                       std::string(5000, 'x') + "\nSYSOP John\n");
    const std::string tree = fake_dump(0);
    const std::string cant_read =
        "Couldn't read configuration file 'zarvo.cfg' (Input/output "
        "error)!\n";
    const struct {
        const char *what;
        FAKEFAIL fault;
        int status; /* -1: the run goes on */
        std::string says;
    } cases[] = {
        {"the file cannot be opened",
         {FK_OPEN, 1, PE_OTHER, "Permission denied", "*ZaRvo.Cfg", 0},
         2,
         "Couldn't open configuration file, 'zarvo.cfg' (Permission "
         "denied)!\n"},
        {"the file is gone",
         {FK_OPEN, 1, PE_NOTFOUND, "No such file or directory", "*ZaRvo.Cfg",
          0},
         2,
         "Couldn't open configuration file, 'zarvo.cfg' (No such file or "
         "directory)!\n"},
        {"its first read fails",
         {FK_READ, 1, PE_OTHER, "Input/output error", "*ZaRvo.Cfg", 0},
         2,
         cant_read},
        {"a later read fails",
         {FK_READ, 2, PE_OTHER, "Input/output error", "*ZaRvo.Cfg", 0},
         2,
         cant_read},
        {"its close fails",
         {FK_CLOSE, 1, PE_OTHER, "Input/output error", "*ZaRvo.Cfg", 0},
         -1,
         ""},
        {"MAIL cannot be opened",
         {FK_SPOOL_DIR, 1, PE_OTHER, "Permission denied", "C:\\FIDO\\MAIL\\",
          0},
         2,
         "Couldn't find MAIL directory 'C:\\FIDO\\MAIL\\' of configuration "
         "file, 'zarvo.cfg' (Permission denied)!\n"},
        {"OUTBOUND cannot be opened",
         {FK_SPOOL_DIR, 1, PE_OTHER, "Permission denied", "C:\\FIDO\\OUT\\",
          0},
         2,
         "Couldn't find OUTBOUND directory 'C:\\FIDO\\OUT\\' of "
         "configuration file, 'zarvo.cfg' (Permission denied)!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        fake_fail(c.fault);
        if (c.status >= 0) {
            FAKE_EXPECT_EXIT(
                {
                    process_config(file.c_str(), "zarvo.cfg");
                    check_config();
                },
                c.status, end);
            EXPECT_EQ(printed(), c.says);
            EXPECT_TRUE(end.tree == tree) << "the tree changed";
        } else {
            fake_console_begin();
            process_config(file.c_str(), "zarvo.cfg");
            check_config();
            EXPECT_EQ(fake_console_end(), c.says);
            EXPECT_STREQ(config.sysop, "John");
            EXPECT_STREQ(config.out_path, "C:\\FIDO\\OUT\\");
        }
        fake_reset();
        fake_load(tree);
    }
}

} // namespace
