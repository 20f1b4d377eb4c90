// The listing prefix: columns 0-25 of line_buffer, shared by listing lines and error reports.
#pragma once

// Writes bank and the 16-bit address of offset (with the current page) into columns 7-13: the
// location field. The caller names the bank, so a line can show the bank it started in.
void list_location(int bank, int offset);

// Writes the low 16 bits of value into columns 16-19: the value field.
void list_value(int value);

// Writes the low bits of value as count hex digits from column.
void put_hex(int column, unsigned value, int count);

// Blanks columns 0-25 and ends the text at column 26.
void clear_listing_prefix();

// Writes a line number into columns 0-4 (right-aligned; longer numbers from column 0); 0 writes
// nothing.
void write_line_number(int number);
