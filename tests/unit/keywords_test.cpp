// The keyword tables enter without a clash, a name entered twice is refused, and the reader finds
// the same words wherever they stand on the line.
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

// The reader takes 16 characters at once where the line leaves room for them and one at a time near
// its end: both must give the same result and move the position alike.
TEST(Keywords, ReadAtTheSourceColumnAndNearTheLineEndAlike) {
    reset_global_state();
    ASSERT_EQ(init_keywords(), nullptr);
    struct {
        const char* text;
        int result;
    } const cases[] = {
        {"lda #1", 3},      {"LdA", 3},           {"nop;x", 3},        {"nop\t;x", 3},
        {"=5", 1},          {".list", 5},         {".inesprg 1", 8},   {"inesprg", 7},
        {"x=5", -1},        {"lda#1", -1},        {"lda\r", -1},       {"l.da", -1},
        {"*", -1},          {".inesprgx", -1},    {".INESPRG=", -1},   {"abcdefghijklmnopq", -1},
        {"", -2},           {" nop", -2},         {";lda", -2},
    };
    for (const auto& c : cases) {
        int length = static_cast<int>(strlen(c.text));
        for (int column : {SOURCE_COLUMN, LAST_COLUMN + 1 - length}) {
            memset(line_buffer, ' ', sizeof line_buffer);
            memcpy(line_buffer + column, c.text, static_cast<size_t>(length));
            line_buffer[column + length] = 0;
            int pos = column;
            EXPECT_EQ(lookup_keyword(pos), c.result) << c.text << " at column " << column;
            EXPECT_EQ(pos, column + (c.result > 0 ? c.result : 0)) << c.text << " at column " << column;
        }
    }
    reset_global_state();
}

} // namespace
