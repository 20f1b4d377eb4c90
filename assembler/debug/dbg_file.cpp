// The debug-information file (".dbg"): source files, lines with the spans of bytes they stored, the
// segments that place each bank at its page in the ROM file, and the symbols.
#include <algorithm>
#include <sys/stat.h>

#include "debug/debug_files.h"
#include "state.h"

constexpr int HEADER_SIZE = 16;           // the iNES header before bank 0
constexpr int RAM_SEGMENTS = 3;           // ZP, BSS and WRAM come first, ROM segments after them
constexpr int WORK_RAM_SEGMENT = 2;

// The RAM segments, ids 0-2: the zero page, the rest of the internal RAM, the cartridge RAM.
static const char* const ram_segment_rows[RAM_SEGMENTS] = {
    "seg\tid=0,name=\"ZP\",start=0x000000,size=0x0100,addrsize=zeropage,type=rw\n",
    "seg\tid=1,name=\"BSS\",start=0x000100,size=0x0700,addrsize=absolute,type=rw\n",
    "seg\tid=2,name=\"WRAM\",start=0x006000,size=0x2000,addrsize=absolute,type=rw\n",
};

// Writes a field's literal (",name=") and its number in decimal.
template <size_t N>
static void put_field(text_out& out, const char (&name)[N], uint32_t value) {
    put(out, name);
    put_decimal(out, value);
}

// The ROM segment rows: each bank placed at its page, and where the bank lies in the ROM file. A bank
// seen at several pages has a segment per page, named after the page's address.
static void put_rom_segments(text_out& out, const std::vector<int>& segments, const char* rom_name) {
    for (int bank = 0; bank < BANK_COUNT; bank++) {
        int pages = 0;
        for (int page = 0; page < 8; page++) pages += segments[bank * 8 + page] >= 0;
        for (int page = 0; page < 8; page++) {
            int id = segments[bank * 8 + page];
            if (id < 0) continue;
            put_field(out, "seg\tid=", static_cast<uint32_t>(id));
            put_field(out, ",name=\"BANK", static_cast<uint32_t>(bank));
            if (pages > 1) {
                put(out, '_');
                put_hex(out, static_cast<uint32_t>(page) * 0x2000, 4);
            }
            put(out, "\",start=0x00");
            put_hex(out, static_cast<uint32_t>(page) * 0x2000, 4);
            put(out, ",size=0x2000,addrsize=absolute,type=ro,oname=\"");
            put_text(out, rom_name);
            put_field(out, "\",ooffs=", static_cast<uint32_t>(HEADER_SIZE + bank * BANK_SIZE));
            put_field(out, ",bank=", static_cast<uint32_t>(bank));
            put(out, '\n');
        }
    }
}

// The type of a data span as a number: its element count (0 when above 255) and whether it holds
// words, so that equal types are found without building their strings.
static uint32_t data_type_key(const debug_span& span) {
    uint32_t words = span.kind == SPAN_WORDS;
    uint32_t count = static_cast<uint32_t>(words ? span.size / 2 : span.size);
    if (count > 255 || (words && span.size % 2)) return 0;
    return count << 1 | words;
}

// The type string of a key: "80", the element count as a byte, then 20 for bytes or 21 for words; a
// plain "20" (byte data) where the count does not fit a byte.
static std::string data_type_text(uint32_t key) {
    if (key == 0) return "20";
    char text[16];
    snprintf(text, sizeof text, "80%02X%s", key >> 1, key & 1 ? "21" : "20");
    return text;
}

// The distinct data types in the order of first use: id by key, keys by id.
struct type_table {
    std::vector<int> id_of_key;           // 512 keys; -1 for a type not used
    std::vector<uint32_t> keys;
};

// The file records: each source with its size and modification time, named from the folder.
static void put_files(text_out& out, const std::string& folder) {
    for (size_t i = 0; i < debug_data.sources.size(); i++) {
        struct stat info;
        bool found = stat(debug_data.sources[i].path.c_str(), &info) == 0;
        put_field(out, "file\tid=", static_cast<uint32_t>(i));
        put(out, ",name=\"");
        put(out, relative_path(folder, debug_data.sources[i].path));
        put_field(out, "\",size=", found ? static_cast<uint32_t>(info.st_size) : 0);
        put(out, ",mtime=0x");
        put_hex(out, found ? static_cast<uint32_t>(info.st_mtime) : 0, 8);
        put(out, ",mod=0\n");
    }
}

constexpr size_t LINE_RECORD_SIZE = 80;   // "line\tid=N,file=N,line=N" and its first span
constexpr size_t SPAN_RECORD_SIZE = 96;   // the longest span record
constexpr size_t SPAN_ITEM_SIZE = 12;     // "+N" of one more span of a line
// (Both record sizes leave room for the MAX_NUMBER_SIZE bytes copy_field copies for each number.)

