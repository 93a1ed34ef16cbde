/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/* Tests of the address parser and the text routines. */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "common.h"

namespace
{

// Runs the address parser and the text routines over tables of inputs and expected results. Most
// tests loop over their rows, and SCOPED_TRACE adds the row's input to a failure report, since
// every row shares the same checks. Routines that change a text in place get a writable copy for
// each row, often in a buffer filled with 'Z' first, so that a missing terminator or a write past
// the allowed size shows. The tests share only constant strings, so they can run in any order.
struct AddrCase {
    const char *text;
    unsigned zone, net, node, point;
    const char *domain;
    const char *user;
};

// Ten characters longer than the fifty that a domain or user name keeps; a50 is what must remain
// after the cut.
const std::string a60(60, 'a');
const std::string a50(50, 'a');

TEST(ScanFTNA, AddressForms)
{
    // These two need names of their own: the table stores only c_str() pointers, and a temporary
    // string would be gone before the loop reads them.
    const std::string long_domain = "2:280/1@" + a60;
    const std::string long_user = a60 + "@2:280/1";
    // A missing number is expected as 0 and a missing name as "". Numbers keep their low 16 bits:
    // 65537 gives 1, and 70000 gives 70000 - 65536 = 4464. A net counts only when "/" follows it,
    // so "2:280" leaves net 0. In "2:280@fidonet" the leading name ends at ":", which is no name
    // character, so the user is "2".
    const AddrCase cases[] = {
        {"2:280/1", 2, 280, 1, 0, "", ""},
        {"2:280/1.7", 2, 280, 1, 7, "", ""},
        {"2:280/1.7@fidonet", 2, 280, 1, 7, "fidonet", ""},
        {"280/1", 0, 280, 1, 0, "", ""},
        {"2:280", 2, 0, 0, 0, "", ""},
        {"", 0, 0, 0, 0, "", ""},
        {"sysop@2:280/1", 2, 280, 1, 0, "", "sysop"},
        {"fidonet#2:280/1", 2, 280, 1, 0, "fidonet", ""},
        {"sysop@fidonet#2:280/1", 2, 280, 1, 0, "fidonet", "sysop"},
        /* Without a "/", "@" and "#" always open a leading form. */
        {"sysop@fidonet", 0, 0, 0, 0, "", "sysop"},
        {"fidonet#2:280", 2, 0, 0, 0, "fidonet", ""},
        {"2:280@fidonet", 0, 0, 0, 0, "", "2"},
        /* The parser does not skip white space. */
        {" 2:280/1", 0, 0, 0, 0, "", ""},
        {"2:280/1#zone2", 2, 280, 1, 0, "zone2", ""},
        {"65537:280/1", 1, 280, 1, 0, "", ""},
        {"2:65536/70000.65535", 2, 0, 4464, 65535, "", ""},
        {long_domain.c_str(), 2, 280, 1, 0, a50.c_str(), ""},
        {long_user.c_str(), 2, 280, 1, 0, "", a50.c_str()},
        /* Name characters: letters, digits, ".", "!", "_". */
        {"1:2/3.4@a.b!c_D9", 1, 2, 3, 4, "a.b!c_D9", ""},
        {"2:280/1@fido-net", 2, 280, 1, 0, "fido", ""},
        {"2:280/1@", 2, 280, 1, 0, "", ""},
        {"@2:280/1", 2, 280, 1, 0, "", ""},
        {"2:280/1.7 rest is ignored", 2, 280, 1, 7, "", ""},
        {"2:280/x", 2, 280, 0, 0, "", ""},
    };
    for (const AddrCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        FTNA *fa = ScanFTNA(c.text);
        // Stops the test on a null record, because the checks below read through fa. Even an empty
        // text must give a record.
        ASSERT_NE(fa, nullptr);
        EXPECT_EQ(fa->fa_Addr.ad_Zone, c.zone);
        EXPECT_EQ(fa->fa_Addr.ad_Net, c.net);
        EXPECT_EQ(fa->fa_Addr.ad_Node, c.node);
        EXPECT_EQ(fa->fa_Addr.ad_Point, c.point);
        // EXPECT_STREQ tells a null pointer from "", so an absent domain or user must still be a
        // readable empty string.
        EXPECT_STREQ(fa->fa_Domain, c.domain);
        EXPECT_STREQ(fa->fa_UserName, c.user);
        EXPECT_EQ(fa->fa_Extension, nullptr);
        /* The record is also a reference to its address. */
        EXPECT_EQ((void *)&fa->fa_Addr, (void *)fa);
        // The caller owns each record, so it is freed once per row, after the last check that
        // reads it.
        FreeFTNA(fa);
    }
}

// There is no result to compare: the test passes when the call returns.
TEST(ScanFTNA, FreeAcceptsNone) { FreeFTNA(nullptr); }

// All digits are consumed even once the value has wrapped: "123456" moves the pointer by 6 and
// gives 123456 - 65536 = 57920. A sign or a blank in front stops the reading at once, with value 0
// and nothing consumed.
TEST(GetInt, ReadsDigitsWithSixteenBitWrap)
{
    struct {
        const char *text;
        int value;
        size_t consumed;
    } cases[] = {
        {"280/1", 280, 3}, {"65535", 65535, 5},  {"65536", 0, 5},
        {"65537x", 1, 5},  {"123456", 57920, 6}, {"", 0, 0},
        {"abc", 0, 0},     {"-5", 0, 0},         {" 5", 0, 0},
        {"007:", 7, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // A fresh copy for each row, because getint moves the pointer it is given; c.text stays at
        // the start, so the difference is the count of characters consumed.
        const char *p = c.text;
        EXPECT_EQ(getint(&p), c.value);
        EXPECT_EQ((size_t)(p - c.text), c.consumed);
    }
}

TEST(GetDomain, CopiesNameCharactersUpToFifty)
{
    // Fifty characters and a terminator, then 8 guard bytes.
    char area[51 + 8];
    memset(area, 'Z', sizeof area);
    const std::string text = a60 + "#rest";
    EXPECT_EQ(getdomain(text.c_str(), area), area);
    EXPECT_EQ(std::string(area), a50);
    EXPECT_EQ(area[51], 'Z'); /* nothing written past the 51-byte area */

    // The area still holds the fifty letters of the call before, so this matches only if a new
    // terminator is written after "fido".
    EXPECT_STREQ(getdomain("fido net", area), "fido");
    EXPECT_STREQ(getdomain(":x", area), "");
}

struct TextCase {
    const char *in;
    const char *out;
};

// Only the first word is folded, and a blank, tab or newline ends it. A text that starts with a
// tab has an empty first word and stays as it is. The byte 0xE4 is left alone but does not end the
// word: the "x" after it still becomes "X".
TEST(TextRoutines, Wordupr)
{
    const TextCase cases[] = {
        {"host 2:280/1 x", "HOST 2:280/1 x"},
        {"abc", "ABC"},
        {"", ""},
        {"\tabc", "\tabc"},
        {"mail\tc:\\mail", "MAIL\tc:\\mail"},
        {"sysop\xe4x y", "SYSOP\xe4X y"}, /* 0xE4 is not a letter */
        {"MiXeD\nlower", "MIXED\nlower"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.in + "\"");
        char buf[64];
        strcpy(buf, c.in);
        EXPECT_EQ(wordupr(buf), buf);
        EXPECT_STREQ(buf, c.out);
    }
}

TEST(TextRoutines, StruprFoldsAsciiOnly)
{
    char buf[] = "c:\\a\xe4z\xfc.zip";
    EXPECT_EQ(strupr(buf), buf);
    EXPECT_STREQ(buf, "C:\\A\xe4Z\xfc.ZIP");
}

// Only the end is trimmed; leading blanks stay. The all-blank row makes the trimming stop at the
// start of the buffer.
TEST(TextRoutines, RemSpc)
{
    const TextCase cases[] = {
        {"   ", ""},    {"a b  ", "a b"},   {"a\t\r\n\v\f ", "a"}, {"", ""},
        {"  a", "  a"}, {"a\xa0", "a\xa0"}, /* 0xA0 is not white space */
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.in + "\"");
        char buf[64];
        strcpy(buf, c.in);
        rem_spc(buf);
        EXPECT_STREQ(buf, c.out);
    }
}

// Trailing white space goes first, then the end is judged: "C:\MAIL   " becomes "C:\MAIL" and then
// gains its "\". A text ending in ":" gains nothing, while an empty one becomes "\".
TEST(TextRoutines, AddSlash)
{
    const TextCase cases[] = {
        {"C:\\MAIL", "C:\\MAIL\\"},
        {"C:", "C:"},
        {"C:\\MAIL\\", "C:\\MAIL\\"},
        {"C:\\MAIL   ", "C:\\MAIL\\"},
        {"C:\\MAIL\\ \t\n", "C:\\MAIL\\"},
        {"", "\\"},
        {"   ", "\\"},
        {"MAIL", "MAIL\\"},
        /* A text with "/" and no "\" is a POSIX path: its separator is
           "/", and one at its end is enough. */
        {"/srv/mail", "/srv/mail/"},
        {"/srv/mail/", "/srv/mail/"},
        {"/srv/mail/  ", "/srv/mail/"},
        {"C:/MAIL", "C:/MAIL/"},
        {"/", "/"},
        /* Both separators: the DOS one. */
        {"C:\\FIDO/MAIL", "C:\\FIDO/MAIL\\"},
        {"/srv\\mail/", "/srv\\mail/\\"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.in + "\"");
        char buf[64];
        // The separator overwrites the old terminator, and the byte after it is 'Z', so a result
        // without a new terminator would show as extra letters.
        memset(buf, 'Z', sizeof buf);
        strcpy(buf, c.in);
        AddSlash(buf);
        EXPECT_STREQ(buf, c.out);
    }
}

// Tells numbers that are absent from numbers that are zero: "0:0/0" gives 1, though its parsed
// address could not be told from that of an empty text.
TEST(ScanFTNA, WhatGivesZoneNetAndNode)
{
    /* Digits ":" digits "/" digits where ScanFTNA reads its numbers;
       what follows is not looked at.  (Zone 0 is refused by the caller,
       from the parsed address.) */
    const struct {
        const char *text;
        int given;
    } cases[] = {
        {"2:280/1", 1},
        {"2:280/1.7@fidonet", 1},
        {"0:0/0", 1},
        {"2:280/1 trailing", 1},
        {"2:280/1x", 1},
        {"sysop@2:280/1", 1},
        {"fidonet#2:280/1", 1},
        {"sysop@fidonet#2:280/1", 1},
        {"", 0},
        {"fidonet", 0},
        {"2:280", 0},
        {"280/1", 0},
        {"2:280/", 0},
        {"2:/1", 0},
        {":280/1", 0},
        {" 2:280/1", 0}, /* as ScanFTNA: no blank skipped */
        {"2 :280/1", 0},
        {"2:280@fidonet", 0},
        {"2:280/1.7@fidonet#x", 1},
        {"x2:280/1", 0},
        {"fidonet#sysop@2:280/1", 0}, /* ScanFTNA reads 0:0/0 there */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ftna_has_node(c.text), c.given);
    }
}

