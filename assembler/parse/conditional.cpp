// STUB: replaced by conditional assembly.
#include "parse/conditional.h"
#include "state.h"
bool conditional_skip_rule() { return false; }
void do_if(int&) {}
void do_ifdef(int&) {}
void do_else(int&) {}
void do_endif(int&) {}
