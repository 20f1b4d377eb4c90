// The listing file: the lines of the last pass with their bytes, in the layout of the prefix.
#pragma once

#include <cstdio>

#include "driver/prefix.h"
#include "state.h"

// Per-line values the listing lays a line out by; the line parser resets them for every line.
extern int bytes_per_row;                 // byte slots per listing row: 3, or 2 for .DW
extern int line_detail_level;             // level from which all bytes are shown: 1, 2 or 3
extern int continued_lines;               // source lines an operand continued onto (evaluator)
extern char first_line_copy[LINE_BUFFER_SIZE]; // the first line of a continued statement (evaluator)

// Starts writing the listing to file, which the listing then owns.
void start_listing(FILE* file);

// Writes out the listing text still held back; before the file is closed.
void flush_listing();

// True while a listing file is written (from the end of the first pass to the end of the run).
bool listing_started();

// Stops writing to the listing file (text still held back is dropped); whoever opened it closes it.
void stop_listing();

// Resets the per-line values (run start).
void reset_listing();

// Writes the current line and the bytes it generated to the listing file (last pass).
void list_line();

// In the last pass: value into the value field (columns 16-19), then list_line.
void list_value_line(int value);

// Writes "#[level]   name" to the listing file when it exists.
void list_include_level(int level, const char* name);
