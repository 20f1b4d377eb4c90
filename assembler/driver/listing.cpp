// The listing file: each line of the last pass with the bytes it placed in the image.
#include "driver/listing.h"

#include <cstring>
#include <fcntl.h>

#include "rom/image.h"

constexpr int LISTING_BUFFER_SIZE = 65536; // bytes of the listing file written at a time
constexpr long WRITE_OUT_STEP = 1L << 20; // bytes after which their write-out is started

static FILE* listing_file = nullptr;      // the open ".LST" file, or null
int bytes_per_row = 3;
int line_detail_level = 1;
int continued_lines = 0;
char first_line_copy[LINE_BUFFER_SIZE];

// The listing's text is gathered here and written a full buffer at a time (the file itself is
// unbuffered), so a row is built in place and costs no call into the C library. A full buffer is
// written when more text comes, as a buffered stream of this size would write it.
static char listing_buffer[LISTING_BUFFER_SIZE];
static int listing_used = 0;
static long listing_written = 0;          // bytes written to the file
static long write_out_started = 0;        // of them, bytes whose write-out has been started

// Writes the buffer. Every WRITE_OUT_STEP bytes the write-out of what was written since is
// started, not waited for: a file system that writes a file out when it is renamed over an older
// one (ext4) then finds most of it under way instead of starting all of it in the rename.
static void write_listing_buffer() {
    fwrite(listing_buffer, 1, static_cast<size_t>(listing_used), listing_file);
    listing_written += listing_used;
    listing_used = 0;
    if (listing_written - write_out_started < WRITE_OUT_STEP) return;
    sync_file_range(fileno(listing_file), write_out_started, listing_written - write_out_started,
                    SYNC_FILE_RANGE_WRITE);
    write_out_started = listing_written;
}

// Appends length bytes of text, writing the buffer out each time it fills.
static void append_text(const char* text, size_t length) {
    for (;;) {
        size_t room = static_cast<size_t>(LISTING_BUFFER_SIZE - listing_used);
        if (length <= room) break;
        memcpy(listing_buffer + listing_used, text, room);
        listing_used = LISTING_BUFFER_SIZE;
        write_listing_buffer();
        text += room;
        length -= room;
    }
    memcpy(listing_buffer + listing_used, text, length);
    listing_used += static_cast<int>(length);
}

void start_listing(FILE* file) {
    setvbuf(file, nullptr, _IONBF, 0);
    listing_file = file;
    listing_used = 0;
    listing_written = write_out_started = 0;
}

void flush_listing() {
    if (listing_file && listing_used) write_listing_buffer();
}

bool listing_started() {
    return listing_file != nullptr;
}

void stop_listing() {
    listing_file = nullptr;
    listing_used = 0;
}

void reset_listing() {
    bytes_per_row = 3;
    line_detail_level = 1;
    continued_lines = 0;
}

void list_include_level(int level, const char* name) {
    if (!listing_file) return;
    char head[24];
    int length = snprintf(head, sizeof head, "#[%i]   ", level);
    append_text(head, static_cast<size_t>(length));
    append_text(name, strlen(name));
    append_text("\n", 1);
}

// Writes line_buffer up to its terminator as one listing line.
static void write_listing_line() {
    size_t length = strlen(line_buffer);
    if (LINE_BUFFER_SIZE <= LISTING_BUFFER_SIZE - listing_used) {
        // The whole buffer in one fixed-size copy (a few vector moves); the line feed ends the row.
        char* row = listing_buffer + listing_used;
        memcpy(row, line_buffer, LINE_BUFFER_SIZE);
        row[length] = '\n';
        listing_used += static_cast<int>(length + 1);
        return;
    }
    append_text(line_buffer, length);
    append_text("\n", 1);
}

constexpr int ROW_LENGTH = SOURCE_COLUMN + 1; // a row past a line's first: the prefix and a line feed

// Writes the hex digits of count image bytes from offset in bank, one slot of three columns each,
// from text.
static void put_image_bytes(char* text, int bank, int offset, int count) {
    long index = static_cast<long>(bank) * BANK_SIZE + offset;
    if (bank >= 0 && bank < BANK_COUNT && offset >= 0 && index + count <= ROM_SIZE) {
        for (int slot = 0; slot < count; slot++) put_hex_pair(text + 3 * slot, rom_image[index + slot]);
        return;
    }
    for (int slot = 0; slot < count; slot++) put_hex_pair(text + 3 * slot, image_byte(bank, offset + slot));
}

// Builds at row a row past a line's first: the blank prefix with the location and count bytes from
// offset, and a line feed.
static void build_row(char* row, int bank, int offset, int count) {
    memset(row, ' ', SOURCE_COLUMN);
    row[SOURCE_COLUMN] = '\n';
    put_location(row + 7, bank, offset);
    put_image_bytes(row + 16, bank, offset, count);
}

void list_line() {
    if (listing_level == 0 || !listing_file || !listing_enabled) return;
    if (expanding_macro && !macro_listing) return;
    if (continued_lines) memcpy(line_buffer, first_line_copy, LINE_BUFFER_SIZE);
    if (line_location == -1) {
        write_listing_line();
        return;
    }
    list_location(current_bank, line_location);
    int count = location_counter - line_location;
    if (listing_level < line_detail_level && count > 3) {
        write_listing_line();
        return;
    }
    int first = count < bytes_per_row ? count : bytes_per_row;
    if (first > 0) put_image_bytes(line_buffer + 16, current_bank, line_location, first);
    if (count <= 0) return;
    write_listing_line();
    line_location += first;
    count -= first;
    if (first < bytes_per_row) return;
    // The rows after the first hold only the location and bytes. line_buffer is left as the last
    // row shows it (its blank prefix, no text): the location past the bytes after a full row.
    int last = 0;
    while (count > 0) {
        int n = count < bytes_per_row ? count : bytes_per_row;
        if (LISTING_BUFFER_SIZE - listing_used >= ROW_LENGTH) {
            build_row(listing_buffer + listing_used, current_bank, line_location, n);
            listing_used += ROW_LENGTH;
        } else {
            char row[ROW_LENGTH];
            build_row(row, current_bank, line_location, n);
            append_text(row, ROW_LENGTH);
        }
        line_location += n;
        count -= n;
        last = n < bytes_per_row ? n : 0;
    }
    clear_listing_prefix();
    list_location(current_bank, line_location - last);
    put_image_bytes(line_buffer + 16, current_bank, line_location - last, last);
}

void list_value_line(int value) {
    if (current_pass != 1) return;
    list_value(value);
    list_line();
}
