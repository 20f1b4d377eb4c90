// The bound of a function body. A source line cannot hold a body long enough to reach it (a line
// keeps 132 characters, and label and keyword take some), so the line is built here: a body fills
// its 128-byte record only through this check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "macros/functions.h"
#include "driver/driver.h"
#include "state.h"
#include "symbols/symbols.h"

namespace {

// Defines the function fn in the first pass with body as the text after the keyword. Returns the
// number of errors reported.
int define_fn(const std::string& body) {
    reset_global_state();
    current_pass = 0;
    symbol_name[0] = 2;
    memcpy(symbol_name + 1, "fn", 3);
    line_label = lookup_symbol(1);
    memset(line_buffer, ' ', SOURCE_COLUMN);
    snprintf(line_buffer + SOURCE_COLUMN, LINE_BUFFER_SIZE - SOURCE_COLUMN, "%s", body.c_str());
    int pos = SOURCE_COLUMN;
    do_func(pos);
    return error_count;
}

TEST(FunctionBody, HoldsAtMost126Characters) {
    std::string body(124, '1');
    body += "\\9";                        // a reference at the very end counts two characters
    ASSERT_EQ(define_fn(body), 0);
    const char* found = find_function();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), body);

    EXPECT_EQ(define_fn(std::string(127, '1')), 1);
    EXPECT_FALSE(find_function());
    EXPECT_EQ(define_fn(std::string(125, '1') + "\\9"), 1);
    EXPECT_FALSE(find_function());
    reset_global_state();
}

TEST(FunctionBody, FreedFunctionsAreGoneForTheNextRun) {
    ASSERT_EQ(define_fn("1"), 0);
    ASSERT_TRUE(find_function());
    free_functions();
    EXPECT_FALSE(find_function());
    reset_global_state();
}

} // namespace
