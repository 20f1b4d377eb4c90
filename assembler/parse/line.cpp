// The line parser: the directive tables and dispatch, the listing controls and assemble_line.
#include "parse/line.h"

#include <strings.h>

#include "driver/listing.h"
#include "driver/messages.h"
#include "graphics/tiles.h"
#include "macros/functions.h"
#include "macros/macros.h"
#include "parse/conditional.h"
#include "parse/encoder.h"
#include "parse/keywords.h"
#include "parse/scanner.h"
#include "parse/text_block.h"
#include "rom/directives.h"
#include "state.h"
#include "symbols/symbols.h"

constexpr int CODE_DATA = 0x0C;          // allowed in CODE and DATA
constexpr int ALL_SECTIONS = 0x0F;       // allowed in every section

static void do_list(int& pos);
static void do_mlist(int& pos);
static void do_nolist(int& pos);
static void do_nomlist(int& pos);

// The directive rows, one per code in code order: handler and the sections (bit = section code) it
// is allowed in.
struct directive_row {
    directive_code code;
    void (*handler)(int& pos);
    int sections;
};
static constexpr directive_row directive_rows[] = {
    {DIR_DB,      do_db,      CODE_DATA},    // .DB
    {DIR_DW,      do_dw,      CODE_DATA},    // .DW
    {DIR_DS,      do_ds,      ALL_SECTIONS}, // .DS
    {DIR_EQU,     do_equ,     ALL_SECTIONS}, // .EQU, =
    {DIR_ORG,     do_org,     ALL_SECTIONS}, // .ORG
    {DIR_PAGE,    do_page,    CODE_DATA},    // .PAGE
    {DIR_BANK,    do_bank,    CODE_DATA},    // .BANK
    {DIR_INCBIN,  do_incbin,  CODE_DATA},    // .INCBIN
    {DIR_INCLUDE, do_include, ALL_SECTIONS}, // .INCLUDE
    {DIR_INCCHR,  do_incchr,  CODE_DATA},    // .INCCHR
    {DIR_NONE_10, nullptr,    CODE_DATA},
    {DIR_NONE_11, nullptr,    CODE_DATA},
    {DIR_NONE_12, nullptr,    CODE_DATA},
    {DIR_MACRO,   do_macro,   ALL_SECTIONS}, // .MACRO
    {DIR_ENDM,    do_endm,    ALL_SECTIONS}, // .ENDM
    {DIR_LIST,    do_list,    ALL_SECTIONS}, // .LIST
    {DIR_MLIST,   do_mlist,   ALL_SECTIONS}, // .MLIST
    {DIR_NOLIST,  do_nolist,  ALL_SECTIONS}, // .NOLIST
    {DIR_NOMLIST, do_nomlist, ALL_SECTIONS}, // .NOMLIST
    {DIR_RSSET,   do_rsset,   ALL_SECTIONS}, // .RSSET
    {DIR_RS,      do_rs,      ALL_SECTIONS}, // .RS
    {DIR_IF,      do_if,      ALL_SECTIONS}, // .IF
    {DIR_ELSE,    do_else,    ALL_SECTIONS}, // .ELSE
    {DIR_ENDIF,   do_endif,   ALL_SECTIONS}, // .ENDIF
    {DIR_FAIL,    do_fail,    ALL_SECTIONS}, // .FAIL
    {DIR_ZP,      do_section, ALL_SECTIONS}, // .ZP
    {DIR_BSS,     do_section, ALL_SECTIONS}, // .BSS
    {DIR_CODE,    do_section, ALL_SECTIONS}, // .CODE
    {DIR_DATA,    do_section, ALL_SECTIONS}, // .DATA
    {DIR_DEFCHR,  do_defchr,  CODE_DATA},    // .DEFCHR
    {DIR_FUNC,    do_func,    ALL_SECTIONS}, // .FUNC
    {DIR_IFDEF,   do_ifdef,   ALL_SECTIONS}, // .IFDEF
    {DIR_IFNDEF,  do_ifdef,   ALL_SECTIONS}, // .IFNDEF
    {DIR_NONE_33, nullptr,    CODE_DATA},
    {DIR_NONE_34, nullptr,    CODE_DATA},
    {DIR_NONE_35, nullptr,    CODE_DATA},
    {DIR_NONE_36, nullptr,    CODE_DATA},
    {DIR_INESPRG, do_inesprg, ALL_SECTIONS}, // .INESPRG
    {DIR_INESCHR, do_ineschr, ALL_SECTIONS}, // .INESCHR
    {DIR_INESMAP, do_inesmap, ALL_SECTIONS}, // .INESMAP
    {DIR_INESMIR, do_inesmir, ALL_SECTIONS}, // .INESMIR
};

