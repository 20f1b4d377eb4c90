// The capture of one argument text: parentheses, trailing blanks and the length limit.
#include "macros/arguments.h"

#include "driver/messages.h"
#include "parse/scanner.h"

constexpr int MAX_ARGUMENT_LENGTH = ARGUMENT_SIZE - 1; // characters stored of one argument

bool add_argument_char(argument_text& argument, char c) {
    if (c == '(') argument.depth++;
    else if (c == ')' && argument.depth > 0) argument.depth--;
    if (!is_blank(c)) {
        if (argument.length >= MAX_ARGUMENT_LENGTH) {
            report_error(argument.too_long);
            return false;
        }
        argument.kept = argument.length + 1;
    }
    if (argument.length < MAX_ARGUMENT_LENGTH) argument.slot[argument.length] = c;
    argument.length++;
    return true;
}
