/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Stored messages: the 190-byte header read and written field by field,
 * the message-number scan, and the writer of file-attach messages, which
 * never overwrites a file and never lets a reader see half a message.
 */
#include <cstdio>
#include <cstring>

#include "common.h"
#include "platform.h"

/* The store's state in a run: messages published since the last
   sync_msgs, and whether the temporaries of killed runs were swept. */
static int unsynced;
static int temps_swept;

static const char monthstr[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/* ---- the header, little-endian ---- */

static void put16(unsigned char *p, uint16_t v)
{
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char *p, int32_t v)
{
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(u >> (8 * i));
}

static uint16_t get16(const unsigned char *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static int32_t get32(const unsigned char *p)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; i--)
        u = (u << 8) | p[i];
    return (int32_t)u;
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
    put32(out + 176, m->date_created);
    put32(out + 180, m->date_sent);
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
    m->date_created = get32(in + 176);
    m->date_sent = get32(in + 180);
    m->reply = get16(in + 184);
    m->attr = get16(in + 186);
    m->up = get16(in + 188);
}

/* ---- message text ---- */

void msg_date(int64_t t, char date[DATE_LEN])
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

/* The FLAGS line ("\x01FLAGS KFS, DIR\r"), or "" when no word applies. */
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
    if (strlen(line) == 7)
        line[0] = 0;
    else
        str_append(line, "\r", size);
}

size_t build_msg(const char *filename, int flags, const ADDR *toaddr,
                 int64_t now, unsigned char *out)
{
    MSG m;
    memset(&m, 0, sizeof m);
    str_field(m.from, config.sysop, NAME_LEN);
    str_field(m.to, "SysOp", NAME_LEN);
    str_field(m.subj, filename, SUBJ_LEN);
    msg_date(now, m.date);
    m.dest_node = toaddr->ad_Node;
    m.orig_node = config.addr->ad_Node;
    m.dest_net = toaddr->ad_Net;
    m.orig_net = config.addr->ad_Net;
    m.date_created = (int32_t)now;
    m.attr = MA_PRIVATE | MA_FILEATTACHED | MA_KILLSENT | MA_LOCAL;
    if (flags & SF_CRASH)
        m.attr |= MA_CRASH;
    if (flags & SF_HOLD)
        m.attr |= MA_HOLD;
    if (flags & SF_KILLSENT)
        m.attr |= MA_KILLSENT;
    if (flags & SF_PRIVATE)
        m.attr |= MA_PRIVATE;
    put_header(&m, out);

    char *text = (char *)out + HDR_LEN;
    text[0] = 0;
    char line[PATH_LEN];
    if (toaddr->ad_Point) {
        snprintf(line, sizeof line, "\x01TOPT %u\r", toaddr->ad_Point);
        strcat(text, line);
    }
    if (config.addr->ad_Point) {
        snprintf(line, sizeof line,
                 "\x01"
                 "FMPT %u\r",
                 config.addr->ad_Point);
        strcat(text, line);
    }
    flags_line(flags, line, sizeof line);
    strcat(text, line);
    return HDR_LEN + strlen(text);
}

uint16_t msg_topt(const unsigned char *text, size_t len)
{
    static const char key[] = "\x01TOPT";
    const size_t kl = sizeof key - 1;
    for (size_t i = 0; i + kl <= len; i++) {
        if (i > 0 && text[i - 1] != '\r' && text[i - 1] != '\n')
            continue;
        if (memcmp(text + i, key, kl) != 0)
            continue;
        size_t j = i + kl;
        while (j < len && text[j] == ' ')
            j++;
        uint16_t v = 0;
        while (j < len && is_digit(text[j]))
            v = (uint16_t)(v * 10 + (text[j++] - '0'));
        return v;
    }
    return 0;
}

/* ---- numbering ---- */

int32_t high_netmail(void)
{
    char pattern[PATH_LEN];
    str_copy(pattern, config.mail_path, sizeof pattern);
    str_append(pattern, "*.MSG", sizeof pattern);
    std::vector<FOUND> found;
    int32_t highest = 1;
    plat_find(pattern, found, 0);
    if (plat_error() == PE_OTHER) /* a higher number may be unseen */
        fatalf(EXIT_NOFILE, "Couldn't search '%s':", config.mail_path);
    for (const FOUND &f : found) {
        int32_t n = lead_num(f.name.c_str());
        if (n > highest)
            highest = n;
    }
    return highest;
}

/* ---- writing ---- */

/* The name of message n: as shown ("C:\MAIL\16.MSG") and as created
   on this host ("C:\MAIL\16.msg" where names are case-sensitive). */
static void msg_names(int32_t n, char *shown, char *host)
{
    char name[32];
    snprintf(name, sizeof name, "%d.MSG", (int)n);
    str_copy(shown, config.mail_path, PATH_LEN);
    str_append(shown, name, PATH_LEN);
    plat_host_case(name);
    str_copy(host, config.mail_path, PATH_LEN);
    str_append(host, name, PATH_LEN);
}

/* Reports a message that could not be written whole and ends the run;
   the temporary file goes (a held file), so no partial message is
   left. */
[[noreturn]] static void write_failed(const char *shown)
{
    fatalf(EXIT_NOFILE, "Couldn't write '%s':", shown);
}

/* Stops when no number within 2..32767 is left. */
static void check_number(int32_t next)
{
    if (next <= MSG_NUM_MAX)
        return;
    fatalf(EXIT_NOFILE,
           "No message number left in '%s' (%d is the highest)!\n",
           config.mail_path, MSG_NUM_MAX);
}

/* Writes the whole message under the temporary name temp and flushes
   it; temp is held from its creation on. */
static void write_temp(const unsigned char *buf, size_t n, const char *shown,
                       char *temp)
{
    temp_name(config.mail_path, temp);
    PFILE f = plat_create_new(temp);
    if (f == PF_NONE)
        fatalf(EXIT_NOFILE, "Couldn't Open '%s'!\n", shown);
    plat_hold(temp);
    int ok = plat_write(f, buf, n) && plat_flush(f);
    if (!plat_close(f))
        ok = 0;
    if (!ok)
        write_failed(shown);
}

void write_msg(const char *filename, int flags, const ADDR *toaddr)
{
    char shown[PATH_LEN], host[PATH_LEN], temp[PATH_LEN];
    unsigned char buf[HDR_LEN + 64];
    int32_t n = config.highest_netmail + 1;
    check_number(n);
    msg_names(n, shown, host);
    if (!temps_swept) {
        sweep_temps(config.mail_path);
        temps_swept = 1;
    }
    size_t len = build_msg(filename, flags, toaddr, plat_time(), buf);
    write_temp(buf, len, shown, temp);
    while (!plat_publish(temp, host)) {
        if (plat_error() != PE_EXISTS)
            write_failed(shown);
        check_number(++n); /* taken by another program: the next one */
        msg_names(n, shown, host);
    }
    plat_unhold(temp);
    config.highest_netmail = n;
    unsynced++;
}

int sync_msgs(void)
{
    if (!unsynced)
        return 1;
    if (!plat_sync_dir(config.mail_path)) {
        warnf("Couldn't sync '%s':", config.mail_path);
        return 0;
    }
    unsynced = 0;
    return 1;
}

void msg_reset(void) { unsynced = temps_swept = 0; }
