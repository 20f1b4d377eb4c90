// The listing prefix: columns 0-25 of line_buffer, shared by listing lines and error reports.
#pragma once

#include <cstring>

#include "state.h"

// The two hex digits of every byte value.
struct hex_pair_table {
    char digits[256][2];
    constexpr hex_pair_table() : digits() {
        const char* hex = "0123456789ABCDEF";
        for (int i = 0; i < 256; i++) {
            digits[i][0] = hex[i >> 4];
            digits[i][1] = hex[i & 0xF];
        }
    }
};
inline constexpr hex_pair_table HEX_PAIRS;

// Writes the low 8 bits of value as two hex digits at text.
inline void put_hex_pair(char* text, unsigned value) {
    memcpy(text, HEX_PAIRS.digits[value & 0xFF], 2);
}

// Writes the low bits of value as count hex digits from column.
inline void put_hex(int column, unsigned value, int count) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    for (int i = count - 1; i >= 0; i--) {
        line_buffer[column + i] = hex_digits[value & 0xF];
        value >>= 4;
    }
}

// Writes the location field of bank and the 16-bit address of offset (with the current page) at
// text: "BB:AAAA".
inline void put_location(char* text, int bank, int offset) {
    unsigned address = static_cast<unsigned>(offset) | (static_cast<unsigned>(current_page) << 13);
    put_hex_pair(text, static_cast<unsigned>(bank));
    text[2] = ':';
    put_hex_pair(text + 3, address >> 8);
    put_hex_pair(text + 5, address);
}

// Writes bank and the 16-bit address of offset (with the current page) into columns 7-13: the
// location field. The caller names the bank, so a line can show the bank it started in.
inline void list_location(int bank, int offset) {
    put_location(line_buffer + 7, bank, offset);
}

// Writes the low 16 bits of value into columns 16-19: the value field.
inline void list_value(int value) {
    put_hex(16, static_cast<unsigned>(value), 4);
}

// Blanks columns 0-25 and ends the text at column 26.
void clear_listing_prefix();

// Writes a line number into columns 0-4 (right-aligned; longer numbers from column 0); 0 writes
// nothing.
void write_line_number(int number);
