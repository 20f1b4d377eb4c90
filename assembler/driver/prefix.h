// The listing prefix: columns 0-25 of line_buffer, shared by listing lines and error reports.
#pragma once

#include "state.h"

// Writes the low bits of value as count hex digits from column.
inline void put_hex(int column, unsigned value, int count) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    for (int i = count - 1; i >= 0; i--) {
        line_buffer[column + i] = hex_digits[value & 0xF];
        value >>= 4;
    }
}

// Writes bank and the 16-bit address of offset (with the current page) into columns 7-13: the
// location field. The caller names the bank, so a line can show the bank it started in.
inline void list_location(int bank, int offset) {
    put_hex(7, static_cast<unsigned>(bank), 2);
    line_buffer[9] = ':';
    put_hex(10, static_cast<unsigned>(offset) | (static_cast<unsigned>(current_page) << 13), 4);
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
