// The keyword tables enter without a clash, and a name entered twice is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/driver.h"
#include "parse/keywords.h"
#include "parse/line.h"
#include "state.h"

namespace {

// Looks up the keyword text at the source column; returns lookup_keyword's result.
int look_up(const char* text) {
    memset(line_buffer, ' ', SOURCE_COLUMN);
    snprintf(line_buffer + SOURCE_COLUMN, LINE_BUFFER_SIZE - SOURCE_COLUMN, "%s", text);
    int pos = SOURCE_COLUMN;
    return lookup_keyword(pos);
}

TEST(Keywords, TablesEnterWithoutADuplicate) {
    reset_global_state();
    EXPECT_EQ(init_keywords(), nullptr);
    ASSERT_EQ(look_up(".ifndef x"), 7);
    EXPECT_EQ(current_code, DIR_IFNDEF);
    ASSERT_EQ(look_up("lda #1"), 3);
    EXPECT_EQ(current_kind & KIND_DIRECTIVE, 0);
    reset_global_state();
}

TEST(Keywords, ANameEnteredTwiceIsRefusedAndTheFirstStays) {
    reset_global_state();
    ASSERT_EQ(init_keywords(), nullptr);
    static keyword_entry clash[] = {
        {nullptr, "NEWWORD", KIND_DIRECTIVE, DIR_FAIL, 0},
        {nullptr, ".DB", KIND_DIRECTIVE, DIR_FAIL, 0},
        {nullptr, "AFTER", KIND_DIRECTIVE, DIR_FAIL, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    const char* refused = add_keywords(clash);
    ASSERT_NE(refused, nullptr);
    EXPECT_STREQ(refused, ".DB");
    ASSERT_EQ(look_up(".db 1"), 3);
    EXPECT_EQ(current_code, DIR_DB);          // the table's own entry
    EXPECT_EQ(look_up("NEWWORD"), 7);        // entered before the clash
    EXPECT_EQ(look_up("AFTER"), -1);         // nothing after it
    reset_global_state();
}

} // namespace
