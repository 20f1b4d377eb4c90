// The symbol table: the name reader, lookup with creation and define_label.
#include "symbols/symbols.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "driver/messages.h"
#include "driver/source.h"
#include "parse/scanner.h"
#include "state.h"

// The built-in function names, which no symbol may take.
static const char* const reserved_names[] = {"HIGH", "LOW", "PAGE", "BANK"};

static symbol_entry* symbol_hash[HASH_SIZE]; // chains of global symbols
int in_if_expression = 0;

// Only names of one, three or four characters can be reserved.
bool is_reserved_name() {
    int length = symbol_name[0];
    const char* name = symbol_name + 1;
    if (length == 1) {
        char c = upper_case(name[0]);
        return c == 'A' || c == 'X' || c == 'Y';
    }
    if (length != 3 && length != 4) return false;
    for (const char* reserved : reserved_names)
        if (strcasecmp(name, reserved) == 0) return true;
    return false;
}

// name -> (letter | '_' | '.') { letter | digit | '_' | '.' }, 31 characters kept.
int read_symbol_name(int& pos) {
    symbol_name[0] = 0;
    symbol_name[1] = 0;
    if (char_is(line_buffer[pos], CH_DIGIT)) return 0;
    int length = 0;
    while (is_name_char(line_buffer[pos])) {
        if (length < MAX_NAME_LENGTH) symbol_name[1 + length++] = line_buffer[pos];
        pos++;
    }
    symbol_name[0] = static_cast<char>(length);
    symbol_name[1 + length] = 0;
    if (length == 0) return 0;
    if (is_reserved_name()) {
        report_error("Reserved symbol!");
        symbol_name[0] = 0;
        symbol_name[1] = 0;
        return 0;
    }
    return length;
}

// Symbol entries are handed out one at a time from blocks of SYMBOL_BLOCK_SIZE, which saves the
// allocator's overhead on each of tens of thousands of small records; blocks are freed only by
// free_symbols.
constexpr int SYMBOL_BLOCK_SIZE = 1024;
struct symbol_block {
    symbol_block* next;                       // the block allocated before this one
    symbol_entry entries[SYMBOL_BLOCK_SIZE];
};
static symbol_block* symbol_blocks;           // the newest block, or null
static int symbol_block_used;                 // entries handed out from the newest block

// A fresh entry from the newest block, allocating a block when it is full; null when out of memory.
static symbol_entry* allocate_symbol() {
    if (!symbol_blocks || symbol_block_used == SYMBOL_BLOCK_SIZE) {
        symbol_block* block = new (std::nothrow) symbol_block;
        if (!block) return nullptr;
        block->next = symbol_blocks;
        symbol_blocks = block;
        symbol_block_used = 0;
    }
    return &symbol_blocks->entries[symbol_block_used++];
}

// Allocates an entry for symbol_name and links it at the head of the chain; null when out of memory.
static symbol_entry* create_symbol(symbol_entry** chain, uint32_t hash) {
    symbol_entry* entry = allocate_symbol();
    if (!entry) {
        report_fatal("Out of memory!");
        return nullptr;
    }
    entry->kind = in_if_expression ? SYM_IF_UNDEFINED : SYM_UNDEFINED;
    entry->value = 0;
    entry->locals = nullptr;
    entry->bank = -1;
    entry->page = -1;
    entry->ref_count = 0;
    entry->name_hash_value = hash;
    memcpy(entry->name, symbol_name, static_cast<size_t>(symbol_name[0]) + 2);
    entry->next = *chain;
    *chain = entry;
    return entry;
}

symbol_entry* lookup_symbol(int create) {
    int length = symbol_name[0];
    uint32_t hash = name_hash_value(symbol_name + 1, length);
    symbol_entry** chain;
    if (symbol_name[1] == '.') {
        if (!scope_label) {
            report_error("Local symbol not allowed here!");
            return nullptr;
        }
        chain = &scope_label->locals;
    } else {
        chain = &symbol_hash[hash & 0xFF];
    }
    // A found entry moves to the head of its chain, so the names a program uses most (its
    // variables, registers and nearby routines) are found after a step or two. Names are unique in
    // a chain, so its order is seen by nothing but the time a lookup takes.
    for (symbol_entry **link = chain, *entry = *chain; entry; link = &entry->next, entry = entry->next) {
        if (entry->name_hash_value == hash && memcmp(entry->name, symbol_name, static_cast<size_t>(length) + 2) == 0) {
            if (link != chain) {
                *link = entry->next;
                entry->next = *chain;
                *chain = entry;
            }
            entry->ref_count++;
            return entry;
        }
    }
    if (!create) return nullptr;
    symbol_entry* entry = create_symbol(chain, hash);
    if (!entry) return nullptr;
    entry->ref_count++;
    return entry;
}

void note_definition(symbol_entry* entry) {
    entry->def_path = current_source_path();
    entry->def_line = line_number;
}

// The first-pass definition by the kind found; 0 done, -1 after a conflict was reported.
static int define_first_pass(symbol_entry* entry, int32_t value) {
    switch (entry->kind) {
    case SYM_UNDEFINED:
        entry->kind = SYM_DEFINED;
        entry->value = value;
        note_definition(entry);
        return 0;
    case SYM_IF_UNDEFINED:
        report_error("Can not define this label, declared as undefined in an IF expression!");
        return -1;
    case SYM_MACRO:
        report_error("Symbol already used by a macro!");
        return -1;
    case SYM_FUNCTION:
        report_error("Symbol already used by a function!");
        return -1;
    default:
        entry->kind = SYM_MULTIPLY_DEFINED;
        entry->value = 0;
        report_error("Label multiply defined!");
        return -1;
    }
}

// "Internal error[1]!" for a label whose last-pass value differs from its first-pass one, with
// the name, both values and the usual cause as its detail.
[[gnu::cold, gnu::noinline]] static void report_changed_label(const symbol_entry* entry, int32_t value) {
    char detail[MAX_NAME_LENGTH + 160];
    snprintf(detail, sizeof detail,
             "%s was $%04X in the first pass and is $%04X now: its value depends on a symbol defined further down",
             entry->name + 1, static_cast<unsigned>(entry->value), static_cast<unsigned>(value));
    report_message(SEVERITY_FATAL, "Internal error[1]!", detail);
}

int define_label(int32_t value, int address_flag) {
    symbol_entry* entry = line_label;
    if (!entry) return 0;
    if (address_flag) value = (value & 0x1FFF) | (current_page << 13);
    if (current_pass == 0) {
        if (define_first_pass(entry, value) < 0) return -1;
    } else if (value != entry->value) {
        report_changed_label(entry, value);
        return -1;
    }
    if (!address_flag) return 0;
    entry->bank = current_bank;
    entry->page = current_page;
    if (entry->name[1] != '.') scope_label = entry;
    return 0;
}

void reset_symbols() {
    for (symbol_entry*& head : symbol_hash) head = nullptr;
    in_if_expression = 0;
    while (symbol_blocks) {
        symbol_block* next = symbol_blocks->next;
        delete symbol_blocks;
        symbol_blocks = next;
    }
    symbol_block_used = 0;
}
