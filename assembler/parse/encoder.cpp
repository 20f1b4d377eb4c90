// The 6502 instruction table and the encoder of implied, branch and mode-set instructions.
#include "parse/encoder.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "parse/keywords.h"
#include "parse/scanner.h"
#include "rom/image.h"
#include "state.h"
#include "symbols/expression.h"

constexpr int MODE_COUNT = 13;  // ACC .. ABS_IND_X, bits 0-12 of a kind mask

// Kind masks of the mode-set instructions.
constexpr int ALU_MODES = IMM | ZP | ZP_X | ZP_IND | ZP_IND_X | ZP_IND_Y | ABS | ABS_X | ABS_Y; // 0x07EE
constexpr int STA_MODES = ZP | ZP_X | ZP_IND | ZP_IND_X | ZP_IND_Y | ABS | ABS_X | ABS_Y;       // 0x07EC
constexpr int RMW_MODES = ACC | ZP | ZP_X | ABS | ABS_X;                                      // 0x030D
constexpr int BIT_MODES = IMM | ZP | ZP_X | ABS | ABS_X;                                      // 0x030E
constexpr int CPX_MODES = IMM | ZP | ABS;                                                     // 0x0106
constexpr int LDX_MODES = IMM | ZP | ZP_Y | ABS | ABS_Y;                                      // 0x0516
constexpr int STX_MODES = ZP | ZP_Y | ABS;                                                    // 0x0114
constexpr int STY_MODES = ZP | ZP_X | ABS;                                                    // 0x010C
constexpr int JMP_MODES = ABS | ABS_IND | ABS_IND_X;                                          // 0x1900
constexpr int JSR_MODES = ABS;                                                                // 0x0100
static_assert(ALU_MODES == 0x07EE && STA_MODES == 0x07EC && RMW_MODES == 0x030D &&
              BIT_MODES == 0x030E && CPX_MODES == 0x0106 && LDX_MODES == 0x0516 &&
              STX_MODES == 0x0114 && STY_MODES == 0x010C && JMP_MODES == 0x1900);

// The 56 mnemonics: name, kind, base opcode, row of opcode_increment (0 for implied and branch).
keyword_entry instruction_table[] = {
    {nullptr, "ADC", ALU_MODES,    0x61, 0},
    {nullptr, "AND", ALU_MODES,    0x21, 0},
    {nullptr, "ASL", RMW_MODES,    0x02, 0},
    {nullptr, "BCC", KIND_BRANCH,  0x90, 0},
    {nullptr, "BCS", KIND_BRANCH,  0xB0, 0},
    {nullptr, "BEQ", KIND_BRANCH,  0xF0, 0},
    {nullptr, "BIT", BIT_MODES,    0x00, 2},
    {nullptr, "BMI", KIND_BRANCH,  0x30, 0},
    {nullptr, "BNE", KIND_BRANCH,  0xD0, 0},
    {nullptr, "BPL", KIND_BRANCH,  0x10, 0},
    {nullptr, "BRK", KIND_IMPLIED, 0x00, 0},
    {nullptr, "BVC", KIND_BRANCH,  0x50, 0},
    {nullptr, "BVS", KIND_BRANCH,  0x70, 0},
    {nullptr, "CLC", KIND_IMPLIED, 0x18, 0},
    {nullptr, "CLD", KIND_IMPLIED, 0xD8, 0},
    {nullptr, "CLI", KIND_IMPLIED, 0x58, 0},
    {nullptr, "CLV", KIND_IMPLIED, 0xB8, 0},
    {nullptr, "CMP", ALU_MODES,    0xC1, 0},
    {nullptr, "CPX", CPX_MODES,    0xE0, 1},
    {nullptr, "CPY", CPX_MODES,    0xC0, 1},
    {nullptr, "DEC", RMW_MODES,    0x00, 3},
    {nullptr, "DEX", KIND_IMPLIED, 0xCA, 0},
    {nullptr, "DEY", KIND_IMPLIED, 0x88, 0},
    {nullptr, "EOR", ALU_MODES,    0x41, 0},
    {nullptr, "INC", RMW_MODES,    0x00, 4},
    {nullptr, "INX", KIND_IMPLIED, 0xE8, 0},
    {nullptr, "INY", KIND_IMPLIED, 0xC8, 0},
    {nullptr, "JMP", JMP_MODES,    0x40, 0},
    {nullptr, "JSR", JSR_MODES,    0x14, 0},
    {nullptr, "LDA", ALU_MODES,    0xA1, 0},
    {nullptr, "LDX", LDX_MODES,    0xA2, 1},
    {nullptr, "LDY", BIT_MODES,    0xA0, 1},
    {nullptr, "LSR", RMW_MODES,    0x42, 0},
    {nullptr, "NOP", KIND_IMPLIED, 0xEA, 0},
    {nullptr, "ORA", ALU_MODES,    0x01, 0},
    {nullptr, "PHA", KIND_IMPLIED, 0x48, 0},
    {nullptr, "PHP", KIND_IMPLIED, 0x08, 0},
    {nullptr, "PLA", KIND_IMPLIED, 0x68, 0},
    {nullptr, "PLP", KIND_IMPLIED, 0x28, 0},
    {nullptr, "ROL", RMW_MODES,    0x22, 0},
    {nullptr, "ROR", RMW_MODES,    0x62, 0},
    {nullptr, "RTI", KIND_IMPLIED, 0x40, 0},
    {nullptr, "RTS", KIND_IMPLIED, 0x60, 0},
    {nullptr, "SBC", ALU_MODES,    0xE1, 0},
    {nullptr, "SEC", KIND_IMPLIED, 0x38, 0},
    {nullptr, "SED", KIND_IMPLIED, 0xF8, 0},
    {nullptr, "SEI", KIND_IMPLIED, 0x78, 0},
    {nullptr, "STA", STA_MODES,    0x81, 0},
    {nullptr, "STX", STX_MODES,    0x82, 0},
    {nullptr, "STY", STY_MODES,    0x80, 0},
    {nullptr, "TAX", KIND_IMPLIED, 0xAA, 0},
    {nullptr, "TAY", KIND_IMPLIED, 0xA8, 0},
    {nullptr, "TSX", KIND_IMPLIED, 0xBA, 0},
    {nullptr, "TXA", KIND_IMPLIED, 0x8A, 0},
    {nullptr, "TXS", KIND_IMPLIED, 0x9A, 0},
    {nullptr, "TYA", KIND_IMPLIED, 0x98, 0},
    {nullptr, nullptr, 0, 0, 0}
};
static_assert(sizeof instruction_table / sizeof instruction_table[0] == 57);

