// Builds line_buffer from a macro body line, replacing \1-\9, \#, \?1-\?9 and \@ of the expansion.
#include <cstdio>
#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "macros/macros.h"
#include "state.h"

constexpr int LAST_TEXT_COLUMN = 156;     // a copied character is dropped beyond this column
constexpr int CALL_NUMBER_DIGITS = 4;     // \@ gives four digits

// The index 0-8 of an argument digit '1'-'9', or -1.
static int argument_index(char c) {
    return c >= '1' && c <= '9' ? c - '1' : -1;
}

// The number of arguments of the innermost expansion: the highest index with a non-empty text.
static int argument_count() {
    int count = 0;
    for (int slot = 0; slot < MAX_ARGUMENTS; slot++)
        if (macro_args[macro_level][slot][0]) count = slot + 1;
    return count;
}

// Puts the replacement of the escape at text (just after a '\') into out and moves text past it.
// Returns the length of the replacement, or -1 after "Invalid macro argument index!".
// escape -> '@' | '#' | '?' digit | digit, digit -> '1' ... '9'
static int escape_text(const char*& text, char (&out)[ARGUMENT_SIZE]) {
    char c = *text;
    int index = argument_index(c);
    if (index >= 0) {
        text++;
        const char* argument = macro_args[macro_level][index];
        int length = static_cast<int>(strlen(argument));
        memcpy(out, argument, length);
        return length;
    }
    if (c == '@') {
        text++;
        char digits[16];
        snprintf(digits, sizeof digits, "%04d", current_call_number);
        memcpy(out, digits, CALL_NUMBER_DIGITS);
        return CALL_NUMBER_DIGITS;
    }
    if (c == '#') {
        text++;
        out[0] = static_cast<char>('0' + argument_count());
        return 1;
    }
    if (c == '?' && argument_index(text[1]) >= 0) {
        out[0] = static_cast<char>('0' + classify_macro_argument(macro_args[macro_level][argument_index(text[1])]));
        text += 2;
        return 1;
    }
    return -1;
}

// Reports message with the part of the line built so far and returns -1.
static int refuse_line(int column, const char* message) {
    line_buffer[column] = 0;
    report_error(message);
    return -1;
}

// Copies a body line into line_buffer from SOURCE_COLUMN on, replacing its escapes. Returns 0, or
// -1 after "Invalid macro argument index!" or "Invalid line length!".
int build_macro_line(const char* text) {
    int column = SOURCE_COLUMN;
    while (*text) {
        if (*text != '\\') {
            if (column <= LAST_TEXT_COLUMN) line_buffer[column++] = *text;
            text++;
            continue;
        }
        text++;
        char replacement[ARGUMENT_SIZE];
        int length = escape_text(text, replacement);
        if (length < 0) return refuse_line(column, "Invalid macro argument index!");
        if (column + length > LAST_TEXT_COLUMN) return refuse_line(column, "Invalid line length!");
        memcpy(line_buffer + column, replacement, length);
        column += length;
    }
    line_buffer[column] = 0;
    return 0;
}