// True when the table has one row per directive code, in code order, so a code indexes its row.
static constexpr bool one_row_per_code() {
    int count = sizeof directive_rows / sizeof directive_rows[0];
    if (count != DIRECTIVE_CODE_COUNT) return false;
    for (int code = 0; code < count; code++)
        if (directive_rows[code].code != code) return false;
    return true;
}
static_assert(one_row_per_code(), "directive_rows needs one row per directive_code, in code order");

#define DIRECTIVE(name, code, variant) \
    {nullptr, name, KIND_DIRECTIVE, code, variant}, {nullptr, "." name, KIND_DIRECTIVE, code, variant}

// The directives, each with and without its leading '.'; "=" only without.
static keyword_entry directive_table[] = {
    DIRECTIVE("DB", DIR_DB, 0),           DIRECTIVE("DW", DIR_DW, 0),
    DIRECTIVE("DS", DIR_DS, 0),           DIRECTIVE("EQU", DIR_EQU, 0),
    {nullptr, "=", KIND_DIRECTIVE, DIR_EQU, 0},
    DIRECTIVE("ORG", DIR_ORG, 0),         DIRECTIVE("PAGE", DIR_PAGE, 0),
    DIRECTIVE("BANK", DIR_BANK, 0),       DIRECTIVE("INCBIN", DIR_INCBIN, 0),
    DIRECTIVE("INCLUDE", DIR_INCLUDE, 0), DIRECTIVE("INCCHR", DIR_INCCHR, 0xEA),
    DIRECTIVE("MACRO", DIR_MACRO, 0),     DIRECTIVE("ENDM", DIR_ENDM, 0),
    DIRECTIVE("LIST", DIR_LIST, 0),       DIRECTIVE("MLIST", DIR_MLIST, 0),
    DIRECTIVE("NOLIST", DIR_NOLIST, 0),   DIRECTIVE("NOMLIST", DIR_NOMLIST, 0),
    DIRECTIVE("RSSET", DIR_RSSET, 0),     DIRECTIVE("RS", DIR_RS, 0),
    DIRECTIVE("IF", DIR_IF, 0),           DIRECTIVE("ELSE", DIR_ELSE, 0),
    DIRECTIVE("ENDIF", DIR_ENDIF, 0),     DIRECTIVE("FAIL", DIR_FAIL, 0),
    DIRECTIVE("ZP", DIR_ZP, SECTION_ZP),  DIRECTIVE("BSS", DIR_BSS, SECTION_BSS),
    DIRECTIVE("CODE", DIR_CODE, SECTION_CODE), DIRECTIVE("DATA", DIR_DATA, SECTION_DATA),
    DIRECTIVE("DEFCHR", DIR_DEFCHR, 0),   DIRECTIVE("FUNC", DIR_FUNC, 0),
    DIRECTIVE("IFDEF", DIR_IFDEF, 1),     DIRECTIVE("IFNDEF", DIR_IFNDEF, 0),
    {nullptr, nullptr, 0, 0, 0},
};

