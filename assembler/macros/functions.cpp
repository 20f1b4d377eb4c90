// STUB: replaced by user functions.
#include "macros/functions.h"
#include "state.h"
void do_func(int&) {}
bool find_function() { return false; }
bool capture_function_call() { return false; }
void free_functions() {}
