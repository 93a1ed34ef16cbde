/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Fuzz target: the configuration reader.  Every line of the input, read
 * as DOS text, goes through the reader's line handler; the fields must
 * stay terminated within their sizes, and each DOMAIN line's name one
 * word, its path a directory.  (The whole reader stops the run on a
 * missing HOST line, so the lines are fed as it feeds them.)
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "platform.h"

#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_file("ZaRvo.Cfg", data, size);
    DOSTEXT t;
    if (dos_open(&t, path.c_str()) != PE_OK)
        abort();
    memset(&config, 0, sizeof config);
    char line[PATH_LEN];
    int n;
    while ((n = dos_gets(&t, line, sizeof line)) > 0) {
        if ((size_t)n >= sizeof line)
            abort();
        config_line(line);
    }
    dos_close(&t);
    if (strnlen(config.mail_path, PATH_LEN) == PATH_LEN ||
        strnlen(config.out_path, PATH_LEN) == PATH_LEN ||
        strnlen(config.log_file, PATH_LEN) == PATH_LEN)
        abort();
    /* DOMAIN lines: at most one counted past the kept ones, each kept
       one's texts terminated, its path empty or a directory. */
    if (config.nnetworks < 0 || config.nnetworks > NETWORK_MAX + 1)
        abort();
    for (int i = 0; i < config.nnetworks && i < NETWORK_MAX; i++) {
        const NETWORK &n = config.networks[i];
        size_t pl = strnlen(n.path, PATH_LEN);
        if (strnlen(n.name, PATH_LEN) == PATH_LEN || pl == PATH_LEN ||
            (pl && n.path[pl - 1] != '\\' && n.path[pl - 1] != '/' &&
             n.path[pl - 1] != ':'))
            abort();
        if (n.addr_ok && n.addr.ad_Zone == 0)
            abort();
        if (strpbrk(n.name, " \t\r\n"))
            abort(); /* a name is one word */
    }
    FreeFTNA((FTNA *)config.addr);
    config.addr = nullptr;
    return 0;
}
