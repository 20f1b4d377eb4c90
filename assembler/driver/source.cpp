// The source reader: the include stack and fetch_line, which delivers the lines of files and of
// macro expansions.
#include "driver/source.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "debug/debug_info.h"
#include "driver/listing.h"
#include "driver/macro_lines.h"
#include "driver/messages.h"
#include "driver/prefix.h"
#include "state.h"

// Each include level reads its file through a buffer of its own, so that the lines of a level go on
// where they stopped when a deeper file ends. READ_BUFFER_SIZE bytes are read at a time.
constexpr int READ_BUFFER_SIZE = 16384;
constexpr int READ_SLACK = 16;                // bytes past the data that a scan by words may read
struct read_buffer {
    char data[READ_BUFFER_SIZE + READ_SLACK];
    int pos;                                  // next byte to deliver
    int end;                                  // bytes held
    int checked;                              // the file's end was reached and its bytes checked
};
static read_buffer read_buffers[MAX_INCLUDE_DEPTH + 1]; // by include level; entry 0 unused

include_level include_stack[MAX_INCLUDE_DEPTH + 1];
static int include_depth = 0;             // open files, 0-7

// ---- The include stack --------------------------------------------------------------------------

// One copy of each path opened in the run, made when the file is opened and kept to the end of the
// run, so that a symbol can name the file it was defined in after the level is gone. Found again by
// an open-addressed table of the copies, at most half full (a run may open thousands of files).
struct kept_path {
    kept_path* next;                          // the one made before it, for freeing
    char path[HOST_PATH_SIZE];
};
static kept_path* kept_paths = nullptr;
static kept_path** kept_path_slots = nullptr;
static size_t kept_path_slot_count = 0;   // a power of two, or 0
static size_t kept_path_count = 0;

// The slot of path: the one holding its copy, or the free one where it would go.
static size_t kept_path_slot(const char* path) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char* c = path; *c; c++) hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001B3ULL;
    size_t mask = kept_path_slot_count - 1;
    size_t slot = static_cast<size_t>(hash ^ (hash >> 32)) & mask;
    while (kept_path_slots[slot] && strcmp(kept_path_slots[slot]->path, path) != 0) slot = (slot + 1) & mask;
    return slot;
}

// Doubles the table (or makes its first 64 slots); false when memory runs out.
static bool grow_kept_path_slots() {
    size_t count = kept_path_slot_count ? 2 * kept_path_slot_count : 64;
    kept_path** grown = new (std::nothrow) kept_path*[count]();
    if (!grown) return false;
    delete[] kept_path_slots;
    kept_path_slots = grown;
    kept_path_slot_count = count;
    for (kept_path* kept = kept_paths; kept; kept = kept->next) kept_path_slots[kept_path_slot(kept->path)] = kept;
    return true;
}

// The copy of path, made when there is none yet; "" when out of memory.
static const char* keep_path(const char* path) {
    if (kept_path_slot_count)
        if (kept_path* kept = kept_path_slots[kept_path_slot(path)]) return kept->path;
    if (2 * (kept_path_count + 1) > kept_path_slot_count && !grow_kept_path_slots()) return "";
    kept_path* kept = new (std::nothrow) kept_path;
    if (!kept) return "";
    strcpy(kept->path, path);
    kept->next = kept_paths;
    kept_paths = kept;
    kept_path_slots[kept_path_slot(kept->path)] = kept;
    kept_path_count++;
    return kept->path;
}

// Frees the copies (start of a run).
static void free_kept_paths() {
    while (kept_paths) {
        kept_path* next = kept_paths->next;
        delete kept_paths;
        kept_paths = next;
    }
    delete[] kept_path_slots;
    kept_path_slots = nullptr;
    kept_path_slot_count = kept_path_count = 0;
    for (include_level& level : include_stack) level.kept_path = nullptr;
}

const char* current_source_path() {
    return include_depth > 0 ? include_stack[include_depth].kept_path : "";
}

// Names level, the level now read (entry 0, empty, when none is open), to the reporting point and
// to the file search; returning tells that a deeper file has just ended.
static void name_current_file(const include_level& level, bool returning) {
    report_in_file(include_depth, level.name, level.path, returning);
    set_includer_path(level.path);
    debug_note_source(include_depth, level.path, returning);
}

// True when a level below the includer holds name, opened as path: the file includes itself. The
// same name found beside another includer is another file.
static bool repeats_open_source(const char* name, const char* path) {
    for (int level = 1; level < include_depth; level++)
        if (strcmp(include_stack[level].name, name) == 0 && strcmp(include_stack[level].path, path) == 0) return true;
    return false;
}

