/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the message store, on the in-memory host: the 190-byte header
 * byte by byte, the date text, attributes and control lines, the number
 * scan, and the writer's promises (never overwrite, no partial or
 * temporary file left, the 32767 limit), also when the host fails it at
 * any step.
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

/* 3 March 2005 09:04:05 UTC: 12845 days after 1 January 1970 (35 years,
   9 of them leap, then 59 + 2 days), plus 9 h 4 min 5 s. */
const int64_t MARCH_3_2005 = 12845LL * 86400 + 9 * 3600 + 4 * 60 + 5;

// Takes an explicit length because header fields may hold zero bytes or be full without a
// terminator; a plain C string would stop early or run on. The caller must have n readable bytes
// at p.
std::string bytes(const unsigned char *p, size_t n)
{
    return std::string((const char *)p, n);
}

/* ---- header layout ---- */

TEST(MsgHeader, FieldsAtTheirOffsetsLittleEndian)
{
    MSG m;
    memset(&m, 0, sizeof m);
    // LF, CR and ^Z are bytes that a text-mode file could change or stop at; the number fields
    // below are built from them as well.
    memcpy(m.from, "From\x0a\x0d\x1a", 7);
    memset(m.to, 'T', NAME_LEN); /* full field, no terminator */
    memset(m.subj, 'S', SUBJ_LEN);
    // The 19 characters and their terminator fill the field exactly, from offset 144 up to the
    // first number at 164.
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
    // The set top bit would show a sign extension on the way through a signed type.
    m.orig_point = 0x8A0D;
    m.reply = 0x000A;
    m.attr = 0x1A0D;
    m.up = 0xFFFF;

    // Starts as zeros, so the unused 29 bytes after the seven of the from field must come out as
    // zeros too.
    std::string want(HDR_LEN, '\0');
    want.replace(0, 7, "From\x0a\x0d\x1a");
    want.replace(36, 36, std::string(36, 'T'));
    want.replace(72, 72, std::string(72, 'S'));
    want.replace(144, 19, "03 Mar 05  09:04:05");
    // The length is kept beside the bytes because "\x0a\x00" contains a zero that would end a C
    // string. Thirteen numbers of two bytes from offset 164 end at 190, the header's length.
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

    // One byte more than the header, set to a known value, so that a write beyond the end is
    // noticed.
    unsigned char out[HDR_LEN + 1];
    out[HDR_LEN] = 0x55;
    put_header(&m, out);
    EXPECT_EQ(bytes(out, HDR_LEN), want);
    EXPECT_EQ(out[HDR_LEN], 0x55) << "wrote past the header";

    MSG back;
    // A field that get_header forgets would keep 0x77 bytes instead of passing by chance as zero.
    // It reads from want, not from out, so a mistake shared by writer and reader cannot cancel
    // out.
    memset(&back, 0x77, sizeof back);
    get_header((const unsigned char *)want.data(), &back);
    // Compared over the full field length, as to and subj have no terminator for a string
    // comparison to stop at.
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
    // The single-digit day, hour and minute need their zeros. The year is cut to two digits, so
    // 2100 reads "00" just as 2000 does. In the last row 946702799 less 18000 seconds is
    // 946684799, one second before the year 2000 in local time.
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
        /* Local time: five hours west of UTC ("EST5"), no summer time. */
        {"EST5", MARCH_3_2005, "03 Mar 05  04:04:05"},
        {"EST5", 946702800 - 1, "31 Dec 99  23:59:59"},
    };
    fake_reset();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.t));
        // The zone text is a label for the trace; its first letter picks the offset, five hours
        // west for "EST5" and none for "UTC".
        fake_set_zone(c.tz[0] == 'E' ? -5 * 3600 : 0);
        char date[DATE_LEN + 1];
        // The extra byte is a guard: msg_date must write 19 characters and a zero and leave the
        // next byte at 'Z'.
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
        fake_reset();
        memset(&config, 0, sizeof config);
        // A pointer, not a copy: a test that changes own, as the point cases do, changes what
        // build_msg sees.
        config.addr = &own;
        str_field(config.sysop, "John Smith", NAME_LEN);
    }
    void TearDown() override { memset(&config, 0, sizeof config); }
};

