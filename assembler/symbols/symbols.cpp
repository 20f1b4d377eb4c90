// The symbol table: the name hash, the name reader, lookup with creation and define_label.
#include "symbols/symbols.h"

#include <cctype>
#include <cstring>
#include <new>

#include "driver/listing.h"
#include "state.h"

// The built-in function names, which no symbol may take.
static const char* const reserved_names[] = {"HIGH", "LOW", "PAGE", "BANK"};

// h = (t >> 5) + t * 8 + c with t = h + c, on signed characters, wrapping at 32 bits.
uint32_t name_hash_value(const char* characters, int length) {
    uint32_t h = 0;
    for (int i = 0; i < length; i++) {
        uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(characters[i])));
        uint32_t t = h + c;
        uint32_t shifted = static_cast<uint32_t>(static_cast<int32_t>(t) >> 5);
        h = shifted + t * 8 + c;
    }
    return h;
}

bool is_name_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// True when the name in symbol_name is A, X, Y or a built-in function name, in any case.
static bool is_reserved_name() {
    int length = symbol_name[0];
    const char* name = symbol_name + 1;
    if (length == 1) {
        char c = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
        return c == 'A' || c == 'X' || c == 'Y';
    }
    for (const char* reserved : reserved_names)
        if (strcasecmp(name, reserved) == 0) return true;
    return false;
}

// name -> (letter | '_' | '.') { letter | digit | '_' | '.' }, 31 characters kept.
int read_symbol_name(int& pos) {
    symbol_name[0] = 0;
    symbol_name[1] = 0;
    if (isdigit(static_cast<unsigned char>(line_buffer[pos]))) return 0;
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

// Allocates an entry for symbol_name and links it at the head of the chain; null when out of memory.
static symbol_entry* create_symbol(symbol_entry** chain, uint32_t hash) {
    symbol_entry* entry = new (std::nothrow) symbol_entry;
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
    for (symbol_entry* entry = *chain; entry; entry = entry->next) {
        if (entry->name_hash_value == hash && memcmp(entry->name, symbol_name, static_cast<size_t>(length) + 2) == 0) {
            entry->ref_count++;
            return entry;
        }
    }
    if (!create) return nullptr;
    symbol_entry* entry = create_symbol(chain, hash);
    if (entry) entry->ref_count++;
    return entry;
}

// The first-pass definition by the kind found; 0 done, -1 after a conflict was reported.
static int define_first_pass(symbol_entry* entry, int32_t value) {
    switch (entry->kind) {
    case SYM_UNDEFINED:
        entry->kind = SYM_DEFINED;
        entry->value = value;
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

int define_label(int32_t value, int address_flag) {
    symbol_entry* entry = line_label;
    if (!entry) return 0;
    if (address_flag) value = (value & 0x1FFF) | (current_page << 13);
    if (current_pass == 0) {
        if (define_first_pass(entry, value) < 0) return -1;
    } else if (value != entry->value) {
        report_fatal("Internal error[1]!");
        return -1;
    }
    if (!address_flag) return 0;
    entry->bank = current_bank;
    entry->page = current_page;
    if (entry->name[1] != '.') scope_label = entry;
    return 0;
}

// Frees a chain and the local lists hanging off its entries.
static void free_chain(symbol_entry* entry) {
    while (entry) {
        symbol_entry* next = entry->next;
        free_chain(entry->locals);
        delete entry;
        entry = next;
    }
}

void free_symbols() {
    for (symbol_entry*& head : symbol_hash) {
        free_chain(head);
        head = nullptr;
    }
}