int open_source(const char* name) {
    if (include_depth == MAX_INCLUDE_DEPTH) {
        report_error("Too many include levels!");
        return 1;
    }
    if (include_depth != 0) include_stack[include_depth].saved_line_number = line_number;
    char upper[FILE_NAME_SIZE];
    if (!source_file_name(name, upper)) return -1;
    include_level& level = include_stack[include_depth + 1];
    if (!open_source_input(upper, &level.input, level.path)) return -1;
    if (repeats_open_source(upper, level.path)) {
        close_input(&level.input);
        report_error("Repeated include file!");
        return 1;
    }
    line_number = 0;
    include_depth++;
    read_buffers[include_depth].pos = read_buffers[include_depth].end = read_buffers[include_depth].checked = 0;
    strcpy(level.name, upper);
    // The level's file before is often the one included again: then its copy is at hand.
    if (!level.kept_path || strcmp(level.kept_path, level.path) != 0) level.kept_path = keep_path(level.path);
    name_current_file(level, false);
    if (current_pass == 1) list_include_level(include_depth, level.name);
    return 0;
}

int close_source() {
    read_buffer& buffer = read_buffers[include_depth];
    if (!buffer.checked) {
        buffer.checked = 1;
        if (!check_whole_read(&include_stack[include_depth].input, include_stack[include_depth].name)) return -1;
    }
    if (recording_macro) {
        report_fatal("Incomplete MACRO definition!");
        return -1;
    }
    if (cond_open) {
        report_fatal("Incomplete IF/ENDIF statement!");
        return -1;
    }
    if (include_depth <= 1) return -1;
    close_input(&include_stack[include_depth].input);
    include_depth--;
    include_level& level = include_stack[include_depth];
    line_number = level.saved_line_number;
    name_current_file(level, true);
    if (current_pass == 1) list_include_level(include_depth, level.name);
    return 0;
}

void close_all_sources() {
    for (int level = 1; level <= include_depth; level++) close_input(&include_stack[level].input);
    include_depth = 0;
    name_current_file(include_stack[0], false);
    forget_kept_sources();
}

// ---- Reading lines ------------------------------------------------------------------------------

// Refills the buffer of the current level from its file; false at the end of the file.
static bool refill(read_buffer& buffer) {
    buffer.pos = 0;
    buffer.end = static_cast<int>(read_input(&include_stack[include_depth].input, buffer.data, READ_BUFFER_SIZE));
    return buffer.end > 0;
}

// The next byte of the current file, or EOF.
static inline int next_char(read_buffer& buffer) {
    if (buffer.pos == buffer.end && !refill(buffer)) return EOF;
    return static_cast<unsigned char>(buffer.data[buffer.pos++]);
}

// A line is taken from the read buffer by one scan that copies it into line_buffer as it looks for
// its line feed; a tab or carriage return before the line feed leaves it to the reader by
// characters. The copy runs ahead of the line feed by up to one block: those bytes land past the
// terminator, which every reader of the text stops at. The source text has room for
// TEXT_ROOM = 132 characters, and a line of that many is taken whole when its line feed follows.
constexpr size_t TEXT_ROOM = static_cast<size_t>(LAST_COLUMN + 1 - SOURCE_COLUMN);

#if defined(__SSE2__)
constexpr size_t BLOCK = 16;
// Blocks that fit whole behind SOURCE_COLUMN, so a block copy never writes past line_buffer.
constexpr size_t WHOLE_BLOCKS_END = (LINE_BUFFER_SIZE - SOURCE_COLUMN) / BLOCK * BLOCK;

// The offset of the first line feed, tab or carriage return among the count bytes at start, or count
// when there is none; the bytes before it are copied to text on the way. Reads 16 bytes at a time,
// so up to 15 bytes past the count (READ_SLACK).
static size_t copy_to_line_special(const char* start, size_t count, char* text) {
    const __m128i feed = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'), ret = _mm_set1_epi8('\r');
    for (size_t offset = 0; offset < count; offset += BLOCK) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + offset));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, feed), _mm_cmpeq_epi8(bytes, tab)),
                                    _mm_cmpeq_epi8(bytes, ret));
        int mask = _mm_movemask_epi8(hits);
        size_t found = mask ? offset + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask))) : count;
        if (found > count) found = count;
        if (offset < WHOLE_BLOCKS_END) _mm_storeu_si128(reinterpret_cast<__m128i*>(text + offset), bytes);
        else if (found > offset) memcpy(text + offset, start + offset, found - offset);
        if (mask) return found;
    }
    return count;
}
#else
// The bytes of a word that equal byte are marked by their top bit, at and below the first one that
// does (a borrow can mark bytes above it, which the caller never looks at).
static inline uint64_t bytes_equal(uint64_t word, char byte) {
    uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(byte));
    return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// The offset of the first line feed, tab or carriage return among the count bytes at start, or count
