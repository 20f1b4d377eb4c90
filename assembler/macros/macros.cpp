// Macros: definition and recording, the macro table, call recognition and argument capture; a call
// hands its body and arguments to the source reader's expansions (driver/macro_lines).
#include "macros/macros.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/listing.h"
#include "driver/macro_lines.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "macros/arguments.h"
#include "macros/records.h"
#include "parse/keywords.h"
#include "parse/scanner.h"
#include "parse/text_block.h"
#include "state.h"
#include "symbols/symbols.h"

constexpr int MAX_ARGUMENT_LENGTH = ARGUMENT_SIZE - 1; // characters stored of one argument

// A defined macro: its name and body lines.
struct macro_record : named_record {
    macro_line* lines;                    // first body line, or null
};
record_table macros = {SYM_MACRO, nullptr, {}};
static macro_record* current_macro = nullptr; // the macro recorded or last called
static macro_line* last_body_line = nullptr;  // recording: the body line stored last, or null

// Argument texts of a call being captured. They are copied into the expansion only once the whole
// list has been read, because a continued list reads further lines through fetch_line, which
// builds them with the arguments of the expansion that is still current (the caller's).
static char captured[MAX_ARGUMENTS][ARGUMENT_SIZE];

// ---- Definition ---------------------------------------------------------------------------------

// Reads the name of a .MACRO line without label at pos into line_label. False after an error.
// name -> symbol-name
static bool read_macro_name(int& pos) {
    skip_blanks(pos);
    if (read_symbol_name(pos) == 0) {
        report_error("No name for this macro!");
        return false;
    }
    line_label = lookup_symbol(1);
    return line_label != nullptr;
}

// Enters line_label as a macro and allocates its record. False after an error.
static bool install_macro(symbol_entry* entry) {
    if (!claim_record_name(entry, SYM_MACRO, "Invalid macro name!")) return false;
    macro_record* record = new (std::nothrow) macro_record;
    if (!record) {
        report_error("Out of memory!");
        return false;
    }
    record->lines = nullptr;
    enter_record(macros, record, entry);
    last_body_line = nullptr;
    current_macro = record;
    return true;
}

// name .MACRO | .MACRO name, pos after the keyword. Defines the macro in the first pass and
// starts recording its body; in the last pass only lists the line and starts recording.
void do_macro(int& pos) {
    if (current_pass == 1) {
        list_line();
        recording_macro = 1;
        return;
    }
    if (expanding_macro) {
        report_error("Can not nest macro definitions!");
        return;
    }
    if (!line_label && !read_macro_name(pos)) return;
    if (!check_name_unused(line_label, SYM_MACRO)) return;
    if (!check_end_of_operand(pos)) return;
    if (!install_macro(line_label)) return;
    recording_macro = 1;
}

// .ENDM outside a definition (inside one the recording step takes it).
void do_endm(int&) {
    report_error("Unexpected ENDM!");
}

// Appends the text of line_buffer from SOURCE_COLUMN on to current_macro (first pass).
static void store_body_line() {
    size_t size = strlen(line_buffer + SOURCE_COLUMN) + 1;
    macro_line* line = new (std::nothrow) macro_line;
    char* text = line ? static_cast<char*>(malloc(size)) : nullptr;
    if (!text) {
        delete line;
        report_error("Out of memory!");
        return;
    }
    memcpy(text, line_buffer + SOURCE_COLUMN, size);
    line->next = nullptr;
    line->text = text;
    if (last_body_line) last_body_line->next = line;
    else current_macro->lines = line;
    last_body_line = line;
}

// The recording step, for every line while recording_macro is set: ends the definition at .ENDM,
// refuses a nested .MACRO, stores every other line in the first pass and lists it in the last.
// line -> [label [':']] blanks [keyword ...]
void record_macro_line() {
    int pos = SOURCE_COLUMN;
    if (is_name_char(line_buffer[pos])) {
        read_symbol_name(pos);
        if (line_buffer[pos] == ':') pos++;
    }
    skip_blanks(pos);
    if (current_pass == 1) list_line();
    if (lookup_keyword(pos) > 0 && current_kind == KIND_DIRECTIVE) {
        if (current_code == DIR_MACRO) {
            report_error("Can not nest macro definitions!");
            return;
        }
        if (current_code == DIR_ENDM) {
            if (check_end_of_operand(pos)) recording_macro = 0;
            return;
        }
    }
    if (current_pass == 0 && current_macro) store_body_line();
}

// ---- Calls --------------------------------------------------------------------------------------

// The length of the macro name at pos a character at a time, or 0 when the word there can name no
// macro.
static int macro_name_chars(int pos) {
    int length = 0;
    for (char c = line_buffer[pos]; c != 0 && c != ' ' && c != '\t' && c != ';'; c = line_buffer[++pos]) {
        if (!char_is(c, CH_MACRO_NAME) || (length == 0 && char_is(c, CH_DIGIT))) return 0;
        if (length == MAX_NAME_LENGTH) return 0;
        length++;
    }
    return length;
}

