// STUB: replaced by the instruction table and encoder.
#include "parse/encoder.h"
#include "state.h"
keyword_entry instruction_table[] = {{nullptr, nullptr, 0, 0, 0}};
void assemble_implied(int&) {}
void assemble_branch(int&) {}
void assemble_standard(int&) {}
int read_operand(int&, int) { return 0; }