// One line record with its spans, given as span_ids[0..count) in id order: span ids follow the image,
// and a line lists its spans from the last to the first (the emulator shows a line at the last span
// listed).
struct line_fields {
    decimal_field id, file, number, span;
};

template <typename Span_id>
static void put_line(text_out& out, line_fields& fields, size_t i, uint32_t count, Span_id span_id) {
    char* at = begin_record(out, LINE_RECORD_SIZE);
    at = copy_literal(at, "line\tid=");
    at = copy_field(at, fields.id, static_cast<uint32_t>(i));
    at = copy_literal(at, ",file=");
    at = copy_field(at, fields.file, static_cast<uint32_t>(debug_data.lines[i].source));
    at = copy_literal(at, ",line=");
    at = copy_field(at, fields.number, static_cast<uint32_t>(debug_data.lines[i].number));
    uint32_t k = count;
    if (k > 0) {
        at = copy_literal(at, ",span=");
        at = copy_field(at, fields.span, span_id(--k));
    }
    end_record(out, at);
    while (k-- > 0) {
        at = begin_record(out, SPAN_ITEM_SIZE);
        *at++ = '+';
        end_record(out, copy_decimal(at, span_id(k)));
    }
    put(out, '\n');
}

// The line records of lines [begin, end) when the spans follow the lines: lines and spans walked side
// by side.
static void put_lines_in_order(text_out& out, uint32_t begin, uint32_t end) {
    const std::vector<debug_span>& spans = debug_data.spans;
    auto from = std::lower_bound(spans.begin(), spans.end(), static_cast<int32_t>(begin),
                                 [](const debug_span& span, int32_t line) { return span.line < line; });
    size_t next = static_cast<size_t>(from - spans.begin());
    line_fields fields;
    for (size_t i = begin; i < end; i++) {
        size_t first = next;
        while (next < spans.size() && static_cast<size_t>(spans[next].line) == i) next++;
        put_line(out, fields, i, static_cast<uint32_t>(next - first),
                 [first](uint32_t k) { return static_cast<uint32_t>(first + k); });
    }
}

// The spans of each line in any other case, gathered by a count and a fill: the spans of line i are
// order[first[i]..first[i + 1]).
struct spans_by_line {
    std::vector<uint32_t> first;
    std::vector<uint32_t> order;
};

static spans_by_line gather_spans_by_line() {
    const std::vector<debug_span>& spans = debug_data.spans;
    size_t line_count = debug_data.lines.size();
    spans_by_line by_line{std::vector<uint32_t>(line_count + 1, 0), std::vector<uint32_t>(spans.size())};
    std::vector<uint32_t>& first = by_line.first;
    for (const debug_span& span : spans) first[static_cast<size_t>(span.line) + 1]++;
    for (size_t i = 0; i < line_count; i++) first[i + 1] += first[i];
    std::vector<uint32_t> filled(first.begin(), first.end() - 1);
    for (size_t i = 0; i < spans.size(); i++)
        by_line.order[filled[static_cast<size_t>(spans[i].line)]++] = static_cast<uint32_t>(i);
    return by_line;
}

// The line records of lines [begin, end) from the gathered spans.
static void put_lines(text_out& out, const spans_by_line& by_line, uint32_t begin, uint32_t end) {
    line_fields fields;
    for (size_t i = begin; i < end; i++) {
        const uint32_t* ids = by_line.order.data() + by_line.first[i];
        put_line(out, fields, i, by_line.first[i + 1] - by_line.first[i], [ids](uint32_t k) { return ids[k]; });
    }
}

// The span records [begin, end) with the ids of their types.
static void put_spans(text_out& out, const std::vector<int>& segments, const type_table& types, uint32_t begin,
                      uint32_t end) {
    const std::vector<debug_span>& spans = debug_data.spans;
    decimal_field id, segment, start;
    for (size_t i = begin; i < end; i++) {
        const debug_span& span = spans[i];
        char* at = begin_record(out, SPAN_RECORD_SIZE);
        at = copy_literal(at, "span\tid=");
        at = copy_field(at, id, static_cast<uint32_t>(i));
        at = copy_literal(at, ",seg=");
        at = copy_field(at, segment, static_cast<uint32_t>(segments[span_bank(span) * 8 + span.page]));
        at = copy_literal(at, ",start=");
        at = copy_field(at, start, static_cast<uint32_t>(span.offset % BANK_SIZE));
        at = copy_literal(at, ",size=");
        at = copy_decimal(at, static_cast<uint32_t>(span.size));
        if (span.kind != SPAN_CODE) {
            at = copy_literal(at, ",type=");
            at = copy_decimal(at, static_cast<uint32_t>(types.id_of_key[data_type_key(span)]));
        }
        *at++ = '\n';
        end_record(out, at);
    }
}

