// Macros: definition and recording, the macro table, call recognition and argument capture.
#pragma once

#include "macros/records.h"
#include "state.h"

struct macro_record;

void do_macro(int& pos);
void do_endm(int& pos);

// Takes a line while a definition is being recorded.
void record_macro_line();

// The macro table (the macros' names, their records hanging off their symbol entries).
extern record_table macros;

// The macro named by the word at pos, whose first character begins a macro's name, or null.
macro_record* find_macro_named(int pos);

// The macro named by the word at pos, or null; pos is not moved. Most words begin no macro's name,
// which the table's first characters tell before any call.
inline macro_record* find_macro(int pos) {
    if (!macros.name_lengths[static_cast<unsigned char>(line_buffer[pos])]) return nullptr;
    return find_macro_named(pos);
}

// Captures the arguments after the name at pos and starts the expansion; false on failure.
bool start_macro_call(macro_record* macro, int pos);

// Frees every macro record and body line and ends any recording (start of a run).
void reset_macros();
