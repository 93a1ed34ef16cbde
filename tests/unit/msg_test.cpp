/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the message store: the 190-byte header byte by byte, the date
 * text, attributes and control lines, the number scan, and the writer's
 * promises (never overwrite, no partial or temporary file left, the
 * 32767 limit).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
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

/* ---- header layout ---- */

TEST(MsgHeader, FieldsAtTheirOffsetsLittleEndian)
{
    MSG m;
    memset(&m, 0, sizeof m);
    memcpy(m.from, "From\x0a\x0d\x1a", 7);
    memset(m.to, 'T', NAME_LEN); /* full field, no terminator */
    memset(m.subj, 'S', SUBJ_LEN);
    memcpy(m.date, "03 Mar 05  09:04:05", DATE_LEN);
    m.times = 0x0A0D;
    m.dest_node = 0x1A0A;
    m.orig_node = 0x0D1A;
    m.cost = 0x0A1A;
    m.orig_net = 0x1A0D;
    m.dest_net = 0x0D0A;
    m.dest_zone = 0x0A1A;
    m.orig_zone = 0x1A0D;
    m.dest_point = 0x1A0A;
    m.orig_point = 0x8A0D;
    m.reply = 0x000A;
    m.attr = 0x1A0D;
    m.up = 0xFFFF;

    std::string want(HDR_LEN, '\0');
    want.replace(0, 7, "From\x0a\x0d\x1a");
    want.replace(36, 36, std::string(36, 'T'));
    want.replace(72, 72, std::string(72, 'S'));
    want.replace(144, 19, "03 Mar 05  09:04:05");
    const struct {
        size_t at;
        const char *le;
        size_t n;
    } nums[] = {
        {164, "\x0d\x0a", 2}, /* times */
        {166, "\x0a\x1a", 2}, /* dest_node */
        {168, "\x1a\x0d", 2}, /* orig_node */
        {170, "\x1a\x0a", 2}, /* cost */
        {172, "\x0d\x1a", 2}, /* orig_net */
        {174, "\x0a\x0d", 2}, /* dest_net */
        {176, "\x1a\x0a", 2}, /* dest_zone */
        {178, "\x0d\x1a", 2}, /* orig_zone */
        {180, "\x0a\x1a", 2}, /* dest_point */
        {182, "\x0d\x8a", 2}, /* orig_point */
        {184, "\x0a\x00", 2}, /* reply */
        {186, "\x0d\x1a", 2}, /* attr */
        {188, "\xff\xff", 2}, /* up */
    };
    for (const auto &f : nums)
        want.replace(f.at, f.n, std::string(f.le, f.n));

    unsigned char out[HDR_LEN + 1];
    out[HDR_LEN] = 0x55;
    put_header(&m, out);
    EXPECT_EQ(bytes(out, HDR_LEN), want);
    EXPECT_EQ(out[HDR_LEN], 0x55) << "wrote past the header";

    MSG back;
    memset(&back, 0x77, sizeof back);
    get_header((const unsigned char *)want.data(), &back);
    EXPECT_EQ(bytes((unsigned char *)back.from, NAME_LEN),
              bytes((unsigned char *)m.from, NAME_LEN));
    EXPECT_EQ(bytes((unsigned char *)back.to, NAME_LEN),
              bytes((unsigned char *)m.to, NAME_LEN));
    EXPECT_EQ(bytes((unsigned char *)back.subj, SUBJ_LEN),
              bytes((unsigned char *)m.subj, SUBJ_LEN));
    EXPECT_EQ(bytes((unsigned char *)back.date, DATE_LEN),
              bytes((unsigned char *)m.date, DATE_LEN));
    EXPECT_EQ(back.times, m.times);
    EXPECT_EQ(back.dest_node, m.dest_node);
    EXPECT_EQ(back.orig_node, m.orig_node);
    EXPECT_EQ(back.cost, m.cost);
    EXPECT_EQ(back.orig_net, m.orig_net);
    EXPECT_EQ(back.dest_net, m.dest_net);
    EXPECT_EQ(back.dest_zone, m.dest_zone);
    EXPECT_EQ(back.orig_zone, m.orig_zone);
    EXPECT_EQ(back.dest_point, m.dest_point);
    EXPECT_EQ(back.orig_point, m.orig_point);
    EXPECT_EQ(back.reply, m.reply);
    EXPECT_EQ(back.attr, m.attr);
    EXPECT_EQ(back.up, m.up);
}

