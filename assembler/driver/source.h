// The source reader: include directories, the include stack and the delivery of lines.
#pragma once

#include <cstdio>

// Reads NES_INCLUDE into include_dirs.
void load_include_dirs();

// Opens a file on the host: the name as given (a backslash counts as '/'), else with every path
// component matched case-insensitively. Returns the file or null.
FILE* open_host_file(const char* name, const char* mode);

// Creates a file for writing on the host; an existing file whose name differs only in case is
// replaced under its own name. Returns the file or null.
FILE* create_host_file(const char* name, const char* mode);

// The name create_host_file would write to, into buffer (size bytes). Returns 0 if it does not fit.
int host_output_path(const char* name, char* buffer, int size);

// Opens a file under its own name, else in each include directory in turn. Returns it or null.
FILE* open_in_include_path(const char* name, const char* mode);

// Pushes a source file: 0 opened, 1 refused with an error reported, -1 not found (nothing reported).
int open_source(const char* name);

// Ends the current file: 0 when reading goes on in the including file, -1 when the input has ended.
int close_source();

// Puts the next line into line_buffer: 0 when a line is there, -1 at the end of the input or when a
// macro line cannot be built.
int fetch_line();

// Rewinds the main source file (level 1) to its start and makes it the file being read.
void rewind_main_source();
// Closes every open source file (end of the run).
void close_all_sources();
