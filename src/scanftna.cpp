/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The network-address parser and the small text routines every module
 * shares.  Nothing here reads a global: everything comes in as arguments.
 * Character classes are ASCII only, whatever the locale.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"

// Turns text such as "joe@fido#2:280/1.5" into a heap record of user, domain, zone, net, node and
// point, and supplies the character, hash, path and bounded-copy helpers used around it. ScanFTNA
// accepts whatever it finds and leaves absent parts 0 or empty, so ftna_has_node and ftna_fits
// walk the same text separately to tell a complete or in-range address. Both start from
// numbers_start, which has to choose the same starting point as ScanFTNA. A scanned record goes
// back through FreeFTNA.
enum { DOMAIN_MAX = 50, DOMAIN_AREA = 51, USER_AREA = 53 };

int is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

int is_digit(int c) { return c >= '0' && c <= '9'; }

int is_alpha(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int to_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

int is_hex(int c)
{
    return is_digit(c) || (to_upper(c) >= 'A' && to_upper(c) <= 'F');
}

// The hash so far comes in as h, so data in several pieces can be hashed by passing each result to
// the next call.
uint32_t fnv1a(uint32_t h, const void *data, size_t n)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

void hash_tag(const char *text, char tag[9])
{
    // Zero-padded to eight hex digits, which with the terminator fill the nine bytes exactly.
    snprintf(tag, 9, "%08x", (unsigned)fnv1a(FNV_START, text, strlen(text)));
}

const char monthstr[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/* Letters, digits, ".", "!" and "_": the characters of domains and user
   names. */
static int is_name_char(int c)
{
    return is_alpha(c) || is_digit(c) || c == '.' || c == '!' || c == '_';
}

// Wraps modulo 65536: "65537" gives 1. Without digits it returns 0 and leaves the cursor in place.
int getint(const char **cursor)
{
    uint16_t v = 0;
    const char *p = *cursor;
    while (is_digit((unsigned char)*p))
        v = (uint16_t)(v * 10 + (*p++ - '0'));
    *cursor = p;
    return v;
}

// Copies at most DOMAIN_MAX characters and ends at the first one is_name_char rejects, so target
// needs 51 bytes.
char *getdomain(const char *text, char *target)
{
    int n = 0;
    while (n < DOMAIN_MAX && is_name_char((unsigned char)text[n])) {
        target[n] = text[n];
        n++;
    }
    target[n] = 0;
    return target;
}

FTNA *ScanFTNA(const char *text)
{
    // Record and both strings share one block, so a single free releases everything and the string
    // pointers must not be freed or kept beyond it.
    FTNA *fa = (FTNA *)malloc(sizeof(FTNA) + DOMAIN_AREA + USER_AREA);
    if (!fa)
        return nullptr;
    memset(fa, 0, sizeof(FTNA) + DOMAIN_AREA + USER_AREA);
    fa->fa_Domain = (char *)(fa + 1);
    fa->fa_UserName = fa->fa_Domain + DOMAIN_AREA;
    fa->fa_Extension = nullptr;

    const char *at = strchr(text, '@');
    const char *hash = strchr(text, '#');
    const char *slash = strchr(text, '/');
    const char *p = text;
    int leading_domain = 0;

    // An "@" after the slash introduces a trailing domain instead, as in "2:280/1@fido".
    if (at && (!slash || at < slash)) {
        getdomain(p, fa->fa_UserName);
        p = at + 1;
    }
    // Runs after the "@" step, so in "joe@fido#2:280/1" p already stands at "fido".
    if (hash && (!slash || hash < slash)) {
        getdomain(p, fa->fa_Domain);
        p = hash + 1;
        leading_domain = 1;
    }
    // The first number is a zone or a net; only the character after it tells. With no slash
    // following, a net is dropped: "2:280" sets just the zone.
    int v = getint(&p);
    if (*p == ':') {
        fa->fa_Addr.ad_Zone = (uint16_t)v;
        p++;
        v = getint(&p);
    }
    if (*p == '/') {
        p++;
        fa->fa_Addr.ad_Net = (uint16_t)v;
        fa->fa_Addr.ad_Node = (uint16_t)getint(&p);
        if (*p == '.') {
            p++;
            fa->fa_Addr.ad_Point = (uint16_t)getint(&p);
        }
    }
    if (*p == '@' || (*p == '#' && !leading_domain))
        getdomain(p + 1, fa->fa_Domain);
    return fa;
}

void FreeFTNA(FTNA *fa) { free(fa); }

/* Moves *p past a run of decimal digits; 1 when there was one. */
static int skip_digits(const char **p)
{
    const char *start = *p;
    while (is_digit((unsigned char)**p))
        (*p)++;
    return *p != start;
}

/* Where ScanFTNA's numbers start in text: after a leading user name or
   domain, as its steps 4 and 5 find them. */
static const char *numbers_start(const char *text)
{
    const char *at = strchr(text, '@');
    const char *hash = strchr(text, '#');
    const char *slash = strchr(text, '/');
    const char *p = text;
    if (at && (!slash || at < slash))
        p = at + 1;
    if (hash && (!slash || hash < slash))
        p = hash + 1;
    return p;
}

// Requires digits for zone, net and node alike: "2:280/1" passes, "280/1" and "2:/1" do not.
int ftna_has_node(const char *text)
{
    const char *p = numbers_start(text);
    if (!skip_digits(&p) || *p++ != ':')
        return 0;
    if (!skip_digits(&p) || *p++ != '/')
        return 0;
    return skip_digits(&p);
}

/* Moves *p past a run of decimal digits; 1 when its value is at most
   65535 (or there is none). */
static int digits_fit(const char **p)
{
    uint32_t v = 0;
    // Adding stops once v exceeds 65535, so a long run cannot wrap back into range, yet p still
    // passes every digit.
    for (; is_digit((unsigned char)**p); (*p)++)
        if (v <= 65535)
            v = v * 10 + (uint32_t)(**p - '0');
    return v <= 65535;
}

int ftna_fits(const char *text)
{
    /* The numbers ScanFTNA reads: zone, net, node and point. */
    const char *p = numbers_start(text);
    int fits = digits_fit(&p);
    if (*p == ':') {
        p++;
        fits &= digits_fit(&p);
    }
    if (*p == '/') {
        p++;
        fits &= digits_fit(&p);
        if (*p == '.') {
            p++;
            fits &= digits_fit(&p);
        }
    }
    return fits;
}

char *strupr(char *text)
{
    for (char *p = text; *p; p++)
        *p = (char)to_upper((unsigned char)*p);
    return text;
}

char *wordupr(char *text)
{
    for (char *p = text; *p && !is_space((unsigned char)*p); p++)
        *p = (char)to_upper((unsigned char)*p);
    return text;
}

// Leaves the text untouched and needs no terminator; all blanks give 0.
size_t trim_len(const char *text, size_t n)
{
    while (n > 0 && is_space((unsigned char)text[n - 1]))
        n--;
    return n;
}

void rem_spc(char *text) { text[trim_len(text, strlen(text))] = 0; }

// The buffer needs room for one more character. "C:" stays as it is, since a separator would turn
// the drive's current directory into its root.
void AddSlash(char *text)
{
    rem_spc(text);
    size_t n = strlen(text);
    /* A POSIX path ("/srv/outb") keeps its one separator. */
    char sep = strchr(text, '/') && !strchr(text, '\\') ? '/' : '\\';
    if (n > 0 && (text[n - 1] == ':' || text[n - 1] == sep))
        return;
    text[n] = sep;
    text[n + 1] = 0;
}

int CheckPath(const char *text)
{
    return strchr(text, '\\') || strchr(text, ':') ? 0 : 1;
}

// Empty text counts as a number.
int isNumber(const char *text)
{
    for (; *text; text++)
        if (!is_digit((unsigned char)*text))
            return 0;
    return 1;
}

int32_t lead_num(const char *text)
{
    while (is_space((unsigned char)*text))
        text++;
    int neg = 0;
    if (*text == '+' || *text == '-')
        neg = *text++ == '-';
    // Unsigned arithmetic makes an overlong number wrap instead of overflowing a signed type.
    uint32_t v = 0;
    while (is_digit((unsigned char)*text))
        v = v * 10u + (uint32_t)(*text++ - '0');
    if (neg)
        v = 0u - v;
    return (int32_t)v;
}

// "C:\MAIL\*.MSG" gives 8 and "C:X" gives 2; 0 means no directory part.
size_t dir_part_len(const char *path)
{
    size_t cut = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':'))
            cut = i + 1;
    return cut;
}

// Inserts no separator, so dir must already end in one. Returns 0 when the result was cut short.
int path_join(char *out, size_t size, const char *dir, const char *name)
{
    str_copy(out, dir, size);
    return strlen(dir) < size && str_append(out, name, size);
}

// Size must be at least 1; longer text is cut, and the result is always terminated.
void str_copy(char *dst, const char *src, size_t size)
{
    size_t n = strlen(src);
    if (n >= size)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

int str_append(char *dst, const char *src, size_t size)
{
    size_t have = strlen(dst);
    size_t n = strlen(src);
    // Equality also means too long, because the terminator needs a byte. What fits is still
    // appended.
    if (have + n >= size) {
        str_copy(dst + have, src, size - have);
        return 0;
    }
    memcpy(dst + have, src, n + 1);
    return 1;
}

// A source of size bytes or more fills the field with no terminator, so readers must go by the
// field's width.
void str_field(char *field, const char *src, size_t size)
{
    size_t n = strnlen(src, size);
    memcpy(field, src, n);
    memset(field + n, 0, size - n);
}
