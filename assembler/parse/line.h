// The line parser: assemble_line, the directive table and its dispatch.
#pragma once

// Empties the keyword hash and enters the instruction, directive and iNES tables. Returns null, or
// the name a table entered twice (then the tables are not usable).
const char* init_keywords();

// Assembles the line in line_buffer.
void assemble_line();

// Runs the directive found by lookup_keyword, after its section check.
void dispatch_directive(int& pos);
