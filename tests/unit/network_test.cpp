/* Copyright (c) 2026 the ZARVO developers
   SPDX-License-Identifier: ISC */
/*
 * Tests of what the layout makes of the other networks and the
 * Amiga-style outbound, where a table shows more than a tree: the
 * Amiga-style names, their busy flags on both hosts, and how a DOMAIN
 * line is split into its name, address and path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common.h"
#include "unit_util.h"

namespace
{

std::string addr_text(const ADDR &a)
{
    return std::to_string(a.ad_Zone) + ":" + std::to_string(a.ad_Net) + "/" +
           std::to_string(a.ad_Node) + "." + std::to_string(a.ad_Point);
}

TEST(Network, AmigaStyleNames)
{
    struct {
        const char *name;
        const char *dest; /* nullptr: no Amiga-style name */
    } cases[] = {
        {"2.5020.1.0.flo", "2:5020/1.0"},
        {"2.5020.1.0.CLO", "2:5020/1.0"},
        {"1.100.2.3.hlo", "1:100/2.3"},
        {"65535.65535.65535.65535.flo", "65535:65535/65535.65535"},
        {"2.0.0.0.flo", "2:0/0.0"},
        {"2.5020.1.0.bsy", "2:5020/1.0"}, /* the flag's name, too */
        {"0.5020.1.0.flo", nullptr},      /* zone 0 */
        {"2.65536.1.0.flo", nullptr},     /* over 16 bits */
        {"2.5020.1.100000.flo", nullptr},
        {"2.5020.01.0.flo", nullptr}, /* a leading zero: another spelling */
        {"02.5020.1.0.flo", nullptr},
        {"2.5020.1.00.flo", nullptr},
        {"2.5020.1.flo", nullptr},     /* three numbers */
        {"2.5020.1.0.0.flo", nullptr}, /* five */
        {"2.5020.1.0", nullptr},       /* no extension */
        {"2.5020.1.0.", nullptr},
        {"2..1.0.flo", nullptr},
        {"2.+5020.1.0.flo", nullptr},
        {"2.50a0.1.0.flo", nullptr},
        {"00FA0001.FLO", nullptr}, /* BinkleyTerm-style */
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ADDR dest = {9, 9, 9, 9};
        int is = amiga_dest(c.name, &dest);
        EXPECT_EQ(is, c.dest != nullptr);
        EXPECT_EQ(addr_text(dest), c.dest ? c.dest : "9:9/9.9");
    }
}

/* An Amiga-style list's flag is lower case wherever ZARVO makes it; a
   BinkleyTerm-style one is in the host's case. */
TEST(Network, BusyFlagOfEachLayout)
{
    char flag[FOUND_LEN];
    busy_flag_name("C:\\OUT\\2.5020.1.0.CLO", flag);
    EXPECT_STREQ(flag, "C:\\OUT\\2.5020.1.0.bsy");
    char want[] = "00FA0001.BSY", other[] = "2.5020.01.0.BSY";
    plat_host_case(want); /* the host's case: this is the fake host's */
    plat_host_case(other);
    busy_flag_name("C:\\OUT\\00FA0001.CLO", flag);
    EXPECT_EQ(std::string(flag), std::string("C:\\OUT\\") + want);
    busy_flag_name("C:\\OUT\\2.5020.01.0.CLO", flag); /* no layout's */
    EXPECT_EQ(std::string(flag), std::string("C:\\OUT\\") + other);
}

TEST(Network, DomainLineSplit)
{
    struct {
        const char *line;
        const char *name, *addr, *path; /* addr nullptr: refused */
    } cases[] = {
        {"DOMAIN fsxnet 21:1/100\n", "fsxnet", "21:1/100.0", ""},
        {"domain\tfsxnet\t21:1/100.5@fsxnet\r\n", "fsxnet", "21:1/100.5", ""},
        {"DOMAIN araknet 10:101/1 C:\\ARAK\\OUT  \n", "araknet", "10:101/1.0",
         "C:\\ARAK\\OUT\\"},
        {"DOMAIN x 1:2/3 /var/spool/ftn/my net\n", "x", "1:2/3.0",
         "/var/spool/ftn/my net/"},
        {"DOMAIN fsxnet 21:1\n", "fsxnet", nullptr, ""},
        {"DOMAIN fsxnet 0:1/100\n", "fsxnet", nullptr, ""},
        {"DOMAIN fsxnet\n", "fsxnet", nullptr, ""},
        {"DOMAIN 21:1/100\n", "21:1/100", nullptr, ""},
        {"DOMAIN\n", "", nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        memset(&config, 0, sizeof config);
        char line[PATH_LEN];
        str_copy(line, c.line, sizeof line);
        config_line(line);
        ASSERT_EQ(config.nnetworks, 1);
        const NETWORK &n = config.networks[0];
        EXPECT_STREQ(n.name, c.name);
        EXPECT_EQ(n.addr_ok, c.addr != nullptr);
        if (c.addr) {
            EXPECT_EQ(addr_text(n.addr), c.addr);
        }
        EXPECT_STREQ(n.path, c.path);
    }
    memset(&config, 0, sizeof config);
}

/* Past NETWORK_MAX lines are counted, not kept, for the check to
   refuse. */
TEST(Network, DomainLinesPastTheLimit)
{
    memset(&config, 0, sizeof config);
    for (int i = 0; i < NETWORK_MAX + 3; i++) {
        char line[PATH_LEN];
        snprintf(line, sizeof line, "DOMAIN net%d %d:1/1\n", i, i + 1);
        config_line(line);
    }
    EXPECT_EQ(config.nnetworks, NETWORK_MAX + 1);
    EXPECT_STREQ(config.networks[NETWORK_MAX - 1].name, "net63");
    memset(&config, 0, sizeof config);
}

} // namespace
