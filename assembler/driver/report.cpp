// STUB: replaced by the segment usage report.
#include "driver/report.h"
#include "state.h"
void print_segment_usage() {}
