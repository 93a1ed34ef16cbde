/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Stored messages: the 190-byte header read and written field by field,
 * the message-number scan, and the writer of file-attach messages, which
 * never overwrites a file and never lets a reader see half a message.
 * Messages are written under temporary names and committed in batches:
 * one barrier puts all their data on disk, then each gets its number and
 * the mail directory is synced once.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "platform.h"

/* A message written under its temporary name, waiting for its number;
   in a dry run only its bytes. */
struct PENDING {
    std::string temp;
    int32_t number; /* the number it is meant to get */
    std::string bytes;
};

/* The store's state in a run: messages written and not yet committed,
   and in a dry run those it would have committed. */
static std::vector<PENDING> pending;
static std::map<std::string, std::string> virtuals; /* name: bytes */

/* ---- the header, little-endian ---- */

static void put16(unsigned char *p, uint16_t v)
{
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)(v >> 8);
}

static uint16_t get16(const unsigned char *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

void put_header(const MSG *m, unsigned char out[HDR_LEN])
{
    memcpy(out + 0, m->from, NAME_LEN);
    memcpy(out + 36, m->to, NAME_LEN);
    memcpy(out + 72, m->subj, SUBJ_LEN);
    memcpy(out + 144, m->date, DATE_LEN);
    put16(out + 164, m->times);
    put16(out + 166, m->dest_node);
    put16(out + 168, m->orig_node);
    put16(out + 170, m->cost);
    put16(out + 172, m->orig_net);
    put16(out + 174, m->dest_net);
    put16(out + 176, m->dest_zone);
    put16(out + 178, m->orig_zone);
    put16(out + 180, m->dest_point);
    put16(out + 182, m->orig_point);
    put16(out + 184, m->reply);
    put16(out + 186, m->attr);
    put16(out + 188, m->up);
}

void get_header(const unsigned char in[HDR_LEN], MSG *m)
{
    memcpy(m->from, in + 0, NAME_LEN);
    memcpy(m->to, in + 36, NAME_LEN);
    memcpy(m->subj, in + 72, SUBJ_LEN);
    memcpy(m->date, in + 144, DATE_LEN);
    m->times = get16(in + 164);
    m->dest_node = get16(in + 166);
    m->orig_node = get16(in + 168);
    m->cost = get16(in + 170);
    m->orig_net = get16(in + 172);
    m->dest_net = get16(in + 174);
    m->dest_zone = get16(in + 176);
    m->orig_zone = get16(in + 178);
    m->dest_point = get16(in + 180);
    m->orig_point = get16(in + 182);
    m->reply = get16(in + 184);
    m->attr = get16(in + 186);
    m->up = get16(in + 188);
}

/* ---- message text ---- */

/* The date field ("DD Mon YY  HH:MM:SS") of time t, local time. */
static void make_date(int64_t t, char date[DATE_LEN])
{
    TIMEPARTS tp;
    plat_localtime(t, &tp);
    int mon = tp.month >= 1 && tp.month <= 12 ? tp.month - 1 : 0;
    char year[16], text[64];
    snprintf(year, sizeof year, "%4d", tp.year);
    snprintf(text, sizeof text, "%2d %3s %2.2s  %2d:%2d:%2d", tp.day,
             monthstr[mon], year + 2, tp.hour, tp.minute, tp.second);
    static const int zero_at[] = {0, 11, 14, 17};
    for (int i : zero_at)
        if (text[i] == ' ')
            text[i] = '0';
    memcpy(date, text, DATE_LEN - 1);
    date[DATE_LEN - 1] = 0;
}

/* The date field of time t, made anew only for another t: every message
   of a run bears the run's time. */
void msg_date(int64_t t, char date[DATE_LEN])
{
    static int64_t last = INT64_MIN;
    static char last_date[DATE_LEN];
    if (t != last) {
        make_date(t, last_date);
        last = t;
    }
    memcpy(date, last_date, DATE_LEN);
}

/* The FLAGS line ("\x01FLAGS KFS, DIR\r"), or "" when no word applies;
   IMM (FSC-0053) comes after KFS, TFS and DIR. */
static void flags_line(int flags, char *line, size_t size)
{
    str_copy(line,
             "\x01"
             "FLAGS ",
             size);
    if (flags & SF_KFS)
        str_append(line, "KFS", size);
    else if (flags & SF_TFS)
        str_append(line, "TFS", size);
    if (flags & SF_DIRECT)
        str_append(line, strlen(line) > 7 ? ", DIR" : "DIR", size);
    if (flags & SF_IMM)
        str_append(line, strlen(line) > 7 ? ", IMM" : "IMM", size);
    if (strlen(line) == 7)
        line[0] = 0;
    else
        str_append(line, "\r", size);
}

size_t build_msg(const char *filename, int flags, const ADDR *toaddr,
                 int64_t now, unsigned char *out, const ADDR *fromaddr)
{
    const ADDR *own = fromaddr ? fromaddr : config.addr;
    MSG m;
    memset(&m, 0, sizeof m);
    str_field(m.from, config.sysop, NAME_LEN);
    str_field(m.to, "SysOp", NAME_LEN);
    str_field(m.subj, filename, SUBJ_LEN);
    msg_date(now, m.date);
    m.dest_node = toaddr->ad_Node;
    m.orig_node = own->ad_Node;
    m.dest_net = toaddr->ad_Net;
    m.orig_net = own->ad_Net;
    m.dest_zone = toaddr->ad_Zone;
    m.orig_zone = own->ad_Zone;
    m.dest_point = toaddr->ad_Point;
    m.orig_point = own->ad_Point;
    m.attr = MA_PRIVATE | MA_FILEATTACHED | MA_KILLSENT | MA_LOCAL;
    if (flags & (SF_CRASH | SF_IMM))
        m.attr |= MA_CRASH;
    if (flags & SF_HOLD)
        m.attr |= MA_HOLD;
    if (flags & SF_KILLSENT)
        m.attr |= MA_KILLSENT;
    if (flags & SF_PRIVATE)
        m.attr |= MA_PRIVATE;
    put_header(&m, out);

    char *text = (char *)out + HDR_LEN;
    size_t room = MSG_BUF - HDR_LEN;
    text[0] = 0;
    char line[PATH_LEN];
    /* Another zone's destination: the zones travel in INTL (FTS-4001),
       the first control line, or readers take their own zone.  A
       network's message carries it always, so that a tosser routes it
       in that network whatever its primary zone. */
    if (toaddr->ad_Zone != own->ad_Zone || (flags & SF_INTL)) {
        snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u\r",
                 toaddr->ad_Zone, toaddr->ad_Net, toaddr->ad_Node,
                 own->ad_Zone, own->ad_Net, own->ad_Node);
        str_append(text, line, room);
    }
    if (toaddr->ad_Point) {
        snprintf(line, sizeof line, "\x01TOPT %u\r", toaddr->ad_Point);
        str_append(text, line, room);
    }
    if (own->ad_Point) {
        snprintf(line, sizeof line,
                 "\x01"
                 "FMPT %u\r",
                 own->ad_Point);
        str_append(text, line, room);
    }
    flags_line(flags, line, sizeof line);
    str_append(text, line, room);
    return HDR_LEN + strlen(text);
}

