// User functions: .FUNC, the function table and the capture of a call's arguments.
#pragma once

#include "state.h"

constexpr int MAX_FUNCTION_DEPTH = 7;    // a call is refused at this many entered texts

void do_func(int& pos);

// Looks up the name in symbol_name: the body of the function of that name, or null when it names no
// function.
const char* find_function();

// The body of the function whose name's symbol entry is entry (of kind SYM_FUNCTION), or null when
// no function was entered under it (its definition failed). The evaluator finds a name's entry
// anyway, so this saves it a second lookup of every name.
const char* function_body(const symbol_entry* entry);

// The argument texts of the calls being read, a row per depth of entered texts, and the number of
// arguments each row's call was given (the slots past them are not cleared); written by
// capture_function_call, read by the evaluator through function_argument.
extern char function_arguments[MAX_FUNCTION_DEPTH + 1][MAX_ARGUMENTS][ARGUMENT_SIZE];
extern int function_argument_count[MAX_FUNCTION_DEPTH + 1];

// The text of argument index (0-8) of the call captured at depth: empty for one not given.
inline const char* function_argument(int depth, int index) {
    return index < function_argument_count[depth] ? function_arguments[depth][index] : "";
}

// Captures the argument list of a call at cursor (just behind the function's name, in the text the
// evaluator reads: expr_cursor) into row depth of function_arguments, depth being the count of
// function texts the evaluator has entered (0 in the operand itself; a '\' n reference inside a
// body reads row depth - 1). Moves cursor behind the ')' on success, and is the only routine besides
// the evaluator that moves it. False after an error, cursor then left where it was.
bool capture_function_call(const char*& cursor, int depth);

// Frees every function record and empties the table (start of a run).
void free_functions();