TEST_F(MsgBuild, HeaderOfAPlainAttach)
{
    ADDR to = {2, 250, 1, 0};
    unsigned char buf[HDR_LEN + 64];
    size_t n = build_msg("C:\\OUT\\NEWS.ZIP", 0, &to, MARCH_3_2005, buf);
    ASSERT_EQ(n, (size_t)HDR_LEN); /* no text at all */

    // Bytes not set below must be zero, among them times, cost, the points, reply and up. 280 is
    // 0x0118 and so is stored as 18 01; 250 is stored as fa 00.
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
    memset(config.sysop, 'n', NAME_LEN); /* a 36-character SYSOP */
    // 80 characters, so the last eight must be dropped to fit the 72-byte field.
    std::string subj = "C:\\" + std::string(77, 'f');
    ADDR to = {2, 250, 1, 0};
    unsigned char buf[HDR_LEN + 64];
    build_msg(subj.c_str(), 0, &to, MARCH_3_2005, buf);
    EXPECT_EQ(bytes(buf, 36), std::string(36, 'n'));
    // The next field starts straight after the 36 characters of the sender's name, so a terminator
    // written behind them would show here or be missed there. The date at 72 + 72 = 144 checks the
    // same for the subject.
    EXPECT_EQ(bytes(buf + 36, 6), std::string("SysOp\0", 6));
    EXPECT_EQ(bytes(buf + 72, 72), subj.substr(0, 72));
    EXPECT_EQ(bytes(buf + 144, 2), "03");

    MSG m;
    get_header(buf, &m);
    EXPECT_EQ(std::string(m.subj, SUBJ_LEN), subj.substr(0, 72));
}

TEST_F(MsgBuild, AttributesAndControlLines)
{
    // "\x01" stands apart from FLAGS and FMPT because F is a hex digit and would be read as part
    // of the escape. Crash adds 0x0002 to 0x0191, hold adds 0x0200, and both give 0x0393. Of KFS
    // and TFS together only KFS is written. The lines come in the order TOPT, FMPT, FLAGS, and a
    // point of 0 gets none.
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
        // The longest text here would be two point lines of 12 bytes and a FLAGS line of 16, 40 in
        // all, so 64 bytes beyond the header are enough.
        unsigned char buf[HDR_LEN + 64];
        size_t n = build_msg("C:\\A.ZIP", c.flags, &to, MARCH_3_2005, buf);
        // Stops before the subtraction below, which in an unsigned type would turn a short result
        // into a huge length.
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
    // The keyword must open a line, match in case, and be followed by white space or the end of
    // the line; INTLX is passed over and the search goes on. CR, LF or a zero byte ends the value.
    // A buffer of 6 keeps five characters and the terminator, "2:250", and one of 1 keeps the
    // terminator alone, yet the line still counts as found.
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
        // Holds exactly the text with no zero behind it, so the function has to stop by the length
        // given, notably where the value runs to the end of the text.
        std::vector<unsigned char> buf(c.text.begin(), c.text.end());
        char value[64];
        strcpy(value, "untouched");
        int found =
            msg_kludge(buf.data(), buf.size(), c.keyword, value, c.size);
        EXPECT_EQ(found, c.found);
        // Without a match nothing is asked of the buffer's contents. With one, "untouched" would
        // reveal a value that was never stored.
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
    // INTL names the destination first, so "1:250/7 2:280/1" gives dest zone 1 and orig zone 2.
    // Without that line both ends take the zone handed in, 2. FMPT sets the point of orig and TOPT
    // that of dest, wherever their lines stand. A malformed INTL line makes the whole reading fail
    // rather than fall back to the default zone.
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
        // On failure the two addresses may be unset, so they are not compared; a wrong result was
        // already reported above.
        if (!read || !c.read)
            continue;
        // Pairs both ends for one loop; an index of 0 in a failure text means orig, 1 means dest.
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
    // 65537 does not fit in 16 bits and comes out as 65537 - 65536 = 1. Seven bytes of "\x01TOPT
    // 123\r" end after the digit 1, so the point is 1; four bytes cut the keyword itself, so it is
    // 0. An empty first TOPT line settles the result as 0 even when another follows, and a leading
    // zero byte ends the text before any line.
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
    // Without the closing "\", which the helpers add before a name; config.mail_path has it, as
    // the store puts file names directly behind the path.
    const std::string mail = "C:\\MAIL";
    ADDR own = {2, 280, 1, 0};
    ADDR to = {2, 250, 1, 0};
    // Filled by FAKE_EXPECT_EXIT with what the ended run printed and the tree it left. That tree
    // has to be loaded with fake_load before a test can look at the files.
    FAKEEND end;

    void SetUp() override
    {
        clear();
        memset(&config, 0, sizeof config);
        // The store keeps count of messages written but not committed outside config, so zeroing
        // config is not enough; one test's pending messages must not reach the next.
        msg_reset();
        config.addr = &own;
        str_copy(config.mail_path, "C:\\MAIL\\", PATH_LEN);
        str_field(config.sysop, "John Smith", NAME_LEN);
    }

    void TearDown() override
    {
        memset(&config, 0, sizeof config);
        msg_reset();
        EXPECT_EQ(fake_open_files(), 0u);
    }

    /* An empty mail directory, the clock pinned. */
    void clear()
    {
        fake_reset();
        fake_mkdir(mail);
        // Pins the date that write_msg stores to the constant that built() uses, so stored files
        // can be compared byte for byte.
        fake_setenv("ZARVO_CLOCK", std::to_string(MARCH_3_2005));
    }

    /* A file, a directory when name ends in "/"; hidden when name
       begins with ".". */
    void make(const std::string &name, const std::string &data = "x")
    {
        // The closing "/" is just the mark for a directory and is cut off before the name is
        // joined to the path.
        if (!name.empty() && name.back() == '/')
            fake_mkdir(mail + "\\" + name.substr(0, name.size() - 1));
        else
            fake_put(mail + "\\" + name, data);
    }

    std::vector<std::string> names() { return fake_names(mail); }

    // The bytes a stored message should have, made by build_msg itself from the current config.
    // Comparisons with it prove that storing changes nothing; the layout itself is proved by the
    // MsgBuild tests.
    std::string built(const char *subj, int flags, const ADDR *dest)
    {
        unsigned char buf[HDR_LEN + 64];
        size_t n = build_msg(subj, flags, dest, MARCH_3_2005, buf);
        return bytes(buf, n);
    }
};

