/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of the JSON writer of the check's document: strings valid UTF-8
 * whatever bytes a name, subject or line holds, and the document's
 * shape.
 */
#include <gtest/gtest.h>

#include <string>

#include "common.h"

namespace
{

TEST(Json, StringsAreValidUtf8WhateverTheBytes)
{
    const struct {
        std::string bytes;
        const char *json;
    } cases[] = {
        {"C:\\FILES\\A.ZIP", "\"C:\\\\FILES\\\\A.ZIP\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\x01\x1b[31m\x7f", "\"\\u0001\\u001b[31m\\u007f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"M\xdcLLER.ZIP", "\"M\\ufffdLLER.ZIP\""}, /* Latin-1 */
        {"\x80", "\"\\ufffd\""},                   /* a stray continuation */
        {"\xc3", "\"\\ufffd\""},                   /* cut short at the end */
        {"\xc3(", "\"\\ufffd(\""},                 /* cut short inside */
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},        /* an overlong "/" */
        {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}, /* a surrogate */
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"\xf8\x88\x80\x80\x80",
         "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\""}, /* no such length */
        {"\xc2\x85\xc2\x9b", "\"\\u0085\\u009b\""},  /* C1 controls */
        {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
        {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""}, /* the last one */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string out;
        json_quote(out, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(out, c.json);
    }
}

TEST(Json, MembersOneToALine)
{
    JSONW w;
    json_open(&w, nullptr, '{');
    json_int(&w, "version", 1);
    json_open(&w, "lists", '[');
    json_open(&w, nullptr, '{');
    json_str(&w, "path", "C:\\OUT\\00FA0001.FLO");
    json_null(&w, "network");
    json_bool(&w, "stale", 0);
    json_close(&w);
    json_close(&w);
    json_open(&w, "problems", '[');
    json_close(&w);
    json_int(&w, "time", -1);
    json_close(&w);
    EXPECT_EQ(w.out, "{\n"
                     "  \"version\": 1,\n"
                     "  \"lists\": [\n"
                     "    {\n"
                     "      \"path\": \"C:\\\\OUT\\\\00FA0001.FLO\",\n"
                     "      \"network\": null,\n"
                     "      \"stale\": false\n"
                     "    }\n"
                     "  ],\n"
                     "  \"problems\": [],\n"
                     "  \"time\": -1\n"
                     "}\n");
}

} // namespace
