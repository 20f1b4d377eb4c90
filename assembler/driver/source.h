// The source reader: include directories, the include stack and the delivery of lines.
#pragma once

#include <cstddef>
#include <cstdio>

#include "state.h"

constexpr int MAX_OPTION_DIRS = 10;       // folders given with "-I"

// Reads NES_INCLUDE into include_dirs.
void load_include_dirs();

// Adds a folder of "-I", searched before those of NES_INCLUDE; a separator is appended unless it
// ends in '/' or a backslash. Returns 0, -1 when it is empty or does not fit FILE_NAME_SIZE with its
// separator, -2 when MAX_OPTION_DIRS are given already.
int add_include_dir(const char* dir);

// Forgets the folders of "-I" (start of a run).
void clear_include_options();

// Copies name into buffer (size bytes) with every backslash turned into '/'; false when it does not
// fit.
bool to_host_path(const char* name, char* buffer, int size);


// Creates a file for writing on the host; an existing file whose name differs only in case is
// replaced under its own name. Returns the file or null.
FILE* create_host_file(const char* name, const char* mode);

// The name create_host_file would write to, into buffer (size bytes). Returns 0 if it does not fit.
int host_output_path(const char* name, char* buffer, int size);

// ---- Reading files ------------------------------------------------------------------------------
// Every file the assembler reads (sources, .INCBIN files, pictures) is opened by open_input and read
// through an input_file: a host file today, or text that a provider holds in memory.

// A provider is asked first for every host path about to be opened for reading (backslashes turned
// into '/'; asked again with the real case when the path was matched case-insensitively). It returns
// 1 and sets *data and *size to hand in that file's bytes, which it keeps unchanged until the run
// ends, or 0 to let the file system open the path.
typedef int (*source_provider)(const char* path, const char** data, size_t* size, void* context);

// Installs provider (null: none, the default). Kept across runs until it is set again.
void set_source_provider(source_provider provider, void* context);

// An open file being read: a host file, or bytes in memory.
struct input_file {
    FILE* file;                           // the host file, or null for bytes in memory
    const char* data;                     // the bytes in memory
    size_t size;                          // their count
    size_t pos;                           // the next one to read
};

// Opens a file for reading under its own name, else in each folder of "-I" and of NES_INCLUDE in
// turn, else in the folder of the source file being read; each name tried is matched
// case-insensitively where it does not exist as written. True when opened: input is set, the path
// as opened (folder included, real case) is noted for the dependency file and, when opened is not
// null, copied into it (HOST_PATH_SIZE bytes). False when not found.
bool open_input(const char* name, input_file* input, char* opened);

// Reads up to count bytes into buffer; returns how many were read (0 at the end).
size_t read_input(input_file* input, void* buffer, size_t count);

// The length of the file in bytes, or -1 when it cannot be read; the file is left at its start.
long input_length(input_file* input);

// Goes back to the first byte.
void rewind_input(input_file* input);

// Closes the file (nothing for bytes in memory) and empties input.
void close_input(input_file* input);

// ---- Sources and lines --------------------------------------------------------------------------

// One open source file of the include stack.
struct include_level {
    input_file input;                     // the open file of this level
    int saved_line_number;                // its line number while a deeper file is read
    char name[FILE_NAME_SIZE];            // upper-cased name with extension
    char path[HOST_PATH_SIZE];            // the path as opened: folder included, real case
};
extern include_level include_stack[MAX_INCLUDE_DEPTH + 1]; // levels 1-7; entry 0 unused

// Pushes a source file: 0 opened, 1 refused with an error reported, -1 not found (nothing reported).
int open_source(const char* name);

// Ends the current file: 0 when reading goes on in the including file, -1 when the input has ended.
int close_source();

// Puts the next line into line_buffer: 0 when a line is there, -1 at the end of the input, when a
// macro line cannot be built or when the line budget is spent.
int fetch_line();

// Limits the lines fetch_line delivers in one run (source and macro lines, both passes) to lines;
// 0 (the default) means no limit. Once the budget is spent fetch_line reports the fatal error
// "Line budget spent!" and ends the input, so the run ends cleanly with an error. Kept across runs.
void set_line_budget(long lines);

// Starts counting the lines of a new run against the budget.
void reset_line_budget();

// Rewinds the main source file (level 1) to its start and makes it the file being read.
void rewind_main_source();
// Closes every open source file (end of the run).
void close_all_sources();