/* ---- reading the control lines ---- */

static int is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

/* 1 for the bytes that end a control line's value. */
static int ends_value(unsigned char c)
{
    return c == '\r' || c == '\n' || c == 0;
}

int msg_kludge(const unsigned char *text, size_t len, const char *keyword,
               char *value, size_t size)
{
    size_t kl = strlen(keyword);
    for (size_t i = 0; i < len; i++) {
        if (text[i] != 0x01 ||
            (i > 0 && text[i - 1] != '\r' && text[i - 1] != '\n'))
            continue;
        size_t j = i + 1;
        if (len - j < kl || memcmp(text + j, keyword, kl) != 0)
            continue;
        j += kl;
        if (j < len && !is_blank(text[j]) && !ends_value(text[j]))
            continue; /* a longer keyword ("TOPTX"): another line */
        while (j < len && is_blank(text[j]))
            j++;
        size_t n = 0;
        for (; j < len && !ends_value(text[j]); j++)
            if (n + 1 < size)
                value[n++] = (char)text[j];
        if (size)
            value[n] = 0;
        return 1;
    }
    return 0;
}

/* The decimal number at *p (16-bit wrap), *p moved past its digits; 0
   when no digit stands there. */
static int read_num(const char **p, uint16_t *v)
{
    const char *s = *p;
    *v = 0;
    while (is_digit((unsigned char)*s))
        *v = (uint16_t)(*v * 10 + (*s++ - '0'));
    if (s == *p)
        return 0;
    *p = s;
    return 1;
}

/* The number of the control line keyword ("TOPT", "FMPT"), 0 when there
   is none or it holds no number. */
