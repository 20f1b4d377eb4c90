// The collector of debug information: during the last pass it keeps, per statement, the runs of
// bytes stored and the symbols defined, each with the source line it came from.
#include <algorithm>
#include <cstring>

#include "debug/debug_info.h"
#include "debug/records.h"
#include "driver/listing.h"
#include "driver/source.h"
#include "parse/keywords.h"
#include "state.h"

bool debug_collecting = false;
debug_records debug_data;

static int level_source[MAX_INCLUDE_DEPTH + 1]; // by include level: index into sources
static int current_source;                // the file being read: index into sources
int debug_span_end = -1;                  // the end of the last span of debug_data.spans while open
int debug_span_limit = 0;
static bool spans_in_order = true;        // each span starts after the end of the one before it

// The line the current statement is attributed to, looked up at most once per statement and file:
// a continued operand counts from its first line, and a macro expansion from its call line.
static int cached_source = -1;
static int cached_number = -1;
static int cached_line = -1;

// The index of the source file path, entered when new (a file included twice is one file).
static int source_index(const char* path) {
    for (size_t i = 0; i < debug_data.sources.size(); i++)
        if (debug_data.sources[i].path == path) return static_cast<int>(i);
    debug_data.sources.push_back({path, 0, false, {}});
    return static_cast<int>(debug_data.sources.size() - 1);
}

// Makes room in a file's index for line number.
static void grow_line_index(debug_source& file, int number) {
    if (file.line_index.size() <= static_cast<size_t>(number))
        file.line_index.resize(static_cast<size_t>(number) * 2 + 1024, 0);
}

// Builds the index of a file's line records, the first time one of its lines comes back (a file
// read from its top to its end never needs one).
static void build_line_index(int source) {
    debug_source& file = debug_data.sources[source];
    grow_line_index(file, file.last_number);
    for (size_t i = 0; i < debug_data.lines.size(); i++)
        if (debug_data.lines[i].source == source) file.line_index[debug_data.lines[i].number] = static_cast<int32_t>(i + 1);
    file.indexed = true;
}

// Appends a record. The records grow out of line: an append runs about once per statement, and a
// reallocation inlined beside it would cost every one of them the registers it saves.
template <typename Record>
[[gnu::noinline]] static void grow_and_append(std::vector<Record>& records, const Record& record) {
    records.reserve(records.capacity() * 2 + 1024);
    records.push_back(record);
}

template <typename Record>
static inline void append(std::vector<Record>& records, const Record& record) {
    if (records.size() == records.capacity()) [[unlikely]] return grow_and_append(records, record);
    records.push_back(record);
}

// The line record of line number (1 or more) of source in the rarer cases: a file that has an index
// (one of its lines came back before), or a line below the last recorded.
[[gnu::noinline]] static int find_indexed_line(int source, int number) {
    debug_source& file = debug_data.sources[source];
    if (!file.indexed) build_line_index(source);
    grow_line_index(file, number);
    if (number > file.last_number) file.last_number = number;
    std::vector<int32_t>& index = file.line_index;
    if (index[number] == 0) {
        append(debug_data.lines, {source, number});
        index[number] = static_cast<int32_t>(debug_data.lines.size());
    }
    return index[number] - 1;
}

// The index of the line record of line number of the current file, created on first use. A line
// past every line recorded of its file is surely new: a file read from its top needs no index.
static inline int find_line(int number) {
    int source = cached_source = current_source;
    cached_number = number;
    number = std::max(number, 1);
    debug_source& file = debug_data.sources[source];
    if (number <= file.last_number || file.indexed) return cached_line = find_indexed_line(source, number);
    file.last_number = number;
    append(debug_data.lines, {source, number});
    return cached_line = static_cast<int>(debug_data.lines.size() - 1);
}

// The index of the line record of the current statement: the one found last while the file and line
// stay (the labels and bytes of one statement, the lines of a macro expansion).
static inline int current_line() {
    int number = line_number - continued_lines;
    if (number == cached_number && current_source == cached_source) return cached_line;
    return find_line(number);
}

// Room reserved for the records at the start: address space only (the pages are touched as the
// records fill them), so that a large program's records are never copied to grow.
constexpr size_t RESERVED_SPANS = ROM_SIZE / 2;
constexpr size_t RESERVED_LABELS = 1 << 16;

void debug_begin_collection(const char* path) {
    debug_data = debug_records();
    debug_data.spans.reserve(RESERVED_SPANS);
    debug_data.lines.reserve(RESERVED_SPANS);
    debug_data.labels.reserve(RESERVED_LABELS);
    level_source[1] = current_source = source_index(path);
    cached_source = cached_number = cached_line = -1;
    debug_span_end = -1;
    spans_in_order = true;
    debug_collecting = true;
}

void debug_record_source(int depth, const char* path, bool returning) {
    if (depth < 1 || depth > MAX_INCLUDE_DEPTH) return;
    if (!returning) level_source[depth] = source_index(path);
    current_source = level_source[depth];
}

