// The symbol table: the name reader, the growing table of globals and locals, lookup with creation
// and define_label.
#include "symbols/symbols.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

// ---- Memory for large tables -------------------------------------------------------------------
//
// A table of a million names spreads its slots and entries over tens of megabytes, and a lookup's
// two reads (slot, entry) land on pages at random: with 4 KB pages nearly every one also misses the
// TLB, which costs as much again as the cache miss. Memory of 2 MB and more is therefore mapped
// whole and asked for in huge pages where the system has them. Smaller programs never reach it.
constexpr size_t LARGE_BYTES = size_t{2} << 20;

// Zeroed memory of bytes (a multiple of LARGE_BYTES), or null.
static void* map_large(size_t bytes) {
#if defined(__linux__)
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
#else
    return calloc(1, bytes);
#endif
}

static void unmap_large(void* memory, size_t bytes) {
#if defined(__linux__)
    munmap(memory, bytes);
#else
    (void)bytes;
    free(memory);
#endif
}

// Symbol entries are handed out one after another from blocks of SYMBOL_BLOCK_BYTES, which saves the
// allocator's overhead on each of tens of thousands of small records, and lays entries out in the
// order they are made, which is the order a pass meets most of them again; blocks are freed only by
// reset_symbols. An entry takes only the bytes its name needs (the fixed fields, the counted name,
// rounded up to 8): most names are far shorter than the longest. A block is left for a new one while
// fewer than a whole symbol_entry's bytes remain in it, so every entry lies inside its block at its
// full size. The table's slots name an entry by a 32-bit number: its block's index and its offset
// in the block in units of 8 bytes, plus 1 (0 is an empty slot).
constexpr size_t SYMBOL_BLOCK_BYTES = 64 * 1024 - 64;
constexpr int UNIT_BITS = 13;                 // offsets in a block, in units of 8 bytes
static_assert(SYMBOL_BLOCK_BYTES / 8 <= size_t{1} << UNIT_BITS);
static_assert(sizeof(symbol_entry) <= SYMBOL_BLOCK_BYTES && alignof(symbol_entry) <= 8);
static_assert(offsetof(symbol_entry, name) % 8 == 0, "names are compared a word at a time");

// The first SMALL_BLOCKS blocks (4 MB, some 80,000 entries) are allocated one by one; the rest are
// carved, BLOCKS_PER_ARENA at a time, from large memory, the first of them at its start.
constexpr size_t SMALL_BLOCKS = 64;
constexpr size_t BLOCK_STRIDE = 64 * 1024;
constexpr size_t BLOCKS_PER_ARENA = LARGE_BYTES / BLOCK_STRIDE;
static_assert(SYMBOL_BLOCK_BYTES <= BLOCK_STRIDE);

static unsigned char** symbol_blocks;         // every block, the first made first
static size_t block_count;                    // blocks made
static size_t block_room;                     // room in symbol_blocks
static size_t symbol_block_used;              // bytes handed out from the newest block

static symbol_entry* entry_of(uint32_t number) {
    number--;
    unsigned char* block = symbol_blocks[number >> UNIT_BITS];
    return reinterpret_cast<symbol_entry*>(block + (number & ((1u << UNIT_BITS) - 1)) * 8);
}

// Starts a new block; false when out of memory (or when block numbers run out).
static bool add_symbol_block() {
    if (block_count == block_room) {
        size_t room = block_room ? block_room * 2 : 64;
        if (room > size_t{1} << (32 - UNIT_BITS)) return false;
        unsigned char** grown = new (std::nothrow) unsigned char*[room];
        if (!grown) return false;
        if (block_count) memcpy(grown, symbol_blocks, block_count * sizeof *grown);
        delete[] symbol_blocks;
        symbol_blocks = grown;
        block_room = room;
    }
    unsigned char* block;
    if (block_count < SMALL_BLOCKS) {
        block = new (std::nothrow) unsigned char[SYMBOL_BLOCK_BYTES];
    } else if ((block_count - SMALL_BLOCKS) % BLOCKS_PER_ARENA == 0) {
        block = static_cast<unsigned char*>(map_large(LARGE_BYTES));
    } else {
        block = symbol_blocks[block_count - 1] + BLOCK_STRIDE;
    }
    if (!block) return false;
    symbol_blocks[block_count++] = block;
    symbol_block_used = 0;
    return true;
}

