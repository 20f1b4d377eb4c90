// The symbol table: names, lookup with creation, local labels and define_label.
#pragma once

#include <cstdint>

struct symbol_entry;

// One step of the name hash over character c, taken as a signed byte: t = h + c, then
// h = (t >> 5, keeping the sign) + t * 8 + c, wrapping at 32 bits.
inline uint32_t name_hash_step(uint32_t h, char c) {
    uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    uint32_t t = h + value;
    return static_cast<uint32_t>(static_cast<int32_t>(t) >> 5) + t * 8 + value;
}

// The full 32-bit hash of a name; its low 8 bits are the bucket.
inline uint32_t name_hash_value(const char* characters, int length) {
    uint32_t h = 0;
    for (int i = 0; i < length; i++) h = name_hash_step(h, characters[i]);
    return h;
}

// The bucket (0-255) of a name in every hash table of the assembler.
inline int name_hash(const char* characters, int length) {
    return static_cast<int>(name_hash_value(characters, length) & 0xFF);
}

// True for a letter, a digit, '_' or '.'.
bool is_name_char(char c);

// True when the name in symbol_name is A, X, Y or a built-in function name, in any case.
bool is_reserved_name();

// Reads a name at pos into symbol_name; returns its length, 0 for no usable name (a digit first, no
// name character, or a reserved name, which is reported).
int read_symbol_name(int& pos);

// Finds the symbol named in symbol_name, creating it when create is set. Returns null after an
// error, or when it is absent and create is clear.
symbol_entry* lookup_symbol(int create);

// Gives line_label its value (with the address flag: the address of value in the current page).
// Returns 0 when done or when the line has no label, -1 after an error.
int define_label(int32_t value, int address_flag);

// Frees every symbol entry (end of run).
void free_symbols();
