// The command line and the two passes of tavrik.
#pragma once

// Runs one whole assembly for the given command line and returns the exit status.
int tavrik_main(int argc, char** argv);
