// STUB: replaced by macros.
#include "macros/macros.h"
#include "state.h"
void do_macro(int&) {}
void do_endm(int&) {}
void record_macro_line() { recording_macro = 0; }
macro_record* find_macro(int) { return nullptr; }
bool start_macro_call(macro_record*, int) { return false; }
int classify_macro_argument(const char*) { return 0; }
void free_macros() {}