static uint16_t kludge_num(const unsigned char *text, size_t len,
                           const char *keyword)
{
    char value[64];
    uint16_t v = 0;
    const char *p = value;
    if (msg_kludge(text, len, keyword, value, sizeof value))
        read_num(&p, &v);
    return v;
}

uint16_t msg_topt(const unsigned char *text, size_t len)
{
    return kludge_num(text, len, "TOPT");
}

/* The zone of one address "zone:net/node" of an INTL line at *p, *p
   moved past the address and the white space after it; 0 when the text
   there is no such address. */
static int intl_zone(const char **p, uint16_t *zone)
{
    const char *s = *p;
    uint16_t net, node;
    if (!read_num(&s, zone) || *s++ != ':' || !read_num(&s, &net) ||
        *s++ != '/' || !read_num(&s, &node))
        return 0;
    while (*s && !is_blank((unsigned char)*s))
        s++; /* a point or domain after the node takes no part */
    while (is_blank((unsigned char)*s))
        s++;
    *p = s;
    return 1;
}

int msg_addrs(const MSG *m, const unsigned char *text, size_t len,
              uint16_t own_zone, ADDR *orig, ADDR *dest)
{
    orig->ad_Zone = dest->ad_Zone = own_zone;
    orig->ad_Net = m->orig_net;
    orig->ad_Node = m->orig_node;
    orig->ad_Point = kludge_num(text, len, "FMPT");
    dest->ad_Net = m->dest_net;
    dest->ad_Node = m->dest_node;
    dest->ad_Point = kludge_num(text, len, "TOPT");
    char value[PATH_LEN];
    if (!msg_kludge(text, len, "INTL", value, sizeof value))
        return 1;
    const char *p = value;
    return intl_zone(&p, &dest->ad_Zone) && intl_zone(&p, &orig->ad_Zone);
}

/* ---- numbering ---- */

/* The high-water mark in 1.MSG (its reply field: the last message a
   tosser exported), 0 when there is none.  Ends the run when 1.MSG
   cannot be opened or read: numbers at or below an unseen mark would
   never be exported. */
static int32_t high_water(const std::vector<FOUND> &found)
{
    for (const FOUND &f : found) {
        if (f.name.size() != 5 || lead_num(f.name.c_str()) != 1 ||
            f.name[0] != '1')
            continue;
        char path[FOUND_LEN];
        path_join(path, sizeof path, config.mail_path, f.name.c_str());
        PFILE h;
        int kind =
            plat_open_found(config.mail_path, f.name.c_str(), &h, nullptr);
        if (kind == PE_NOTFOUND)
            return 0; /* gone meanwhile: no mark left to honour */
        if (kind != PE_OK)
            fatalf(EXIT_NOFILE, "Couldn't open '%s':", path);
        unsigned char hdr[HDR_LEN];
        long n = plat_read(h, hdr, sizeof hdr);
        plat_close(h);
        if (n < 0)
            fatalf(EXIT_NOFILE, "Couldn't read '%s':", path);
        if (n != HDR_LEN)
            return 0; /* too short to hold a header */
        MSG m;
        get_header(hdr, &m);
        return m.reply;
    }
    return 0;
}

int32_t high_netmail(void)
{
    char pattern[FOUND_LEN];
    path_join(pattern, sizeof pattern, config.mail_path, "*.MSG");
    std::vector<FOUND> found, first; /* first: the spellings of 1.MSG */
    int32_t highest = 1;
    /* Unsorted: only the highest number counts, and of 1.MSG's
       spellings the one first in name order. */
    if (plat_find(pattern, found, FIND_UNSORTED) == PE_OTHER) /* a higher
                                           number may be unseen */
        fatalf(EXIT_NOFILE, "Couldn't search '%s':", config.mail_path);
    for (FOUND &f : found) {
        int32_t n = lead_num(f.name.c_str());
        if (n > highest)
            highest = n;
        if (n == 1)
            first.push_back(std::move(f));
    }
    sort_found(first);
    int32_t mark = high_water(first);
    return mark > highest ? mark : highest;
}

/* ---- writing ---- */

/* The name of message n: as shown ("C:\MAIL\16.MSG") and as created
   on this host ("C:\MAIL\16.msg" where names are case-sensitive). */
static void msg_names(int32_t n, char *shown, char *host)
{
    char name[32];
    snprintf(name, sizeof name, "%d.MSG", (int)n);
    path_join(shown, FOUND_LEN, config.mail_path, name);
    plat_host_case(name);
    path_join(host, FOUND_LEN, config.mail_path, name);
}