// Added to the base opcode (modulo 256) to give the opcode of each mode, one row per variant; 0
// where the row's instructions have no such mode.
static const uint8_t opcode_increment[5][MODE_COUNT] = {
    //  ACC   IMM    ZP  ZP_X  ZP_Y  ZP_IND  ZP_IND_X  ZP_IND_Y   ABS  ABS_X  ABS_Y  ABS_IND  ABS_IND_X
    // 0: ADC AND ASL CMP EOR JMP JSR LDA LSR ORA ROL ROR SBC STA STX STY
    {  0x08, 0x08, 0x04, 0x14, 0x14,   0x11,     0x00,     0x10, 0x0C,  0x1C,  0x18,    0x2C,      0x3C},
    // 1: CPX CPY LDX LDY
    {  0x00, 0x00, 0x04, 0x14, 0x14,   0x00,     0x00,     0x00, 0x0C,  0x1C,  0x1C,    0x00,      0x00},
    // 2: BIT
    {  0x00, 0x89, 0x24, 0x34, 0x00,   0x00,     0x00,     0x00, 0x2C,  0x3C,  0x00,    0x00,      0x00},
    // 3: DEC
    {  0x3A, 0x00, 0xC6, 0xD6, 0x00,   0x00,     0x00,     0x00, 0xCE,  0xDE,  0x00,    0x00,      0x00},
    // 4: INC
    {  0x1A, 0x00, 0xE6, 0xF6, 0x00,   0x00,     0x00,     0x00, 0xEE,  0xFE,  0x00,    0x00,      0x00},
};

// Bytes of an instruction in each mode: the opcode and an 8- or 16-bit operand.
static const uint8_t mode_size[MODE_COUNT] = {
    // ACC IMM ZP ZP_X ZP_Y ZP_IND ZP_IND_X ZP_IND_Y ABS ABS_X ABS_Y ABS_IND ABS_IND_X
       1,  2,  2,  2,   2,   2,     2,       2,       3,  3,    3,    3,      3
};

// The opcodes of the 65C02 forms the table accepts but the NES's CPU lacks: it runs something else
// there or stops.
static constexpr uint8_t cmos_opcodes[] = {
    0x72, 0x32, 0xD2, 0x52, 0xB2, 0x12, 0xF2, 0x92, // ADC AND CMP EOR LDA ORA SBC STA [zp]
    0x89, 0x34, 0x3C,                               // BIT #imm, BIT <zp,X, BIT abs,X
    0x3A, 0x1A,                                     // DEC A, INC A
    0x7C,                                           // JMP [abs,X]
};

// cmos_opcodes as a set indexed by opcode.
struct opcode_set {
    bool member[256];
    constexpr opcode_set() : member() {
        for (uint8_t opcode : cmos_opcodes) member[opcode] = true;
    }
};
static constexpr opcode_set cmos_only;

