// The source reader: the include stack, the lines of files and macro expansions, the line budget.
#pragma once

#include "driver/files.h"
#include "state.h"

constexpr int MAX_INCLUDE_DEPTH = 7;     // open source files: the main file and six includes

// ---- Sources and lines --------------------------------------------------------------------------

// One open source file of the include stack.
struct include_level {
    input_file input;                     // the open file of this level
    int saved_line_number;                // its line number while a deeper file is read
    char name[FILE_NAME_SIZE];            // upper-cased name with extension
    char path[HOST_PATH_SIZE];            // the path as opened: folder included, real case
    const char* kept_path;                // a copy of path that lasts until the next reset_source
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

// Closes every file, empties the include directories and starts the line count and budget anew
// (start of a run).
void reset_source();

// Starts the line count of a pass.
void start_source_pass();

// The path of the file being read as opened, in a copy that stays valid until the next reset_source
// (symbols keep it as the file they were defined in); "" when no file is open.
const char* current_source_path();

// Rewinds the main source file (level 1) to its start and makes it the file being read.
void rewind_main_source();
// Closes every open source file (end of the run).
void close_all_sources();
