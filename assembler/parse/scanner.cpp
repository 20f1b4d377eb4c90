// The scanner's reader of quoted strings.
#include "parse/scanner.h"

#include "driver/messages.h"

// string -> '"' { char } '"'
bool read_string(int& pos, char* buffer, int size) {
    skip_blanks(pos);
    if (line_buffer[pos] != '"') {
        // The offending character is stepped over, but the terminator is not, so pos never leaves
        // the text.
        if (line_buffer[pos] != '\0') pos++;
        report_error("Incorrect string!");
        return false;
    }
    pos++;
    int length = 0;
    while (line_buffer[pos] != '"') {
        // One byte stays free for the zero: with size 4, "abc" is accepted and a fourth character
        // fails.
        if (line_buffer[pos] == '\0' || length >= size - 1) {
            report_error("String too long!");
            return false;
        }
        buffer[length++] = line_buffer[pos++];
    }
    buffer[length] = '\0';
    pos++;
    skip_blanks(pos);
    return true;
}
