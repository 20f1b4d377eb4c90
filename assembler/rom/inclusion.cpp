// STUB: replaced by the inclusion and control directives.
#include "rom/directives.h"
#include "state.h"
bool read_string(int&, char*, int) { return false; }
void do_include(int&) {}
void do_incbin(int&) {}
void do_fail(int&) {}
