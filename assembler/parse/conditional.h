// Conditional assembly: .IF, .IFDEF, .IFNDEF, .ELSE, .ENDIF and the skip rule.
#pragma once

#include "state.h"

// The skip rule while a block is open (cond_open set): true when the line is finished.
bool apply_skip_rule();

// Runs at the head of every line; returns true when the line is finished (left out or consumed).
// Without an open block no line is, which is settled here, inline.
inline bool conditional_skip_rule() {
    return cond_open && apply_skip_rule();
}

void do_if(int& pos);
void do_ifdef(int& pos);   // .IFDEF and .IFNDEF, by current_variant
void do_else(int& pos);
void do_endif(int& pos);

// Closes every block (start of a run).
void reset_conditionals();

// Assembles lines again (start of a pass).
void start_conditionals_pass();
