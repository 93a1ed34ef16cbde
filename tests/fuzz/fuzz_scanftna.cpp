/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Fuzz target: the address parser and the text routines it uses.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    FTNA *fa = ScanFTNA(text.c_str());
    if (!fa)
        return 0;
    if (strlen(fa->fa_Domain) > 50 || strlen(fa->fa_UserName) > 50)
        abort();
    FreeFTNA(fa);
    /* A text that gives zone, net and node holds both separators. */
    if (ftna_has_node(text.c_str()) &&
        (!strchr(text.c_str(), ':') || !strchr(text.c_str(), '/')))
        abort();

    const char *cur = text.c_str();
    getint(&cur);
    if (cur < text.c_str() || cur > text.c_str() + strlen(text.c_str()))
        abort();
    lead_num(text.c_str());
    char buf[PATH_LEN];
    str_copy(buf, text.c_str(), PATH_LEN - 1); /* room for AddSlash */
    AddSlash(buf);
    size_t n = strlen(buf); /* ends in its separator or a drive's ":" */
    if (n == 0 || !strchr("\\/:", buf[n - 1]))
        abort();
    wordupr(buf);
    rem_spc(buf);
    CheckPath(buf);
    isNumber(buf);
    return 0;
}
