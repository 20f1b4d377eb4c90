// User functions: .FUNC, the function table and the capture of a call's arguments.
#pragma once

#include "state.h"

constexpr int MAX_FUNCTION_DEPTH = 7;    // a call is refused at this many entered texts

void do_func(int& pos);

// Looks up the name in symbol_name: the body of the function of that name, or null when it names no
// function.
const char* find_function();

// The argument texts of the calls being read, a row per depth of entered texts; written by
// capture_function_call, read by the evaluator through function_argument.
extern char function_arguments[MAX_FUNCTION_DEPTH + 1][MAX_ARGUMENTS][ARGUMENT_SIZE];

// The text of argument index (0-8) of the call captured at depth.
inline const char* function_argument(int depth, int index) {
    return function_arguments[depth][index];
}

// Captures the argument list of a call at cursor (just behind the function's name, in the text the
// evaluator reads: expr_cursor) into row depth of function_arguments, depth being the count of
// function texts the evaluator has entered (0 in the operand itself; a '\' n reference inside a
// body reads row depth - 1). Moves cursor behind the ')' on success, and is the only routine besides
// the evaluator that moves it. False after an error, cursor then being anywhere inside the list.
bool capture_function_call(const char*& cursor, int depth);

// Frees every function record and empties the table (start of a run).
void free_functions();