TEST_F(MailDir, HighNetmail)
{
    // The result does not go below 1, so the first message written is 2.MSG. 3000000000 less 2^32
    // is negative and is ignored, while 4294967306 less 2^32 is 10 and counts. A number above
    // 32767 is reported as it is; it is the writer that refuses to go on from there.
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
        clear();
        for (const std::string &n : c.names)
            make(n);
        EXPECT_EQ(high_netmail(), c.highest);
    }
}

TEST_F(MailDir, HighNetmailOfAMissingDirectoryIsOne)
{
    str_copy(config.mail_path, "C:\\NOSUCH\\", PATH_LEN);
    // A directory that is not there is no error at this point; it shows when a message cannot be
    // created.
    EXPECT_EQ(high_netmail(), 1);
}

/* The new message's name is in the host's customary case, which the
   in-memory host leaves as the design writes it: "16.MSG". */
TEST_F(MailDir, WriteMsgCreatesTheNextNumberInTheHostsCase)
{
    make("2.MSG");
    make("15.MSG");
    make("NOTE.MSG");
    // The writer numbers on from this field and does not search by itself, so the scan has to come
    // first.
    config.highest_netmail = high_netmail();
    ASSERT_EQ(config.highest_netmail, 15);

    write_now("C:\\OUT\\NEWS.ZIP", SF_CRASH | SF_KFS, &to);
    EXPECT_EQ(config.highest_netmail, 16);
    // The names come back with numbers in order of value: 2.MSG stands before 15.MSG, which plain
    // text order would reverse.
    EXPECT_EQ(names(), (std::vector<std::string>{"2.MSG", "15.MSG", "16.MSG",
                                                 "NOTE.MSG"}));
    std::string want = built("C:\\OUT\\NEWS.ZIP", SF_CRASH | SF_KFS, &to);
    EXPECT_EQ(fake_get(mail + "\\16.MSG"), want);
    // The 11 bytes of text are \x01, "FLAGS", a blank, "KFS" and CR.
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
    // The destination carries such bytes in net, node and point. The points appear in the text as
    // decimal digits: 0x0A0A is 2570 and the own point 0x0D1A is 3354.
    to = {2, 0x1A1A, 0x0D0D, 0x0A0A};
    config.highest_netmail = 0x0A - 1; /* the file is 10.MSG */
    write_now("C:\\\x0d\x0a.ZIP", 0, &to);
    std::string got = fake_get(mail + "\\10.MSG");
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
    // Numbers 3 to 6 are refused one after the other, the last by a directory, and 7 is free. The
    // field then holds the number really used, so the next message goes straight to 8.
    EXPECT_EQ(config.highest_netmail, 7);
    EXPECT_EQ(names(), (std::vector<std::string>{"3.MSG", "4.msg", "5.Msg",
                                                 "6.msg", "7.MSG"}));
    EXPECT_EQ(fake_get(mail + "\\3.MSG"), "upper");
    EXPECT_EQ(fake_get(mail + "\\4.msg"), "lower");
    EXPECT_EQ(fake_get(mail + "\\5.Msg"), "mixed");
    EXPECT_EQ(fake_get(mail + "\\7.MSG"), built("C:\\A.ZIP", 0, &to));

    write_now("C:\\B.ZIP", 0, &to);
    EXPECT_EQ(config.highest_netmail, 8);
    EXPECT_TRUE(fake_exists(mail + "\\8.MSG"));
}

