/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Fuzz target: the stored-message header reader and the duplicate
 * removal that reads it.  The header must survive a round trip byte for
 * byte; then the input is stored as two messages, and the pass must
 * keep the first and may remove only the second.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common.h"

#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= HDR_LEN) {
        MSG m;
        unsigned char back[HDR_LEN];
        get_header(data, &m);
        put_header(&m, back);
        if (memcmp(back, data, HDR_LEN) != 0)
            abort();
        ADDR orig, dest;
        msg_addrs(&m, data + HDR_LEN, size - HDR_LEN, 2, &orig, &dest);
    }
    static FTNA *own = ScanFTNA("2:280/1");
    memset(&config, 0, sizeof config);
    config.addr = &own->fa_Addr;
    std::string dir = fuzz_dir();
    str_copy(config.mail_path, dir.c_str(), PATH_LEN);
    fuzz_file("2.msg", data, size);
    fuzz_file("3.msg", data, size);
    kill_dups();
    if (access((dir + "2.msg").c_str(), F_OK) != 0)
        abort(); /* the first one always stays */
    dups_reset();
    unlink((dir + "3.msg").c_str());
    return 0;
}
