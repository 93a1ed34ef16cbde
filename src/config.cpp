/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The reader of the configuration file: HOST, MAIL, LOG, OUTBOUND,
 * POINTNET and SYSOP lines, read as DOS text into the global config,
 * and the check of what was read before any pass runs.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "platform.h"

CONFIG config;

/* A line of the file as check_config names it: its number and its text
   as written, from its first word on. */
struct CFGLINE {
    int number;
    std::string text;
};

/* What check_config reports with: the configuration file's name as the
   user gave it, the HOST and POINTNET lines in force, and for each
   required keyword the first line whose first word is no keyword but
   close to it (its text: that word). */
static std::string shown_name;
static CFGLINE host_in_force, pointnet_in_force;
static CFGLINE near_host, near_mail, near_outbound;

/* 1 when line starts with keyword over the keyword's whole length. */
static int keyword(const char *line, const char *key)
{
    return strncmp(line, key, strlen(key)) == 0;
}

/* The value of a keyword line: after the keyword, white space skipped. */
static const char *value_of(const char *line, const char *key)
{
    const char *v = line + strlen(key);
    while (is_space((unsigned char)*v))
        v++;
    return v;
}

/* Where a line's first word starts (blanks and tabs before it skipped:
   editors indent); none for a comment, a short line or no word. */
static char *first_word(char *line)
{
    if (strlen(line) < 3)
        return nullptr;
    while (*line == ' ' || *line == '\t')
        line++;
    if (*line == ';' || *line == '#' || *line == 0 ||
        is_space((unsigned char)*line))
        return nullptr;
    return line;
}

/* MAIL and OUTBOUND: copied, trailing white space removed, then "\"
   added unless the value ends in ":" or "\". */
static void set_dir(char *field, const char *value)
{
    char tmp[PATH_LEN];
    str_copy(tmp, value, PATH_LEN - 1); /* room for the separator */
    rem_spc(tmp);
    AddSlash(tmp);
    str_copy(field, tmp, PATH_LEN);
}

/* SYSOP: at most NAME_LEN - 1 bytes of the value, trailing white space
   removed, and zeros after them: the sender field of a message ends in
   a zero, where readers stop. */
static void set_sysop(const char *value)
{
    memset(config.sysop, 0, NAME_LEN);
    size_t n = trim_len(value, strnlen(value, NAME_LEN - 1));
    memcpy(config.sysop, value, n);
}

static void set_host(const char *value)
{
    FTNA *fa = ScanFTNA(value);
    if (!fa)
        fatalf(EXIT_FATAL, "Couldn't Allocate Memory.\n");
    FreeFTNA((FTNA *)config.addr); /* an earlier HOST line's, or none */
    config.addr = &fa->fa_Addr;
}

/* Keywords are tried in a fixed order. */
const char *config_line(char *line)
{
    line = first_word(line);
    if (!line)
        return nullptr;
    wordupr(line);
    if (keyword(line, "HOST")) {
        set_host(value_of(line, "HOST"));
        return "HOST";
    } else if (keyword(line, "MAIL")) {
        set_dir(config.mail_path, value_of(line, "MAIL"));
        return "MAIL";
    } else if (keyword(line, "LOG")) {
        str_copy(config.log_file, value_of(line, "LOG"), PATH_LEN);
        rem_spc(config.log_file);
        return "LOG";
    } else if (keyword(line, "OUTBOUND")) {
        set_dir(config.out_path, value_of(line, "OUTBOUND"));
        return "OUTBOUND";
    } else if (keyword(line, "POINTNET")) {
        config.pointnet = (uint16_t)lead_num(value_of(line, "POINTNET"));
        return "POINTNET";
    } else if (keyword(line, "SYSOP")) {
        set_sysop(value_of(line, "SYSOP"));
        return "SYSOP";
    }
    return nullptr;
}

/* The edit distance of a and b: insertions, deletions, substitutions
   and swaps of two neighbours count one each ("MIAL" is 1 from
   "MAIL"); counted up to 3, which is "far". */
static int distance(const std::string &a, const std::string &b)
{
    if (a.size() > b.size() + 3 || b.size() > a.size() + 3)
        return 3;
    std::vector<std::vector<int>> d(a.size() + 1,
                                    std::vector<int>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++)
        for (size_t j = 0; j <= b.size(); j++) {
            if (i == 0 || j == 0) {
                d[i][j] = (int)(i + j);
                continue;
            }
            int best = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
            best = std::min(best, std::min(d[i - 1][j], d[i][j - 1]) + 1);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = best;
        }
    return std::min(d[a.size()][b.size()], 3);
}

/* A first word at most two edits from a required keyword is taken for
   a misspelling of it: named if that keyword turns out missing. */
static void note_unknown(const char *raw, int number)
{
    std::string text = raw;
    char *word = first_word(&text[0]);
    if (!word)
        return;
    size_t n = 0;
    while (word[n] && !is_space((unsigned char)word[n]))
        n++;
    std::string shown(word, n), upper = shown;
    for (char &c : upper)
        c = (char)to_upper((unsigned char)c);
    CFGLINE *near[] = {&near_host, &near_mail, &near_outbound};
    const char *keys[] = {"HOST", "MAIL", "OUTBOUND"};
    for (int i = 0; i < 3; i++)
        if (!near[i]->number && distance(upper, keys[i]) <= 2)
            *near[i] = CFGLINE{number, shown};
}

/* Line number, read as raw, as check_config names it: from its first
   word on, trailing white space removed. */
static CFGLINE noted(char *raw, int number)
{
    const char *from = first_word(raw);
    return CFGLINE{number, std::string(from, trim_len(from, strlen(from)))};
}

