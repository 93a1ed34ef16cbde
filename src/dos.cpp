/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * What DOS means the same way on every host: the wildcard match of a
 * name against a pattern, the order found names are taken in, and the
 * reader of DOS text.
 */
#include "dos.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "text.h"

/* ---- names ---- */

/* Matches one part (base or extension) against a pattern part. */
static int match_part(const char *p, size_t pn, const char *s, size_t sn)
{
    if (pn == 0)
        return sn == 0;
    if (*p == '*') {
        for (size_t k = 0; k <= sn; k++)
            if (match_part(p + 1, pn - 1, s + k, sn - k))
                return 1;
        return 0;
    }
    if (sn == 0)
        return 0;
    if (*p != '?' &&
        to_upper((unsigned char)*p) != to_upper((unsigned char)*s))
        return 0;
    return match_part(p + 1, pn - 1, s + 1, sn - 1);
}

/* Length of the base of a name: up to its last ".", or all of it. */
static size_t base_len(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot ? (size_t)(dot - name) : strlen(name);
}

int dos_match(const char *pattern, const char *name)
{
    size_t pb = base_len(pattern), nb = base_len(name);
    size_t pl = strlen(pattern), nl = strlen(name);
    const char *pe = pb < pl ? pattern + pb + 1 : pattern + pl;
    const char *ne = nb < nl ? name + nb + 1 : name + nl;
    if (!match_part(pattern, pb, name, nb))
        return 0;
    return match_part(pe, strlen(pe), ne, strlen(ne));
}

/* Sort key of a name: upper case, each run of hexadecimal digits as "0",
   its length and its digits without leading zeros, so that plain
   comparison orders runs by their value: "2.MSG" before "15.MSG" (the
   order of a DOS directory filled upward) and "00FA0009.CLO" before
   "00FA000A.CLO" (lists by net and node).  A run of decimal digits has
   the same order in either base.  The name itself comes last, to order
   names that differ only in case. */
static std::string sort_key(const std::string &name)
{
    std::string key;
    key.reserve(2 * name.size() + 4);
    const char *p = name.c_str();
    while (*p) {
        if (!is_hex((unsigned char)*p)) {
            key += (char)to_upper((unsigned char)*p++);
            continue;
        }
        while (*p == '0' && is_hex((unsigned char)p[1]))
            p++;
        size_t n = 0;
        while (is_hex((unsigned char)p[n]))
            n++;
        key += '0';
        key += (char)(n > 255 ? 255 : n);
        for (size_t i = 0; i < n; i++)
            key += (char)to_upper((unsigned char)p[i]);
        p += n;
    }
    key += '\0';
    key += name;
    return key;
}

/* The first eight bytes of a sort key as a number (short keys padded
   with zeros), which orders keys as their bytes do wherever it differs. */
static uint64_t key_head(const std::string &key)
{
    uint64_t head = 0;
    for (size_t i = 0; i < 8; i++)
        head = head << 8 | (i < key.size() ? (unsigned char)key[i] : 0u);
    return head;
}

/* Orders order[from, to), whose heads are equal, by their whole keys. */
static void sort_tied(std::vector<std::pair<uint64_t, size_t>> &order,
                      size_t from, size_t to,
                      const std::vector<std::string> &keys)
{
    std::vector<std::pair<std::string, size_t>> tied;
    for (size_t i = from; i < to; i++)
        tied.emplace_back(keys[order[i].second], order[i].second);
    std::sort(tied.begin(), tied.end());
    for (size_t i = from; i < to; i++)
        order[i].second = tied[i - from].second;
}

/* Sorted by the keys' heads, numbers compared, and by whole keys only
   where heads are equal: a mail directory of 32,000 names is sorted
   without comparing 32,000 strings again and again. */
void sort_found(std::vector<FOUND> &found)
{
    std::vector<std::string> keys;
    std::vector<std::pair<uint64_t, size_t>> order;
    keys.reserve(found.size());
    order.reserve(found.size());
    for (size_t i = 0; i < found.size(); i++) {
        keys.push_back(sort_key(found[i].name));
        order.emplace_back(key_head(keys[i]), i);
    }
    std::sort(order.begin(), order.end());
    for (size_t from = 0, to; from < order.size(); from = to) {
        for (to = from + 1;
             to < order.size() && order[to].first == order[from].first; to++)
            ;
        if (to - from > 1)
            sort_tied(order, from, to, keys);
    }
    std::vector<FOUND> sorted;
    sorted.reserve(found.size());
    for (const auto &k : order)
        sorted.push_back(std::move(found[k.second]));
    found.swap(sorted);
}

/* ---- DOS text reading ---- */

void dos_attach(DOSTEXT *t, PFILE f, int lone_cr)
{
    t->f = f;
    t->pos = t->len = 0;
    t->ended = t->error = 0;
    t->lone_cr = lone_cr;
    t->offset = 0;
}

int dos_open(DOSTEXT *t, const char *path)
{
    PFILE f;
    int kind = plat_open_read(path, &f);
    dos_attach(t, f, 0);
    return kind;
}

/* 1 when a byte is ready in the buffer, reading more when it is empty. */
static int dos_fill(DOSTEXT *t)
{
    if (t->pos < t->len)
        return 1;
    if (t->ended || t->error)
        return 0;
    long n = plat_read(t->f, t->buf, sizeof t->buf);
    if (n < 0)
        t->error = 1;
    if (n <= 0) {
        t->ended = n == 0;
        return 0;
    }
    t->pos = 0;
    t->len = (size_t)n;
    return 1;
}

/* Next byte of the file with carriage returns dropped (in a list, a lone
   one turned into a line end); -1 at the end. */
static int dos_getc(DOSTEXT *t)
{
    for (;;) {
        if (t->ended || t->error || !dos_fill(t))
            return -1;
        int c = t->buf[t->pos++];
        if (c == 0x1A) {
            t->ended = 1;
            return -1;
        }
        t->offset++;
        if (c != '\r')
            return c;
        if (!t->lone_cr)
            continue;
        if (dos_fill(t) && t->buf[t->pos] == '\n') {
            t->pos++;
            t->offset++;
        }
        return '\n';
    }
}

int dos_gets(DOSTEXT *t, char *line, size_t size)
{
    size_t n = 0;
    while (n + 1 < size) {
        int c = dos_getc(t);
        if (c < 0)
            break;
        line[n++] = (char)c;
        if (c == '\n')
            break;
    }
    line[n] = 0;
    if (n == 0 && t->error)
        return -1;
    return (int)n;
}

void dos_close(DOSTEXT *t)
{
    if (t->f != PF_NONE)
        plat_close(t->f);
    t->f = PF_NONE;
}
