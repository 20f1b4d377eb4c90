// The tables of macros and user functions: names claimed from the symbol table, records hung off
// their names' symbol entries and found through them.
#include "macros/records.h"

#include <cstring>

#include "driver/messages.h"
#include "parse/scanner.h"
#include "symbols/symbols.h"

bool check_name_unused(const symbol_entry* entry, int kind) {
    if (entry->ref_count <= 1) return true;
    if (entry->kind == kind) report_fatal(kind == SYM_MACRO ? "Macro already defined!" : "Function already defined!");
    else if (entry->kind == SYM_MACRO) report_fatal("Symbol already used by a macro!");
    else if (entry->kind == SYM_FUNCTION) report_fatal("Symbol already used by a function!");
    else report_fatal("Symbol already used by a label!");
    return false;
}

bool claim_record_name(symbol_entry* entry, int kind, const char* invalid_message) {
    entry->kind = kind;
    note_definition(entry);
    if (memchr(entry->name + 1, '.', static_cast<unsigned char>(entry->name[0]))) {
        report_error(invalid_message);
        return false;
    }
    return true;
}

void enter_record(record_table& table, named_record* record, symbol_entry* entry) {
    int length = static_cast<unsigned char>(entry->name[0]);
    memcpy(record->name, entry->name + 1, length);
    record->name[length] = 0;
    record->next = table.records;
    table.records = record;
    entry->record = record;
    table.name_lengths[static_cast<unsigned char>(record->name[0])] |= 1u << length;
}

// A name in expressions is looked up where the name reader left it, counted in symbol_name, so it
// is not copied again.
named_record* find_record(const record_table& table, const char* name, int length) {
    if (!(table.name_lengths[static_cast<unsigned char>(name[0])] & (1u << length))) return nullptr;
    const symbol_entry* entry;
    if (name == symbol_name + 1 && length == symbol_name[0]) {
        entry = find_global(symbol_name);
    } else {
        char counted[MAX_NAME_LENGTH + 2] = {};
        counted[0] = static_cast<char>(length);
        memcpy(counted + 1, name, static_cast<size_t>(length));
        entry = find_global(counted);
    }
    return entry && entry->kind == table.kind ? entry->record : nullptr;
}

named_record* take_records(record_table& table) {
    named_record* all = table.records;
    table.records = nullptr;
    memset(table.name_lengths, 0, sizeof table.name_lengths);
    return all;
}
