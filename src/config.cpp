/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * The reader of the configuration file: HOST, MAIL, LOG, OUTBOUND,
 * POINTNET and SYSOP lines, read as DOS text into the global config.
 */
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
    }
}

void process_config(const char *configfilename, const char *shown)
{
    shown_name = shown ? shown : configfilename;
    host_line = 0;
    host_text.clear();
    DOSTEXT t;
    if (dos_open(&t, configfilename) != PE_OK)
        fatalf(EXIT_NOFILE,
               "Couldn't open configuration file, '%s':", shown_name.c_str());
    memset(&config, 0, sizeof config);
    char line[PATH_LEN], raw[PATH_LEN];
    int n, number = 1;
    while ((n = dos_gets(&t, line, sizeof line)) > 0) {
        memcpy(raw, line, (size_t)n + 1);
        int before = host_lines_read;
        config_line(line);
        if (host_lines_read != before) {
            host_line = number;
            host_text.assign(raw, trim_len(raw, strnlen(raw, PATH_LEN)));
        }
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
}
