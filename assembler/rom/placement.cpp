// STUB: replaced by the placement directives.
#include "rom/directives.h"
#include "state.h"
void do_org(int&) {}
void do_page(int&) {}
void do_bank(int&) {}
void do_section(int&) {}
