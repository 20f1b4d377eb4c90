// The listing prefix: blanking it and the line number field.
#include "driver/prefix.h"

#include <cstring>

#include "state.h"

void clear_listing_prefix() {
    memset(line_buffer, ' ', SOURCE_COLUMN);
    line_buffer[SOURCE_COLUMN] = 0;
}

// The text write_line_number wrote last into columns 0 on, and its number: the next line's number
// is one carry away from it instead of a conversion. The text is the five columns of the field,
// the number right-aligned, or the digits of a longer number from column 0.
constexpr int NUMBER_FIELD = 5;
static int last_line_number = -1;
static char last_text[10];
static int last_width = 0;

// Adds one to the number in last_text; false when all its digits are 9 and it fills its width.
static bool step_last_text() {
    int i = last_width - 1;
    while (i >= 0 && last_text[i] == '9') last_text[i--] = '0';
    if (i < 0) return false;
    last_text[i] = last_text[i] == ' ' ? '1' : static_cast<char>(last_text[i] + 1);
    return true;
}

void write_line_number(int number) {
    if (number <= 0) return;
    if (number - 1 == last_line_number && step_last_text()) {   // number > 0: no overflow
        last_line_number = number;
        if (last_width == NUMBER_FIELD) memcpy(line_buffer, last_text, NUMBER_FIELD);  // no call
        else memcpy(line_buffer, last_text, static_cast<size_t>(last_width));
        return;
    }
    char digits[10];
    int count = 0;
    for (unsigned n = static_cast<unsigned>(number); n; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    int column = count <= NUMBER_FIELD ? NUMBER_FIELD - count : 0;
    memset(line_buffer, ' ', NUMBER_FIELD);
    for (int i = 0; i < count; i++) line_buffer[column + i] = digits[count - 1 - i];
    last_width = column + count;
    memcpy(last_text, line_buffer, static_cast<size_t>(last_width));
    last_line_number = number;
}