// The symbol records: labels with their segment (RAM or the bank at its page), sizes for data and
// RAM, aliases for the other labels of a byte, and constants as plain values. A CHR label is a value:
// a segment would make it a PRG label past the PRG ROM. Symbols [begin, end).
static void put_symbols(text_out& out, const std::vector<exported_symbol>& symbols, const std::vector<int>& segments,
                        uint32_t begin, uint32_t end) {
    for (size_t i = begin; i < end; i++) {
        const exported_symbol& s = symbols[i];
        uint32_t value = static_cast<uint32_t>(s.label->value);
        bool rom = s.memory == MEMORY_PRG;
        bool ram = s.memory == MEMORY_RAM || s.memory == MEMORY_WORK_RAM;
        put_field(out, "sym\tid=", static_cast<uint32_t>(i));
        put(out, ",name=\"");
        put(out, s.name);
        put(out, value < 0x100 && !rom ? "\",addrsize=zeropage" : "\",addrsize=absolute");
        if (s.primary && (ram || (rom && s.size > 0))) put_field(out, ",size=", static_cast<uint32_t>(s.size > 0 ? s.size : 1));
        put_field(out, ",scope=0,def=", static_cast<uint32_t>(s.label->line));
        put(out, ",val=0x");
        put_hex(out, value, 1);
        if (rom) put_field(out, ",seg=", static_cast<uint32_t>(segments[s.label->bank * 8 + s.label->page]));
        if (ram) put_field(out, ",seg=", s.memory == MEMORY_WORK_RAM ? WORK_RAM_SEGMENT : value < 0x100 ? 0 : 1);
        put(out, s.primary && (rom || ram) ? ",type=lab\n" : ",type=equ\n");
    }
}

// The file is made in pieces, in this order: the head (version, info, files), the line records a
// range at a time, the module and segments, the span records and the symbols a range at a time, the
// types. Only the symbol pieces need the exported symbols.
enum piece_kind : uint8_t { PIECE_HEAD, PIECE_LINES, PIECE_SEGMENTS, PIECE_SPANS, PIECE_SYMBOLS, PIECE_TYPES };

struct dbg_piece {
    piece_kind kind;
    uint32_t begin, end;                  // the records of a range
};

constexpr uint32_t RECORDS_PER_PIECE = 4096; // line or span records: some 160-200 KB of text
constexpr uint32_t SYMBOLS_PER_PIECE = 2048;

// What the pieces share, made before the first.
struct dbg_plan {
    std::string folder;                   // source names are relative to it
    const char* rom_name;
    int segment_count;
    std::vector<int> segments;
    type_table types;
    bool spans_in_order;                  // spans follow lines (survey_spans)
    spans_by_line by_line;                // else the spans of each line
    const std::vector<exported_symbol>* symbols; // set once exported
    std::vector<dbg_piece> pieces;
    size_t first_symbol_piece;
};

// Adds pieces of kind for records [0, count), at least one.
static void add_pieces(std::vector<dbg_piece>& pieces, piece_kind kind, size_t count, uint32_t per_piece) {
    uint32_t begin = 0;
    do {
        uint32_t end = static_cast<uint32_t>(std::min<size_t>(begin + per_piece, count));
        pieces.push_back({kind, begin, end});
        begin = end;
    } while (begin < count);
}

// What the plan needs of the spans, in one walk over them (the head, the first piece, needs it all,
// so the writer waits for this walk):
// - the ROM segments: one per bank and page that holds spans or PRG labels, numbered from
//   RAM_SEGMENTS in the order of bank and page, indexed by bank * 8 + page, -1 where unused (made
//   from the labels, not the exported symbols, so that the parts of the file before the symbols can
//   be made while the symbols are exported);
// - the data types in the order of first use;
// - whether the spans, in image order, belong to lines in the order of the lines (each line's spans
//   are then one run of ids): the common case, a program assembled in the order of its image.
static void survey_spans(dbg_plan& plan, const image_layout& layout) {
    std::vector<int>& segments = plan.segments;
    type_table& types = plan.types;
    segments.assign(BANK_COUNT * 8, -1);
    types.id_of_key.assign(512, -1);
    bool in_order = true;
    int32_t previous_line = -1;
    for (const debug_span& span : debug_data.spans) {
        segments[span_bank(span) * 8 + span.page] = 0;
        in_order &= span.line >= previous_line;
        previous_line = span.line;
        if (span.kind == SPAN_CODE) continue;
        uint32_t key = data_type_key(span);
        if (types.id_of_key[key] < 0) {
            types.id_of_key[key] = static_cast<int>(types.keys.size());
            types.keys.push_back(key);
        }
    }
    plan.spans_in_order = in_order;
    for (const debug_label& label : debug_data.labels)
        if (names_prg_byte(label, layout)) segments[label.bank * 8 + label.page] = 0;
    int id = RAM_SEGMENTS;
    for (int& segment : segments)
        if (segment == 0) segment = id++;
    plan.segment_count = id;
}

