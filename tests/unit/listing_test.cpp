// The listing prefix: line numbers of any size, the location field and the value field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/listing.h"
#include "state.h"

namespace {

// Built from an explicit length, so the text needs no terminating zero after the prefix and keeps
// its blanks.
std::string prefix() {
    return std::string(line_buffer, SOURCE_COLUMN);
}

// Fills every column up to LAST_COLUMN, so a field the test did not write reads as blanks.
void blank_line() {
    memset(line_buffer, ' ', LAST_COLUMN + 1);
    line_buffer[LAST_COLUMN + 1] = 0;
}

TEST(ListingPrefix, LineNumbersAreRightAlignedInFiveColumns) {
    blank_line();
    write_line_number(12);
    EXPECT_EQ(prefix().substr(0, 7), "   12  ");
    write_line_number(99999);
    EXPECT_EQ(prefix().substr(0, 7), "99999  ");
}

TEST(ListingPrefix, LongerLineNumbersAreWrittenWholeWithinThePrefix) {
    blank_line();
    write_line_number(1234567);
    EXPECT_EQ(prefix().substr(0, 8), "1234567 ");
    // The largest 32-bit int has ten digits; with the blank after it, it takes 11 columns of the
    // prefix.
    write_line_number(2147483647);
    EXPECT_EQ(prefix().substr(0, 11), "2147483647 ");
    EXPECT_EQ(line_buffer[LAST_COLUMN + 1], 0);
}

TEST(ListingPrefix, ConsecutiveLineNumbersCarryLikeAFreshConversion) {
    blank_line();
    char expected[8];
    // The range passes every carry, such as 9 to 10 and 99999 to 100000, where the number outgrows
    // its five columns.
    for (int number = 1; number <= 100002; number++) {
        write_line_number(number);
        if (number <= 99999) snprintf(expected, sizeof expected, "%5d", number);
        else snprintf(expected, sizeof expected, "%d", number);
        ASSERT_EQ(prefix().substr(0, strlen(expected)), expected) << number;
    }
    write_line_number(7);  // a jump back, as after an included file ends
    EXPECT_EQ(prefix().substr(0, 5), "    7");
    write_line_number(8);
    EXPECT_EQ(prefix().substr(0, 5), "    8");
}

TEST(ListingPrefix, LocationAndValueFields) {
    blank_line();
    current_bank = 0;
    current_page = 6;
    list_location(0x1F, 0x0123);           // the bank named, not the current one
    // Page 6 starts at 6 * 0x2000 = 0xC000, and adding 0x0123 gives C123.
    EXPECT_EQ(prefix().substr(7, 7), "1F:C123");
    list_value(-1);
    EXPECT_EQ(prefix().substr(16, 4), "FFFF");
    current_page = 7;
    list_location(0, 0x2000);
    // The offset 0x2000 wraps to 0 within the 8 KB page, leaving the page's start, 7 * 0x2000 =
    // 0xE000.
    EXPECT_EQ(prefix().substr(7, 7), "00:E000");
}

}  // namespace
