/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The reader of the configuration file: HOST, MAIL, LOG, OUTBOUND,
 * POINTNET, SYSOP and DOMAIN lines, read as DOS text into the global
 * config, and the check of what was read before any pass runs.
 */
#include <algorithm>
#include <cstdio>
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

/* Where the first DOMAIN line past NETWORK_MAX stands. */
static NETWORK networks_over;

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

/* The next word of *p (up to white space, at most size - 1 bytes kept)
   into word, *p moved past it and the white space after it. */
static void next_word(const char **p, char *word, size_t size)
{
    const char *s = *p;
    size_t n = 0;
    for (; *s && !is_space((unsigned char)*s); s++)
        if (n + 1 < size)
            word[n++] = *s;
    word[n] = 0;
    while (is_space((unsigned char)*s))
        s++;
    *p = s;
}

/* DOMAIN <name> <address> [<path>]: another network this system is in.
   The path, the rest of the line, is a directory as MAIL's is; the
   checks come with check_config.  Lines past NETWORK_MAX are counted
   only. */
static void set_network(const char *value)
{
    if (config.nnetworks >= NETWORK_MAX) {
        config.nnetworks = NETWORK_MAX + 1;
        return;
    }
    NETWORK *n = &config.networks[config.nnetworks++];
    memset(n, 0, sizeof *n);
    char addr[PATH_LEN];
    next_word(&value, n->name, sizeof n->name);
    next_word(&value, addr, sizeof addr);
    if (*value)
        set_dir(n->path, value);
    FTNA *fa = ScanFTNA(addr);
    if (!fa)
        fatalf(EXIT_FATAL, "Couldn't Allocate Memory.\n");
    n->addr = fa->fa_Addr;
    n->addr_ok = ftna_has_node(addr) && n->addr.ad_Zone != 0;
    FreeFTNA(fa);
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
    } else if (keyword(line, "DOMAIN")) {
        set_network(value_of(line, "DOMAIN"));
        return "DOMAIN";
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

/* Notes where the DOMAIN line just read stands, and how it is written,
   for check_config's messages. */
static void note_network_line(int number, const char *raw)
{
    if (config.nnetworks > NETWORK_MAX && networks_over.line)
        return; /* the first line too many is named */
    NETWORK *n = config.nnetworks > NETWORK_MAX
                     ? &networks_over
                     : &config.networks[config.nnetworks - 1];
    n->line = number;
    str_copy(n->text, raw, trim_len(raw, strnlen(raw, PATH_LEN)) + 1);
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
        else if (strcmp(key, "DOMAIN") == 0)
            note_network_line(number, first_word(raw));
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
    networks_over.line = 0;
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

/* Refuses DOMAIN line n (status 2), naming it and why. */
[[noreturn]] static void bad_network(const NETWORK &n, const char *why)
{
    fatalf(EXIT_NOFILE,
           "Bad DOMAIN line in configuration file, '%s', line %d: '%s' (%s)\n",
           shown_name.c_str(), n.line, n.text, why);
}

/* 1 when texts a and b are alike but for letter case and "\" or "/". */
static int same_text(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++) {
        int x = to_upper((unsigned char)a[i]);
        int y = to_upper((unsigned char)b[i]);
        if (x == '/')
            x = '\\';
        if (y == '/')
            y = '\\';
        if (x != y)
            return 0;
    }
    return 1;
}

/* 1 when name is "<base>.<zzz>", a zone directory beside base. */
static int zone_name_of(const std::string &base, const std::string &name)
{
    return name.size() > base.size() + 1 && name[base.size()] == '.' &&
           same_text(name.substr(0, base.size()), base) &&
           outbound_zone(name.c_str() + base.size() + 1) != 0;
}

/* 1 when directories a and b (DOS paths) as written are one, or one is
   a zone directory beside the other. */
static int dirs_meet(std::string a, std::string b)
{
    while (!a.empty() && (a.back() == '\\' || a.back() == '/'))
        a.pop_back();
    while (!b.empty() && (b.back() == '\\' || b.back() == '/'))
        b.pop_back();
    size_t ca = dir_part_len(a.c_str()), cb = dir_part_len(b.c_str());
    std::string ba = a.substr(ca), bb = b.substr(cb);
    return same_text(a.substr(0, ca), b.substr(0, cb)) &&
           (same_text(ba, bb) || zone_name_of(ba, bb) || zone_name_of(bb, ba));
}

/* Refuses a DOMAIN line whose name or address is bad, whose name or
   directory another line has, or whose directory is OUTBOUND's. */
static void check_network(int i, const char *out)
{
    const NETWORK &n = config.networks[i];
    if (!network_name_ok(n.name))
        bad_network(n, "a directory's name needed, no path or wildcard");
    if (!n.addr_ok)
        bad_network(n, "zone:net/node needed, zone not 0");
    std::string dir = network_dir(n);
    if (dir.empty())
        bad_network(n, "no directory beside OUTBOUND: a path needed");
    if (dir.size() + 5 + NAME_ROOM >= PATH_LEN) /* 5: a zone's ".zzzz" */
        bad_network(n, "path too long for a file name");
    if (dirs_meet(out, dir))
        bad_network(n, "its directory is OUTBOUND's");
    char why[64];
    for (int j = 0; j < i; j++) {
        const NETWORK &o = config.networks[j];
        snprintf(why, sizeof why, "its name is line %d's", o.line);
        if (same_text(n.name, o.name))
            bad_network(n, why);
        snprintf(why, sizeof why, "its directory is line %d's", o.line);
        if (dirs_meet(network_dir(o), dir))
            bad_network(n, why);
    }
}

/* The DOMAIN lines: at most NETWORK_MAX, each checked. */
static void check_networks(const char *out)
{
    if (config.nnetworks > NETWORK_MAX) {
        char why[64];
        snprintf(why, sizeof why, "more than %d networks", NETWORK_MAX);
        bad_network(networks_over, why);
    }
    for (int i = 0; i < config.nnetworks; i++)
        check_network(i, out);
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
    check_networks(config.out_path);
}
