// The line parser: the keyword hash, the directive tables and dispatch, and assemble_line.
#include "parse/line.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "graphics/tiles.h"
#include "macros/functions.h"
#include "macros/macros.h"
#include "parse/conditional.h"
#include "parse/encoder.h"
#include "rom/directives.h"
#include "state.h"
#include "symbols/symbols.h"

constexpr int MAX_KEYWORD_LENGTH = 15;
constexpr int DIRECTIVE_CODES = 41;      // codes 0-40
constexpr int CODE_DATA = 0x0C;          // allowed in CODE and DATA
constexpr int ALL_SECTIONS = 0x0F;       // allowed in every section

static void do_list(int& pos);
static void do_mlist(int& pos);
static void do_nolist(int& pos);
static void do_nomlist(int& pos);

// The directive rows, by code: handler and the sections (bit = section code) it is allowed in.
struct directive_row {
    void (*handler)(int& pos);
    int sections;
};
static const directive_row directive_rows[DIRECTIVE_CODES] = {
    {do_db, CODE_DATA},          //  0 .DB
    {do_dw, CODE_DATA},          //  1 .DW
    {do_ds, ALL_SECTIONS},       //  2 .DS
    {do_equ, ALL_SECTIONS},      //  3 .EQU, =
    {do_org, ALL_SECTIONS},      //  4 .ORG
    {do_page, CODE_DATA},        //  5 .PAGE
    {do_bank, CODE_DATA},        //  6 .BANK
    {do_incbin, CODE_DATA},      //  7 .INCBIN
    {do_include, ALL_SECTIONS},  //  8 .INCLUDE
    {do_incchr, CODE_DATA},      //  9 .INCCHR
    {nullptr, CODE_DATA},        // 10
    {nullptr, CODE_DATA},        // 11
    {nullptr, CODE_DATA},        // 12
    {do_macro, ALL_SECTIONS},    // 13 .MACRO
    {do_endm, ALL_SECTIONS},     // 14 .ENDM
    {do_list, ALL_SECTIONS},     // 15 .LIST
    {do_mlist, ALL_SECTIONS},    // 16 .MLIST
    {do_nolist, ALL_SECTIONS},   // 17 .NOLIST
    {do_nomlist, ALL_SECTIONS},  // 18 .NOMLIST
    {do_rsset, ALL_SECTIONS},    // 19 .RSSET
    {do_rs, ALL_SECTIONS},       // 20 .RS
    {do_if, ALL_SECTIONS},       // 21 .IF
    {do_else, ALL_SECTIONS},     // 22 .ELSE
    {do_endif, ALL_SECTIONS},    // 23 .ENDIF
    {do_fail, ALL_SECTIONS},     // 24 .FAIL
    {do_section, ALL_SECTIONS},  // 25 .ZP
    {do_section, ALL_SECTIONS},  // 26 .BSS
    {do_section, ALL_SECTIONS},  // 27 .CODE
    {do_section, ALL_SECTIONS},  // 28 .DATA
    {do_defchr, CODE_DATA},      // 29 .DEFCHR
    {do_func, ALL_SECTIONS},     // 30 .FUNC
    {do_ifdef, ALL_SECTIONS},    // 31 .IFDEF
    {do_ifdef, ALL_SECTIONS},    // 32 .IFNDEF
    {nullptr, CODE_DATA},        // 33
    {nullptr, CODE_DATA},        // 34
    {nullptr, CODE_DATA},        // 35
    {nullptr, CODE_DATA},        // 36
    {do_inesprg, ALL_SECTIONS},  // 37 .INESPRG
    {do_ineschr, ALL_SECTIONS},  // 38 .INESCHR
    {do_inesmap, ALL_SECTIONS},  // 39 .INESMAP
    {do_inesmir, ALL_SECTIONS},  // 40 .INESMIR
};

#define DIRECTIVE(name, code, variant) \
    {nullptr, name, KIND_DIRECTIVE, code, variant}, {nullptr, "." name, KIND_DIRECTIVE, code, variant}

