// The segment usage report of "-s" and "-S".
#pragma once

// Prints the use of ZP, BSS and every bank 0 to max_bank on standard output; with ranges, also the
// runs of written bytes of each bank ("-S").
void print_segment_usage(bool ranges);
