// The tables of macros and user functions: one way to claim a name, enter a record and find it.
#pragma once

#include <cstdint>
#include <cstring>

#include "parse/scanner.h"
#include "state.h"

// The head every macro and function record starts with.
struct named_record {
    named_record* next;                   // next in the bucket
    char name[MAX_NAME_LENGTH + 1];       // zero-terminated, case kept
};

// A table of named records: the buckets, and per first character the set of name lengths (bit n:
// n characters) entered, so that a word that can name no record is turned away before it is hashed.
struct record_table {
    named_record* buckets[HASH_SIZE];
    uint32_t name_lengths[256];
};

// Refuses, for a definition of kind (SYM_MACRO or SYM_FUNCTION), a name that was used before
// (ref_count above 1), by what it is. False after the fatal error.
bool check_name_unused(const symbol_entry* entry, int kind);

// Makes entry a name of kind; false after invalid_message when the name holds a '.'.
bool claim_record_name(symbol_entry* entry, int kind, const char* invalid_message);

// Enters record under entry's name, at the head of its bucket.
void enter_record(record_table& table, named_record* record, const symbol_entry* entry);

// The record named by the length characters at name, or null.
inline named_record* find_record(const record_table& table, const char* name, int length) {
    if (!(table.name_lengths[static_cast<unsigned char>(name[0])] & (1u << length))) return nullptr;
    named_record* record = table.buckets[name_hash(name, length)];
    while (record && !(memcmp(record->name, name, length) == 0 && record->name[length] == 0))
        record = record->next;
    return record;
}

// Empties table and returns its records chained through next, for the caller to free.
named_record* take_records(record_table& table);
