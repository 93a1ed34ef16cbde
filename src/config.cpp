/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The reader of the configuration file: HOST, MAIL, LOG, OUTBOUND,
 * POINTNET, SYSOP and DOMAIN lines, read as DOS text into the global
 * config.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "common.h"
#include "platform.h"

CONFIG config;

/* What check_config reports with: the configuration file's name as the
   user gave it, and the HOST line in force, as written, with its line
   number. */
static std::string shown_name;
static std::string host_text;
static int host_line;
static int host_lines_read; /* HOST lines handled by config_line */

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

/* SYSOP: the value's first 36 bytes, then trailing white space removed
   within the field; a 36-byte name keeps no terminator. */
static void set_sysop(const char *value)
{
    str_field(config.sysop, value, NAME_LEN);
    size_t n = trim_len(config.sysop, strnlen(config.sysop, NAME_LEN));
    memset(config.sysop + n, 0, NAME_LEN - n);
}

static void set_host(const char *value)
{
    FTNA *fa = ScanFTNA(value);
    if (!fa)
        fatalf(EXIT_FATAL, "Couldn't Allocate Memory.\n");
    FreeFTNA((FTNA *)config.addr); /* an earlier HOST line's, or none */
    config.addr = &fa->fa_Addr;
    host_lines_read++;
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
void config_line(char *line)
{
    if (line[0] == ';' || line[0] == '#' || strlen(line) < 3)
        return;
    wordupr(line);
    if (keyword(line, "HOST")) {
        set_host(value_of(line, "HOST"));
    } else if (keyword(line, "MAIL")) {
        set_dir(config.mail_path, value_of(line, "MAIL"));
    } else if (keyword(line, "LOG")) {
        str_copy(config.log_file, value_of(line, "LOG"), PATH_LEN);
        rem_spc(config.log_file);
    } else if (keyword(line, "OUTBOUND")) {
        set_dir(config.out_path, value_of(line, "OUTBOUND"));
    } else if (keyword(line, "POINTNET")) {
        config.pointnet = (uint16_t)lead_num(value_of(line, "POINTNET"));
    } else if (keyword(line, "SYSOP")) {
        set_sysop(value_of(line, "SYSOP"));
    } else if (keyword(line, "DOMAIN")) {
        set_network(value_of(line, "DOMAIN"));
    }
}

/* Notes where the DOMAIN line just read stands, and how it is written,
   for check_config's messages. */
static void note_network_line(int number, const char *raw)
{
    NETWORK *n = config.nnetworks > NETWORK_MAX
                     ? &networks_over /* the first line too many */
                     : &config.networks[config.nnetworks - 1];
    n->line = number;
    str_copy(n->text, raw, trim_len(raw, strnlen(raw, PATH_LEN)) + 1);
}

void process_config(const char *configfilename, const char *shown)
{
    shown_name = shown ? shown : configfilename;
    host_line = 0;
    host_text.clear();
    networks_over.line = 0;
    DOSTEXT t;
    if (dos_open(&t, configfilename) != PE_OK)
        fatalf(EXIT_NOFILE,
               "Couldn't open configuration file, '%s':", shown_name.c_str());
    memset(&config, 0, sizeof config);
    char line[PATH_LEN], raw[PATH_LEN];
    int n, number = 1;
    while ((n = dos_gets(&t, line, sizeof line)) > 0) {
        memcpy(raw, line, (size_t)n + 1);
        int before = host_lines_read, networks = config.nnetworks;
        config_line(line);
        if (host_lines_read != before) {
            host_line = number;
            host_text.assign(raw, trim_len(raw, strnlen(raw, PATH_LEN)));
        }
        if (config.nnetworks != networks)
            note_network_line(number, raw);
        if (line[n - 1] == '\n') /* a piece of a longer line counts once */
            number++;
    }
    int failed = t.error;
    dos_close(&t);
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
    if (!config.addr)
        fatalf(EXIT_NOFILE, "No HOST line in configuration file, '%s'\n",
               name);
    /* The value as written after the keyword and its blanks. */
    const char *value = host_text.c_str() + strlen("HOST");
    while (is_space((unsigned char)*value))
        value++;
    if (!ftna_has_node(value) || config.addr->ad_Zone == 0)
        fatalf(EXIT_NOFILE,
               "Bad HOST line in configuration file, '%s', line %d: '%s' "
               "(zone:net/node needed, zone not 0)\n",
               name, host_line, host_text.c_str());
    check_room("MAIL", config.mail_path);
    check_room("OUTBOUND", config.out_path);
    /* No MAIL line: the current directory. */
    check_dir("MAIL", config.mail_path);
    /* No OUTBOUND line: the root, where the conversion looks then. */
    char out[PATH_LEN];
    str_copy(out, config.out_path, sizeof out);
    AddSlash(out);
    check_dir("OUTBOUND", out);
    check_networks(out);
}