// Modes offered by an operand's prefix, and the value range each kind of mode accepts.
constexpr int ZP_PREFIX_MODES = ZP | ZP_X | ZP_Y;                              // <expr
constexpr int INDIRECT_MODES = ZP_IND | ZP_IND_X | ZP_IND_Y | ABS_IND | ABS_IND_X; // [expr
constexpr int ABS_PREFIX_MODES = ABS | ABS_X | ABS_Y;                          // expr
constexpr int ZERO_PAGE_MODES = ZP | ZP_X | ZP_Y | ZP_IND | ZP_IND_X | ZP_IND_Y;
constexpr int ABSOLUTE_MODES = ABS | ABS_X | ABS_Y | ABS_IND | ABS_IND_X;

// The characters of a suffix packed into one key, the first in the highest byte used; no suffix
// character is 0, so suffixes of different lengths have different keys.
static constexpr uint32_t suffix_key(const char* text) {
    uint32_t key = 0;
    for (; *text; text++) key = key << 8 | static_cast<unsigned char>(*text);
    return key;
}

// The suffixes after the expression and the modes each selects; any other gives NO_SUFFIX_MODES.
constexpr int NO_SUFFIX_MODES = IMM | ZP | ABS;
struct suffix_entry {
    uint32_t key;     // suffix_key of the suffix without blanks, X and Y upper-cased
    int modes;
};
static constexpr suffix_entry suffix_table[] = {
    {suffix_key(""),    NO_SUFFIX_MODES},
    {suffix_key("]"),   ZP_IND | ABS_IND},
    {suffix_key(",X"),  ZP_X | ABS_X},
    {suffix_key(",Y"),  ZP_Y | ABS_Y},
    {suffix_key("],Y"), ZP_IND_Y},
    {suffix_key(",X]"), ZP_IND_X | ABS_IND_X},
};
constexpr int MAX_SUFFIX_LENGTH = 3; // longer suffixes match no row

// The index (0-12) of a single mode bit.
static inline int mode_index(int mode) {
    return std::countr_zero(static_cast<unsigned>(mode));
}

// Implied: mnemonic alone. One byte; trailing text is "Syntax error!" but the byte is still written.
void assemble_implied(int& pos) {
    check_end_of_operand(pos);
    location_counter += 1;
    if (current_pass == 1) {
        store_byte(line_location, current_code);
        list_line();
    }
}

// Branch: mnemonic expr [';' comment]. Two bytes, counted before the operand is read; the offset
// from the next instruction must lie in -128..127.
void assemble_branch(int& pos) {
    location_counter += 2;
    if (!evaluate_expression(pos, ';')) return;
    if (current_pass != 1) return;
    store_byte(line_location, current_code);
    int64_t offset = static_cast<int64_t>(expr_value) - location_address();
    if (offset < -128 || offset > 127) {
        char detail[64];
        snprintf(detail, sizeof detail, "offset %+lld; a branch reaches -128 to +127", static_cast<long long>(offset));
        report_message(SEVERITY_ERROR, "Branch address out of range!", detail);
        return;
    }
    store_byte(line_location + 1, static_cast<int>(offset));
    list_line();
}

// Last pass: checks expr_value against the range of the modes that F and the prefix leave. 0 after
// an error.
static int check_operand_value(int modes) {
    if (current_pass != 1) return 1;
    if (modes & ZERO_PAGE_MODES) {
        if (expr_value < 0 || expr_value > 255) {
            report_error("Incorrect zero page address!");
            return 0;
        }
    } else if (modes & IMM) {
        if (expr_value < -256 || expr_value > 255) {
            report_error("Incorrect immediate value!");
            return 0;
        }
    } else if (modes & ABSOLUTE_MODES) {
        if (expr_value < 0 || expr_value > 65535) {
            report_error("Incorrect absolute address!");
            return 0;
        }
    }
    return 1;
}

// suffix -> {blank | ',' | ']' | X | Y} up to the end, a ';' or a second ','. Returns the modes the
// suffix selects; an unrecognised one moves pos back to its first ','.
static int read_suffix(int& pos) {
    uint32_t key = 0;
    int length = 0;
    int first_comma = -1;
    bool recognised = true;
    for (;;) {
        char c = line_buffer[pos];
        if (is_blank(c)) {
            pos++;
            continue;
        }
        if (c == 0 || c == ';') break;
        if (c == ',') {
            if (first_comma >= 0) break;
            first_comma = pos;
        } else if (c == 'x' || c == 'y') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c != ']' && c != 'X' && c != 'Y') {
            recognised = false;
            break;
        }
        key = key << 8 | static_cast<unsigned char>(c);
        length++;
        pos++;
    }
    if (recognised && length <= MAX_SUFFIX_LENGTH) {
        for (const suffix_entry& entry : suffix_table)
            if (entry.key == key) return entry.modes;
    }
    if (first_comma >= 0) pos = first_comma;
    return NO_SUFFIX_MODES;
}

