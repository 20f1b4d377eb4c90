// The command line and the two passes of tavrik.
#pragma once

// Runs one whole assembly for the given command line and returns the exit status.
int tavrik_main(int argc, char** argv);

// Sets the state of every subsystem to its value at program start and frees what the run
// allocated, so a process can assemble more than once (the fuzz target and the tests do).
void reset_global_state();

// Called before (after = 0) and after (after = 1) each line that a pass assembles, with the context
// given to set_line_hook; null (the default) calls nothing. Kept across runs until it is set again.
typedef void (*line_hook)(int after, void* context);
void set_line_hook(line_hook hook, void* context);

// Assembles the source of a command line (with its -D and -I options) through both passes as
// tavrik_main does with "-l0", but prints no banner and writes no file: for callers that read what
// the run leaves in the state (symbols, image) before the next reset_global_state. Returns the error
// count of the last pass run, -1 when the command line names no source or is refused, or the source
// cannot be opened (reported as tavrik_main reports it).
int assemble_only(int argc, char** argv);
