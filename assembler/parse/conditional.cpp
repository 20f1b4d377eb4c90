// Conditional assembly: the skip rule at the head of every line, .IF, .IFDEF, .IFNDEF, .ELSE, .ENDIF.
#include "parse/conditional.h"

#include <cstdint>

#include "driver/listing.h"
#include "driver/messages.h"
#include "parse/keywords.h"
#include "parse/scanner.h"
#include "state.h"
#include "symbols/expression.h"
#include "symbols/symbols.h"

constexpr int MAX_COND_DEPTH = 255;      // nested conditional blocks

static int cond_depth = 0;               // open blocks, 0-255 (cond_open: at least one)
static int cond_skipping = 0;            // the current line lies in a left-out region
static uint8_t cond_outer_live[MAX_COND_DEPTH + 1]; // per depth: the enclosing region was assembled
static uint8_t cond_was_false[MAX_COND_DEPTH + 1];  // per depth: the block's condition was false

// Blocks opened by the body of the macro being recorded, counted while a block of the source is
// open. A macro defined inside an open block keeps its own balanced .IF ... .ENDIF (and the .ELSE
// between them) as body lines; only an .ELSE or .ENDIF that has no opening line in the body acts on
// the enclosing block at definition time. Without this count a body's own .ENDIF would close the
// enclosing block and leave the body with an .IF that is never closed. Recording never starts in a
// left-out region and nothing below turns skipping on for a counted line, so the enclosing block's
// state is untouched by the body's own blocks.
static int macro_body_depth = 0;

// Opens a block in an assembled region; was_false decides whether its lines are left out.
static void open_block(bool was_false) {
    cond_open = 1;
    cond_depth++;
    cond_outer_live[cond_depth] = 1;
    cond_was_false[cond_depth] = was_false ? 1 : 0;
    cond_skipping = was_false ? 1 : 0;
}

// Counts a nested .IF, .IFDEF or .IFNDEF met in a left-out region. Always finishes the line.
static bool count_skipped_block() {
    if (cond_depth == MAX_COND_DEPTH) {
        report_fatal("Too many nested IF/ENDIF!");
        return true;
    }
    cond_depth++;
    cond_outer_live[cond_depth] = 0;
    return true;
}

// An .ELSE while a block is open, pos after the keyword. Always finishes the line.
static bool apply_else(int& pos) {
    if (!check_end_of_operand(pos)) return true;
    if (!cond_outer_live[cond_depth]) return true;
    cond_skipping = cond_was_false[cond_depth] ? 0 : 1;
    if (current_pass == 1) list_line();
    return true;
}

// An .ENDIF while a block is open, pos after the keyword. Always finishes the line.
static bool apply_endif(int& pos) {
    if (!check_end_of_operand(pos)) return true;
    if (cond_outer_live[cond_depth] && current_pass == 1) list_line();
    cond_skipping = cond_outer_live[cond_depth] ? 0 : 1;
    cond_depth--;
    if (cond_depth == 0) cond_open = 0;
    return true;
}

// The words the skip rule looks for, without their dot, packed one character a byte with the first
// in the low byte. Each is also a row of the keyword table, which would find the same code.
static constexpr uint64_t pack_word(const char* name) {
    uint64_t key = 0;
    for (int i = 0; name[i]; i++) key |= static_cast<uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    return key;
}
struct conditional_word {
    uint64_t key;
    directive_code code;
};
static constexpr conditional_word conditional_words[] = {
    {pack_word("IF"), DIR_IF},     {pack_word("IFDEF"), DIR_IFDEF}, {pack_word("IFNDEF"), DIR_IFNDEF},
    {pack_word("ELSE"), DIR_ELSE}, {pack_word("ENDIF"), DIR_ENDIF},
};
constexpr int LONGEST_CONDITIONAL_WORD = 6;

