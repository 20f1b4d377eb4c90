// The symbol table: names, lookup with creation, local labels and define_label.
#pragma once

#include <cstdint>

#include "state.h"

struct symbol_entry;

// Set by .IF while its expression is evaluated (conditional assembly): a symbol entered then is
// one "declared as undefined in an IF expression", which may not be defined later.
extern int in_if_expression;

// True when the name in symbol_name is A, X, Y or a built-in function name, in any case.
bool is_reserved_name();

// Reads a name at pos into symbol_name; returns its length, 0 for no usable name (a digit first, no
// name character, or a reserved name, which is reported).
int read_symbol_name(int& pos);

// Finds the symbol named in symbol_name, creating it when create is set. Returns null after an
// error, or when it is absent and create is clear.
symbol_entry* lookup_symbol(int create);

// The global symbol of the counted name (a buffer of MAX_NAME_LENGTH + 2 bytes), or null; counts
// no reference and creates nothing. The macro and function tables find their records through it.
symbol_entry* find_global(const char* counted);

// Gives line_label its value (with the address flag: the address of value in the current page).
// Returns 0 when done or when the line has no label, -1 after an error. Most lines have no label,
// so that test is made where the call is.
int define_line_label(int32_t value, int address_flag);
inline int define_label(int32_t value, int address_flag) {
    return line_label ? define_line_label(value, address_flag) : 0;
}

// Records the file and line being read as where entry is defined (labels, constants, macros and
// functions, in the first pass).
void note_definition(symbol_entry* entry);

// Frees every symbol entry and empties the table (start of a run).
void reset_symbols();