/* ---- date text ---- */

TEST(MsgDate, LocalDateAndTimeZeroFilled)
{
    const struct {
        const char *tz;
        int64_t t;
        const char *text;
    } cases[] = {
        {"UTC", MARCH_3_2005, "03 Mar 05  09:04:05"},
        {"UTC", 1104908589, "05 Jan 05  07:03:09"},
        {"UTC", 1286705410, "10 Oct 10  10:10:10"},
        {"UTC", 946684800, "01 Jan 00  00:00:00"},
        {"UTC", 946684799, "31 Dec 99  23:59:59"},
        {"UTC", 0, "01 Jan 70  00:00:00"},
        {"UTC", 4107538800LL, "28 Feb 00  23:00:00"},
        /* Local time: five hours west of UTC, no summer time. */
        {"EST5", MARCH_3_2005, "03 Mar 05  04:04:05"},
        {"EST5", 946702800 - 1, "31 Dec 99  23:59:59"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.t));
        ZoneSetting zone(c.tz);
        char date[DATE_LEN + 1];
        memset(date, 'Z', sizeof date);
        msg_date(c.t, date);
        EXPECT_EQ(std::string(date, DATE_LEN),
                  std::string(c.text) + std::string(1, '\0'));
        EXPECT_EQ(date[DATE_LEN], 'Z');
    }
}

/* ---- building a message ---- */

class MsgBuild : public ::testing::Test
{
  protected:
    ADDR own = {2, 280, 1, 0};
    void SetUp() override
    {
        memset(&config, 0, sizeof config);
        config.addr = &own;
        str_field(config.sysop, "John Smith", NAME_LEN);
    }
    void TearDown() override { memset(&config, 0, sizeof config); }
};

TEST_F(MsgBuild, HeaderOfAPlainAttach)
{
    ZoneSetting zone("UTC");
    ADDR to = {2, 250, 1, 0};
    unsigned char buf[HDR_LEN + 64];
    size_t n = build_msg("C:\\OUT\\NEWS.ZIP", 0, &to, MARCH_3_2005, buf);
    ASSERT_EQ(n, (size_t)HDR_LEN); /* no text at all */

    std::string want(HDR_LEN, '\0');
    want.replace(0, 10, "John Smith");
    want.replace(36, 5, "SysOp");
    want.replace(72, 15, "C:\\OUT\\NEWS.ZIP");
    want.replace(144, 19, "03 Mar 05  09:04:05");
    want.replace(166, 2, "\x01\x00", 2);         /* dest_node 1 */
    want.replace(168, 2, "\x01\x00", 2);         /* orig_node 1 */
    want.replace(172, 2, "\x18\x01", 2);         /* orig_net 280 */
    want.replace(174, 2, "\xfa\x00", 2);         /* dest_net 250 */
    want.replace(176, 4, "\x02\x00\x02\x00", 4); /* dest, orig zone 2 */
    want.replace(186, 2, "\x91\x01", 2);         /* attr 0x0191 */
    EXPECT_EQ(bytes(buf, n), want);
}

TEST_F(MsgBuild, LongNamesFillTheirFieldsWithoutTerminator)
{
    ZoneSetting zone("UTC");
    memset(config.sysop, 'n', NAME_LEN); /* a 36-character SYSOP */
    std::string subj = "C:\\" + std::string(77, 'f');
    ADDR to = {2, 250, 1, 0};
    unsigned char buf[HDR_LEN + 64];
    build_msg(subj.c_str(), 0, &to, MARCH_3_2005, buf);
    EXPECT_EQ(bytes(buf, 36), std::string(36, 'n'));
    EXPECT_EQ(bytes(buf + 36, 6), std::string("SysOp\0", 6));
    EXPECT_EQ(bytes(buf + 72, 72), subj.substr(0, 72));
    EXPECT_EQ(bytes(buf + 144, 2), "03");

    MSG m;
    get_header(buf, &m);
    EXPECT_EQ(std::string(m.subj, SUBJ_LEN), subj.substr(0, 72));
}