TEST_F(MailDir, NumberLimitIsTheLastOneWritten)
{
    // One below the limit, so that 32767 itself is still given out.
    config.highest_netmail = MSG_NUM_MAX - 1;
    write_now("C:\\A.ZIP", 0, &to);
    EXPECT_EQ(names(), std::vector<std::string>{"32767.MSG"});
}

TEST_F(MailDir, NoNumberLeftEndsTheRunWritingNothing)
{
    const std::string message =
        "No message number left in 'C:\\MAIL\\' (32767 is the highest)!\n";
    config.highest_netmail = MSG_NUM_MAX;
    // write_msg alone has to refuse, before anything is created, so no commit is needed here.
    FAKE_EXPECT_EXIT(write_msg("C:\\A.ZIP", 0, &to), 2, end);
    EXPECT_EQ(end.console, message);
    fake_load(end.tree);
    EXPECT_TRUE(names().empty());

    /* A higher number already on disk: refused too, never wrapped. */
    config.highest_netmail = 99999;
    FAKE_EXPECT_EXIT(write_msg("C:\\A.ZIP", 0, &to), 2, end);
    EXPECT_EQ(end.console, message);
    fake_load(end.tree);
    EXPECT_TRUE(names().empty());

    /* The last number taken by another program meanwhile: the message
       written so far under its temporary name goes too. */
    make("32767.MSG", "theirs");
    // There is room for one message when write_msg looks, so the stop comes in the commit: 32767
    // turns out to be taken and no higher number may be tried. That is why write_now is used here.
    config.highest_netmail = MSG_NUM_MAX - 1;
    FAKE_EXPECT_EXIT(write_now("C:\\A.ZIP", 0, &to), 2, end);
    EXPECT_EQ(end.console, message);
    fake_load(end.tree);
    EXPECT_EQ(names(), std::vector<std::string>{"32767.MSG"});
    EXPECT_EQ(fake_get(mail + "\\32767.MSG"), "theirs");
}

TEST_F(MailDir, UncreatableMessageEndsTheRun)
{
    str_copy(config.mail_path, "C:\\NOSUCH\\", PATH_LEN);
    // The text names the number the message would have got, 1 + 1 = 2, although the file is first
    // created under a temporary name.
    config.highest_netmail = 1;
    FAKE_EXPECT_EXIT(write_msg("C:\\A.ZIP", 0, &to), 2, end);
    EXPECT_EQ(end.console,
              "Couldn't Open 'C:\\NOSUCH\\2.MSG' (No such file or "
              "directory)!\n");
}

/* A write that fails halfway, as on a full disk: the message's first
   bytes are on disk under its temporary name, which the stop removes. */
TEST_F(MailDir, FailedWriteLeavesNoPartialMessage)
{
    // The pattern takes in the whole directory because the temporary name is not known beforehand.
    // The message to the user still speaks of 2.MSG.
    fake_fail({FK_WRITE, 1, PE_OTHER, "File too large", "C:\\MAIL\\*", 0});
    config.highest_netmail = 1;
    FAKE_EXPECT_EXIT(write_msg("C:\\A.ZIP", 0, &to), 2, end);
    EXPECT_EQ(end.console, "Couldn't write 'C:\\MAIL\\2.MSG' (File too "
                           "large)!\n");
    fake_load(end.tree);
    EXPECT_TRUE(names().empty());
}

