// The 6502 instruction table and encoder.
#pragma once

struct keyword_entry;

// Addressing modes as bits of a kind mask.
enum addressing_mode {
    ACC = 0x0001,       // A
    IMM = 0x0002,       // #expr
    ZP = 0x0004,        // <expr
    ZP_X = 0x0008,      // <expr,X
    ZP_Y = 0x0010,      // <expr,Y
    ZP_IND = 0x0020,    // [expr]
    ZP_IND_X = 0x0040,  // [expr,X]
    ZP_IND_Y = 0x0080,  // [expr],Y
    ABS = 0x0100,       // expr
    ABS_X = 0x0200,     // expr,X
    ABS_Y = 0x0400,     // expr,Y
    ABS_IND = 0x0800,   // [expr]
    ABS_IND_X = 0x1000  // [expr,X]
};

extern keyword_entry instruction_table[]; // 56 mnemonics and an end marker

void assemble_implied(int& pos);
void assemble_branch(int& pos);
void assemble_standard(int& pos);

// Reads the operand of a mode-set instruction; returns the one mode selected, or 0 after an error.
int read_operand(int& pos, int kind_mask);