TEST_F(MsgBuild, AttributesAndControlLines)
{
    const struct {
        int flags;
        uint16_t to_point, own_point;
        uint16_t attr;
        const char *text;
    } cases[] = {
        {0, 0, 0, 0x0191, ""},
        {SF_CRASH | SF_KFS, 0, 0, 0x0193,
         "\x01"
         "FLAGS KFS\r"},
        {SF_HOLD | SF_TFS | SF_DIRECT, 0, 0, 0x0391,
         "\x01"
         "FLAGS TFS, DIR\r"},
        {SF_KFS | SF_TFS, 0, 0, 0x0191,
         "\x01"
         "FLAGS KFS\r"},
        {SF_TFS, 0, 0, 0x0191,
         "\x01"
         "FLAGS TFS\r"},
        {SF_DIRECT, 0, 0, 0x0191,
         "\x01"
         "FLAGS DIR\r"},
        {SF_KFS | SF_DIRECT, 0, 0, 0x0191,
         "\x01"
         "FLAGS KFS, DIR\r"},
        {SF_KFS | SF_TFS | SF_DIRECT, 0, 0, 0x0191,
         "\x01"
         "FLAGS KFS, DIR\r"},
        /* Bits for attributes every message has anyway. */
        {SF_KILLSENT | SF_PRIVATE, 0, 0, 0x0191, ""},
        {SF_CRASH | SF_HOLD, 0, 0, 0x0393, ""},
        {0, 3, 0, 0x0191, "\x01TOPT 3\r"},
        {0, 0, 7, 0x0191,
         "\x01"
         "FMPT 7\r"},
        {SF_KFS | SF_DIRECT, 5, 0, 0x0191,
         "\x01TOPT 5\r\x01"
         "FLAGS KFS, DIR\r"},
        {SF_CRASH | SF_KFS, 3, 7, 0x0193,
         "\x01TOPT 3\r\x01"
         "FMPT 7\r\x01"
         "FLAGS KFS\r"},
        {0, 65535, 65535, 0x0191,
         "\x01TOPT 65535\r\x01"
         "FMPT 65535\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " points " +
                     std::to_string(c.to_point) + "/" +
                     std::to_string(c.own_point));
        own.ad_Point = c.own_point;
        ADDR to = {2, 250, 1, c.to_point};
        unsigned char buf[HDR_LEN + 64];
        size_t n = build_msg("C:\\A.ZIP", c.flags, &to, MARCH_3_2005, buf);
        ASSERT_GE(n, (size_t)HDR_LEN);
        MSG m;
        get_header(buf, &m);
        EXPECT_EQ(m.attr, c.attr);
        EXPECT_EQ(bytes(buf + HDR_LEN, n - HDR_LEN), c.text);
        /* Points travel in the text only; the header has net and node. */
        EXPECT_EQ(m.dest_net, 250);
        EXPECT_EQ(m.dest_node, 1);
        EXPECT_EQ(m.orig_net, 280);
        EXPECT_EQ(m.orig_node, 1);
    }
}

