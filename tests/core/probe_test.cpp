/*
 * Checks that lunedra_tmp links and returns 1.
 */
#include <gtest/gtest.h>
int lunedra_tmp();
TEST(Probe, Works) { EXPECT_EQ(lunedra_tmp(), 1); }