/* Reports a message that could not be written whole and ends the run;
   the temporary files go (held files), so no partial message is left. */
[[noreturn]] static void write_failed(int32_t n)
{
    char shown[FOUND_LEN], host[FOUND_LEN];
    msg_names(n, shown, host);
    fatalf(EXIT_NOFILE, "Couldn't write '%s':", shown);
}

void msg_numbers_out(void)
{
    fatalf(EXIT_NOFILE,
           "No message number left in '%s' (%d is the highest)!\n",
           config.mail_path, MSG_NUM_MAX);
}

/* Stops when no number within 2..32767 is left. */
static void check_number(int32_t next)
{
    if (next > MSG_NUM_MAX)
        msg_numbers_out();
}

int32_t msg_room(void)
{
    int32_t room =
        MSG_NUM_MAX - config.highest_netmail - (int32_t)pending.size();
    return room > 0 ? room : 0;
}

size_t msg_pending(void) { return pending.size(); }

void write_msg(const char *filename, int flags, const ADDR *toaddr,
               const ADDR *fromaddr)
{
    int32_t n = config.highest_netmail + 1 + (int32_t)pending.size();
    check_number(n);
    unsigned char buf[MSG_BUF];
    size_t len = build_msg(filename, flags, toaddr, run_time(), buf, fromaddr);
    if (config.dry_run) {
        pending.push_back(PENDING{"", n, std::string((char *)buf, len)});
        return;
    }
    STAGED st;
    if (stage_open(&st, config.mail_path, 1) != PE_OK) {
        char shown[FOUND_LEN], host[FOUND_LEN];
        msg_names(n, shown, host);
        fatalf(EXIT_NOFILE, "Couldn't Open '%s':", shown);
    }
    int kind = stage_write(&st, buf, len);
    int closed = stage_close(&st, 0);
    if (kind != PE_OK || closed != PE_OK)
        write_failed(n); /* the stop removes the temporary */
    pending.push_back(PENDING{st.temp, n, ""});
}

/* Gives one flushed message the first free number from *next on. */
static void publish_msg(const PENDING &p, int32_t *next)
{
    char shown[FOUND_LEN], host[FOUND_LEN];
    int32_t n = *next;
    check_number(n);
    msg_names(n, shown, host);
    int kind;
    while ((kind = stage_publish(p.temp.c_str(), host)) != PE_OK) {
        if (kind != PE_EXISTS)
            write_failed(p.number);
        check_number(++n); /* taken by another program: the next one */
        msg_names(n, shown, host);
    }
    config.highest_netmail = n;
    *next = n + 1;
}

/* A dry run's commit: each message takes its number in memory. */
static void commit_virtual(void)
{
    for (const PENDING &p : pending) {
        char shown[FOUND_LEN], host[FOUND_LEN];
        msg_names(p.number, shown, host);
        virtuals[host + strlen(config.mail_path)] = p.bytes;
        config.highest_netmail = p.number;
    }
    pending.clear();
}

const std::string *msg_virtual(const char *name)
{
    auto it = virtuals.find(name);
    return it == virtuals.end() ? nullptr : &it->second;
}

void msg_virtual_names(std::vector<std::string> &names)
{
    for (const auto &v : virtuals)
        names.push_back(v.first);
}

void msg_temps(std::vector<std::string> &temps)
{
    for (const PENDING &p : pending)
        if (!p.temp.empty())
            temps.push_back(p.temp);
}

void msg_lost(size_t i) { write_failed(pending[i].number); }

int msg_publish(void)
{
    if (pending.empty())
        return PASS_DONE;
    if (config.dry_run) {
        commit_virtual();
        return PASS_DONE;
    }
    int32_t next = config.highest_netmail + 1;
    for (const PENDING &p : pending)
        publish_msg(p, &next);
    pending.clear();
    if (plat_sync_dir(config.mail_path) == PE_OK)
        return PASS_DONE;
    warnf("Couldn't sync '%s':", config.mail_path);
    return PASS_LEFTOVER;
}

int msg_commit(void)
{
    std::vector<std::string> temps;
    msg_temps(temps);
    long bad = stage_barrier(temps, 0);
    if (bad >= 0)
        msg_lost((size_t)bad);
    return msg_publish();
}

void msg_reset(void)
{
    pending.clear();
    virtuals.clear();
}
