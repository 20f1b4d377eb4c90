// The name hash, which every table of the assembler shares.
#include <gtest/gtest.h>

#include "parse/scanner.h"

TEST(NameHash, GivesTheTabledValueAndBucket) {
    EXPECT_EQ(name_hash_value("abc", 3), 64501u);
    EXPECT_EQ(name_hash("abc", 3), 245);
}

TEST(NameHash, TakesCharactersAsSignedBytes) {
    // 0xE9 counts as -23: t = -23, h = (-23 >> 5) + -23 * 8 + -23 = -1 - 184 - 23 = -208.
    const char name[] = {static_cast<char>(0xE9)};
    EXPECT_EQ(static_cast<int32_t>(name_hash_value(name, 1)), -208);
    EXPECT_EQ(name_hash(name, 1), -208 & 0xFF);
}

TEST(NameHash, EmptyNameIsBucketZero) {
    EXPECT_EQ(name_hash("", 0), 0);
}
