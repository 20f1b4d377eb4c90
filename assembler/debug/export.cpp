// Turns the labels the last pass defined into the symbols of the debug files: which memory and
// byte each names, how many bytes, the one label per byte, and names both emulators accept.
#include "debug/export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rom/directives.h"
#include "state.h"

constexpr int32_t RAM_END = 0x800;        // the internal RAM: $0000-$07FF
constexpr int32_t WORK_RAM_START = 0x6000;
constexpr int32_t WORK_RAM_END = 0x8000;

image_layout current_layout() {
    image_layout layout;
    layout.banks = max_bank + 1;
    uint8_t header[INES_HEADER_SIZE];
    build_ines_header(header);
    layout.prg_banks = header[4] > 0 ? header[4] * 2 : BANK_COUNT; // 16 KB PRG banks announced
    layout.battery = (header[6] & 2) != 0;                          // flags 6 bit 1: battery-backed RAM
    return layout;
}

// The first span at or after image offset. Labels mostly come in the order of the image, a few spans
// apart: the search starts at hint, the span found last, and doubles its step from there until it
// passes offset (a label before hint searches all spans). Sets hint to the span found.
static size_t find_span(int32_t offset, size_t& hint) {
    const std::vector<debug_span>& spans = debug_data.spans;
    size_t low = 0, high = spans.size();
    if (hint < high && spans[hint].offset < offset) {
        size_t step = 1;                  // spans[hint + step / 2] is before offset
        while (hint + step < high && spans[hint + step].offset < offset) step *= 2;
        low = hint + step / 2 + 1;
        high = std::min(high, hint + step + 1);
    } else if (hint < high && (hint == 0 || spans[hint - 1].offset < offset)) {
        return hint;                      // another label of the same byte
    }
    auto before = [](const debug_span& s, int32_t at) { return s.offset < at; };
    hint = static_cast<size_t>(std::lower_bound(spans.begin() + static_cast<std::ptrdiff_t>(low),
                                                spans.begin() + static_cast<std::ptrdiff_t>(high), offset, before) -
                               spans.begin());
    return hint;
}

// The bytes of the data span the label's line stored at the label's byte, with the data spans of
// the same line that follow it directly; 0 when that is code or the line stored nothing there.
static int32_t data_size(const debug_label& label, int32_t image_offset, size_t& hint) {
    const std::vector<debug_span>& spans = debug_data.spans;
    int32_t size = 0;
    for (size_t at = find_span(image_offset, hint); at < spans.size() && spans[at].offset == image_offset; at++) {
        if (spans[at].line != label.line || spans[at].kind == SPAN_CODE) break;
        size += spans[at].size;
        image_offset += spans[at].size;
    }
    return size;
}

// Where the label's byte lies; sets memory and offset (MEMORY_NONE for a constant).
static void place(exported_symbol& out, const image_layout& layout, size_t& span_hint) {
    const debug_label& label = *out.label;
    out.memory = MEMORY_NONE;
    out.offset = 0;
    out.size = 0;
    if (label.flags & LABEL_ADDRESS) {
        int32_t in_bank = label.value & 0x1FFF;
        if (label.bank == RAM_BANK) {
            out.memory = MEMORY_RAM;
            out.offset = label.value;
            out.size = label.flags & LABEL_RESERVES ? label.reserved : 0;
        } else if (label.bank >= 0 && label.bank < layout.banks) {
            bool prg = names_prg_byte(label, layout);
            out.memory = prg ? MEMORY_PRG : MEMORY_CHR;
            out.offset = (prg ? label.bank : label.bank - layout.prg_banks) * 8192 + in_bank;
            out.size = data_size(label, label.bank * 8192 + in_bank, span_hint);
        }
    } else if (label.flags & LABEL_RS) {
        if (label.value >= 0 && label.value < RAM_END) {
            out.memory = MEMORY_RAM;
            out.offset = label.value;
        } else if (label.value >= WORK_RAM_START && label.value < WORK_RAM_END) {
            out.memory = MEMORY_WORK_RAM;
            out.offset = label.value - WORK_RAM_START;
        }
        if (out.memory != MEMORY_NONE) out.size = label.reserved;
    }
    if (out.size < 0) out.size = 0;
}