// The directives, each with and without its leading '.'; "=" only without.
static keyword_entry directive_table[] = {
    DIRECTIVE("DB", 0, 0),        DIRECTIVE("DW", 1, 0),      DIRECTIVE("DS", 2, 0),
    DIRECTIVE("EQU", 3, 0),       {nullptr, "=", KIND_DIRECTIVE, 3, 0},
    DIRECTIVE("ORG", 4, 0),       DIRECTIVE("PAGE", 5, 0),    DIRECTIVE("BANK", 6, 0),
    DIRECTIVE("INCBIN", 7, 0),    DIRECTIVE("INCLUDE", 8, 0), DIRECTIVE("INCCHR", 9, 0xEA),
    DIRECTIVE("MACRO", 13, 0),    DIRECTIVE("ENDM", 14, 0),   DIRECTIVE("LIST", 15, 0),
    DIRECTIVE("MLIST", 16, 0),    DIRECTIVE("NOLIST", 17, 0), DIRECTIVE("NOMLIST", 18, 0),
    DIRECTIVE("RSSET", 19, 0),    DIRECTIVE("RS", 20, 0),     DIRECTIVE("IF", 21, 0),
    DIRECTIVE("ELSE", 22, 0),     DIRECTIVE("ENDIF", 23, 0),  DIRECTIVE("FAIL", 24, 0),
    DIRECTIVE("ZP", 25, 0),       DIRECTIVE("BSS", 26, 1),    DIRECTIVE("CODE", 27, 2),
    DIRECTIVE("DATA", 28, 3),     DIRECTIVE("DEFCHR", 29, 0), DIRECTIVE("FUNC", 30, 0),
    DIRECTIVE("IFDEF", 31, 1),    DIRECTIVE("IFNDEF", 32, 0),
    {nullptr, nullptr, 0, 0, 0},
};

// The iNES header directives, a table of their own.
static keyword_entry ines_table[] = {
    DIRECTIVE("INESPRG", 37, 0),  DIRECTIVE("INESCHR", 38, 0),
    DIRECTIVE("INESMAP", 39, 0),  DIRECTIVE("INESMIR", 40, 0),
    {nullptr, nullptr, 0, 0, 0},
};

#undef DIRECTIVE

void add_keywords(keyword_entry* table) {
    for (keyword_entry* entry = table; entry->name; entry++) {
        int bucket = name_hash(entry->name, static_cast<int>(strlen(entry->name)));
        entry->next = keyword_hash[bucket];
        keyword_hash[bucket] = entry;
    }
}

void init_keywords() {
    memset(keyword_hash, 0, sizeof keyword_hash);
    add_keywords(instruction_table);
    add_keywords(directive_table);
    add_keywords(ines_table);
}

// What each character is to the keyword reader: KEY_END ends a keyword, KEY_OTHER makes the word no
// keyword, anything else is the character itself, upper-cased, to be added to the keyword.
constexpr char KEY_END = 0;
constexpr char KEY_OTHER = 1;
struct keyword_char_table {
    char code[256];
    constexpr keyword_char_table() : code() {
        for (int c = 0; c < 256; c++) code[c] = KEY_OTHER;
        code[0] = code[static_cast<unsigned char>(' ')] = KEY_END;
        code[static_cast<unsigned char>('\t')] = code[static_cast<unsigned char>(';')] = KEY_END;
        for (int c = '0'; c <= '9'; c++) code[c] = static_cast<char>(c);
        for (int c = 'A'; c <= 'Z'; c++) code[c] = code[c + 'a' - 'A'] = static_cast<char>(c);
        code[static_cast<unsigned char>('.')] = '.';
        code[static_cast<unsigned char>('*')] = '*';
        code[static_cast<unsigned char>('=')] = '=';
    }
};
static constexpr keyword_char_table keyword_chars;

// keyword -> { letter | digit | '.' | '*' } [ '=' ], ended by the end, a space, a tab or ';'.
int lookup_keyword(int& pos) {
    char word[MAX_KEYWORD_LENGTH + 1];
    int length = 0;
    int p = pos;
    uint32_t hash = 0;
    for (;;) {
        char c = keyword_chars.code[static_cast<unsigned char>(line_buffer[p])];
        if (c == KEY_END) break;
        if (c == KEY_OTHER) return -1;
        if (length == MAX_KEYWORD_LENGTH) return -1;
        word[length++] = c;
        hash = name_hash_step(hash, c);
        p++;
        if (c == '=') break;
    }
    if (length == 0) return -2;
    word[length] = 0;
    for (keyword_entry* entry = keyword_hash[hash & 0xFF]; entry; entry = entry->next) {
        if (entry->name[0] == word[0] && strcmp(entry->name, word) == 0) {
            current_kind = entry->kind;
            current_code = entry->code;
            current_variant = entry->variant;
            pos = p;
            return length;
        }
    }
    return -1;
}

