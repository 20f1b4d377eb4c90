// The tables of macros and user functions: one way to claim a name, enter a record and find it.
#pragma once

#include <cstdint>
#include <cstring>

#include "parse/scanner.h"
#include "state.h"

// The head every macro and function record starts with.
struct named_record {
    named_record* next;                   // the record entered before this one in its table
    char name[MAX_NAME_LENGTH + 1];       // zero-terminated, case kept
};

// A table of named records of one kind (SYM_MACRO or SYM_FUNCTION). A record hangs off the symbol
// entry of its name, so it is found by the symbol table's lookup; the table keeps its records for
// freeing, and per first character the set of name lengths (bit n: n characters) entered, so that a
// word that can name no record is turned away before it is looked up.
struct record_table {
    int kind;                             // the symbol kind of its names
    named_record* records;                // every record, the newest first
    uint32_t name_lengths[256];
};

// Refuses, for a definition of kind (SYM_MACRO or SYM_FUNCTION), a name that was used before
// (ref_count above 1), by what it is. False after the fatal error.
bool check_name_unused(const symbol_entry* entry, int kind);

// Makes entry a name of kind; false after invalid_message when the name holds a '.'.
bool claim_record_name(symbol_entry* entry, int kind, const char* invalid_message);

// Enters record under entry's name and hangs it off entry.
void enter_record(record_table& table, named_record* record, symbol_entry* entry);

// The record named by the length characters at name, or null. name must be readable for
// MAX_NAME_LENGTH + 1 bytes.
named_record* find_record(const record_table& table, const char* name, int length);

// Empties table and returns its records chained through next, for the caller to free.
named_record* take_records(record_table& table);
