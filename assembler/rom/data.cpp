// STUB: replaced by the data and storage directives.
#include "rom/directives.h"
#include "state.h"
void do_db(int&) {}
void do_dw(int&) {}
void do_ds(int&) {}
void do_equ(int&) {}
void do_rsset(int&) {}
void do_rs(int&) {}
