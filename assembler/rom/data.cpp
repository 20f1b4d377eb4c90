// Data and storage directives: .DB, .DW, .DS, .EQU (EQU, =), .RSSET and .RS.
#include <cstdint>
#include <cstring>

#include "debug/debug_info.h"
#include "driver/listing.h"
#include "driver/messages.h"
#include "parse/scanner.h"
#include "rom/directives.h"
#include "rom/image.h"
#include "state.h"
#include "symbols/expression.h"
#include "symbols/symbols.h"

// Bytes a .DS may reserve in each section, indexed by section code.
static const int SECTION_SIZE[4] = {
    256,        // ZP   $00-$FF
    2048,       // BSS  $000-$7FF
    BANK_SIZE,  // CODE one bank
    BANK_SIZE,  // DATA one bank
};

constexpr int MAX_RS_COUNTER = 0xFFFF;   // .RS and .RSSET lay out 16-bit addresses

static int32_t rs_counter = 0;           // the .RS counter

// Reads nothing; true when a byte may be placed at the location counter. A block that ended
// exactly at the end of the image leaves the bank past it, where nothing may go ("File too big!").
// ZP and BSS never store, so only CODE and DATA are checked.
static bool check_room_for_output() {
    if (current_section >= SECTION_CODE && current_bank >= BANK_COUNT) {
        report_error("File too big!");
        return false;
    }
    return true;
}

// Emits one byte at the location counter: stored in the last pass, counted in both.
static bool emit_byte(int value) {
    if (!check_room_for_output()) return false;
    if (current_pass == 1) store_byte(location_counter, value);
    location_counter++;
    return true;
}

// The byte a backslash escape in a .DB string stands for.
static int escape_value(char c) {
    switch (c) {
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default:  return static_cast<unsigned char>(c);
    }
}

// Reads a string item at pos (on its opening quote) and emits its bytes; pos ends after the
// closing quote. False after "Unterminated ASCII string!".
// string -> '"' { char | '\' char } '"'     (\n 10, \r 13, \t 9, any other char itself)
static bool read_db_string(int& pos) {
    pos++;
    while (line_buffer[pos] != '"') {
        bool escaped = line_buffer[pos] == '\\';
        if (escaped) pos++;
        char c = line_buffer[pos];
        if (c == '\0') {
            report_error("Unterminated ASCII string!");
            return false;
        }
        if (!emit_byte(escaped ? escape_value(c) : static_cast<unsigned char>(c))) return false;
        pos++;
    }
    pos++;
    return true;
}

// Reads an expression item at pos and emits its byte; the value must lie in -128..255 (last pass).
static bool read_db_value(int& pos) {
    if (!evaluate_number_item(pos) && !evaluate_expression(pos, 0)) return false;
    if (!check_room_for_output()) return false;
    location_counter++;
    if (current_pass == 1) {
        if (expr_value < -128 || expr_value > 255) {
            report_error("Overflow error!");
            return false;
        }
        store_byte(location_counter - 1, expr_value);
    }
    return true;
}

// Reads the character after a .DB or .DW item: 1 for ',', 0 at ';' or the end of the line, -1
// after "Syntax error!". A ',' is consumed.
static int read_item_separator(int& pos) {
    char c = line_buffer[pos];
    if (c == ',') {
        pos++;
        return 1;
    }
    if (c == ';' || c == '\0') return 0;
    report_error("Syntax error!");
    return -1;
}

// .DB: bytes and strings from pos; lists the line in the last pass.
// db -> item { ',' item }     item -> string | expr     (a string follows its ',' directly)
void do_db(int& pos) {
    define_label(location_counter, 1);
    line_location = location_counter;
    line_detail_level = 2;
    skip_blanks(pos);
    for (;;) {
        bool ok = line_buffer[pos] == '"' ? read_db_string(pos) : read_db_value(pos);
        if (!ok) return;
        int more = read_item_separator(pos);
        if (more < 0) return;
        if (more == 0) break;
    }
    if (current_pass == 1) list_line();
}

// .DW: 16-bit words from pos, low byte first; lists the line in the last pass.
// dw -> expr { ',' expr }
void do_dw(int& pos) {
    define_label(location_counter, 1);
    line_location = location_counter;
    bytes_per_row = 2;
    line_detail_level = 2;
    for (;;) {
        if (!evaluate_number_item(pos) && !evaluate_expression(pos, 0)) return;
        if (!check_room_for_output()) return;
        location_counter += 2;
        if (current_pass == 1) {
            if (expr_value < -32768 || expr_value > 65535) {
                report_error("Overflow error!");
                return;
            }
            store_word(location_counter - 2, expr_value);
        }
        int more = read_item_separator(pos);
        if (more < 0) return;
        if (more == 0) break;
    }
    if (current_pass == 1) list_line();
}

// .DS: reserves count bytes (zeros in CODE and DATA) within the section; lists its address.
// ds -> expr
void do_ds(int& pos) {
    define_label(location_counter, 1);
    if (!evaluate_expression(pos, ';')) return;
    int64_t count = expr_value;
    if (count < 0 || location_counter + count > SECTION_SIZE[current_section]) {
        report_error("Out of range!");
        return;
    }
    if (count > 0 && !check_room_for_output()) return;
    debug_note_reservation(static_cast<int>(count));
    int end = location_counter + static_cast<int>(count);
    if (current_section == SECTION_ZP && end > zp_high_water) zp_high_water = end;
    if (current_section == SECTION_BSS && end > bss_high_water) bss_high_water = end;
    if (current_pass == 1 && current_section >= SECTION_CODE) fill_zeros(static_cast<int>(count));
    list_value_line(location_address());
    location_counter = end;
}

// .EQU, EQU and '=': gives the line's label the operand's value as a constant.
// equ -> expr
void do_equ(int& pos) {
    if (!evaluate_expression(pos, ';')) return;
    define_label(expr_value, 0);
    list_value_line(expr_value);
}

// .RSSET: sets rs_counter to the operand, 0..$FFFF.
// rsset -> expr
void do_rsset(int& pos) {
    define_label(location_counter, 1);
    if (!evaluate_expression(pos, ';')) return;
    if (expr_value < 0 || expr_value > MAX_RS_COUNTER) {
        report_error("Address out of range!");
        return;
    }
    rs_counter = expr_value;
    list_value_line(rs_counter);
}

// .RS: gives the line's label rs_counter, then adds the operand to it.
// rs -> expr
void do_rs(int& pos) {
    define_label(rs_counter, 0);
    if (!evaluate_expression(pos, ';')) return;
    debug_note_reservation(expr_value);
    list_value_line(rs_counter);
    int64_t sum = static_cast<int64_t>(rs_counter) + expr_value;
    rs_counter = static_cast<int32_t>(static_cast<uint32_t>(sum));
    if (sum < 0 || sum > MAX_RS_COUNTER) report_error("Address out of range!");
}

void start_data_pass() {
    rs_counter = 0;
}
