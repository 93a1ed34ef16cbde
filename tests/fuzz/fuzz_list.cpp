/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Fuzz target: the DOS text line reader with the list-line handling.
 * The input is a file-attach list; every line the conversion would send
 * must be carried whole by a subject: at most 71 bytes, no NUL, no blank
 * or comma after its first non-blank.  The list's destination is read
 * from the input's first bytes as from a list name, BinkleyTerm-style
 * and Amiga-style.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"

#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FTNA *own = ScanFTNA("2:280/1.7");
    config.addr = &own->fa_Addr;
    config.pointnet = 999;
    std::string path = fuzz_file("00FA0001.CLO", data, size);
    LISTREAD r;
    read_list(fuzz_dir().c_str(), "00FA0001.CLO", flavour_flags(path.c_str()),
              1000, &r);
    int64_t last = 0;
    for (const SPAN &s : r.keep) { /* kept lines: in order, apart */
        if (s.from < last || s.to <= s.from || s.from >= (int64_t)size + 1)
            abort();
        last = s.to;
    }
    for (const LISTLINE &l : r.lines) {
        size_t len = strnlen(l.path, sizeof l.path);
        if (len == 0 || len > ATTACH_MAX || !carriable(l.path, len))
            abort();
        if (l.flags & ~(SF_CRASH | SF_KFS | SF_TFS) ||
            (l.flags & SF_KFS && l.flags & SF_TFS))
            abort();
    }
    char name[40] = {0};
    memcpy(name, data, size < 39 ? size : 39);
    ADDR dest;
    list_dest(name, &own->fa_Addr, 2, config.pointnet, &dest);
    if (dest.ad_Point && dest.ad_Net != own->fa_Addr.ad_Net)
        abort(); /* only this system's points are points */
    /* An Amiga-style name is the address it spells, printed back the
       same way: one name (and one busy flag) for each node. */
    if (amiga_dest(name, &dest)) {
        char back[40];
        snprintf(back, sizeof back, "%u.%u.%u.%u.", dest.ad_Zone, dest.ad_Net,
                 dest.ad_Node, dest.ad_Point);
        if (dest.ad_Zone == 0 || strncmp(name, back, strlen(back)) != 0 ||
            strchr(name + strlen(back), '.') || !name[strlen(back)])
            abort();
    }
    return 0;
}