// The position of the ')' that closes the '(' at open, or -1 when the line ends first. Characters
// in quotes ('x') are passed over.
static int closing_parenthesis(int open) {
    int depth = 0;
    for (int p = open; line_buffer[p]; p++) {
        char c = line_buffer[p];
        if (c == '\'' && line_buffer[p + 1] && line_buffer[p + 2] == '\'') p += 2;
        else if (c == '(') depth++;
        else if (c == ')' && --depth == 0) return p;
    }
    return -1;
}

// Warns when the operand from start to end (the expression) is one parenthesised expression and
// mode is the absolute form that an indirect one of the instruction resembles: "(ptr),Y" with
// [ptr],Y at hand, or "(ptr)" alone with [ptr]. Kept out of line: the common path only tests '('.
[[gnu::cold, gnu::noinline]] static void check_parenthesised_operand(int start, int end, int mode, int kind_mask) {
    bool looks_indirect = (mode == ABS_Y && (kind_mask & ZP_IND_Y)) ||
                          (mode == ABS && (kind_mask & (ZP_IND | ABS_IND)));
    if (!looks_indirect || continued_lines != 0) return;
    while (end > start && is_blank(line_buffer[end - 1])) end--;
    if (closing_parenthesis(start) != end - 1) return;
    char detail[LINE_BUFFER_SIZE + 32];
    snprintf(detail, sizeof detail, "indirect is written [%.*s]%s", end - start - 2, line_buffer + start + 1,
             mode == ABS_Y ? ",Y" : "");
    report_warning("Parentheses only group: the operand is absolute!", detail);
}

// An operand without prefix that begins with '(': its expression runs from paren_start to
// paren_end; paren_start is -1 for any other operand. Kept here, not in read_operand's frame, which
// every instruction pays for.
static int paren_start = -1;
static int paren_end = -1;

// operand -> A | '#' expr | '<' expr [',' X|Y] | '[' expr (']' [',' Y] | ',' X ']') |
//            expr [',' X|Y], then blanks and the end of the line or a ';' comment.
// kind_mask holds the modes the instruction accepts. Returns the one mode selected, or 0 after an
// error (operand missing, value out of range, no such mode, trailing text, expression error).
int read_operand(int& pos, int kind_mask) {
    skip_blanks(pos);
    char c = line_buffer[pos];
    if (c == 0 || c == ';') {
        report_error("Operand missing!");
        return 0;
    }
    int candidates;
    paren_start = -1;
    char after = line_buffer[pos + 1];
    if ((c == 'A' || c == 'a') && (is_blank(after) || after == 0 || after == ';' || after == ',')) {
        pos++;
        candidates = ACC;
    } else {
        int prefix_modes = ABS_PREFIX_MODES;
        if (c == '#') prefix_modes = IMM;
        else if (c == '<') prefix_modes = ZP_PREFIX_MODES;
        else if (c == '[') prefix_modes = INDIRECT_MODES;
        if (prefix_modes != ABS_PREFIX_MODES) pos++;
        else if (c == '(') paren_start = pos;
        if (!evaluate_expression(pos, 0)) return 0;
        paren_end = pos;
        if (!check_operand_value(kind_mask & prefix_modes)) return 0;
        candidates = prefix_modes & read_suffix(pos);
    }
    int mode = candidates & kind_mask;
    if (mode == 0) {
        report_error("Incorrect addressing mode!");
        return 0;
    }
    // The suffix reader stops past blanks, mostly at the end or a ';': nothing left to skip then.
    if (line_buffer[pos] != 0 && line_buffer[pos] != ';' && !check_end_of_operand(pos)) return 0;
    if (paren_start >= 0 && warnings_wanted()) check_parenthesised_operand(paren_start, paren_end, mode, kind_mask);
    return mode;
}

// Warns about an opcode of cmos_opcodes.
[[gnu::cold, gnu::noinline]] static void warn_cmos_form(int opcode) {
    char detail[32];
    snprintf(detail, sizeof detail, "opcode $%02X", opcode);
    report_warning("The NES's CPU lacks this 65C02 form!", detail);
}

// Mode-set instruction: the operand chooses the mode; 1 to 3 bytes, written in the last pass.
void assemble_standard(int& pos) {
    int mode = read_operand(pos, current_kind);
    if (mode == 0) return;
    int index = mode_index(mode);
    int size = mode_size[index];
    if (current_pass == 1) {
        int opcode = (current_code + opcode_increment[current_variant][index]) & 0xFF;
        if (cmos_only.member[opcode]) warn_cmos_form(opcode);
        store_byte(line_location, opcode);
        if (size == 2) store_byte(line_location + 1, expr_value);
        else if (size == 3) store_word(line_location + 1, expr_value);
    }
    location_counter += size;
    if (current_pass == 1) list_line();
}
