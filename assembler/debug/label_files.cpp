// The label files: one ".mlb" list of every labelled byte by memory, and ".nl" name lists, one for
// RAM and the addresses below $8000 and one per 16 KB unit of PRG ROM, keyed by CPU address.
#include "debug/debug_files.h"

#include <cstring>
#include <string_view>

constexpr int32_t CPU_ROM_START = 0x8000; // the name lists of PRG units hold $8000-$FFFF

// Rows are written straight into the text's buffer: the longest is a memory word, two offsets of up
// to 8 digits and a name of 2 * MAX_NAME_LENGTH characters with a suffix.
constexpr size_t MAX_ROW_SIZE = 160;

// The memory-type word of an .mlb row.
static std::string_view mlb_memory(int memory, const image_layout& layout) {
    switch (memory) {
    case MEMORY_PRG: return "NesPrgRom:";
    case MEMORY_CHR: return "NesChrRom:";
    case MEMORY_RAM: return "NesInternalRam:";
    default: return layout.battery ? "NesSaveRam:" : "NesWorkRam:";
    }
}

// Copies text and returns the place after it.
static char* copy_text(char* at, std::string_view text) {
    memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A number in upper-case hex, at least width (1-8) digits; returns the place after it.
static char* copy_hex(char* at, uint32_t value, int width) {
    static const char hex_digits[] = "0123456789ABCDEF";
    int count = width;
    while (count < 8 && value >> (4 * count) != 0) count++;
    for (int i = count - 1; i >= 0; i--, value >>= 4) at[i] = hex_digits[value & 0xF];
    return at + count;
}

void write_mlb_file(text_out& out, const std::vector<exported_symbol>& symbols, const image_layout& layout) {
    for (const exported_symbol& s : symbols) {
        if (!s.primary) continue;
        char* at = copy_text(begin_record(out, MAX_ROW_SIZE), mlb_memory(s.memory, layout));
        at = copy_hex(at, static_cast<uint32_t>(s.offset), 4);
        if (s.size > 1) {
            *at++ = '-';
            at = copy_hex(at, static_cast<uint32_t>(s.offset + s.size - 1), 4);
        }
        *at++ = ':';
        at = copy_text(at, s.name);
        *at++ = '\n';
        end_record(out, at);
    }
}

int nl_unit_count(const image_layout& layout) {
    int prg = layout.banks < layout.prg_banks ? layout.banks : layout.prg_banks;
    return (prg + 1) / 2;
}

// The CPU address a label is seen at and the name list it goes to: 0 for RAM and the addresses
// below $8000, 1 + the 16 KB unit of its PRG bank above; -1 for none (CHR, constants).
static int nl_list(const exported_symbol& s, int32_t* cpu) {
    switch (s.memory) {
    case MEMORY_RAM: *cpu = s.offset; return 0;
    case MEMORY_WORK_RAM: *cpu = s.offset + 0x6000; return 0;
    case MEMORY_PRG:
        *cpu = s.label->value & 0xFFFF;
        return *cpu < CPU_ROM_START ? 0 : 1 + (s.label->bank >> 1);
    default: return -1;
    }
}

nl_lists build_nl_lists(const std::vector<exported_symbol>& symbols, const image_layout& layout) {
    nl_lists lists(static_cast<size_t>(nl_unit_count(layout)) + 1);
    std::vector<std::vector<bool>> named(lists.size(), std::vector<bool>(0x10000)); // the first name of an address keeps it
    for (const exported_symbol& s : symbols) {
        int32_t cpu = 0;
        int list = s.primary ? nl_list(s, &cpu) : -1;
        if (list < 0 || static_cast<size_t>(list) >= lists.size()) continue;
        int32_t count = s.memory != MEMORY_PRG && s.size > 1 ? s.size : 1;
        bool free = true;
        if (cpu + count > 0x10000) count = 0x10000 - cpu;
        for (int32_t a = cpu; a < cpu + count && free; a++) free = !named[list][a];
        if (!free) continue;
        for (int32_t a = cpu; a < cpu + count; a++) named[list][a] = true;
        lists[list].push_back({&s, cpu, count});
    }
    return lists;
}

void write_nl_file(text_out& out, const std::vector<nl_entry>& entries) {
    for (const nl_entry& entry : entries) {
        char* at = begin_record(out, MAX_ROW_SIZE);
        *at++ = '$';
        at = copy_hex(at, static_cast<uint32_t>(entry.cpu), 4);
        if (entry.count > 1) {
            *at++ = '/';
            at = copy_hex(at, static_cast<uint32_t>(entry.count), 1);
        }
        *at++ = '#';
        at = copy_text(at, entry.symbol->name);
        end_record(out, copy_literal(at, "#\n"));
    }
}
