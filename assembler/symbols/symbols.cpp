// The symbol table: the name reader, the growing table of globals and locals, lookup with creation
// and define_label.
#include "symbols/symbols.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "debug/debug_info.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "parse/scanner.h"
#include "parse/text_block.h"
#include "state.h"

// The built-in function names, which no symbol may take; "LOW" with its zero fills four bytes too.
static const char* const reserved_names[] = {"HIGH", "LOW", "PAGE", "BANK"};

int in_if_expression = 0;

static uint32_t four_bytes(const char* bytes) {
    uint32_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

// Only names of one, three or four characters can be reserved. Those of three or four are compared
// as one word of their characters (and, for three, the zero after them) with bit 5 cleared: that
// upper-cases a letter and turns no other byte into a letter or a zero.
bool is_reserved_name() {
    int length = symbol_name[0];
    if (length == 1) {
        char c = upper_case(symbol_name[1]);
        return c == 'A' || c == 'X' || c == 'Y';
    }
    if (length != 3 && length != 4) return false;
    uint32_t word = four_bytes(symbol_name + 1) & 0xDFDFDFDFu;
    for (const char* reserved : reserved_names)
        if (word == four_bytes(reserved)) return true;
    return false;
}

#if defined(__SSE2__)
// The name at pos read from one block of 16 characters into symbol_name (the block is copied whole
// and the zero put after the name); its length, or -1 when the name does not end in the block.
static int read_name_block(int& pos) {
    __m128i text = load_text_block(pos);
    __m128i signs = _mm_or_si128(block_equal(text, '_'), block_equal(text, '.'));
    int length = block_run(block_mask(_mm_or_si128(block_letters_digits(text), signs)));
    if (length == TEXT_BLOCK_SIZE) return -1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(symbol_name + 1), text);
    symbol_name[1 + length] = 0;
    symbol_name[0] = static_cast<char>(length);
    pos += length;
    return length;
}
#endif

// The name at pos a character at a time into symbol_name; its length.
static int read_name_chars(int& pos) {
    int length = 0;
    while (is_name_char(line_buffer[pos])) {
        if (length < MAX_NAME_LENGTH) symbol_name[1 + length++] = line_buffer[pos];
        pos++;
    }
    symbol_name[0] = static_cast<char>(length);
    symbol_name[1 + length] = 0;
    return length;
}

// name -> (letter | '_' | '.') { letter | digit | '_' | '.' }, 31 characters kept.
int read_symbol_name(int& pos) {
    symbol_name[0] = 0;
    symbol_name[1] = 0;
    if (char_is(line_buffer[pos], CH_DIGIT)) return 0;
#if defined(__SSE2__)
    int length = text_block_fits(pos) ? read_name_block(pos) : -1;
    if (length < 0) length = read_name_chars(pos);
#else
    int length = read_name_chars(pos);
#endif
    if (length == 0) return 0;
    if (is_reserved_name()) {
        report_error("Reserved symbol!");
        symbol_name[0] = 0;
        symbol_name[1] = 0;
        return 0;
    }
    return length;
}

// Symbol entries are handed out one after another from blocks of SYMBOL_BLOCK_BYTES, which saves the
// allocator's overhead on each of tens of thousands of small records; blocks are freed only by
// reset_symbols. An entry takes only the bytes its name needs (the fixed fields, the counted name,
// rounded up to 8): most names are far shorter than the longest, and the 1 MB program's 37,000
// entries take 2.5 MB instead of 3.2 MB. A block is left for a new one while fewer than a whole
// symbol_entry's bytes remain in it, so every entry lies inside its block at its full size.
constexpr size_t SYMBOL_BLOCK_BYTES = 64 * 1024 - 64;
struct symbol_block {
    symbol_block* next;                       // the block allocated before this one
    alignas(symbol_entry) unsigned char bytes[SYMBOL_BLOCK_BYTES];
};
static_assert(sizeof(symbol_entry) <= SYMBOL_BLOCK_BYTES);
static symbol_block* symbol_blocks;           // the newest block, or null
static size_t symbol_block_used;              // bytes handed out from the newest block

// A fresh entry for a counted name of length characters from the newest block, allocating a block
// when the entry would not fit; null when out of memory.
static symbol_entry* allocate_symbol(int length) {
    constexpr size_t align = alignof(symbol_entry);
    size_t bytes = (offsetof(symbol_entry, name) + static_cast<size_t>(length) + 2 + align - 1) & ~(align - 1);
    if (!symbol_blocks || SYMBOL_BLOCK_BYTES - symbol_block_used < sizeof(symbol_entry)) {
        symbol_block* block = new (std::nothrow) symbol_block;
        if (!block) return nullptr;
        block->next = symbol_blocks;
        symbol_blocks = block;
        symbol_block_used = 0;
    }
    symbol_entry* entry = reinterpret_cast<symbol_entry*>(symbol_blocks->bytes + symbol_block_used);
    symbol_block_used += bytes;
    return entry;
}

// ---- The table ----------------------------------------------------------------------------------
//
// Every symbol, global or local, lives in one chained hash table whose bucket count (a power of two)
// doubles whenever it holds more entries than buckets, so a chain holds about one entry whether the
// program has a hundred names or millions. (At two entries a bucket the array would take half the
// memory, but in a table of a million names each further step of a chain is a cache miss.) A local is keyed by its name and the global label it
// hangs off (`owner`), so the same local name under two globals is two entries, and finding a local
// costs what finding a global costs however many locals one global owns.
//
// The key is a 64-bit hash of the name folded to 32 bits, not name_hash: that value reaches its 32
// bits through a shift-and-add step under which names of one pattern collide often (the million
// names L000000 to L999999 take 367,814 values), which a table of a million buckets would turn into
// long chains. name_hash stays the bucket function of the fixed 256-bucket keyword table. For a
// local the owner's key is mixed in. The top bits of the key, after a final multiply, pick the
// bucket.