#if defined(__SSE2__)
// The same from one block of 16 characters, or -1 when the word does not end in the block. Only its
// end is looked for: a word that holds another character, or begins with a digit, equals no macro's
// name, and find_record finds names only by their whole length.
static int macro_name_block(int pos) {
    unsigned ends = block_word_ends(load_text_block(pos));
    return ends ? std::countr_zero(ends) : -1;
}
#endif

// call-name -> (letter | '_') {letter | digit | '_'}, at most 31, ended by end, ' ', tab or ';'
macro_record* find_macro_named(int pos) {
#if defined(__SSE2__)
    int length = text_block_fits(pos) ? macro_name_block(pos) : -1;
    if (length < 0) length = macro_name_chars(pos);
#else
    int length = macro_name_chars(pos);
#endif
    if (length == 0) return nullptr;
    return static_cast<macro_record*>(find_record(macros, line_buffer + pos, length));
}

// Reads a quoted ("...", quotes kept) or braced ({...}, braces dropped) argument at pos into slot.
// False after an error.
static bool capture_delimited(int& pos, char* slot) {
    char close = line_buffer[pos] == '"' ? '"' : '}';
    bool keep = close == '"';
    int length = 0;
    if (keep) slot[length++] = '"';
    for (pos++; line_buffer[pos] != close || keep; pos++) {
        char c = line_buffer[pos];
        if (c == 0) {
            report_error("Unterminated string!");
            return false;
        }
        if (length == MAX_ARGUMENT_LENGTH) {
            report_error("String too long!");
            return false;
        }
        slot[length++] = c;
        if (c == close) break;
    }
    slot[length] = 0;
    pos++;
    skip_blanks(pos);
    char after = line_buffer[pos];
    if (after != ',' && after != ';' && after != 0) {
        report_error("Syntax error!");
        return false;
    }
    return true;
}

// Reads an ordinary argument at pos into slot, up to a ',' outside parentheses, a ';' or the end
// of the line (left in place); blanks at its end are dropped. False after an error.
static bool capture_ordinary(int& pos, char* slot) {
    argument_text argument = start_argument(slot, "Invalid macro argument length!");
    for (char c = line_buffer[pos]; c != 0 && c != ';' && !(c == ',' && argument.depth == 0); c = line_buffer[++pos])
        if (!add_argument_char(argument, c)) return false;
    end_argument(argument);
    return true;
}

// Reads the next line of a continued argument list; pos becomes SOURCE_COLUMN. False when there is
// no line (nothing reported here).
static bool continue_arguments(int& pos) {
    if (current_pass == 1) {
        list_line();
        clear_listing_prefix();
    }
    if (fetch_line() != 0) return false;
    pos = SOURCE_COLUMN;
    return true;
}

// Captures the argument list at pos into captured. False after an error.
// arguments -> [item] {',' [item]} [';' comment], item -> '"' text '"' | '{' text '}' | ordinary,
// and a '\' before the end of a line continues the list on the next line
static bool capture_macro_arguments(int& pos) {
    for (char* slot : captured) slot[0] = 0;
    int slot = 0;
    for (;;) {
        skip_blanks(pos);
        char c = line_buffer[pos];
        if (c == 0 || c == ';') return true;
        if (c == ',') {
            if (++slot == MAX_ARGUMENTS) {
                report_error("Too many arguments for a macro!");
                return false;
            }
            pos++;
            continue;
        }
        bool captured_item;
        if (c == '"' || c == '{') captured_item = capture_delimited(pos, captured[slot]);
        else if (is_continuation(pos)) captured_item = continue_arguments(pos);
        else captured_item = capture_ordinary(pos, captured[slot]);
        if (!captured_item) return false;
    }
}

// Starts the expansion of macro for the call whose name stands at pos (as find_macro found it):
// captures the arguments after the name, pushes the caller's state and makes the first body line
// the next line. False when the call fails; a failed call leaves no level behind.
bool start_macro_call(macro_record* macro, int pos) {
    if (!expansion_room()) {
        report_error("Too many nested macro calls!");
        return false;
    }
    while (char_is(line_buffer[pos], CH_MACRO_NAME)) pos++;
    if (!capture_macro_arguments(pos)) return false;
    if (current_pass == 1) list_line();   // before the expansion starts: the call's own line
    current_macro = macro;
    push_expansion(macro->lines, captured);
    return true;
}

void reset_macros() {
    for (named_record* entry = take_records(macros); entry;) {
        macro_record* record = static_cast<macro_record*>(entry);
        entry = entry->next;
        for (macro_line* line = record->lines; line;) {
            macro_line* next = line->next;
            free(line->text);
            delete line;
            line = next;
        }
        delete record;
    }
    current_macro = nullptr;
    last_body_line = nullptr;
    recording_macro = 0;
}