TEST(MsgKludge, ValueOfTheFirstLineOfTheKeyword)
{
    const struct {
        std::string text;
        const char *keyword;
        size_t size; /* of the value's buffer */
        int found;
        const char *value;
    } cases[] = {
        {"\x01INTL 2:250/1 2:280/1\r", "INTL", 64, 1, "2:250/1 2:280/1"},
        {"\x01INTL\t2:250/1\t2:280/1\r", "INTL", 64, 1, "2:250/1\t2:280/1"},
        {"\x01INTL 2:250/1", "INTL", 64, 1, "2:250/1"}, /* at the text's end */
        {"\x01INTL", "INTL", 64, 1, ""},
        {"\x01INTL \r", "INTL", 64, 1, ""},
        {"\x01INTL 1:2/3\n\x01TOPT 4\r", "INTL", 64, 1, "1:2/3"},
        {std::string("\x01INTL 1:2/3\0junk\r", 17), "INTL", 64, 1, "1:2/3"},
        {"\x01INTL 2:250/1 2:280/1\r", "INTL", 6, 1, "2:250"},
        {"\x01INTL 2:250/1 2:280/1\r", "INTL", 1, 1, ""},
        {"\x01"
         "FLAGS KFS\r\x01INTL 1:2/3 1:4/5\r",
         "INTL", 64, 1, "1:2/3 1:4/5"},
        {"\x01INTLX 1:2/3\r\x01INTL 4:5/6 4:7/8\r", "INTL", 64, 1,
         "4:5/6 4:7/8"},
        {"\x01INTLX 1:2/3\r", "INTL", 64, 0, ""},
        {"\x01INTL:1:2/3\r", "INTL", 64, 0, ""},
        {"\x01intl 1:2/3\r", "INTL", 64, 0, ""},
        {"\x01INT 1:2/3\r", "INTL", 64, 0, ""},
        {"text \x01INTL 1:2/3\r", "INTL", 64, 0, ""},
        {"\x01"
         "FMPT 7\r",
         "FMPT", 64, 1, "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<unsigned char> buf(c.text.begin(), c.text.end());
        char value[64];
        strcpy(value, "untouched");
        int found =
            msg_kludge(buf.data(), buf.size(), c.keyword, value, c.size);
        EXPECT_EQ(found, c.found);
        if (found) {
            EXPECT_STREQ(value, c.value);
        }
    }
}

TEST(MsgAddrs, ZonesFromINTLPointsFromFMPTAndTOPT)
{
    MSG m;
    memset(&m, 0, sizeof m);
    m.orig_net = 280;
    m.orig_node = 1;
    m.dest_net = 250;
    m.dest_node = 7;
    const struct {
        const char *text;
        int read;
        ADDR orig, dest;
    } cases[] = {
        {"", 1, {2, 280, 1, 0}, {2, 250, 7, 0}},
        {"\x01INTL 21:250/7 21:280/1\r", 1, {21, 280, 1, 0}, {21, 250, 7, 0}},
        {"\x01INTL 1:250/7 2:280/1\r", 1, {2, 280, 1, 0}, {1, 250, 7, 0}},
        {"\x01INTL\t1:250/7\t\t3:280/1\r", 1, {3, 280, 1, 0}, {1, 250, 7, 0}},
        /* A point or domain after the node takes no part. */
        {"\x01INTL 1:250/7.5 3:280/1@fidonet\r",
         1,
         {3, 280, 1, 0},
         {1, 250, 7, 0}},
        {"\x01"
         "FMPT 3\r\x01TOPT\t5\r\x01INTL 1:250/7 1:280/1\r",
         1,
         {1, 280, 1, 3},
         {1, 250, 7, 5}},
        {"\x01INTLX 1:250/7 1:280/1\r", 1, {2, 280, 1, 0}, {2, 250, 7, 0}},
        /* An INTL line without two addresses. */
        {"\x01INTL 1:250/7\r", 0, {}, {}},
        {"\x01INTL\r", 0, {}, {}},
        {"\x01INTL 1:250 1:280/1\r", 0, {}, {}},
        {"\x01INTL 1/250:7 1:280/1\r", 0, {}, {}},
        {"\x01INTL :250/7 1:280/1\r", 0, {}, {}},
        {"\x01INTL 1:250/ 1:280/1\r", 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ADDR orig, dest;
        int read = msg_addrs(&m, (const unsigned char *)c.text, strlen(c.text),
                             2, &orig, &dest);
        EXPECT_EQ(read, c.read);
        if (!read || !c.read)
            continue;
        const ADDR *got[] = {&orig, &dest}, *want[] = {&c.orig, &c.dest};
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(got[i]->ad_Zone, want[i]->ad_Zone) << i;
            EXPECT_EQ(got[i]->ad_Net, want[i]->ad_Net) << i;
            EXPECT_EQ(got[i]->ad_Node, want[i]->ad_Node) << i;
            EXPECT_EQ(got[i]->ad_Point, want[i]->ad_Point) << i;
        }
    }
}

TEST(MsgTopt, PointOfTheTOPTLine)
{
    const struct {
        std::string text;
        size_t len; /* bytes of text handed over; npos: all */
        uint16_t point;
    } cases[] = {
        {"", std::string::npos, 0},
        {"\x01TOPT 3\r", std::string::npos, 3},
        {"\x01"
         "FMPT 7\r\x01TOPT 12\r",
         std::string::npos, 12},
        {"\x01"
         "FLAGS KFS\r\x01TOPT 4\r",
         std::string::npos, 4},
        {"Hello\n\x01TOPT 9\r", std::string::npos, 9},
        {"x\x01TOPT 3\r", std::string::npos, 0}, /* not at a line start */
        {"\x01TOPT\t5\r", std::string::npos, 5}, /* white space: a tab */
        {"\x01TOPT \t 6\r", std::string::npos, 6},
        /* A longer keyword is another line; the search goes on. */
        {"\x01TOPTX 9\r", std::string::npos, 0},
        {"\x01TOPTX 9\r\x01TOPT 5\r", std::string::npos, 5},
        {"\x01TOPT3\r", std::string::npos, 0}, /* "TOPT3", no TOPT line */
        {"\x01TOPT\r\x01TOPT 4\r", std::string::npos, 0}, /* the first */
        {"\x01TOPT   \r", std::string::npos, 0},
        {"\x01TOPT 65537\r", std::string::npos, 1},
        {"\x01TOPT 123\r", 7, 1}, /* bounded by the length given */
        {"\x01TOPT 8\r", 4, 0},
        {"\x01topt 3\r", std::string::npos, 0},
        {std::string("\0\x01TOPT 3\r", 9), std::string::npos, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        size_t len = c.len == std::string::npos ? c.text.size() : c.len;
        /* A copy of just len bytes, so a read past it is caught. */
        std::vector<unsigned char> buf(c.text.begin(),
                                       c.text.begin() + (long)len);
        EXPECT_EQ(msg_topt(buf.data(), len), c.point);
    }
}

/* ---- the mail directory ---- */

/* Writes one message and commits it, as a list of one line does. */
void write_now(const char *filename, int flags, const ADDR *to)
{
    write_msg(filename, flags, to);
    msg_commit();
}

class MailDir : public ::testing::Test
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

TEST_F(MailDir, HighNetmail)
{
    const struct {
        std::vector<std::string> names;
        int32_t highest;
    } cases[] = {
        {{}, 1},
        {{"1.MSG"}, 1},
        {{"2.MSG", "15.MSG", "NOTE.MSG"}, 15},
        {{"15.msg", "2.MsG"}, 15},
        {{"-5.MSG", "abc.MSG", "0.MSG"}, 1},
        {{"3000000000.MSG", "7.MSG"}, 7}, /* wraps to a negative number */
        {{"4294967306.MSG"}, 10},         /* wraps to 10 */
        {{"99999.MSG"}, 99999},
        {{"0099.MSG", "+8.MSG"}, 99},
        {{"12.MSG.BAK", "13.MSGX", "14.TXT", "15"}, 1},
        {{"40.MSG/", ".50.MSG", "3.MSG"}, 3}, /* a directory, a hidden one */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        clear_dir(mail);
        for (const std::string &n : c.names)
            make(n);
        EXPECT_EQ(high_netmail(), c.highest);
    }
}

TEST_F(MailDir, HighNetmailOfAMissingDirectoryIsOne)
{
    str_copy(config.mail_path, (dir / "nosuch/").c_str(), PATH_LEN);
    EXPECT_EQ(high_netmail(), 1);
}

/* The new message's name is in the host's customary case: "16.msg" on
   POSIX, "16.MSG" on Windows. */
TEST_F(MailDir, WriteMsgCreatesTheNextNumberInTheHostsCase)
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

TEST_F(MailDir, WriteMsgStoresAwkwardBytesUnchanged)
{
    /* Numbers whose bytes are LF, CR and ^Z: no text translation. */
    own = {2, 0x0A0D, 0x1A0A, 0x0D1A};
    to = {2, 0x1A1A, 0x0D0D, 0x0A0A};
    config.highest_netmail = 0x0A - 1; /* the file is 10.MSG */
    write_now("C:\\\x0d\x0a.ZIP", 0, &to);
    std::string got = read_file(mail + "/" + created_name("10.MSG"));
    ASSERT_EQ(got, built("C:\\\x0d\x0a.ZIP", 0, &to));
    EXPECT_EQ(got.substr(72, 7), "C:\\\x0d\x0a.Z");
    EXPECT_EQ(got.substr(166, 2), "\x0d\x0d");
    EXPECT_EQ(got.substr(168, 2), "\x0a\x1a");
    EXPECT_EQ(got.substr(172, 2), "\x0d\x0a");
    EXPECT_EQ(got.substr(174, 2), "\x1a\x1a");
    EXPECT_EQ(got.substr(HDR_LEN), "\x01TOPT 2570\r\x01"
                                   "FMPT 3354\r");
}

TEST_F(MailDir, TakenNumbersAreSkippedNeverOverwritten)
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

TEST_F(MailDir, NumberLimitIsTheLastOneWritten)
{
    config.highest_netmail = MSG_NUM_MAX - 1;
    write_now("C:\\A.ZIP", 0, &to);
    EXPECT_EQ(names(), std::vector<std::string>{created_name("32767.MSG")});
}

TEST_F(MailDir, NoNumberLeftEndsTheRunWritingNothing)
{
    const std::string message =
        "No message number left in '" + mail + "/' (32767 is the highest)!\n";
    config.highest_netmail = MSG_NUM_MAX;
    EXPECT_EXIT_PRINTS(write_msg("C:\\A.ZIP", 0, &to), 2, out);
    EXPECT_EQ(read_file(out), message);
    EXPECT_TRUE(names().empty());

    /* A higher number already on disk: refused too, never wrapped. */
    config.highest_netmail = 99999;
    EXPECT_EXIT_PRINTS(write_msg("C:\\A.ZIP", 0, &to), 2, out);
    EXPECT_EQ(read_file(out), message);
    EXPECT_TRUE(names().empty());

    /* The last number taken by another program meanwhile: the message
       written so far under its temporary name goes too. */
    make("32767.MSG", "theirs");
    config.highest_netmail = MSG_NUM_MAX - 1;
    EXPECT_EXIT_PRINTS(write_now("C:\\A.ZIP", 0, &to), 2, out);
    EXPECT_EQ(read_file(out), message);
    EXPECT_EQ(names(), std::vector<std::string>{"32767.MSG"});
    EXPECT_EQ(read_file(mail + "/32767.MSG"), "theirs");
}

TEST_F(MailDir, UncreatableMessageEndsTheRun)
{
    str_copy(config.mail_path, (dir / "NOSUCH/").c_str(), PATH_LEN);
    config.highest_netmail = 1;
    EXPECT_EXIT_PRINTS(write_msg("C:\\A.ZIP", 0, &to), 2, out);
    /* The console shows the name in its DOS form, and the reason. */
    std::string text = read_file(out);
    EXPECT_EQ(text.rfind("Couldn't Open '" + dir.path + "/NOSUCH/2.MSG' (", 0),
              0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - 3), ")!\n") << text;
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

TEST_F(MailDir, FailedWriteLeavesNoPartialMessage)
{
    if (HOST_WINDOWS)
        GTEST_SKIP() << "Windows has no limit on the size of files a "
                        "process writes; failed writes are shown on Linux "
                        "and by the reliability suite";
    const std::string message =
        "Couldn't write '" + mail + "/2.MSG' (File too large)!\n";
    ASSERT_LT(message.size(), (size_t)SIZE_LIMIT);
    config.highest_netmail = 1;
    EXPECT_EXIT_PRINTS(write_without_room(&to), 2, out);
    EXPECT_EQ(read_file(out), message);
    EXPECT_TRUE(names().empty());
}

TEST_F(MailDir, MessagesGetTheirNumbersWhenCommitted)
{
    config.highest_netmail = 1;
    write_msg("C:\\A.ZIP", 0, &to);
    write_msg("C:\\B.ZIP", 0, &to);
    /* Written, not yet given a number: nothing a reader would see. */
    EXPECT_EQ(msg_pending(), 2u);
    EXPECT_EQ(msg_room(), MSG_NUM_MAX - 1 - 2);
    for (const std::string &n : names())
        EXPECT_EQ(n.compare(0, 7, ".zarvo-"), 0) << n;
    EXPECT_EQ(msg_commit(), PASS_DONE);
    EXPECT_EQ(msg_pending(), 0u);
    EXPECT_EQ(config.highest_netmail, 3);
    EXPECT_EQ(names(), (std::vector<std::string>{created_name("2.MSG"),
                                                 created_name("3.MSG")}));
    EXPECT_EQ(read_file(mail + "/" + created_name("3.MSG")),
              built("C:\\B.ZIP", 0, &to));
    EXPECT_EQ(msg_commit(), PASS_DONE); /* nothing pending: nothing to do */
}

/* A DOS path with a drive letter, "\" and letters in another case than
   on disk: on POSIX drive C: mapped to the directory; on Windows the
   directory's own drive. */
TEST_F(MailDir, MailPathOnADrive)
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

} // namespace
