// The expression evaluator.
#pragma once

#include "state.h"

// Evaluates the expression at pos (an index into line_buffer). terminator is ';', ',' or 0 (none).
// Returns 1 on success: expr_value holds the value, expr_undefined the count of undefined symbols
// met, and pos the position after it (see the terminator rules). Returns 0 after reporting an error
// (or silently at the end of the input while a line was continued); pos is then unchanged.
int evaluate_expression(int& pos, char terminator);

// The common data item, one decimal or hexadecimal number (250, $47) with only spaces or tabs
// before the ',', ';' or end of the line after it: true with the result evaluate_expression(pos, 0)
// gives for it. False, having changed nothing, for any other item (the caller evaluates it then).
bool evaluate_number_item(int& pos);

// Forgets the symbol and texts of the last evaluation (start of a run).
void reset_expression();
// Reports "Undefined symbol in operand field!" with the name of the first undefined symbol of the
// last evaluation as its detail.
void report_undefined_symbol();
