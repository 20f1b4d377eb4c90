// The command line and the two passes of tavrik.
#pragma once

// Runs one whole assembly for the given command line and returns the exit status.
int tavrik_main(int argc, char** argv);

// Sets the state of every subsystem to its value at program start and frees what the run
// allocated, so a process can assemble more than once (the fuzz target and the tests do).
void reset_global_state();
