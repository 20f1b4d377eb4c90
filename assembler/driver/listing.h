// The listing file and the layout of line_buffer's prefix it shares with error reports.
#pragma once

// Writes bank and the 16-bit address of offset (with the current page) into columns 7-13: the
// location field. The caller names the bank, so a line can show the bank it started in.
void list_location(int bank, int offset);

// Writes the low 16 bits of value into columns 16-19: the value field.
void list_value(int value);

// Blanks columns 0-25 and ends the text at column 26.
void clear_listing_prefix();

// Writes a line number into columns 0-4 (right-aligned; longer numbers from column 0); 0 writes
// nothing.
void write_line_number(int number);

// Writes the current line and the bytes it generated to the listing file (last pass).
void list_line();

// In the last pass: value into the value field (columns 16-19), then list_line.
void list_value_line(int value);

// Writes "#[level]   name" to the listing file when it exists.
void list_include_level(int level, const char* name);