TEST(TextRoutines, AddSlashNeedsOneMoreByteOnly)
{
    // The text fills PATH_LEN - 2 bytes. The separator goes where its terminator was, the new
    // terminator takes byte PATH_LEN - 1, and byte PATH_LEN is a guard that must stay 'Z'.
    char buf[PATH_LEN + 1];
    memset(buf, 'Z', sizeof buf);
    memset(buf, 'a', PATH_LEN - 2);
    buf[PATH_LEN - 2] = 0;
    AddSlash(buf);
    EXPECT_EQ(strlen(buf), (size_t)PATH_LEN - 1);
    EXPECT_EQ(buf[PATH_LEN - 2], '\\');
    EXPECT_EQ(buf[PATH_LEN], 'Z');
}

// CheckPath gives 0 for a text with ":" or "\", but "/" passes. isNumber accepts digits only,
// without sign or blanks, and counts an empty text as a number, so a caller that needs a digit
// must check for that itself.
TEST(TextRoutines, CheckPathAndIsNumber)
{
    struct {
        const char *text;
        int check_path, is_number;
    } cases[] = {
        {"NAME", 1, 0}, {"C:", 0, 0},  {"A\\B", 0, 0}, {"", 1, 1},
        {"a/b", 1, 0},  {"123", 1, 1}, {"12a", 1, 0},  {"-1", 1, 0},
        {" 1", 1, 0},   {"1 ", 1, 0},  {"\xb2", 1, 0}, {"0", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(CheckPath(c.text), c.check_path);
        EXPECT_EQ(isNumber(c.text), c.is_number);
    }
}

// White space, then one optional sign, then digits; a blank after the sign gives 0. The value
// wraps at 32 bits: 3000000000 - 4294967296 = -1294967296. The last row splits its literal because
// "\xa05" would be read as a single hex escape.
TEST(TextRoutines, LeadNum)
{
    struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"17.MSG", 17},
        {"  42", 42},
        {"\t-5x", -5},
        {"+7", 7},
        {"\n\v\f\r 9", 9},
        {"0099.MSG", 99},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"", 0},
        {"NOTE.MSG", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"4294967296", 0},
        {"4294967297.MSG", 1},
        {"3000000000", -1294967296},
        {"\xa0"
         "5",
         0}, /* 0xA0 is not white space */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(lead_num(c.text), c.value);
    }
}

