/* Tests of the address parser and the text routines. */
#include <gtest/gtest.h>

#include "common.h"

TEST(ScanFTNA, FullAddress)
{
    FTNA *fa = ScanFTNA("2:280/1.7@fidonet");
    ASSERT_NE(fa, nullptr);
    EXPECT_EQ(fa->fa_Addr.ad_Zone, 2);
    EXPECT_EQ(fa->fa_Addr.ad_Net, 280);
    EXPECT_EQ(fa->fa_Addr.ad_Node, 1);
    EXPECT_EQ(fa->fa_Addr.ad_Point, 7);
    EXPECT_STREQ(fa->fa_Domain, "fidonet");
    FreeFTNA(fa);
}
