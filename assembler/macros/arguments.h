// The capture of one argument text of a macro or function call, shared by both.
#pragma once

#include "driver/messages.h"
#include "parse/scanner.h"
#include "state.h"

// One argument being stored into its slot: blanks at its end are dropped, at most ARGUMENT_SIZE - 1
// characters kept, parentheses counted so that a ',' inside them stays part of the argument.
struct argument_text {
    char* slot;                           // ARGUMENT_SIZE bytes
    const char* too_long;                 // the message when more than ARGUMENT_SIZE - 1 are kept
    int length;                           // characters read, trailing blanks included
    int kept;                             // characters up to the last non-blank
    int depth;                            // open parentheses
};

// An empty argument for slot, reporting too_long when it overflows.
inline argument_text start_argument(char* slot, const char* too_long) {
    return {slot, too_long, 0, 0, 0};
}

// Adds one character to the argument; false after its too_long message.
inline bool add_argument_char(argument_text& argument, char c) {
    constexpr int MAX_ARGUMENT_LENGTH = ARGUMENT_SIZE - 1; // characters stored of one argument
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

// Ends the text in the slot after its last non-blank character.
inline void end_argument(argument_text& argument) {
    argument.slot[argument.kept] = 0;
}