TEST(TextRoutines, CharacterClassesAreAscii)
{
    // Covers each byte value as a non-negative int; those from 128 up must belong to no class and
    // come back unchanged from to_upper.
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        bool space = c == ' ' || (c >= '\t' && c <= '\r');
        bool digit = c >= '0' && c <= '9';
        bool lower = c >= 'a' && c <= 'z';
        bool alpha = lower || (c >= 'A' && c <= 'Z');
        // Compared with 0 first, since a class test may return any non-zero value for true.
        EXPECT_EQ(is_space(c) != 0, space);
        EXPECT_EQ(is_digit(c) != 0, digit);
        EXPECT_EQ(is_alpha(c) != 0, alpha);
        EXPECT_EQ(to_upper(c), lower ? c - 32 : c);
    }
}

// The size counts the terminator: size 4 keeps "abc" of "abcdef", and size 1 leaves room for an
// empty text only.
TEST(TextRoutines, StrCopyStaysInsideTheDestination)
{
    struct {
        const char *src;
        size_t size;
        const char *out;
    } cases[] = {
        {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"ab", 4, "ab"},
        {"abc", 1, ""},       {"", 4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("src \"") + c.src + "\" size " +
                     std::to_string(c.size));
        char buf[16];
        memset(buf, 'Z', sizeof buf);
        str_copy(buf, c.src, c.size);
        EXPECT_STREQ(buf, c.out);
        // Checks from the first byte beyond the given size; what lies between the terminator and
        // that size is not checked.
        for (size_t i = c.size; i < sizeof buf; i++)
            EXPECT_EQ(buf[i], 'Z') << "byte " << i;
    }
}

