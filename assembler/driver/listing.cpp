// The listing file: each line of the last pass with the bytes it placed in the image.
#include "driver/listing.h"

#include <cstring>

#include "rom/image.h"

constexpr int LISTING_BUFFER_SIZE = 65536; // bytes of the listing file written at a time

static FILE* listing_file = nullptr;      // the open ".LST" file, or null
int bytes_per_row = 3;
int line_detail_level = 1;
int continued_lines = 0;
char first_line_copy[LINE_BUFFER_SIZE];

void start_listing(FILE* file) {
    // A listing is about twice the size of its source: large writes save most of the system calls.
    static char listing_buffer[LISTING_BUFFER_SIZE];
    setvbuf(file, listing_buffer, _IOFBF, sizeof listing_buffer);
    listing_file = file;
}

void stop_listing() {
    listing_file = nullptr;
}

void reset_listing() {
    bytes_per_row = 3;
    line_detail_level = 1;
    continued_lines = 0;
}

void list_include_level(int level, const char* name) {
    if (listing_file) fprintf(listing_file, "#[%i]   %s\n", level, name);
}

// Writes line_buffer up to its terminator as one listing line.
static void write_listing_line() {
    fputs(line_buffer, listing_file);
    fputc('\n', listing_file);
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
    int slot = 0;
    for (int i = 0; i < count; i++) {
        put_hex(16 + 3 * slot, image_byte(current_bank, line_location), 2);
        line_location++;
        if (++slot == bytes_per_row) {
            write_listing_line();
            clear_listing_prefix();
            list_location(current_bank, line_location);
            slot = 0;
        }
    }
    if (slot != 0) write_listing_line();
}

void list_value_line(int value) {
    if (current_pass != 1) return;
    list_value(value);
    list_line();
}