bool check_end_of_operand(int& pos) {
    skip_blanks(pos);
    if (line_buffer[pos] == 0 || line_buffer[pos] == ';') return true;
    report_error("Syntax error!");
    return false;
}

void dispatch_directive(int& pos) {
    const directive_row& row = directive_rows[current_code];
    if (!(row.sections & (1 << current_section))) report_fatal("Directive not allowed in the current section!");
    if (row.handler) row.handler(pos);
}

// The listing controls take effect even after a syntax error; they are not listed themselves.
static void do_list(int& pos) {
    check_end_of_operand(pos);
    listing_enabled = 1;
    listing_requested = 1;
}

static void do_mlist(int& pos) {
    check_end_of_operand(pos);
    macro_listing = 1;
}

static void do_nolist(int& pos) {
    check_end_of_operand(pos);
    listing_enabled = 0;
}

static void do_nomlist(int& pos) {
    check_end_of_operand(pos);
    macro_listing = macro_listing_option;
}

// True for the characters of a label's run: letters, '_' and '.' (a digit ends the run).
static inline bool label_run_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || c == '_' || c == '.';
}

// Reads the label of the line into line_label; returns the position after it (and its ':'), the
// position after the leading blanks when the line has none, or -1 when its lookup failed. A label starts in column 26, or anywhere when ':' follows its run of
// letters, '_' and '.'.
static int read_line_label() {
    int pos = SOURCE_COLUMN;
    skip_blanks(pos);
    int run = pos;
    while (label_run_char(line_buffer[run])) run++;
    // Without a label the line goes on from column 26; the blanks skipped here are the caller's next.
    if (run == pos || (pos != SOURCE_COLUMN && line_buffer[run] != ':')) return pos;
    if (read_symbol_name(pos)) {
        line_label = lookup_symbol(1);
        if (!line_label) return -1;
    }
    if (line_buffer[pos] == ':') pos++;
    return pos;
}

// Defines the line's label at the location counter.
static int define_location_label() {
    return define_label(location_counter, 1);
}

// A line with an instruction keyword: its label, the section check, then the encoder of its kind.
static void assemble_instruction(int& pos) {
    if (define_location_label() < 0) return;
    line_location = location_counter;
    if (current_section != SECTION_CODE) report_fatal("Instructions not allowed in this section!");
    if (current_kind == KIND_IMPLIED) assemble_implied(pos);
    else if (current_kind == KIND_BRANCH) assemble_branch(pos);
    else assemble_standard(pos);
}

// line -> [label [':']] [macro-call | keyword [operand]] [';' comment]
void assemble_line() {
    line_label = nullptr;
    continued_lines = 0;
    line_location = -1;
    bytes_per_row = 3;
    line_detail_level = 1;
    if (conditional_skip_rule()) return;
    if (recording_macro) {
        record_macro_line();
        return;
    }
    char first = line_buffer[SOURCE_COLUMN];
    if (first == ';' || first == '*' || first == 0) {
        if (current_pass == 1) list_line();
        return;
    }
    int pos = read_line_label();
    if (pos < 0) return;
    skip_blanks(pos);
    if (macro_record* macro = find_macro(pos)) {
        define_location_label();
        if (current_pass == 1 && !macro_listing) list_location(current_bank, location_counter);
        start_macro_call(macro, pos);
        return;
    }
    switch (lookup_keyword(pos)) {
    case -1:
        define_location_label();
        report_error("Unknown instruction!");
        return;
    case -2:
        define_location_label();
        if (current_pass == 1) {
            if (line_label) list_location(current_bank, location_counter);
            list_line();
        }
        return;
    default:
        if (current_kind == KIND_DIRECTIVE) dispatch_directive(pos);
        else assemble_instruction(pos);
    }
}