// when there is none; the bytes before it are copied to text. Reads whole words, so up to 7 bytes
// past the count (READ_SLACK).
static size_t copy_to_line_special(const char* start, size_t count, char* text) {
    for (size_t offset = 0; offset < count; offset += 8) {
        uint64_t word;
        memcpy(&word, start + offset, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        uint64_t marks = bytes_equal(word, '\n') | bytes_equal(word, '\t') | bytes_equal(word, '\r');
        if (marks) {
            size_t found = offset + static_cast<size_t>(std::countr_zero(marks)) / 8;
            if (found > count) found = count;
            memcpy(text + offset, start + offset, found - offset);
            return found;
        }
        memcpy(text + offset, start + offset, count - offset < 8 ? count - offset : 8);
    }
    return count;
}
#endif

// A whole line of the buffer without tab or carriage return that fits the buffer is copied at once;
// returns false for any other line, which the reader by characters then reads from the same place
// (what the copy left behind its text lies past the terminator).
[[gnu::always_inline]] static inline bool copy_plain_line(read_buffer& buffer) {
    const char* start = buffer.data + buffer.pos;
    size_t held = static_cast<size_t>(buffer.end - buffer.pos);
    size_t scanned = held < TEXT_ROOM + 1 ? held : TEXT_ROOM + 1;
    size_t length = copy_to_line_special(start, scanned, line_buffer + SOURCE_COLUMN);
    if (length == scanned || start[length] != '\n') return false;
    line_buffer[SOURCE_COLUMN + length] = 0;
    buffer.pos += static_cast<int>(length) + 1;
    return true;
}

// Warns about a line of which dropped characters other than blanks did not fit the 132 columns.
static void warn_cut_line(int dropped) {
    char detail[48];
    snprintf(detail, sizeof detail, "%d character%s ignored", dropped, dropped == 1 ? "" : "s");
    report_warning("Line cut at its 132nd character: the rest is ignored!", detail);
}

// Reads one line of the current file from column 26 on, expanding tabs and keeping at most 132
// characters. plain_tried tells that copy_plain_line has already refused the buffer as it is.
// Returns false at the end of the file before any character.
static bool read_file_line(bool plain_tried) {
    read_buffer& buffer = read_buffers[include_depth];
    if (buffer.pos == buffer.end) {
        if (!refill(buffer)) return false;
        plain_tried = false;
    }
    if (!plain_tried && copy_plain_line(buffer)) return true;
    int position = SOURCE_COLUMN;
    int dropped = 0; // characters past the last column, blanks not counted
    for (int c = next_char(buffer); c != EOF && c != '\n'; c = next_char(buffer)) {
        if (c == '\r') continue;
        if (c == '\t') {
            int stop = SOURCE_COLUMN + 8 * ((position - SOURCE_COLUMN) / 8 + 1);
            if (stop > LAST_COLUMN + 1) stop = LAST_COLUMN + 1;
            while (position < stop) line_buffer[position++] = ' ';
            continue;
        }
        if (position <= LAST_COLUMN) line_buffer[position++] = static_cast<char>(c);
        else if (c != ' ') dropped++;
    }
    line_buffer[position] = 0;
    if (dropped) warn_cut_line(dropped);
    return true;
}

void reset_source() {
    close_all_sources();
    free_kept_paths();
    reset_files();
    line_number = 0;
    reset_line_budget();
}

void start_source_pass() {
    line_number = 0;
}

void rewind_main_source() {
    rewind_input(&include_stack[1].input);
    read_buffers[1].pos = read_buffers[1].end = read_buffers[1].checked = 0;
}

// ---- The line budget ----------------------------------------------------------------------------

static long line_budget = 0;              // lines a run may fetch; 0 for no limit
static long lines_left = LONG_MAX;        // fetches left in this run, counted down

void set_line_budget(long lines) {
    line_budget = lines > 0 ? lines : 0;
    reset_line_budget();
}

void reset_line_budget() {
    lines_left = line_budget > 0 ? line_budget : LONG_MAX;
}

// Counts one fetch against the budget; false (after a fatal error) once it is spent.
static inline bool take_from_budget() {
    if (--lines_left >= 0) return true;
    lines_left = 0;
    if (!stop_assembly) report_fatal("Line budget spent!");
    return false;
}

// Writes the line number into the prefix when the line may be listed: only the listing shows it
// there (an error message writes it itself).
static inline void number_line() {
    line_number++;
    if (current_pass == 1 && listing_started()) write_line_number(line_number);
}

// The rest of fetch_line for a line of a file that copy_plain_line refused: a line with a tab or a
// carriage return, a long one, one across the end of the read buffer, and the end of a file, after
// which the line comes from the including file.
[[gnu::noinline]] static int read_source_line() {
    for (bool plain_tried = true;; plain_tried = false) {
        if (read_file_line(plain_tried)) return 0;
        // The end of the file: a message printed now shows the line blank to its last column.
        memset(line_buffer + SOURCE_COLUMN, ' ', LAST_COLUMN + 1 - SOURCE_COLUMN);
        line_buffer[LAST_COLUMN + 1] = 0;
        if (close_source() != 0) return -1;
        memset(line_buffer, ' ', SOURCE_COLUMN);
        number_line();
    }
}

// The common line, a plain one in the read buffer, takes the short road; read_source_line the rest.
int fetch_line() {
    if (!take_from_budget()) return -1;
    line_serial++;
    // Only the listing prefix is blanked: every reader of the text stops at its terminator.
    memset(line_buffer, ' ', SOURCE_COLUMN);
    if (expanding_macro) {
        int built = fetch_macro_line();
        if (built != 0) return built > 0 ? 0 : -1;
    }
    number_line();
    if (copy_plain_line(read_buffers[include_depth])) return 0;
    return read_source_line();
}
