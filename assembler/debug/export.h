// What the debug files say about each symbol: the byte it names, its size and the name exported.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "debug/records.h"

enum memory_kind {
    MEMORY_NONE,                          // a constant: a value, no byte
    MEMORY_PRG,                           // PRG ROM; offset from the first PRG byte
    MEMORY_CHR,                           // CHR ROM; offset from the first CHR byte
    MEMORY_RAM,                           // the 2 KB internal RAM; offset = CPU address
    MEMORY_WORK_RAM,                      // cartridge RAM at $6000-$7FFF; offset from $6000
};

// How the image is laid out in the ROM file.
struct image_layout {
    int banks;                            // 8 KB banks written: max_bank + 1
    int prg_banks;                        // of them PRG: 2 per announced 16 KB bank, else all
    bool battery;                         // the header's battery bit: work RAM is save RAM
};

struct exported_symbol {
    const debug_label* label;
    std::string_view name;                // unique, valid in both emulators (kept by the export)
    int memory;                           // a memory_kind
    int32_t offset;                       // the byte named, inside memory
    int32_t size;                         // bytes named (data and reservations), 0 for one byte
    bool primary;                         // the one label its byte shows (others are aliases)
};

// True when the label names a byte of PRG ROM (an exported symbol of MEMORY_PRG): the .dbg's
// segments are made from this before the symbols are exported.
inline bool names_prg_byte(const debug_label& label, const image_layout& layout) {
    return (label.flags & LABEL_ADDRESS) && label.bank >= 0 && label.bank < layout.banks &&
           label.bank < layout.prg_banks;
}

// The layout of the image the driver writes.
image_layout current_layout();

// Every symbol of debug_data in the order of definition; spans must be resolved and sorted. The
// names are valid until the next export.
std::vector<exported_symbol> export_symbols(const image_layout& layout);

// The bank of an image offset and the offset in that bank.
inline int span_bank(const debug_span& span) { return span.offset / 8192; }
