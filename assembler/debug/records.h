// The records the last pass leaves for the debug files, shared by the collector and the writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct symbol_entry;

enum span_kind : uint8_t { SPAN_CODE, SPAN_BYTES, SPAN_WORDS };

// A run of bytes one statement stored, inside one bank and seen at one page.
// 12 bytes: a span is kept for nearly every instruction.
struct debug_span {
    int32_t offset;                       // image offset of the first byte: bank * 8192 + offset
    int32_t line;                         // index into debug_records::lines
    uint16_t size;                        // 1-8192 bytes, never past the end of the bank
    uint8_t page;                         // the page the bytes are seen at, 0-7
    uint8_t kind;                         // a span_kind
};

// A source line that stored bytes or defined a symbol.
struct debug_line {
    int32_t source;                       // index into debug_records::sources
    int32_t number;                       // 1-based line number in that file
};

// A source file opened by the last pass.
struct debug_source {
    std::string path;                     // the host path it was opened under
    int32_t last_number;                  // the highest line number that has a record, or 0
    bool indexed;                         // line_index is built (once a line below that came back)
    std::vector<int32_t> line_index;      // by line number: index into lines + 1, or 0
};

enum label_flag : uint8_t {
    LABEL_ADDRESS = 1,                    // defined at the location counter (bank and page valid)
    LABEL_RESERVES = 2,                   // reserved bytes by .DS or .RS (reserved is valid)
    LABEL_RS = 4,                         // defined by .RS: a constant that names RAM
};

// A symbol the last pass defined, in the order of definition. 32 bytes: a large program defines
// tens of thousands.
struct debug_label {
    symbol_entry* entry;                  // the symbol table's entry (name)
    symbol_entry* parent;                 // for a local name, the global it hangs off
    int32_t value;                        // the value define_label gave it
    int32_t line;                         // index into lines of the defining line
    int32_t reserved;                     // bytes reserved (LABEL_RESERVES)
    int16_t bank;                         // bank (0-127, RAM_BANK) and page (0-7) at the definition
    int8_t page;                          // (LABEL_ADDRESS), else -1
    uint8_t flags;                        // label_flag bits
};

struct debug_records {
    std::vector<debug_source> sources;
    std::vector<debug_line> lines;
    std::vector<debug_span> spans;
    std::vector<debug_label> labels;
};

extern debug_records debug_data;

// Splits and trims the spans (those of debug_data, whose order the collector noted as they came) so
// that no byte belongs to two of them: where a later statement stored over earlier bytes, the later
// span keeps them. Sorts the spans by image offset.
void resolve_overlapping_spans(std::vector<debug_span>& spans);
