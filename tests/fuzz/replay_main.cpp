/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Replays fuzz inputs without libFuzzer: each argument is a file or a
 * directory of files, each file one input.  Built with the project's
 * compiler, it keeps the seed corpus a regression test.
 */
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static int replay(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::vector<uint8_t> data;
    int c;
    while ((c = fgetc(f)) != EOF)
        data.push_back((uint8_t)c);
    fclose(f);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 1;
}

int main(int argc, char **argv)
{
    int count = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0)
            return 2;
        if (!S_ISDIR(st.st_mode)) {
            count += replay(argv[i]);
            continue;
        }
        DIR *d = opendir(argv[i]);
        while (struct dirent *e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.')
                count += replay(std::string(argv[i]) + "/" + e->d_name);
        if (d)
            closedir(d);
    }
    fprintf(stderr, "replayed %d inputs\n", count);
    return count ? 0 : 1;
}
