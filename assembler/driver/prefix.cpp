// The listing prefix: the line number, location and value fields of line_buffer.
#include "driver/prefix.h"

#include <cstring>

#include "state.h"

static const char hex_digits[] = "0123456789ABCDEF";

void put_hex(int column, unsigned value, int count) {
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
