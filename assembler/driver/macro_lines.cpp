// Macro expansions: the stack of active calls, and the building of line_buffer from a body line,
// replacing \1-\9, \#, \?1-\?9 and \@ of the innermost expansion.
#include "driver/macro_lines.h"

#include <cstring>

#include "driver/messages.h"
#include "parse/scanner.h"

constexpr int LAST_TEXT_COLUMN = 156;     // a copied character is dropped beyond this column
constexpr int CALL_NUMBER_DIGITS = 4;     // \@ gives four digits

// The caller's place, saved while a deeper expansion runs.
struct macro_frame {
    macro_line* saved_line;               // the caller's next body line
    int saved_call_number;                // the caller's invocation number
};
static char macro_args[MAX_MACRO_LEVEL + 1][MAX_ARGUMENTS][ARGUMENT_SIZE]; // row per level 1-7
static macro_frame macro_stack[MAX_MACRO_LEVEL + 1]; // saved caller state at index macro_level
static macro_line* next_body_line = nullptr; // the next body line to deliver, or null
static int macro_level = 0;               // active expansions, 0-7
static int macro_call_count = 0;          // invocations started in this pass
static int current_call_number = 0;       // the value of \@

bool expansion_room() {
    return macro_level < MAX_MACRO_LEVEL;
}

void push_expansion(macro_line* first, const char (&arguments)[MAX_ARGUMENTS][ARGUMENT_SIZE]) {
    macro_stack[macro_level].saved_line = next_body_line;
    macro_stack[macro_level].saved_call_number = current_call_number;
    macro_level++;
    for (int slot = 0; slot < MAX_ARGUMENTS; slot++) {  // each text only up to its end
        char* text = macro_args[macro_level][slot];
        text[0] = arguments[slot][0];
        if (text[0]) memcpy(text + 1, arguments[slot] + 1, strlen(arguments[slot] + 1) + 1);
    }
    macro_call_count++;
    current_call_number = macro_call_count;
    expanding_macro = 1;
    next_body_line = first;
}

int fetch_macro_line() {
    while (!next_body_line) {
        macro_level--;
        next_body_line = macro_stack[macro_level].saved_line;
        current_call_number = macro_stack[macro_level].saved_call_number;
        if (macro_level == 0) {
            next_body_line = nullptr;
            expanding_macro = 0;
            return 0;
        }
    }
    const char* text = next_body_line->text;
    next_body_line = next_body_line->next;
    return build_macro_line(text) == 0 ? 1 : -1;
}

void reset_expansions() {
    expanding_macro = 0;
    next_body_line = nullptr;
    macro_level = macro_call_count = current_call_number = 0;
}

void start_expansions_pass() {
    macro_call_count = 0;
    current_call_number = 0;
}

int classify_macro_argument(const char* text) {
    while (is_blank(*text)) text++;
    char c = upper_case(*text);
    if (c == 0) return 0;
    if ((c == 'A' || c == 'X' || c == 'Y') && text[1] == 0) return 1;
    if (c == '#') return 2;
    if (c == '[') return 4;
    if (c == '"') return 5;
    return 3;
}

// The first four characters of number in decimal with leading zeros to four digits (number >= 0).
static void call_number_text(int number, char* out) {
    char digits[12];
    int count = 0;
    for (unsigned n = static_cast<unsigned>(number); n; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    while (count < CALL_NUMBER_DIGITS) digits[count++] = '0';
    for (int i = 0; i < CALL_NUMBER_DIGITS; i++) out[i] = digits[count - 1 - i];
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
        call_number_text(current_call_number, out);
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
// -1 after "Invalid macro argument index!" or "Invalid line length!". The text between escapes is
// copied a run at a time, up to the last column a copied character may take.
int build_macro_line(const char* text) {
    int column = SOURCE_COLUMN;
    for (;;) {
        const char* escape = strchrnul(text, '\\');
        int run = static_cast<int>(escape - text);
        int room = LAST_TEXT_COLUMN + 1 - column;  // never below 0: a replacement ends before it
        int kept = run < room ? run : room;
        memcpy(line_buffer + column, text, static_cast<size_t>(kept));
        column += kept;
        if (*escape == 0) break;
        text = escape + 1;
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