TEST_F(MailDir, MessagesGetTheirNumbersWhenCommitted)
{
    config.highest_netmail = 1;
    write_msg("C:\\A.ZIP", 0, &to);
    write_msg("C:\\B.ZIP", 0, &to);
    /* Written, not yet given a number: nothing a reader would see. */
    EXPECT_EQ(msg_pending(), 2u);
    // Pending messages already use up room: 32767 less the highest number 1 less the two waiting
    // leaves 32764, though highest_netmail has not moved yet.
    EXPECT_EQ(msg_room(), MSG_NUM_MAX - 1 - 2);
    // The leading "." hides these files from the search for numbered messages, so an unfinished
    // one is not counted or read as mail.
    for (const std::string &n : names())
        EXPECT_EQ(n.compare(0, 7, ".zarvo-"), 0) << n;
    EXPECT_EQ(msg_commit(), PASS_DONE);
    EXPECT_EQ(msg_pending(), 0u);
    // Numbers are given in the order of writing: A.ZIP becomes 2.MSG and B.ZIP 3.MSG.
    EXPECT_EQ(config.highest_netmail, 3);
    EXPECT_EQ(names(), (std::vector<std::string>{"2.MSG", "3.MSG"}));
    EXPECT_EQ(fake_get(mail + "\\3.MSG"), built("C:\\B.ZIP", 0, &to));
    EXPECT_EQ(msg_commit(), PASS_DONE); /* nothing pending: nothing to do */
}

/* A DOS path with a drive letter, "\" and letters in another case than
   stored. */
TEST_F(MailDir, MailPathOnADrive)
{
    fake_mkdir("C:\\Fido\\Mail");
    str_copy(config.mail_path, "C:\\FIDO\\MAIL\\", PATH_LEN);
    // The empty directory gives 1, so the two messages become 2 and 3. They must land in the
    // stored "Fido\Mail" and not in a second directory spelled in capitals.
    config.highest_netmail = high_netmail();
    write_now("C:\\A.ZIP", SF_HOLD, &to);
    write_now("C:\\B.ZIP", 0, &to);
    EXPECT_EQ(fake_names("C:\\Fido\\Mail"),
              (std::vector<std::string>{"2.MSG", "3.MSG"}));
    EXPECT_EQ(fake_get("C:\\Fido\\Mail\\2.MSG"),
              built("C:\\A.ZIP", SF_HOLD, &to));
}

/* The store's part of a batch: the number scan, three messages written,
   one commit; msg_commit's result. */
int store_batch(const ADDR *to)
{
    // Scan, writes and commit stand in one function so that a fault can end the run at whichever
    // step it hits, within a single FAKE_EXPECT_EXIT.
    config.highest_netmail = high_netmail();
    write_msg("C:\\A.ZIP", 0, to);
    write_msg("C:\\B.ZIP", SF_KFS, to);
    write_msg("C:\\C.ZIP", 0, to);
    return msg_commit();
}

/* The store with the host failing it at each step: the run's end or the
   commit's result, what it says, and the messages it leaves, each whole
   or none; the files that were there unchanged, no temporary left. */
