// STUB: replaced by the building of macro body lines.
#include "macros/macros.h"
#include "state.h"
int build_macro_line(const char*) { return -1; }
