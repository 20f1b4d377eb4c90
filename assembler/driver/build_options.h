// The options beside the original ones: -D, -I, -o and -dep for builds, -w and -E for messages.
#pragma once

constexpr int MAX_DEFINES = 32;           // names given with "-D"

extern const char* output_option;         // the FILE of "-o", or null
extern const char* dependency_option;     // the FILE of "-dep", or null

// Reads the build option at argv[*index], with the word after it when the option takes one (then
// *index is moved onto that word). Returns 1 when taken, 0 when the word is no build option, -1 on
// bad input: the message waits for report_option_error.
int read_build_option(int argc, char** argv, int* index);

// Reports the message about the first wrong option, once the whole command line has been read.
void report_option_error();

// Prints the help lines of the build options (after the original ones).
void print_build_option_help();

// Defines each name of "-D" as a constant with its value, as DORNVALE is (first pass).
void define_option_symbols();

// Forgets every build option (start of a run).
void reset_build_options();