// The primary label of each byte: of the labels of one byte the byte shows one that names a size,
// then a global, then the first defined. A key holds the offset, that rank and the definition order,
// so the smallest key of a byte is its primary's.
constexpr int KEY_OFFSET_SHIFT = 36;
constexpr int KEY_RANK_SHIFT = 34;
constexpr int KIND_COUNT = MEMORY_WORK_RAM + 1;

static uint64_t primary_key(const exported_symbol& s, size_t index) {
    uint64_t rank = (s.size > 0 ? 0 : 2) + (s.label->parent ? 1 : 0);
    return static_cast<uint64_t>(s.offset) << KEY_OFFSET_SHIFT | rank << KEY_RANK_SHIFT | index;
}

// Marks the primaries of one memory's keys and cuts sizes so that no two primaries cover one byte
// (each emulator keeps one label per byte). Labels are mostly defined in the order of their bytes,
// so the keys are sorted only when their offsets are not in order already; then each byte's run
// holds its keys in any order, and the smallest is the primary.
static void choose_primaries(std::vector<exported_symbol>& symbols, std::vector<uint64_t>& keys) {
    auto offset_of = [](uint64_t key) { return key >> KEY_OFFSET_SHIFT; };
    auto out_of_order = [&](uint64_t a, uint64_t b) { return offset_of(b) < offset_of(a); };
    if (std::adjacent_find(keys.begin(), keys.end(), out_of_order) != keys.end()) std::sort(keys.begin(), keys.end());
    exported_symbol* last = nullptr;
    for (size_t k = 0; k < keys.size();) {
        uint64_t best = keys[k];
        for (k++; k < keys.size() && offset_of(keys[k]) == offset_of(best); k++) best = std::min(best, keys[k]);
        exported_symbol* s = &symbols[best & ((uint64_t(1) << KEY_RANK_SHIFT) - 1)];
        s->primary = true;
        if (last && last->offset + last->size > s->offset) last->size = s->offset - last->offset;
        last = s;
    }
}

// Chooses the primaries of every memory, then keeps each size inside its memory.
static void choose_all_primaries(std::vector<exported_symbol>& symbols) {
    std::vector<uint64_t> keys[KIND_COUNT];
    for (size_t i = 0; i < symbols.size(); i++)
        if (symbols[i].memory != MEMORY_NONE) keys[symbols[i].memory].push_back(primary_key(symbols[i], i));
    for (std::vector<uint64_t>& memory_keys : keys) choose_primaries(symbols, memory_keys);
    for (exported_symbol& s : symbols) {
        if (s.memory == MEMORY_NONE) continue;
        int32_t end = s.memory == MEMORY_RAM ? RAM_END : s.memory == MEMORY_WORK_RAM ? 0x2000 : INT32_MAX;
        if (s.size > end - s.offset) s.size = end - s.offset;
        if (s.size == 1) s.size = 0;
    }
}

// The text of the exported names, one after another; exported_symbol::name views it until the next
// export. Made once before the first name is written, so that no view moves, and left unfilled (its
// pages are touched as names fill them); name_used bytes of it are taken. Each name is followed by
// WORD_SIZE zero bytes while it is hashed.
static std::unique_ptr<char[]> name_text;
static size_t name_used;

constexpr size_t MAX_SUFFIX_SIZE = 11;    // "_" and a number of up to 10 digits
constexpr size_t WORD_SIZE = 8;           // names are hashed a word at a time

// The room the names need at most: each label's name and its parent's, with a suffix.
static size_t name_room() {
    size_t room = WORD_SIZE;
    for (const debug_label& label : debug_data.labels)
        room += static_cast<size_t>(label.entry->name[0]) + (label.parent ? label.parent->name[0] : 0) + MAX_SUFFIX_SIZE;
    return room;
}