// The size is that of the whole destination, not the room left. "ab" and "cd" need 5 bytes; with 4
// the result is cut to "abc" and the call returns 0. Appending nothing to a full buffer still
// counts as fitted.
TEST(TextRoutines, StrAppendReportsWhetherItFitted)
{
    struct {
        const char *dst, *src;
        size_t size;
        const char *out;
        int fitted;
    } cases[] = {
        {"ab", "cd", 5, "abcd", 1}, {"ab", "cd", 4, "abc", 0},
        {"abc", "x", 4, "abc", 0},  {"", "", 1, "", 1},
        {"", "abc", 2, "a", 0},     {"a", "", 2, "a", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.dst + "\" + \"" + c.src +
                     "\" size " + std::to_string(c.size));
        char buf[16];
        memset(buf, 'Z', sizeof buf);
        strcpy(buf, c.dst);
        EXPECT_EQ(str_append(buf, c.src, c.size), c.fitted);
        EXPECT_STREQ(buf, c.out);
        for (size_t i = c.size; i < sizeof buf; i++)
            EXPECT_EQ(buf[i], 'Z') << "byte " << i;
    }
}

TEST(TextRoutines, StrFieldZeroFillsOrFillsWithoutTerminator)
{
    // A field of 5 bytes and one guard byte.
    char field[6];
    memset(field, 'Z', sizeof field);
    str_field(field, "abc", 5);
    // The explicit length 6 keeps the zero bytes in the comparison; without it the expected text
    // would end at "abc".
    EXPECT_EQ(std::string(field, 6), std::string("abc\0\0Z", 6));

    // A text as long as the field leaves no terminator, so such a field must be read by its
    // length.
    str_field(field, "abcde", 5);
    EXPECT_EQ(std::string(field, 6), std::string("abcdeZ", 6));

    str_field(field, "abcdefgh", 5);
    EXPECT_EQ(std::string(field, 6), std::string("abcdeZ", 6));
}

} // namespace
