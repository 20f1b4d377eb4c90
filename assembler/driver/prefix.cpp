// The listing prefix: blanking it and the line number field.
#include "driver/prefix.h"

#include <cstring>

#include "state.h"

void clear_listing_prefix() {
    memset(line_buffer, ' ', SOURCE_COLUMN);
    line_buffer[SOURCE_COLUMN] = 0;
}

// The digits of the number write_line_number wrote last, so the next line's number is one carry
// away instead of a conversion (a number of more than five digits fills columns 0 on).
static int last_line_number = -1;
static char last_line_digits[10];
static int last_digit_count;

// Writes the digits of last_line_digits into the prefix: right-aligned in columns 0-4 when they fit.
static void put_line_number() {
    int count = last_digit_count;
    int column = count <= 5 ? 5 - count : 0;
    memset(line_buffer, ' ', 5);
    memcpy(line_buffer + column, last_line_digits, static_cast<size_t>(count));
}

void write_line_number(int number) {
    if (number <= 0) return;
    if (number - 1 == last_line_number) {   // number > 0: no overflow
        int i = last_digit_count - 1;
        while (i >= 0 && last_line_digits[i] == '9') last_line_digits[i--] = '0';
        if (i >= 0) {
            last_line_digits[i]++;
            last_line_number = number;
            put_line_number();
            return;
        }
    }
    char digits[10];
    int count = 0;
    for (unsigned n = static_cast<unsigned>(number); n; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    for (int i = 0; i < count; i++) last_line_digits[i] = digits[count - 1 - i];
    last_digit_count = count;
    last_line_number = number;
    put_line_number();
}