// A fresh entry for a counted name of length characters from the newest block, allocating a block
// when the entry would not fit, and its number; null when out of memory.
static symbol_entry* allocate_symbol(int length, uint32_t& number) {
    size_t bytes = (offsetof(symbol_entry, name) + static_cast<size_t>(length) + 2 + 7) & ~size_t{7};
    if (!block_count || SYMBOL_BLOCK_BYTES - symbol_block_used < sizeof(symbol_entry))
        if (!add_symbol_block()) return nullptr;
    number = static_cast<uint32_t>(((block_count - 1) << UNIT_BITS) + symbol_block_used / 8 + 1);
    symbol_entry* entry = reinterpret_cast<symbol_entry*>(symbol_blocks[block_count - 1] + symbol_block_used);
    symbol_block_used += bytes;
    return entry;
}

// ---- The table ----------------------------------------------------------------------------------
//
// Every symbol, global or local, lives in one open-addressed hash table of slots, each holding the
// key of an entry and the entry's number. Its size (a power of two) doubles before it is more than
// three quarters full, so a lookup takes about one step whether the program has a hundred names or
// millions; a slot takes 8 bytes, so the slots that one lookup reads lie in one cache line, a
// lookup that finds nothing reads no entry, and one that finds an entry reads that entry alone.
// Growing moves the slots by their keys and touches no entry. A local is keyed by its name and
// the global label it hangs off (`owner`), so the same local name under two globals is two
// entries, and finding a local costs what finding a global costs however many locals one global
// owns.
//
// The key is a 64-bit hash of the name folded to 32 bits, not name_hash: that value reaches its 32
// bits through a shift-and-add step under which names of one pattern collide often (the million
// names L000000 to L999999 take 367,814 values), which a table of a million slots would turn into
// long runs. name_hash itself is kept as it is. For a local the owner's key is mixed in. The top
// bits of the key, after a final multiply, pick the first slot to look at.

struct table_slot {
    uint32_t key;                             // the entry's key
    uint32_t entry;                           // the entry's number, 0 for an empty slot
};

constexpr int FIRST_TABLE_BITS = 11;          // 2,048 slots once the first entry is made

// The table before its first entry: one empty slot, so that a lookup needs no test for a missing
// table.
static table_slot no_slots[1];
static table_slot* symbol_table = no_slots;   // the slots
static int table_bits;                        // log2 of the slot count
static int slot_shift = 63;                   // 64 - table_bits (63 for the one empty slot)
static size_t slot_mask;                      // the slot count less 1
static size_t symbol_count;                   // entries in the table
static const symbol_entry* keyed_owner;       // the global whose key owner_key holds, or null
static uint32_t owner_key;

// The bytes of a name from at, as a word whose first byte is at's.
static uint64_t name_word(const char* at) {
    uint64_t word;
    memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The first count (0-8) bytes of a word from name_word.
static uint64_t first_bytes(uint64_t word, int count) {
    return word & first_bytes_mask(count);
}

static uint64_t mix_word(uint64_t key, uint64_t word) {
    key = (key ^ word) * 0xFF51AFD7ED558CCDULL;
    return key ^ (key >> 32);
}

// The key of a name of length characters (0-31): a 64-bit hash folded to 32 bits. name must be
// readable for 32 bytes: the name buffers are, and bytes past the name are masked off.
[[gnu::always_inline]] static inline uint32_t name_key(const char* name, int length) {
    uint64_t key = static_cast<uint64_t>(length) * 0x9E3779B97F4A7C15ULL;
    for (; length > 8; name += 8, length -= 8) key = mix_word(key, name_word(name));
    return static_cast<uint32_t>(mix_word(key, first_bytes(name_word(name), length)));
}

// The key of a local name under owner. Locals are looked up under scope_label, so the owner's key
// is kept from one lookup to the next.
static uint32_t local_key(uint32_t name, const symbol_entry* owner) {
    if (owner != keyed_owner) {
        owner_key = name_key(owner->name + 1, owner->name[0]);
        keyed_owner = owner;
    }
    uint64_t mixed = (name ^ (static_cast<uint64_t>(owner_key) << 32)) * 0xC4CEB9FE1A85EC53ULL;
    return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

static size_t first_slot(uint32_t key) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> slot_shift) & slot_mask;
}

// The empty slot at which key goes in.
static size_t free_slot(uint32_t key) {
    size_t slot = first_slot(key);
    while (symbol_table[slot].entry) slot = (slot + 1) & slot_mask;
    return slot;
}

