// The files a run opened, and the make dependency file ("-dep") that lists them.
#pragma once

#include <cstdio>

// Starts noting the files that are opened from here on (when a dependency file is asked for).
void record_dependencies();

// Notes a file the run opened, by the host path it was opened under; each path is kept once.
void note_opened_file(const char* path);

// Writes the rule "target: prerequisites" and an empty rule for each prerequisite to file, each
// prerequisite in the order it was first opened. Returns 0, or -1 after printing why a name cannot
// be written (a character make cannot take, or no memory to note it).
int write_dependencies(FILE* file, const char* target);

// Forgets every noted file and stops noting (end of the run).
void free_dependencies();
