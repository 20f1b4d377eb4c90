// User functions: .FUNC, the function table and the capture of a call's arguments for the evaluator.
#include "macros/functions.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "driver/listing.h"
#include "driver/messages.h"
#include "parse/scanner.h"
#include "state.h"
#include "symbols/symbols.h"

constexpr int FUNCTION_BODY_SIZE = 128;  // 126 characters of body, a zero and a spare byte
constexpr int MAX_BODY_LENGTH = FUNCTION_BODY_SIZE - 2; // characters of a body
constexpr int MAX_ARGUMENT_LENGTH = ARGUMENT_SIZE - 1;  // characters stored of one argument

// A defined function: its name and body text.
struct function_record {
    function_record* next;                // next in the bucket
    char body[FUNCTION_BODY_SIZE];        // at most 126 characters
    char name[MAX_NAME_LENGTH + 1];       // zero-terminated, case kept
};
static function_record* function_table[HASH_SIZE]; // bucket heads

// The argument texts of the calls being read, a row per depth of entered texts.
static char function_arguments[MAX_FUNCTION_DEPTH + 1][MAX_ARGUMENTS][ARGUMENT_SIZE];

// Per first character, the set of name lengths (bit n: n characters) of the defined functions, so
// that a name in an expression that can be no function is turned away before it is hashed.
static uint32_t function_name_lengths[256];

// ---- Definition ---------------------------------------------------------------------------------

// Refuses a name that was used before (ref_count above 1), by what it is. False after an error.
static bool check_function_name_unused(const symbol_entry* entry) {
    if (entry->ref_count <= 1) return true;
    if (entry->kind == SYM_MACRO) report_fatal("Symbol already used by a macro!");
    else if (entry->kind == SYM_FUNCTION) report_fatal("Function already defined!");
    else report_fatal("Symbol already used by a label!");
    return false;
}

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
    if (!check_function_name_unused(line_label)) return;
    line_label->kind = SYM_FUNCTION;
    const char* name = line_label->name + 1;
    int length = static_cast<unsigned char>(line_label->name[0]);
    if (memchr(name, '.', length)) {
        report_error("Invalid function name!");
        return;
    }
    char body[FUNCTION_BODY_SIZE];
    if (!read_function_body(pos, body)) return;
    function_record* record = new (std::nothrow) function_record;
    if (!record) {
        report_error("Out of memory!");
        return;
    }
    memcpy(record->body, body, sizeof body);
    memcpy(record->name, name, length);
    record->name[length] = 0;
    int bucket = name_hash(record->name, length);
    record->next = function_table[bucket];
    function_table[bucket] = record;
    function_name_lengths[static_cast<unsigned char>(name[0])] |= 1u << length;
}

// Looks up the name in symbol_name (counted) case-sensitively.
const char* find_function() {
    int length = static_cast<unsigned char>(symbol_name[0]);
    const char* name = symbol_name + 1;
    if (!(function_name_lengths[static_cast<unsigned char>(name[0])] & (1u << length))) return nullptr;
    function_record* record = function_table[name_hash(name, length)];
    while (record && !(strncmp(record->name, name, length) == 0 && record->name[length] == 0))
        record = record->next;
    return record ? record->body : nullptr;
}

const char* function_argument(int depth, int index) {
    return function_arguments[depth][index];
}

// ---- Call capture -------------------------------------------------------------------------------

// One argument being stored: blanks at its end are dropped, at most MAX_ARGUMENT_LENGTH kept.
struct argument_text {
    char* slot;                           // the row's slot
    int length;                           // characters read, trailing blanks included
    int kept;                             // characters up to the last non-blank
    int depth;                            // open parentheses
};

// Adds one character to the argument; false after "Invalid function argument length!".
static bool add_argument_char(argument_text& argument, char c) {
    if (c == '(') argument.depth++;
    else if (c == ')' && argument.depth > 0) argument.depth--;
    if (!is_blank(c)) {
        if (argument.length >= MAX_ARGUMENT_LENGTH) {
            report_error("Invalid function argument length!");
            return false;
        }
        argument.kept = argument.length + 1;
    }
    if (argument.length < MAX_ARGUMENT_LENGTH) argument.slot[argument.length] = c;
    argument.length++;
    return true;
}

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
    for (const char* p = function_arguments[depth - 1][index]; *p; p++)
        if (!add_argument_char(argument, *p)) return false;
    return true;
}

// Reads one argument at cursor into slot, up to a ',' or ')' outside parentheses, a ';' or the end
// of the text (left in place). False after an error.
static bool capture_function_argument(const char*& cursor, int depth, char* slot) {
    argument_text argument = {slot, 0, 0, 0};
    for (char c = *cursor; c != 0 && c != ';'; c = *cursor) {
        if ((c == ',' || c == ')') && argument.depth == 0) break;
        if (c == '\\') {
            if (!add_argument_reference(cursor, depth, argument)) return false;
            continue;
        }
        if (!add_argument_char(argument, c)) return false;
        cursor++;
    }
    slot[argument.kept] = 0;
    return true;
}

// call -> blanks '(' [argument] {',' [argument]} ')'
bool capture_function_call(const char*& cursor, int depth) {
    if (depth >= MAX_FUNCTION_DEPTH) {
        report_error("Too many nested function calls!");
        return false;
    }
    while (is_blank(*cursor)) cursor++;
    if (*cursor != '(') {
        report_error("Syntax error in function call!");
        return false;
    }
    cursor++;
    char (&row)[MAX_ARGUMENTS][ARGUMENT_SIZE] = function_arguments[depth];
    memset(row, 0, sizeof row);
    int slot = 0;
    for (;;) {
        while (is_blank(*cursor)) cursor++;
        char c = *cursor;
        if (c == 0 || c == ';') {
            report_error("Syntax error in function call!");
            return false;
        }
        if (c == ')') {
            cursor++;
            return true;
        }
        if (c == ',') {
            if (++slot == MAX_ARGUMENTS) {
                report_error("Too many arguments for a function!");
                return false;
            }
            cursor++;
            continue;
        }
        if (!capture_function_argument(cursor, depth, row[slot])) return false;
    }
}

void free_functions() {
    memset(function_name_lengths, 0, sizeof function_name_lengths);
    for (function_record*& head : function_table) {
        while (head) {
            function_record* record = head;
            head = record->next;
            delete record;
        }
    }
}
