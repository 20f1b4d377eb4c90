// Placement directives: .ORG, .PAGE, .BANK and the section switches .ZP, .BSS, .CODE, .DATA.
#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "parse/keywords.h"
#include "parse/scanner.h"
#include "rom/directives.h"
#include "rom/image.h"
#include "state.h"
#include "symbols/expression.h"
#include "symbols/symbols.h"

// Highest address .ORG accepts in each section, indexed by section code.
static const int SECTION_LAST_ADDRESS[4] = {
    0xFF,       // ZP
    0x7FF,      // BSS
    0xFFFF,     // CODE
    0xFFFF,     // DATA
};

constexpr int PAGE_SHIFT = 13;           // an address's page is its bits 13-15
constexpr int OFFSET_MASK = 0x1FFF;      // its offset inside the bank the low 13 bits

// .ORG: moves the location counter (and in CODE and DATA the page) to the operand's address; the
// operand may only use symbols already defined.
// org -> expr
void do_org(int& pos) {
    if (!evaluate_expression(pos, ';')) return;
    if (expr_undefined != 0) {
        // In the last pass the evaluator has already reported this very message.
        if (current_pass == 0) report_undefined_symbol();
        return;
    }
    int32_t address = expr_value;
    if (address < 0 || address > SECTION_LAST_ADDRESS[current_section]) {
        report_error("Invalid address!");
        return;
    }
    if (current_section >= SECTION_CODE) current_page = (address >> PAGE_SHIFT) & 7;
    location_counter = address & OFFSET_MASK;
    define_label(location_counter, 1);
    list_value_line(address);
}

// .PAGE: sets the page in which the current bank is seen; the operand is $0000, $2000 ... $E000.
// page -> expr
void do_page(int& pos) {
    define_label(location_counter, 1);
    if (!evaluate_expression(pos, ';')) return;
    int32_t address = expr_value;
    if ((address & ~(7 << PAGE_SHIFT)) != 0) {
        report_error("Invalid page address!");
        return;
    }
    current_page = address >> PAGE_SHIFT;
    list_value_line(address);
}

// Reads the optional name of a .BANK line at pos (on the ','), and gives it to bank; false after an
// error. A bank keeps the first name it was given.
// name -> ',' string
static bool read_bank_name(int& pos, int bank) {
    char name[STRING_SIZE];
    pos++;
    if (!read_string(pos, name, STRING_SIZE)) return false;
    if (bank_names[bank][0] != '\0' && std::strcmp(bank_names[bank], name) != 0) {
        report_error("Different bank names not allowed!");
        return false;
    }
    std::strcpy(bank_names[bank], name);
    bank_names_given = true;
    return check_end_of_operand(pos);
}

// .BANK: makes the numbered bank (0-127) the current section's bank, resuming where this section
// left it; a name may be given to the bank.
// bank -> expr [ ',' string ]
void do_bank(int& pos) {
    define_label(location_counter, 1);
    if (!evaluate_expression(pos, 0)) return;
    int32_t bank = expr_value;
    if (bank < 0 || bank >= BANK_COUNT) {
        report_error("Bank index out of range!");
        return;
    }
    char c = line_buffer[pos];
    if (c == ',') {
        if (!read_bank_name(pos, bank)) return;
    } else if (c != ';' && c != '\0') {
        report_error("Syntax error!");
        return;
    }
    switch_bank(bank);
    list_value_line(bank);
}

// .ZP, .BSS, .CODE and .DATA: makes the keyword's section (current_variant) current, resuming in
// the bank, location, page and scope it had when it was left. Nothing after the keyword is read.
void do_section(int&) {
    switch_section(current_variant);
    list_value_line(location_address());
}
