// User functions: .FUNC, the function table and the capture of a call's arguments.
#pragma once

void do_func(int& pos);

// Looks up the name in symbol_name; sets current_function and returns true when it is a function.
bool find_function();

// Captures the argument list at expr_cursor into function_arguments[function_depth]; leaves
// expr_cursor behind the ')'. False after an error.
bool capture_function_call();

// Frees every function record (end of run).
void free_functions();
