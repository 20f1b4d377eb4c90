// Where evaluate_expression leaves the position: the contract every operand parser builds on.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/driver.h"
#include "state.h"
#include "symbols/expression.h"

namespace {

// Puts text into line_buffer at the source column and returns that column.
int set_line(const char* text) {
    reset_global_state();
    memset(line_buffer, ' ', SOURCE_COLUMN);
    snprintf(line_buffer + SOURCE_COLUMN, LINE_BUFFER_SIZE - SOURCE_COLUMN, "%s", text);
    return SOURCE_COLUMN;
}

struct position_case {
    const char* text;
    char terminator;
    int32_t value;
    int stop; // column of the position after success, counted from the source column
};

TEST(EvaluateExpression, LeavesThePositionByTheTerminator) {
    const position_case cases[] = {
        {"1+2 ,5", ',', 3, 5},    // after the comma, blanks before it skipped
        {"7 ; note", ';', 7, 3},  // after the ';'
        {"7", ';', 7, 1},         // on the end of the line, never past it
        {"$10,X", 0, 16, 3},      // on the comma
        {"$10],Y", 0, 16, 3},     // on the bracket
        {"4 \"s\"", 0, 4, 2},     // on a double quote
        {"4#", 0, 4, 1},          // on '#' outside a macro expansion
        {"5\x80", 0, 5, 1},       // on a byte from 128 up
    };
    for (const position_case& c : cases) {
        SCOPED_TRACE(c.text);
        int pos = set_line(c.text);
        ASSERT_EQ(evaluate_expression(pos, c.terminator), 1);
        EXPECT_EQ(expr_value, c.value);
        EXPECT_EQ(pos - SOURCE_COLUMN, c.stop);
        EXPECT_EQ(error_count, 0);
    }
}

TEST(EvaluateExpression, KeepsThePositionAfterAnError) {
    const position_case cases[] = {
        {"1 2", 0, 0, 0},      // syntax error
        {"5;", ',', 0, 0},     // "Argument missing!"
        {"5,6", ';', 0, 0},    // a ';' expression stopping at a comma
        {"1/(3-3)", 0, 0, 0},  // "Divide by zero!"
    };
    for (const position_case& c : cases) {
        SCOPED_TRACE(c.text);
        int pos = set_line(c.text);
        EXPECT_EQ(evaluate_expression(pos, c.terminator), 0);
        EXPECT_EQ(pos, SOURCE_COLUMN);
        EXPECT_EQ(error_count, 1);
    }
}

TEST(EvaluateExpression, ResetsItsResultsForEachExpression) {
    int pos = set_line("undefined_one+2");
    ASSERT_EQ(evaluate_expression(pos, 0), 1);
    EXPECT_EQ(expr_value, 2);
    EXPECT_EQ(expr_undefined, 1);
    pos = SOURCE_COLUMN;
    snprintf(line_buffer + SOURCE_COLUMN, LINE_BUFFER_SIZE - SOURCE_COLUMN, "%s", "(1");
    EXPECT_EQ(evaluate_expression(pos, 0), 0);
    EXPECT_EQ(expr_value, 0);
    EXPECT_EQ(expr_undefined, 0);
}

} // namespace
