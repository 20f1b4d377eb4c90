// The listing prefix, the listing file and error reports in the listing layout.
#include "driver/listing.h"

#include <cstring>

#include "state.h"

static const char hex_digits[] = "0123456789ABCDEF";

// Writes the low bits of value as count hex digits from column.
static void put_hex(int column, unsigned value, int count) {
    for (int i = count - 1; i >= 0; i--) {
        line_buffer[column + i] = hex_digits[value & 0xF];
        value >>= 4;
    }
}

void list_location(int bank, int offset) {
    put_hex(7, static_cast<unsigned>(bank), 2);
    line_buffer[9] = ':';
    put_hex(10, static_cast<unsigned>(offset) | (static_cast<unsigned>(current_page) << 13), 4);
}

void list_value(int value) {
    put_hex(16, static_cast<unsigned>(value), 4);
}

void clear_listing_prefix() {
    memset(line_buffer, ' ', SOURCE_COLUMN);
    line_buffer[SOURCE_COLUMN] = 0;
}

// The text of the number write_line_number wrote last, right-aligned in five columns, so the next
// line's number is one carry away instead of a conversion.
static int last_line_number = -1;
static char last_line_text[5];

void write_line_number(int number) {
    if (number <= 0) return;
    if (number == last_line_number + 1 && number <= 99999) {
        int i = 4;
        while (last_line_text[i] == '9') last_line_text[i--] = '0';
        last_line_text[i] = last_line_text[i] == ' ' ? '1' : static_cast<char>(last_line_text[i] + 1);
        last_line_number = number;
        memcpy(line_buffer, last_line_text, 5);
        return;
    }
    char digits[12];
    int count = 0;
    for (unsigned n = static_cast<unsigned>(number); n; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    int column = count <= 5 ? 5 - count : 0;
    memset(line_buffer, ' ', 5);
    for (int i = 0; i < count; i++) line_buffer[column + i] = digits[count - 1 - i];
    last_line_number = count <= 5 ? number : -1;
    memcpy(last_line_text, line_buffer, 5);
}

void list_include_level(int level, const char* name) {
    if (listing_file) fprintf(listing_file, "#[%i]   %s\n", level, name);
}

// The byte at offset of the current bank, or 0 where that lies outside the image.
static unsigned listed_byte(int offset) {
    long index = static_cast<long>(current_bank) * BANK_SIZE + offset;
    if (current_bank >= BANK_COUNT || offset < 0 || index >= ROM_SIZE) return 0;
    return rom_image[index];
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
        put_hex(16 + 3 * slot, listed_byte(line_location), 2);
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