static dbg_plan plan_dbg_file(const image_layout& layout, const std::string& folder, const char* rom_name) {
    dbg_plan plan{folder, rom_name, 0, {}, {}, true, {}, nullptr, {}, 0};
    survey_spans(plan, layout);
    if (!plan.spans_in_order) plan.by_line = gather_spans_by_line();
    plan.pieces.push_back({PIECE_HEAD, 0, 0});
    add_pieces(plan.pieces, PIECE_LINES, debug_data.lines.size(), RECORDS_PER_PIECE);
    plan.pieces.push_back({PIECE_SEGMENTS, 0, 0});
    add_pieces(plan.pieces, PIECE_SPANS, debug_data.spans.size(), RECORDS_PER_PIECE);
    plan.first_symbol_piece = plan.pieces.size();
    add_pieces(plan.pieces, PIECE_SYMBOLS, debug_data.labels.size(), SYMBOLS_PER_PIECE);
    plan.pieces.push_back({PIECE_TYPES, 0, 0});
    return plan;
}

// The version, the counts (one symbol per label) and the file records.
static void put_head(text_out& out, const dbg_plan& plan) {
    put(out, "version\tmajor=2,minor=0\n");
    put_field(out, "info\tcsym=0,file=", static_cast<uint32_t>(debug_data.sources.size()));
    put_field(out, ",lib=0,line=", static_cast<uint32_t>(debug_data.lines.size()));
    put_field(out, ",mod=1,scope=1,seg=", static_cast<uint32_t>(plan.segment_count));
    put_field(out, ",span=", static_cast<uint32_t>(debug_data.spans.size()));
    put_field(out, ",sym=", static_cast<uint32_t>(debug_data.labels.size()));
    put_field(out, ",type=", static_cast<uint32_t>(plan.types.keys.size()));
    put(out, '\n');
    put_files(out, plan.folder);
}

static void put_types(text_out& out, const type_table& types) {
    for (size_t i = 0; i < types.keys.size(); i++) {
        put_field(out, "type\tid=", static_cast<uint32_t>(i));
        put(out, ",val=\"");
        put(out, data_type_text(types.keys[i]));
        put(out, "\"\n");
    }
}

static void make_dbg_piece(void* context, size_t index, text_out& out) {
    const dbg_plan& plan = *static_cast<const dbg_plan*>(context);
    const dbg_piece& piece = plan.pieces[index];
    switch (piece.kind) {
    case PIECE_HEAD: return put_head(out, plan);
    case PIECE_LINES:
        if (plan.spans_in_order) return put_lines_in_order(out, piece.begin, piece.end);
        return put_lines(out, plan.by_line, piece.begin, piece.end);
    case PIECE_SEGMENTS:
        put(out, "mod\tid=0,name=\"");
        put(out, relative_path(plan.folder, debug_data.sources[0].path));
        put(out, "\",file=0\n");
        for (const char* row : ram_segment_rows) put_text(out, row);
        return put_rom_segments(out, plan.segments, plan.rom_name);
    case PIECE_SPANS: return put_spans(out, plan.segments, plan.types, piece.begin, piece.end);
    case PIECE_SYMBOLS:
        if (piece.begin == 0) put(out, "scope\tid=0,name=\"\",mod=0\n");
        return put_symbols(out, *plan.symbols, plan.segments, piece.begin, piece.end);
    case PIECE_TYPES: return put_types(out, plan.types);
    }
}

bool write_dbg_file(text_out& out, FILE* file, int threads, const image_layout& layout,
                    std::vector<exported_symbol>& symbols, const std::string& folder, const char* rom_name,
                    void (*meanwhile)(void* context), void* context) {
    dbg_plan plan = plan_dbg_file(layout, folder, rom_name);
    plan.symbols = &symbols;
    piece_run* run = threads > 1 ? start_pieces(file, plan.pieces.size(), plan.first_symbol_piece, threads,
                                                make_dbg_piece, &plan)
                                 : nullptr;
    if (run) {                            // the other threads make the pieces before the symbols meanwhile
        symbols = export_symbols(layout);
        release_pieces(run);
        meanwhile(context);
        return finish_pieces(run);
    }
    symbols = export_symbols(layout);
    meanwhile(context);
    open_text(out, file, true);
    for (size_t i = 0; i < plan.pieces.size(); i++) make_dbg_piece(&plan, i, out);
    return close_text(out);
}