constexpr int FIRST_TABLE_BITS = 10;          // 1,024 buckets at the start of a run

static symbol_entry** symbol_table;           // bucket heads, or null before the first entry
static int table_bits;                        // log2 of the bucket count
static size_t symbol_count;                   // entries in the table

// The key of a name of length characters (1-31): a 64-bit hash folded to 32 bits. name must be
// readable for 32 bytes: the name buffers are, and bytes past the name are masked off.
static uint32_t name_key(const char* name, int length) {
    uint64_t key = static_cast<uint64_t>(length) * 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < length; i += 8) {
        uint64_t word;
        memcpy(&word, name + i, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        int left = length - i;
        if (left < 8) word &= ~0ULL >> (8 * (8 - left));
        key = (key ^ word) * 0xFF51AFD7ED558CCDULL;
        key ^= key >> 32;
    }
    return static_cast<uint32_t>(key);  // the last step folded the high half into the low one
}

// The key of a local name under owner.
static uint32_t local_key(uint32_t name, const symbol_entry* owner) {
    uint64_t mixed = (name ^ (static_cast<uint64_t>(owner->key) << 32)) * 0xC4CEB9FE1A85EC53ULL;
    return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

static size_t bucket_of(uint32_t key) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - table_bits));
}

// Doubles the bucket count (or makes the first table) and moves every entry to its new bucket.
// False when out of memory; the old table is then kept as it is.
static bool grow_table() {
    int bits = symbol_table ? table_bits + 1 : FIRST_TABLE_BITS;
    size_t size = size_t{1} << bits;
    symbol_entry** grown = new (std::nothrow) symbol_entry*[size]();
    if (!grown) return false;
    symbol_entry** old = symbol_table;
    size_t old_size = old ? size_t{1} << table_bits : 0;
    symbol_table = grown;
    table_bits = bits;
    for (size_t i = 0; i < old_size; i++) {
        for (symbol_entry* entry = old[i]; entry;) {
            symbol_entry* next = entry->next;
            symbol_entry** head = &symbol_table[bucket_of(entry->key)];
            entry->next = *head;
            *head = entry;
            entry = next;
        }
    }
    delete[] old;
    return true;
}

// The entry of the counted name under owner (null for a global) with key, or null.
static symbol_entry* find_entry(const char* counted, const symbol_entry* owner, uint32_t key) {
    if (!symbol_table) return nullptr;
    size_t size = static_cast<size_t>(counted[0]) + 2;
    for (symbol_entry* entry = symbol_table[bucket_of(key)]; entry; entry = entry->next)
        if (entry->key == key && entry->owner == owner && memcmp(entry->name, counted, size) == 0)
            return entry;
    return nullptr;
}

// Allocates an entry for symbol_name under owner and links it at the head of its bucket; null when
// out of memory.
static symbol_entry* create_symbol(symbol_entry* owner, uint32_t key) {
    if ((!symbol_table || symbol_count >= size_t{1} << table_bits) && !grow_table() && !symbol_table) {
        report_fatal("Out of memory!");
        return nullptr;
    }
    symbol_entry* entry = allocate_symbol(symbol_name[0]);
    if (!entry) {
        report_fatal("Out of memory!");
        return nullptr;
    }
    entry->kind = in_if_expression ? SYM_IF_UNDEFINED : SYM_UNDEFINED;
    entry->value = 0;
    entry->owner = owner;
    entry->record = nullptr;
    entry->def_path = "";
    entry->def_line = 0;
    entry->bank = -1;
    entry->page = -1;
    entry->ref_count = 0;
    entry->key = key;
    memcpy(entry->name, symbol_name, static_cast<size_t>(symbol_name[0]) + 2);
    symbol_entry** head = &symbol_table[bucket_of(key)];
    entry->next = *head;
    *head = entry;
    symbol_count++;
    return entry;
}

symbol_entry* lookup_symbol(int create) {
    uint32_t key = name_key(symbol_name + 1, symbol_name[0]);
    symbol_entry* owner = nullptr;
    if (symbol_name[1] == '.') {
        if (!scope_label) {
            report_error("Local symbol not allowed here!");
            return nullptr;
        }
        owner = scope_label;
        key = local_key(key, owner);
    }
    symbol_entry* entry = find_entry(symbol_name, owner, key);
    if (!entry) {
        if (!create) return nullptr;
        entry = create_symbol(owner, key);
        if (!entry) return nullptr;
    }
    entry->ref_count++;
    return entry;
}

void note_definition(symbol_entry* entry) {
    entry->def_path = current_source_path();
    entry->def_line = line_number;
}

symbol_entry* find_global(const char* counted) {
    return find_entry(counted, nullptr, name_key(counted + 1, counted[0]));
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
    if (!address_flag) {
        debug_note_label(entry, 0);
        return 0;
    }
    entry->bank = current_bank;
    entry->page = current_page;
    debug_note_label(entry, 1);
    if (entry->name[1] != '.') scope_label = entry;
    return 0;
}

void reset_symbols() {
    delete[] symbol_table;
    symbol_table = nullptr;
    table_bits = 0;
    symbol_count = 0;
    in_if_expression = 0;
    while (symbol_blocks) {
        symbol_block* next = symbol_blocks->next;
        delete symbol_blocks;
        symbol_blocks = next;
    }
    symbol_block_used = 0;
}