// The iNES header directives, a table of their own.
static keyword_entry ines_table[] = {
    DIRECTIVE("INESPRG", DIR_INESPRG, 0), DIRECTIVE("INESCHR", DIR_INESCHR, 0),
    DIRECTIVE("INESMAP", DIR_INESMAP, 0), DIRECTIVE("INESMIR", DIR_INESMIR, 0),
    {nullptr, nullptr, 0, 0, 0},
};

#undef DIRECTIVE

const char* init_keywords() {
    reset_keywords();
    if (const char* name = add_keywords(instruction_table)) return name;
    if (const char* name = add_keywords(directive_table)) return name;
    return add_keywords(ines_table);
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

// True when the counted name in symbol_name is a mnemonic, in any case.
static bool names_instruction() {
    if (symbol_name[0] != 3) return false; // every mnemonic has three letters
    for (const keyword_entry* entry = instruction_table; entry->name; entry++)
        if (strcasecmp(entry->name, symbol_name + 1) == 0) return true;
    return false;
}

// Warns about a label in the label column that is named like an instruction and not followed by
// ':': most likely an instruction whose indentation was forgotten, which then writes nothing.
[[gnu::cold, gnu::noinline]] static void check_label_name() {
    if (warnings_wanted() && names_instruction())
        report_warning("Label named like an instruction: indent the instruction!", symbol_name + 1);
}

// The end of the run of letters, '_' and '.' at pos: 16 characters at a time where the line leaves
// room (most runs are a mnemonic or a short label, and end in the first block).
static int label_run_end(int pos) {
#if defined(__SSE2__)
    while (text_block_fits(pos)) {
        __m128i text = load_text_block(pos);
        __m128i signs = _mm_or_si128(block_equal(text, '_'), block_equal(text, '.'));
        int run = block_run(block_mask(_mm_or_si128(block_letters(text), signs)));
        pos += run;
        if (run < TEXT_BLOCK_SIZE) return pos;
    }
#endif
    while (char_is(line_buffer[pos], CH_LABEL_RUN)) pos++;
    return pos;
}

// Reads the label of the line into line_label; returns the position after it (and its ':'), the
// position after the leading blanks when the line has none, or -1 when its lookup failed. A label
// starts in column 26, or anywhere when ':' follows its run of letters, '_' and '.'.
static int read_line_label() {
    int pos = SOURCE_COLUMN;
    skip_blanks(pos);
    int run = label_run_end(pos);
    // Without a label the line goes on from column 26; the blanks skipped here are the caller's next.
    if (run == pos || (pos != SOURCE_COLUMN && line_buffer[run] != ':')) return pos;
    bool label_column = pos == SOURCE_COLUMN;
    if (read_symbol_name(pos)) {
        line_label = lookup_symbol(1);
        if (!line_label) return -1;
        if (label_column && symbol_name[0] == 3 && line_buffer[pos] != ':') check_label_name();
    }
    if (line_buffer[pos] == ':') pos++;
    return pos;
}

// Defines the line's label at the location counter (most lines have none: no call then).
static int define_location_label() {
    return line_label ? define_label(location_counter, 1) : 0;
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

// A line with nothing in its keyword field (a label alone, or blanks or a comment after it):
// the label at the location counter, and in the last pass the line, listed with the location
// when it has a label.
static void assemble_empty_field() {
    define_location_label();
    if (current_pass == 1) {
        if (line_label) list_location(current_bank, location_counter);
        list_line();
    }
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
    if (is_blank(line_buffer[pos])) skip_blanks(pos);  // without a label pos is past the blanks
    if (line_buffer[pos] == ';' || line_buffer[pos] == 0) {  // no macro name or keyword begins so
        assemble_empty_field();
        return;
    }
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
        assemble_empty_field();
        return;
    default:
        if (current_kind == KIND_DIRECTIVE) dispatch_directive(pos);
        else assemble_instruction(pos);
    }
}