// Empty slots, 2^bits of them, or null.
static table_slot* allocate_slots(int bits) {
    size_t bytes = sizeof(table_slot) << bits;
    if (bytes >= LARGE_BYTES) return static_cast<table_slot*>(map_large(bytes));
    return new (std::nothrow) table_slot[size_t{1} << bits]();
}

static void free_slots(table_slot* slots, int bits) {
    if (slots == no_slots) return;
    size_t bytes = sizeof(table_slot) << bits;
    if (bytes >= LARGE_BYTES) unmap_large(slots, bytes);
    else delete[] slots;
}

// Doubles the slot count (or makes the first table) and moves every slot to its new place.
// False when out of memory; the old table is then kept as it is.
static bool grow_table() {
    int bits = symbol_count ? table_bits + 1 : FIRST_TABLE_BITS;
    table_slot* grown = allocate_slots(bits);
    if (!grown) return false;
    table_slot* old = symbol_table;
    size_t old_size = slot_mask + 1;
    int old_bits = table_bits;
    symbol_table = grown;
    table_bits = bits;
    slot_shift = 64 - bits;
    slot_mask = (size_t{1} << bits) - 1;
    for (size_t i = 0; i < old_size; i++)
        if (old[i].entry) symbol_table[free_slot(old[i].key)] = old[i];
    free_slots(old, old_bits);
    return true;
}

// True when the counted names a (an entry's) and b (readable for 32 bytes) agree in their length
// byte and characters, compared a word at a time; a's words are read only while the names agree,
// so no further than its own length.
[[gnu::always_inline]] static inline bool same_name(const char* a, const char* b) {
    int left = static_cast<unsigned char>(b[0]) + 1;
    for (; left > 8; a += 8, b += 8, left -= 8)
        if (name_word(a) != name_word(b)) return false;
    return first_bytes(name_word(a) ^ name_word(b), left) == 0;
}

// Allocates an entry for symbol_name under owner and puts it in slot (where the lookup found the
// run of its key's slots end; sought again when the table grows); null when out of memory.
[[gnu::noinline]] static symbol_entry* create_symbol(symbol_entry* owner, uint32_t key, size_t slot) {
    if (symbol_count + 1 > (slot_mask + 1) / 4 * 3) {
        if (grow_table()) slot = free_slot(key);
        else if (symbol_count + 1 > slot_mask) {
            report_fatal("Out of memory!");
            return nullptr;
        }
    }
    uint32_t number = 0;
    symbol_entry* entry = allocate_symbol(symbol_name[0], number);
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
    memcpy(entry->name, symbol_name, static_cast<size_t>(symbol_name[0]) + 2);
    symbol_table[slot] = {key, number};
    symbol_count++;
    return entry;
}

// The entry of the counted name (readable for 32 bytes) under owner (null for a global) with key;
// when there is none, null with slot at the empty slot where it goes in. Inlined into its two
// callers: the call would cost a fifth of a lookup.
[[gnu::always_inline]] static inline symbol_entry* find_entry(const char* counted, const symbol_entry* owner,
                                                               uint32_t key, size_t& slot) {
    for (slot = first_slot(key);; slot = (slot + 1) & slot_mask) {
        table_slot here = symbol_table[slot];
        if (!here.entry) return nullptr;
        if (here.key != key) continue;
        symbol_entry* entry = entry_of(here.entry);
        if (entry->owner == owner && same_name(entry->name, counted)) return entry;
    }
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
    size_t slot;
    symbol_entry* entry = find_entry(symbol_name, owner, key, slot);
    if (!entry) {
        if (!create) return nullptr;
        entry = create_symbol(owner, key, slot);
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
    size_t slot;
    return find_entry(counted, nullptr, name_key(counted + 1, counted[0]), slot);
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

int define_line_label(int32_t value, int address_flag) {
    symbol_entry* entry = line_label;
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
    free_slots(symbol_table, table_bits);
    symbol_table = no_slots;
    table_bits = 0;
    slot_shift = 63;
    slot_mask = 0;
    symbol_count = 0;
    keyed_owner = nullptr;
    in_if_expression = 0;
    for (size_t i = 0; i < block_count; i++) {
        if (i < SMALL_BLOCKS) delete[] symbol_blocks[i];
        else if ((i - SMALL_BLOCKS) % BLOCKS_PER_ARENA == 0) unmap_large(symbol_blocks[i], LARGE_BYTES);
    }
    delete[] symbol_blocks;
    symbol_blocks = nullptr;
    block_count = block_room = 0;
    symbol_block_used = 0;
}
