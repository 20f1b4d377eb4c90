// The listing prefix: blanking it and the line number field.
#include "driver/prefix.h"

#include <cstring>

#include "state.h"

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
