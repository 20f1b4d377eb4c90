// STUB: replaced by the expression evaluator.
#include "symbols/expression.h"
#include "state.h"
int evaluate_expression(int& pos, char) { (void)pos; expr_value = 0; expr_undefined = 0; return 0; }
