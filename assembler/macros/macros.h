// Macros: definition and recording, the macro table, call recognition and argument capture.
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

// Frees every macro record and body line and ends any recording (start of a run).
void reset_macros();