// Appends a counted name as the emulators take it: '.' is no name character there, '@' is (and the
// language has none, so a derived name never meets a name of the source).
static void append_dotless(const char* counted) {
    size_t length = static_cast<unsigned char>(counted[0]);
    char* at = name_text.get() + name_used;
    memcpy(at, counted + 1, length);
    for (char* dot = at; (dot = static_cast<char*>(memchr(dot, '.', static_cast<size_t>(at + length - dot))));)
        *dot++ = '@';
    name_used += length;
}

// Appends the suffix "_k" that a name still taken gets.
static void append_suffix(int k) {
    char digits[MAX_SUFFIX_SIZE + 1];
    int length = snprintf(digits, sizeof digits, "_%d", k);
    memcpy(name_text.get() + name_used, digits, static_cast<size_t>(length));
    name_used += static_cast<size_t>(length);
}

// The name from start to the end of the text taken, followed by zeros up to its next whole word.
static std::string_view end_name(size_t start) {
    memset(name_text.get() + name_used, 0, WORD_SIZE);
    return std::string_view(name_text.get() + start, name_used - start);
}

// A hash of a name made by end_name, a word at a time (the last word padded with its zeros).
static uint32_t hash_name(std::string_view name) {
    uint64_t hash = name.size();
    for (size_t at = 0; at < name.size(); at += WORD_SIZE) {
        uint64_t word;
        memcpy(&word, name.data() + at, WORD_SIZE);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
        hash ^= hash >> 29;
    }
    return static_cast<uint32_t>(hash ^ hash >> 32);
}

// The names given so far, as an open-addressing table of indexes into symbols (0 for a free slot,
// else index + 1), twice as large as the symbols at least, so probes stay short.
struct name_table {
    std::vector<uint32_t> slots;
    uint32_t mask;
};

// Enters symbols[index].name; false (entering nothing) when an earlier symbol has that name.
static bool claim_name(name_table& table, const std::vector<exported_symbol>& symbols, uint32_t index) {
    std::string_view name = symbols[index].name;
    for (uint32_t slot = hash_name(name) & table.mask;; slot = (slot + 1) & table.mask) {
        if (table.slots[slot] == 0) {
            table.slots[slot] = index + 1;
            return true;
        }
        if (symbols[table.slots[slot] - 1].name == name) return false;
    }
}

// Gives every symbol its exported name: a local label is its global, '@' and the local name
// ("reset@loop" for .loop under reset); a name an earlier symbol has gets "_2", else "_3" and on.
static void name_symbols(std::vector<exported_symbol>& symbols) {
    uint32_t size = 16;
    while (size < symbols.size() * 2) size *= 2;
    name_table taken{std::vector<uint32_t>(size, 0), size - 1};
    name_text.reset(new char[name_room()]);
    name_used = 0;
    for (size_t i = 0; i < symbols.size(); i++) {
        const debug_label& label = debug_data.labels[i];
        size_t start = name_used;
        if (label.parent) append_dotless(label.parent->name);
        append_dotless(label.entry->name);
        size_t base_end = name_used;
        symbols[i].name = end_name(start);
        for (int k = 2; !claim_name(taken, symbols, static_cast<uint32_t>(i)); k++) {
            name_used = base_end;
            append_suffix(k);
            symbols[i].name = end_name(start);
        }
    }
}

std::vector<exported_symbol> export_symbols(const image_layout& layout) {
    std::vector<exported_symbol> symbols(debug_data.labels.size());
    size_t span_hint = 0;
    for (size_t i = 0; i < symbols.size(); i++) {
        symbols[i].label = &debug_data.labels[i];
        place(symbols[i], layout, span_hint);
    }
    name_symbols(symbols);
    choose_all_primaries(symbols);
    return symbols;
}