TEST_F(MailDir, HostFailuresLeaveWholeMessagesOrNone)
{
    const std::string io = "Input/output error";
    const char *M = "C:\\MAIL\\*";
    /* 1.MSG: a tosser's high-water mark of 3, so numbers start at 4. */
    std::string mark = built("", 0, &to);
    // Offset 184 is the low byte of the reply field, and its high byte is already zero. The mark
    // of 3 outranks 2.MSG, the highest file there, so the first number given is 4.
    mark[184] = 3;
    // Without the mark, numbering goes on from 2.MSG and gives 3, 4, 5. A failure before the
    // commit has published anything leaves none of the three, and the barrier comes before the
    // first publish. If the second publish fails, 4 stays and the rest go; if its number is merely
    // taken, 5 is skipped. The close fault names temporary files alone, so that closing 1.MSG does
    // not count. After a failed sync the messages keep their numbers but the result is
    // PASS_LEFTOVER.
    const struct {
        const char *what;
        FAKEFAIL fault;
        int status; /* the run's end; -1: the commit returns result */
        int result;
        std::string says;
        std::vector<int> made; /* the numbers given, to A, B, C in turn;
                                  0: none */
    } cases[] = {
        {"nothing fails", FAKE_NO_FAULT, -1, PASS_DONE, "", {4, 5, 6}},
        {"the search is cut short",
         {FK_FIND, 1, PE_OTHER, "Input/output error", M, 0},
         2,
         0,
         "Couldn't search 'C:\\MAIL\\' (Input/output error)!\n",
         {}},
        {"the high-water mark cannot be opened",
         {FK_OPEN, 1, PE_OTHER, "Permission denied", "*\\1.MSG", 0},
         2,
         0,
         "Couldn't open 'C:\\MAIL\\1.MSG' (Permission denied)!\n",
         {}},
        {"the high-water mark cannot be read",
         {FK_READ, 1, PE_OTHER, "Input/output error", "*\\1.MSG", 0},
         2,
         0,
         "Couldn't read 'C:\\MAIL\\1.MSG' (Input/output error)!\n",
         {}},
        {"the high-water mark went meanwhile",
         {FK_OPEN, 1, PE_NOTFOUND, "No such file or directory", "*\\1.MSG", 0},
         -1,
         PASS_DONE,
         "",
         {3, 4, 5}},
        {"the second message cannot be created",
         {FK_CREATE, 2, PE_OTHER, "Permission denied", M, 0},
         2,
         0,
         "Couldn't Open 'C:\\MAIL\\5.MSG' (Permission denied)!\n",
         {}},
        {"a write of the second message fails",
         {FK_WRITE, 2, PE_OTHER, "No space left on device", M, 0},
         2,
         0,
         "Couldn't write 'C:\\MAIL\\5.MSG' (No space left on device)!\n",
         {}},
        {"the second message's close fails",
         {FK_CLOSE, 2, PE_OTHER, io.c_str(), "C:\\MAIL\\.zarvo-*", 0},
         2,
         0,
         "Couldn't write 'C:\\MAIL\\5.MSG' (Input/output error)!\n",
         {}},
        {"the barrier fails for the third message",
         {FK_BARRIER, 3, PE_OTHER, io.c_str(), M, 0},
         2,
         0,
         "Couldn't write 'C:\\MAIL\\6.MSG' (Input/output error)!\n",
         {}},
        {"the second message cannot be published",
         {FK_PUBLISH, 2, PE_OTHER, io.c_str(), M, 0},
         2,
         0,
         "Couldn't write 'C:\\MAIL\\5.MSG' (Input/output error)!\n",
         {4}},
        {"the second message's number was taken meanwhile",
         {FK_PUBLISH, 2, PE_EXISTS, "File exists", M, 0},
         -1,
         PASS_DONE,
         "",
         {4, 6, 7}},
        {"the mail directory cannot be synced",
         {FK_SYNC_DIR, 1, PE_OTHER, io.c_str(), M, 0},
         -1,
         PASS_LEFTOVER,
         "Couldn't sync 'C:\\MAIL\\' (Input/output error)!\n",
         {4, 5, 6}},
    };
    const char *subjects[] = {"C:\\A.ZIP", "C:\\B.ZIP", "C:\\C.ZIP"};
    const int flags[] = {0, SF_KFS, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        msg_reset();
        make("1.MSG", mark);
        make("2.MSG", "theirs");
        // Armed after the two old files are in place, so that the calls counted are those of the
        // batch.
        fake_fail(c.fault);
        if (c.status >= 0) {
            FAKE_EXPECT_EXIT(store_batch(&to), c.status, end);
            fake_load(end.tree);
        } else {
            fake_console_begin();
            EXPECT_EQ(store_batch(&to), c.result);
            // Stored in end as well, so that the comparison below serves the runs that stop and
            // those that return.
            end.console = fake_console_end();
            EXPECT_EQ(msg_pending(), 0u);
        }
        EXPECT_EQ(end.console, c.says);
        // The old files come first and the new numbers follow in rising order, which is the order
        // in which fake_names lists them.
        std::vector<std::string> want = {"1.MSG", "2.MSG"};
        for (size_t i = 0; i < c.made.size(); i++)
            want.push_back(std::to_string(c.made[i]) + ".MSG");
        EXPECT_EQ(names(), want);
        // The place in made, not the number, tells which message it is: with {4, 6, 7}, 6.MSG must
        // hold B.ZIP with its KFS line.
        for (size_t i = 0; i < c.made.size(); i++)
            EXPECT_EQ(
                fake_get(mail + "\\" + std::to_string(c.made[i]) + ".MSG"),
                built(subjects[i], flags[i], &to))
                << c.made[i];
        EXPECT_EQ(fake_get(mail + "\\1.MSG"), mark);
        EXPECT_EQ(fake_get(mail + "\\2.MSG"), "theirs");
        EXPECT_TRUE(fake_notes().empty()) << fake_notes()[0];
    }
}

} // namespace