// Reads the word at pos as the keyword reader does, knowing only the conditional directives: the
// code of .IF, .IFDEF, .IFNDEF, .ELSE or .ENDIF (any case, with or without the dot), with pos moved
// past it, or -1 for any other word (pos unchanged). The keyword reader would end such a word at
// the same character (the end, a space, a tab or ';'), and finds no keyword for any other, so the
// skip rule needs no keyword lookup; most lines of a left-out region are told by their first letter.
static int read_conditional_word(int& pos) {
    int p = pos;
    if (line_buffer[p] == '.') p++;
    char first = upper_case(line_buffer[p]);
    if (first != 'I' && first != 'E') return -1;
    uint64_t key = 0;
    for (int length = 0; char_is(line_buffer[p], CH_LETTER); length++, p++) {
        if (length == LONGEST_CONDITIONAL_WORD) return -1;
        key |= static_cast<uint64_t>(static_cast<unsigned char>(upper_case(line_buffer[p]))) << (8 * length);
    }
    if (!char_is(line_buffer[p], CH_KEYWORD_END)) return -1;
    for (const conditional_word& word : conditional_words) {
        if (word.key == key) {
            pos = p;
            return word.code;
        }
    }
    return -1;
}

// The skip rule while a block is open: the first word from SOURCE_COLUMN, after blanks, is looked at.
// A macro body's own blocks count only while it is recorded; cond_open falls to 0 only when they are
// closed, so the count is 0 whenever no block is open.
bool apply_skip_rule() {
    if (!recording_macro) macro_body_depth = 0;
    int pos = SOURCE_COLUMN;
    skip_blanks(pos);
    switch (read_conditional_word(pos)) {
    case DIR_IF:
    case DIR_IFDEF:
    case DIR_IFNDEF:
        if (!cond_skipping) {
            if (recording_macro) macro_body_depth++;
            return false;
        }
        return count_skipped_block();
    case DIR_ELSE:
        if (!cond_skipping && recording_macro && macro_body_depth > 0) return false;
        return apply_else(pos);
    case DIR_ENDIF:
        if (!cond_skipping && recording_macro && macro_body_depth > 0) {
            macro_body_depth--;
            return false;
        }
        return apply_endif(pos);
    default:
        return cond_skipping != 0;
    }
}

// .IF expr, pos after the keyword: defines the label, evaluates expr up to ';' or the end of the
// line and opens a block whose lines are assembled when the value is not 0.
void do_if(int& pos) {
    define_label(location_counter, 1);
    in_if_expression = 1;
    int evaluated = evaluate_expression(pos, ';');
    in_if_expression = 0;
    if (!evaluated) return;
    if (cond_depth == MAX_COND_DEPTH) {
        report_fatal("Too many nested IF/ENDIF!");
        return;
    }
    open_block(expr_value == 0);
    list_value_line(expr_value);
}

// .IFDEF name and .IFNDEF name (current_variant 1 and 0), pos after the keyword: opens a block on
// whether any symbol entry of that name exists. Nothing is entered in the symbol table.
void do_ifdef(int& pos) {
    define_label(location_counter, 1);
    skip_blanks(pos);
    int start = pos;
    if (read_symbol_name(pos) == 0) {
        if (pos == start) report_error("Syntax error!"); // else "Reserved symbol!" was reported
        return;
    }
    if (!check_end_of_operand(pos)) return;
    bool present = lookup_symbol(0) != nullptr;
    if (cond_depth == MAX_COND_DEPTH) {
        report_fatal("Too many nested IF/ENDIF!");
        return;
    }
    bool left_out = current_variant == 1 ? !present : present;
    open_block(left_out);
    list_value_line(left_out ? 0 : 1);
}

// .ELSE reached through the dispatcher: an error when no block is open; with a block open only a
// labelled .ELSE gets here, and it does nothing.
void do_else(int&) {
    if (!cond_open) report_fatal("Unexpected ELSE!");
}

// .ENDIF reached through the dispatcher, as .ELSE.
void do_endif(int&) {
    if (!cond_open) report_fatal("Unexpected ENDIF!");
}

void reset_conditionals() {
    cond_open = cond_depth = cond_skipping = 0;
    macro_body_depth = 0;
}

void start_conditionals_pass() {
    cond_skipping = 0;
}
