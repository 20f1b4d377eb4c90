// Host files: file names, the include directories, creating output files, and reading every input
// file through input_file, which a provider may fill from memory instead of the file system.
#pragma once

#include <cstddef>
#include <cstdio>

#include "driver/input_files.h"
#include "state.h"

constexpr int MAX_INCLUDE_DIRS = 10;     // entries read from NES_INCLUDE
constexpr int MAX_OPTION_DIRS = 10;      // folders given with "-I"

// True when the last '.' of name starts an extension (no directory separator follows it).
bool has_extension(const char* name);

// The name a source file is opened under: name upper-cased, with ".ASM" added when it has no
// extension. False when that does not fit FILE_NAME_SIZE.
bool source_file_name(const char* name, char (&upper)[FILE_NAME_SIZE]);

// Reads NES_INCLUDE into the include directories.
void load_include_dirs();

// Adds a folder of "-I", searched before those of NES_INCLUDE; a separator is appended unless it
// ends in '/' or a backslash. Returns 0, -1 when it is empty or does not fit FILE_NAME_SIZE with its
// separator, -2 when MAX_OPTION_DIRS are given already.
int add_include_dir(const char* dir);

// Forgets the folders of "-I" (start of a run).
void clear_include_options();

// The source reader names the path of the source file being read (empty when none is open), whose
// folder is searched last for a relative name; the text is kept by the caller.
void set_includer_path(const char* path);

// Copies name into buffer (size bytes) with every backslash turned into '/'; false when it does not
// fit.
bool to_host_path(const char* name, char* buffer, int size);

// Empties the include directories (start of a run).
void reset_files();

// The host path a created file of this name goes to, into buffer (size bytes): an existing file whose
// name differs only in case is replaced under its own name, else the name as given. Returns 0 if it
// does not fit. Output files are written through open_output (driver/output_file.h).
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

// An open file being read: a host file, or bytes in memory. The bytes read are checksummed, so a
// read that reaches the end can be checked against the earlier reads of the same file.
struct input_file {
    FILE* file;                           // the host file, or null for bytes in memory
    const char* data;                     // the bytes in memory
    size_t size;                          // their count
    size_t pos;                           // the next one to read
    int record;                           // its record among the files the run reads, or -1
    input_checksum sum;                   // of the bytes read since it was opened or rewound
    const whole_checksum* whole;          // bytes kept for the run: the checksum of all of them
    bool read_whole;                      // they were read whole at once: sum is whole->state
};

// Opens a file for reading under its own name, else in each folder of "-I" and of NES_INCLUDE in
// turn, else in the folder of the source file being read; each name tried is opened as given (a
// backslash counts as '/'), else with every path component matched case-insensitively. True when
// opened: input is set, the path as opened (folder included, real case) is noted for the
// dependency file and, when opened is not null, copied into it (HOST_PATH_SIZE bytes). False when
// not found.
bool open_input(const char* name, input_file* input, char* opened);

// The key under which name, opened from the file being read, is found the same way again: the
// name, a line feed (no name holds one) and the includer's folder, the one folder of the search
// that depends on where the name is written. False when it does not fit.
bool search_key(const char* name, char (&key)[2 * HOST_PATH_SIZE]);

// open_input for a source file. A small one is read whole when first opened and kept in memory for
// the run, so that opening the same name again from the same folder costs no read; in the last
// pass its first opening checks that the file is still the one read (else it is read again).
bool open_source_input(const char* name, input_file* input, char* opened);

// Frees the source files kept in memory (end of a run).
void forget_kept_sources();

// Reads up to count bytes into buffer; returns how many were read (0 at the end).
size_t read_input(input_file* input, void* buffer, size_t count);

// The length of the file in bytes, or -1 when it cannot be read; the file is left at its start.
long input_length(input_file* input);

// Goes back to the first byte.
void rewind_input(input_file* input);

// The file was read from its start to its end: true when it gave the same bytes as every earlier
// whole read of it in this run; otherwise false after the fatal error "Input file 'name' changed
// during assembly!".
bool check_whole_read(input_file* input, const char* name);

// The file was measured: true when it has the length found by every earlier read or measurement of
// it in this run; otherwise false after the same fatal error.
bool check_measured_length(input_file* input, long length, const char* name);

// Closes the file (nothing for bytes in memory) and empties input.
void close_input(input_file* input);
