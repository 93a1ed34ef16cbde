/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Helpers the fuzz targets share: the input written to a scratch file
 * (the readers take files), and the console sent to /dev/null.
 */
#ifndef ZARVO_FUZZ_UTIL_H
#define ZARVO_FUZZ_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

/* A scratch directory of this process, with a trailing "/". */
static std::string fuzz_dir(void)
{
    static std::string dir;
    if (dir.empty()) {
        const char *t = getenv("TMPDIR");
        dir = std::string(t && *t ? t : "/tmp") + "/zarvo-fuzz-" +
              std::to_string((long)getpid()) + "/";
        std::string cmd = "mkdir -p '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            abort();
        if (!freopen("/dev/null", "w", stdout))
            abort();
    }
    return dir;
}

/* Writes data into the scratch file name; its path. */
static std::string fuzz_file(const char *name, const uint8_t *data,
                             size_t size)
{
    std::string path = fuzz_dir() + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
    return path;
}

#endif
