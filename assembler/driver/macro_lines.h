// Macro expansions as the source reader delivers them: the stack of active expansions, their
// arguments, and the building of a body line with its escapes replaced.
#pragma once

#include "state.h"

constexpr int MAX_MACRO_LEVEL = 7;       // nested macro expansions

// One stored line of a macro body.
struct macro_line {
    macro_line* next;                     // next body line, or null
    char* text;                           // the line from SOURCE_COLUMN on
};

// True while another expansion may start (fewer than MAX_MACRO_LEVEL are active).
bool expansion_room();

// Starts the expansion of the body lines from first (null for an empty body) with the argument
// texts of the call: saves the caller's place, numbers the call (\@) and sets expanding_macro.
void push_expansion(macro_line* first, const char (&arguments)[MAX_ARGUMENTS][ARGUMENT_SIZE]);

// Delivers the next body line of the active expansions into line_buffer, ending those that are
// over. Returns 1 when a line was built, 0 when every expansion is over, -1 when building failed.
int fetch_macro_line();

// Builds line_buffer from a body line with its escapes substituted: 0, or -1 after an error.
int build_macro_line(const char* text);

// The type code 0-5 of an argument text: 0 empty, 1 a lone A, X or Y, 2 '#', 3 other, 4 '[', 5 '"'.
int classify_macro_argument(const char* text);

// Ends every expansion (start of a run).
void reset_expansions();

// Starts the numbering of calls anew (start of a pass).
void start_expansions_pass();
