// Output files written whole or not at all: the bytes go to a temporary file beside the target, which
// is renamed over the target only when every byte reached it. A temporary never outlives the run:
// it is removed when the run ends without committing it and when a signal (hangup, interrupt, quit,
// termination, a broken pipe) ends the process. While one is open an exceeded file-size limit makes
// the write fail instead of killing the process.
#pragma once

#include <cstdio>

constexpr int OUTPUT_PATH_SIZE = 256 + 8; // a host path of up to 255 characters, ".XXXXXX" and a zero

struct output_file {
    FILE* file;                           // the temporary, open for writing; null once closed
    int slot;                             // its entry among the temporaries to remove, or -1
    char target[OUTPUT_PATH_SIZE];        // the host path it replaces when committed
    bool in_place;                        // file is the target itself: a device such as /dev/null
};

// Creates the temporary for target (a host path) with the permissions a new file gets, opened with
// mode ("w" or "wb"). False when it cannot be created; out then holds nothing. A device at target
// (such as /dev/null) is opened and written in place instead: a rename would replace the device.
bool open_output(output_file& out, const char* target, const char* mode);

// Flushes and closes the temporary: true when every byte written reached it. It stays on disk until
// commit_output or discard_output.
bool close_output(output_file& out);

// Closes the temporary if still open and renames it over the target: true when the target now holds
// every byte. On failure the temporary is removed and the target is as it was.
bool commit_output(output_file& out);

// Closes and removes the temporary; the target is as it was. Harmless on an output holding nothing.
void discard_output(output_file& out);

enum output_result { OUTPUT_WRITTEN = 0, OUTPUT_NOT_CREATED = 1, OUTPUT_NOT_WRITTEN = 2 };

// Writes a whole file through write (given the open temporary and context; false on a failure of its
// own) and commits it. OUTPUT_WRITTEN when the target holds all of it; otherwise the target is as it
// was: OUTPUT_NOT_CREATED when no temporary could be made, OUTPUT_NOT_WRITTEN when a write failed.
output_result write_whole_output(const char* target, const char* mode,
                                 bool (*write)(FILE* file, void* context), void* context);

// True when an output created at target (a host path) could never be renamed there: a folder.
bool output_blocked_by_folder(const char* target);

// Removes every temporary still open (end of a run that stopped early).
void discard_all_outputs();
