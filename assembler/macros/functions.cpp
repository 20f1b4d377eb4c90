// User functions: .FUNC, the function table and the capture of a call's arguments for the evaluator.
#include "macros/functions.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "driver/listing.h"
#include "driver/messages.h"
#include "parse/scanner.h"
#include "macros/arguments.h"
#include "macros/records.h"
#include "state.h"

constexpr int FUNCTION_BODY_SIZE = 128;  // 126 characters of body, a zero and a spare byte
constexpr int MAX_BODY_LENGTH = FUNCTION_BODY_SIZE - 2; // characters of a body

// A defined function: its name and body text.
struct function_record : named_record {
    char body[FUNCTION_BODY_SIZE];        // at most 126 characters
};
static record_table functions = {SYM_FUNCTION, nullptr, {}};

char function_arguments[MAX_FUNCTION_DEPTH + 1][MAX_ARGUMENTS][ARGUMENT_SIZE];
int function_argument_count[MAX_FUNCTION_DEPTH + 1];

// ---- Definition ---------------------------------------------------------------------------------

// Reads the body at pos into body, up to the end of the line or a ';'. False after an error.
// body -> {character | '\' digit}, digit -> '1' ... '9'
static bool read_function_body(int& pos, char (&body)[FUNCTION_BODY_SIZE]) {
    skip_blanks(pos);
    int length = 0;
    for (char c = line_buffer[pos]; c != 0 && c != ';'; c = line_buffer[pos]) {
        int characters = c == '\\' ? 2 : 1;
        if (c == '\\' && argument_index(line_buffer[pos + 1]) < 0) {
            report_error("Invalid function argument!");
            return false;
        }
        if (length + characters > MAX_BODY_LENGTH) {
            report_error("Function line too long!");
            return false;
        }
        memcpy(body + length, line_buffer + pos, characters);
        length += characters;
        pos += characters;
    }
    body[length] = 0;
    return true;
}

// name .FUNC body, pos after the keyword: defines the function in the first pass; in the last pass
// only lists the line.
void do_func(int& pos) {
    if (current_pass == 1) {
        list_line();
        return;
    }
    if (!line_label) {
        report_error("No name for this function!");
        return;
    }
    if (!check_name_unused(line_label, SYM_FUNCTION)) return;
    if (!claim_record_name(line_label, SYM_FUNCTION, "Invalid function name!")) return;
    char body[FUNCTION_BODY_SIZE];
    if (!read_function_body(pos, body)) return;
    function_record* record = new (std::nothrow) function_record;
    if (!record) {
        report_error("Out of memory!");
        return;
    }
    memcpy(record->body, body, sizeof body);
    enter_record(functions, record, line_label);
}

// Looks up the name in symbol_name (counted) case-sensitively.
const char* find_function() {
    named_record* record = find_record(functions, symbol_name + 1, static_cast<unsigned char>(symbol_name[0]));
    return record ? static_cast<function_record*>(record)->body : nullptr;
}

const char* function_body(const symbol_entry* entry) {
    return entry->record ? static_cast<const function_record*>(entry->record)->body : nullptr;
}

// ---- Call capture -------------------------------------------------------------------------------

// Adds the text of argument n of the call whose body is being read (row depth - 1), for the
// reference '\' n at cursor; moves cursor past it. False after an error.
// A stored argument text, read from its own start, never reaches a ',' or ')' outside its own
// parentheses and holds no ';' or '\' (capture ends an argument at those), so its characters only
// count for the depth and never end the argument being read.
static bool add_argument_reference(const char*& cursor, int depth, argument_text& argument) {
    if (depth == 0) {
        report_error("Syntax error!");
        return false;
    }
    int index = argument_index(cursor[1]);
    if (index < 0) {
        report_error("Invalid function argument index!");
        return false;
    }
    cursor += 2;
    for (const char* p = function_argument(depth - 1, index); *p; p++)
        if (!add_argument_char(argument, *p)) return false;
    return true;
}

// The characters an argument keeps as they stand: all but those that may end it (',', ')', ';',
// the end of the text), '(' (counted for the depth), '\\' and the blanks (dropped at its end).
struct plain_argument_table {
    bool plain[256];
    constexpr plain_argument_table() : plain() {
        for (int c = 0; c < 256; c++) plain[c] = (char_classes.bits[c] & CH_BLANK) == 0;
        for (unsigned char c : ",();\\") plain[c] = false; // the string's zero included
    }
};
static constexpr plain_argument_table plain_arguments;

static bool is_plain_argument_char(char c) {
    return plain_arguments.plain[static_cast<unsigned char>(c)];
}

// Reads one argument at cursor into slot, up to a ',' or ')' outside parentheses, a ';' or the end
// of the text (left in place). False after an error. The capture reads through a local copy of
// the cursor: a char stored into a slot may alias the caller's cursor, which would otherwise be
// read again after every character.
static bool capture_function_argument(const char*& cursor, int depth, char* slot) {
    const char* p = cursor;
    // Most arguments are a few plain characters up to the ',' or ')' that ends them (12 in
    // tile_addr(12,14)): copied as they are scanned. Anything else is read below from the start.
    int plain = 0;
    while (plain < ARGUMENT_SIZE - 1 && is_plain_argument_char(p[plain])) {
        slot[plain] = p[plain];
        plain++;
    }
    if (p[plain] == ',' || p[plain] == ')') {
        slot[plain] = 0;
        cursor = p + plain;
        return true;
    }
    argument_text argument = start_argument(slot, "Invalid function argument length!");
    for (char c = *p; c != 0 && c != ';'; c = *p) {
        if ((c == ',' || c == ')') && argument.depth == 0) break;
        if (c == '\\') {
            if (!add_argument_reference(p, depth, argument)) return false;
            continue;
        }
        if (!add_argument_char(argument, c)) return false;
        p++;
    }
    cursor = p;
    end_argument(argument);
    return true;
}

// call -> blanks '(' [argument] {',' [argument]} ')'
bool capture_function_call(const char*& cursor, int depth) {
    if (depth >= MAX_FUNCTION_DEPTH) {
        report_error("Too many nested function calls!");
        return false;
    }
    const char* p = cursor;
    while (is_blank(*p)) p++;
    if (*p != '(') {
        report_error("Syntax error in function call!");
        return false;
    }
    p++;
    // each argument is empty until it is read (the texts are only read up to their zero); the
    // slots past the last argument are told empty by the count
    char (&row)[MAX_ARGUMENTS][ARGUMENT_SIZE] = function_arguments[depth];
    int slot = 0;
    row[0][0] = 0;
    for (;;) {
        while (is_blank(*p)) p++;
        char c = *p;
        if (c == 0 || c == ';') {
            report_error("Syntax error in function call!");
            return false;
        }
        if (c == ')') {
            function_argument_count[depth] = slot + 1;
            cursor = p + 1;
            return true;
        }
        if (c == ',') {
            if (++slot == MAX_ARGUMENTS) {
                report_error("Too many arguments for a function!");
                return false;
            }
            row[slot][0] = 0;
            p++;
            continue;
        }
        if (!capture_function_argument(p, depth, row[slot])) return false;
    }
}

void free_functions() {
    for (named_record* record = take_records(functions); record;) {
        named_record* next = record->next;
        delete static_cast<function_record*>(record);
        record = next;
    }
}
