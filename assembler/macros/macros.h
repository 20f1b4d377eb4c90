// Macros: definition, recording, calls, argument capture and the building of body lines.
#pragma once

struct macro_record;

void do_macro(int& pos);
void do_endm(int& pos);

// Takes a line while a definition is being recorded.
void record_macro_line();

// The macro named by the word at pos, or null; pos is not moved.
macro_record* find_macro(int pos);

// Captures the arguments after the name at pos and starts the expansion; false on failure.
bool start_macro_call(macro_record* macro, int pos);

// The type code 0-5 of an argument text.
int classify_macro_argument(const char* text);

// Builds line_buffer from a body line with its escapes substituted: 0, or -1 after an error.
int build_macro_line(const char* text);

// Frees every macro record and body line (end of run).
void free_macros();
