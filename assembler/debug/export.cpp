// Turns the labels the last pass defined into the symbols of the debug files: which memory and
// byte each names, how many bytes, the one label per byte, and names both emulators accept.
#include "debug/export.h"

#include <algorithm>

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

// Appends a name as the emulators take it: '.' is no name character there, '@' is (and the
// language has none, so a derived name never meets a name of the source).
static void append_dotless(std::string& out, const char* name) {
    size_t at = out.size();
    out += name;
    for (size_t i = at; i < out.size(); i++)
        if (out[i] == '.') out[i] = '@';
}

// The exported name into out: a local label is its global, '@' and the local name ("reset@loop"
// for .loop under reset).
static void base_name(const debug_label& label, std::string& out) {
    out.clear();
    if (label.parent) {
        append_dotless(out, label.parent->name + 1);
        append_dotless(out, label.entry->name + 1);
    } else {
        append_dotless(out, label.entry->name + 1);
    }
}

// The bytes of the data span the label's line stored at the label's byte, with the data spans of
// the same line that follow it directly; 0 when that is code or the line stored nothing there.
static int32_t data_size(const debug_label& label, int32_t image_offset) {
    const std::vector<debug_span>& spans = debug_data.spans;
    auto at = std::lower_bound(spans.begin(), spans.end(), image_offset,
                               [](const debug_span& s, int32_t offset) { return s.offset < offset; });
    int32_t size = 0;
    for (int32_t next = image_offset; at != spans.end() && at->offset == next; ++at) {
        if (at->line != label.line || at->kind == SPAN_CODE) break;
        size += at->size;
        next += at->size;
    }
    return size;
}

// Where the label's byte lies; sets memory and offset (MEMORY_NONE for a constant).
static void place(exported_symbol& out, const image_layout& layout) {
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
            bool prg = label.bank < layout.prg_banks;
            out.memory = prg ? MEMORY_PRG : MEMORY_CHR;
            out.offset = (prg ? label.bank : label.bank - layout.prg_banks) * 8192 + in_bank;
            out.size = data_size(label, label.bank * 8192 + in_bank);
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

// Chooses the primary label of every labelled byte and cuts sizes so that no two primary labels
// cover one byte (each emulator keeps one label per byte). Of the labels of one byte the byte shows
// one that names a size, then a global, then the first defined: the sort key holds memory, offset,
// that rank and the definition order, so one sort of numbers puts the primary first.
static void choose_primaries(std::vector<exported_symbol>& symbols) {
    std::vector<uint64_t> keys;
    for (size_t i = 0; i < symbols.size(); i++) {
        const exported_symbol& s = symbols[i];
        if (s.memory == MEMORY_NONE) continue;
        uint64_t rank = (s.size > 0 ? 0 : 2) + (s.label->parent ? 1 : 0);
        keys.push_back(static_cast<uint64_t>(s.memory) << 61 | static_cast<uint64_t>(s.offset) << 36 | rank << 34 | i);
    }
    std::sort(keys.begin(), keys.end());
    constexpr uint64_t BYTE_BITS = ~uint64_t(0) << 36; // memory and offset
    exported_symbol* last = nullptr;
    for (size_t k = 0; k < keys.size(); k++) {
        if (k > 0 && (keys[k] & BYTE_BITS) == (keys[k - 1] & BYTE_BITS)) continue;
        exported_symbol* s = &symbols[keys[k] & ((uint64_t(1) << 34) - 1)];
        s->primary = true;
        if (last && last->memory == s->memory && last->offset + last->size > s->offset)
            last->size = s->offset - last->offset;
        last = s;
    }
    for (exported_symbol& s : symbols) {
        if (s.memory == MEMORY_NONE) continue;
        int32_t end = s.memory == MEMORY_RAM ? RAM_END : s.memory == MEMORY_WORK_RAM ? 0x2000 : INT32_MAX;
        if (s.size > end - s.offset) s.size = end - s.offset;
        if (s.size == 1) s.size = 0;
    }
}

// The names given so far, as an open-addressing table of indexes into symbols (0 for a free slot,
// else index + 1), twice as large as the symbols at least, so probes stay short.
struct name_table {
    std::vector<uint32_t> slots;
    uint32_t mask;
};

static uint32_t name_hash_of(const std::string& name) {
    uint32_t hash = 2166136261u;          // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Enters symbols[index].name; false (entering nothing) when an earlier symbol has that name.
static bool claim_name(name_table& table, const std::vector<exported_symbol>& symbols, uint32_t index) {
    const std::string& name = symbols[index].name;
    for (uint32_t slot = name_hash_of(name) & table.mask;; slot = (slot + 1) & table.mask) {
        if (table.slots[slot] == 0) {
            table.slots[slot] = index + 1;
            return true;
        }
        if (symbols[table.slots[slot] - 1].name == name) return false;
    }
}

std::vector<exported_symbol> export_symbols(const image_layout& layout) {
    std::vector<exported_symbol> symbols(debug_data.labels.size());
    uint32_t size = 16;
    while (size < symbols.size() * 2) size *= 2;
    name_table taken{std::vector<uint32_t>(size, 0), size - 1};
    std::string name;
    for (size_t i = 0; i < symbols.size(); i++) {
        exported_symbol& s = symbols[i];
        s.label = &debug_data.labels[i];
        base_name(*s.label, name);
        s.name = name;
        for (int k = 2; !claim_name(taken, symbols, static_cast<uint32_t>(i)); k++) s.name = name + "_" + std::to_string(k);
        place(s, layout);
    }
    choose_primaries(symbols);
    return symbols;
}