/* Reads the lines of the open file t into config: 1 when a line ended
   in a line feed. */
static int read_lines(DOSTEXT *t)
{
    char line[PATH_LEN], raw[PATH_LEN];
    int n, number = 1, lf = 0;
    for (int first = 1; (n = dos_gets(t, line, sizeof line)) > 0; first = 0) {
        char *text = line;
        /* A UTF-8 byte-order mark, as Windows editors write one. */
        if (first && strncmp(text, "\xEF\xBB\xBF", 3) == 0) {
            text += 3;
            n -= 3;
        }
        memcpy(raw, text, (size_t)n + 1);
        const char *key = config_line(text);
        if (!key)
            note_unknown(raw, number);
        else if (strcmp(key, "HOST") == 0)
            host_in_force = noted(raw, number);
        else if (strcmp(key, "POINTNET") == 0)
            pointnet_in_force = noted(raw, number);
        if (n > 0 && text[n - 1] == '\n') { /* a piece of a longer line
                                               counts once */
            number++;
            lf = 1;
        }
    }
    return lf;
}

/* Clears config and what was noted of the file for check_config. */
static void forget_read(void)
{
    memset(&config, 0, sizeof config);
    host_in_force = pointnet_in_force = CFGLINE{0, ""};
    near_host = near_mail = near_outbound = CFGLINE{0, ""};
}

void process_config(const char *configfilename, const char *shown)
{
    shown_name = shown ? shown : configfilename;
    DOSTEXT t;
    if (dos_open(&t, configfilename) != PE_OK)
        fatalf(EXIT_NOFILE,
               "Couldn't open configuration file, '%s':", shown_name.c_str());
    forget_read();
    int lf = read_lines(&t), failed = t.error;
    dos_close(&t);
    /* No line feed anywhere: the lines end in a carriage return alone,
       as old Macintosh editors write them, and are read so again. */
    if (!lf && !failed && dos_open(&t, configfilename) == PE_OK) {
        FreeFTNA((FTNA *)config.addr);
        forget_read();
        t.lone_cr = 1;
        read_lines(&t);
        failed = t.error;
        dos_close(&t);
    }
    if (failed)
        fatalf(EXIT_NOFILE,
               "Couldn't read configuration file '%s':", shown_name.c_str());
}

/* Refuses a MAIL or OUTBOUND path that leaves no room for a name. */
static void check_room(const char *key, const char *path)
{
    if (strlen(path) + NAME_ROOM >= PATH_LEN)
        fatalf(EXIT_NOFILE, "%s path too long in configuration file: '%s'\n",
               key, path);
}

/* Refuses a MAIL or OUTBOUND path that names no existing directory;
   opens it as a directory the run works in (plat_spool_dir). */
static void check_dir(const char *key, const char *path)
{
    if (plat_spool_dir(path) != PE_OK)
        fatalf(EXIT_NOFILE,
               "Couldn't find %s directory '%s' of configuration file, '%s':",
               key, path, shown_name.c_str());
}

/* Stops when the file has no line of keyword key (value: its field,
   empty then), naming a line that may be key misspelt. */
static void check_present(const char *key, const char *value,
                          const CFGLINE &near)
{
    const char *name = shown_name.c_str();
    if (value[0])
        return;
    if (near.number)
        fatalf(EXIT_NOFILE,
               "No %s line in configuration file, '%s' (line %d, '%s', is "
               "no keyword)\n",
               key, name, near.number, near.text.c_str());
    fatalf(EXIT_NOFILE, "No %s line in configuration file, '%s'\n", key, name);
}

/* 1 when the decimal number at the start of text (white space skipped,
   a sign allowed) lies within 0..65535; no digits is 0. */
static int fits_16(const char *text)
{
    while (is_space((unsigned char)*text))
        text++;
    int neg = *text == '-';
    if (*text == '+' || *text == '-')
        text++;
    uint32_t v = 0;
    for (; is_digit((unsigned char)*text) && v <= 65535; text++)
        v = v * 10 + (uint32_t)(*text - '0');
    return v <= 65535 && !(neg && v);
}

/* Stops on line l of keyword key unless its numbers fit the 16 bits
   they are kept in. */
static void check_fits(const char *key, const CFGLINE &l, int fits)
{
    if (!fits)
        fatalf(EXIT_NOFILE,
               "Bad %s line in configuration file, '%s', line %d: '%s' "
               "(numbers go from 0 to 65535)\n",
               key, shown_name.c_str(), l.number, l.text.c_str());
}

void check_config(void)
{
    const char *name = shown_name.c_str();
    const char *host = host_in_force.text.c_str();
    check_present("HOST", config.addr ? host : "", near_host);
    const char *value = value_of(host, "HOST");
    check_fits("HOST", host_in_force,
               !ftna_has_node(value) || ftna_fits(value));
    if (!ftna_has_node(value) || config.addr->ad_Zone == 0)
        fatalf(EXIT_NOFILE,
               "Bad HOST line in configuration file, '%s', line %d: '%s' "
               "(zone:net/node needed, zone not 0)\n",
               name, host_in_force.number, host);
    if (pointnet_in_force.number)
        check_fits(
            "POINTNET", pointnet_in_force,
            fits_16(value_of(pointnet_in_force.text.c_str(), "POINTNET")));
    /* Without them the run would work in the current directory and
       search the root: attaches lost, or nothing converted ever. */
    check_present("MAIL", config.mail_path, near_mail);
    check_present("OUTBOUND", config.out_path, near_outbound);
    check_room("MAIL", config.mail_path);
    check_room("OUTBOUND", config.out_path);
    check_dir("MAIL", config.mail_path);
    check_dir("OUTBOUND", config.out_path);
}
