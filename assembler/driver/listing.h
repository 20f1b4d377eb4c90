// The listing file and error reports, both in the layout of line_buffer's prefix.
#pragma once

enum { LOCATION_FORM = 0, VALUE_FORM = 1 };

// Location form: bank and 16-bit address (value with the current page) into columns 7-13.
// Value form: the low 16 bits of value into columns 16-19.
void list_location(int value, int form);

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

// Prints the current line with a message on standard output and counts the error.
void report_error(const char* message);

// report_error, then ends the pass after the current line.
void report_fatal(const char* message);
