/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The writer of the check's JSON document: objects, arrays and their
 * members, one to a line and indented, and strings made of bytes (names,
 * subjects, lines of lists), which are written as valid UTF-8 whatever
 * they hold: control characters escaped, and each byte that is no part
 * of a valid UTF-8 sequence written as \ufffd, the replacement character.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "common.h"

/* ---- strings ---- */

/* The length of the valid UTF-8 sequence at s (n bytes left), and its
   code point in *cp; 0 when no valid sequence starts there (a stray
   continuation byte, a sequence cut short, an overlong form, a
   surrogate, or a code point above U+10FFFF). */
static size_t utf8_seq(const unsigned char *s, size_t n, uint32_t *cp)
{
    size_t len = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC0 ? 2 : 0;
    if (len == 0 || s[0] > 0xF4 || len > n)
        return 0;
    uint32_t v = s[0] & (0x7F >> len);
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        v = v << 6 | (s[i] & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

/* Appends \uXXXX for code point cp (below 0x10000). */
static void escape_u(std::string &out, uint32_t cp)
{
    char e[8];
    snprintf(e, sizeof e, "\\u%04x", (unsigned)cp);
    out += e;
}

void json_quote(std::string &out, const char *text, size_t n)
{
    const unsigned char *s = (const unsigned char *)text;
    out += '"';
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        const char *short_form = c == '"'    ? "\\\""
                                 : c == '\\' ? "\\\\"
                                 : c == '\n' ? "\\n"
                                 : c == '\r' ? "\\r"
                                 : c == '\t' ? "\\t"
                                             : nullptr;
        if (short_form) {
            out += short_form;
            i++;
        } else if (c < 0x20 || c == 0x7F) {
            escape_u(out, c);
            i++;
        } else if (c < 0x80) {
            out += (char)c;
            i++;
        } else {
            uint32_t cp = 0;
            size_t len = utf8_seq(s + i, n - i, &cp);
            if (len == 0) {
                out += "\\ufffd"; /* no UTF-8: the byte is not passed on */
                i++;
                continue;
            }
            /* C1 controls, and the line separators some readers break
               lines at, escaped; any other character as it is. */
            if (cp <= 0x9F || cp == 0x2028 || cp == 0x2029)
                escape_u(out, cp);
            else
                out.append(text + i, len);
            i += len;
        }
    }
    out += '"';
}

/* ---- the document ---- */

/* Starts the next member of the open object or array: the comma after
   the one before, the line and its indent, and the key (none inside an
   array). */
static void json_member(JSONW *w, const char *key)
{
    if (!w->filled.empty()) {
        if (w->filled.back())
            w->out += ',';
        w->filled.back() = 1;
        w->out += '\n';
        w->out.append(2 * w->filled.size(), ' ');
    }
    if (key) {
        json_quote(w->out, key, strlen(key));
        w->out += ": ";
    }
}

void json_open(JSONW *w, const char *key, char bracket)
{
    json_member(w, key);
    w->out += bracket;
    w->closing += bracket == '{' ? '}' : ']';
    w->filled.push_back(0);
}

void json_close(JSONW *w)
{
    int filled = w->filled.back();
    w->filled.pop_back();
    if (filled) {
        w->out += '\n';
        w->out.append(2 * w->filled.size(), ' ');
    }
    w->out += w->closing.back();
    w->closing.pop_back();
    if (w->filled.empty())
        w->out += '\n';
}

void json_str(JSONW *w, const char *key, const std::string &bytes)
{
    json_member(w, key);
    json_quote(w->out, bytes.data(), bytes.size());
}

void json_int(JSONW *w, const char *key, int64_t v)
{
    char n[32];
    snprintf(n, sizeof n, "%" PRId64, v);
    json_member(w, key);
    w->out += n;
}

void json_bool(JSONW *w, const char *key, int v)
{
    json_member(w, key);
    w->out += v ? "true" : "false";
}

void json_null(JSONW *w, const char *key)
{
    json_member(w, key);
    w->out += "null";
}