// What the current statement stores: instructions code, .DW words, every other directive bytes.
static uint8_t statement_kind() {
    if (current_kind != KIND_DIRECTIVE) return SPAN_CODE;
    return current_code == DIR_DW ? SPAN_WORDS : SPAN_BYTES;
}

// Gives the open span its size and closes it. Returns the end of the last span, or -1 before the
// first.
static int close_span() {
    std::vector<debug_span>& spans = debug_data.spans;
    int end = debug_span_end;
    if (end >= 0) {
        spans.back().size = static_cast<uint16_t>(end - spans.back().offset);
        debug_span_end = -1;
        return end;
    }
    return spans.empty() ? -1 : spans.back().offset + spans.back().size;
}

// Leaves the last span open, so that bytes right after it lengthen it.
static void reopen_last_span() {
    if (debug_data.spans.empty()) return;
    const debug_span& last = debug_data.spans.back();
    debug_span_end = last.offset + last.size;
    debug_span_limit = (last.offset / BANK_SIZE + 1) * BANK_SIZE;
}

// The spans of bytes that run on into later banks: one per bank, up to the end of the image.
[[gnu::noinline]] static void record_across_banks(int32_t start, int size, debug_span span) {
    while (size > 0 && start < ROM_SIZE) {
        int piece = std::min(size, BANK_SIZE - start % BANK_SIZE);
        span.offset = start;
        span.size = static_cast<uint16_t>(piece);
        append(debug_data.spans, span);
        start += piece;
        size -= piece;
    }
    reopen_last_span();
}

// Starts the spans of bytes a statement stored at image offset start (0 or more), one per bank they
// run into; the last stays open. Notes whether the span starts before the end of the one before it
// (bytes stored again, or a bank written after a later one).
void debug_record_bytes(int32_t start, int size) {
    if (start < close_span()) spans_in_order = false;
    debug_span span{start, current_line(), static_cast<uint16_t>(size), static_cast<uint8_t>(current_page),
                     statement_kind()};
    int bank_end = (start & ~(BANK_SIZE - 1)) + BANK_SIZE;
    if (size <= 0 || start + size > bank_end || start >= ROM_SIZE) [[unlikely]]
        return record_across_banks(start, size, span);
    append(debug_data.spans, span);
    debug_span_end = start + size;
    debug_span_limit = bank_end;
}

void debug_record_label(symbol_entry* entry, int address_flag) {
    debug_label label{};
    label.entry = entry;
    label.parent = entry->name[1] == '.' ? scope_label : nullptr;
    label.value = entry->value;
    label.bank = static_cast<int16_t>(address_flag ? current_bank : -1);
    label.page = static_cast<int8_t>(address_flag ? current_page : -1);
    label.line = current_line();
    label.flags = address_flag ? LABEL_ADDRESS : 0;
    append(debug_data.labels, label);
}

void debug_record_reservation(int size) {
    if (!line_label || debug_data.labels.empty() || debug_data.labels.back().entry != line_label) return;
    debug_label& label = debug_data.labels.back();
    label.reserved = size;
    label.flags |= LABEL_RESERVES;
    if (!(label.flags & LABEL_ADDRESS)) label.flags |= LABEL_RS;
}

// Rebuilds the spans from a map of the image that says which span stored each byte last.
static void split_overwritten_spans(std::vector<debug_span>& spans) {
    std::vector<int32_t> owner(ROM_SIZE, -1);
    for (size_t i = 0; i < spans.size(); i++)
        std::fill_n(owner.begin() + spans[i].offset, spans[i].size, static_cast<int32_t>(i));
    std::vector<debug_span> kept;
    for (size_t i = 0; i < spans.size(); i++) {
        const debug_span& span = spans[i];
        for (int32_t at = span.offset, end = span.offset + span.size; at < end;) {
            if (owner[at] != static_cast<int32_t>(i)) {
                at++;
                continue;
            }
            int32_t first = at;
            while (at < end && owner[at] == static_cast<int32_t>(i)) at++;
            kept.push_back({first, span.line, static_cast<uint16_t>(at - first), span.page, span.kind});
        }
    }
    spans.swap(kept);
}

void resolve_overlapping_spans(std::vector<debug_span>& spans) {
    close_span();
    if (spans_in_order) return;           // the common case: a program that never goes back
    std::vector<debug_span> sorted = spans;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const debug_span& a, const debug_span& b) { return a.offset < b.offset; });
    bool overlap = false;
    for (size_t i = 1; i < sorted.size() && !overlap; i++)
        overlap = sorted[i].offset < sorted[i - 1].offset + sorted[i - 1].size;
    if (overlap) {
        split_overwritten_spans(spans);
        std::stable_sort(spans.begin(), spans.end(),
                         [](const debug_span& a, const debug_span& b) { return a.offset < b.offset; });
    } else {
        spans.swap(sorted);
    }
    spans_in_order = true;
}
