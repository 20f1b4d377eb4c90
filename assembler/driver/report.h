// The segment usage report of "-s" and "-S".
#pragma once

// Prints the use of ZP, BSS and every bank 0 to max_bank on standard output.
void print_segment_usage();
