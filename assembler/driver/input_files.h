// The files a run reads: opened without blocking, refused unless regular, and remembered (identity,
// length and checksum) so that no output replaces one and every read of a file sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

// A checksum of the bytes of one read of a file, fed piece by piece as they are read; the result does
// not depend on how the bytes were split into pieces.
constexpr int CHECKSUM_LANES = 4;        // words summed side by side, so that no chain waits on another
constexpr int CHECKSUM_BLOCK = 8 * CHECKSUM_LANES;
struct input_checksum {
    uint64_t lanes[CHECKSUM_LANES];       // per lane: the sum of its words so far
    uint64_t sums[CHECKSUM_LANES];        // per lane: the sum of those running sums
    unsigned char pending[CHECKSUM_BLOCK]; // the bytes of an unfinished block
    int pending_count;                    // how many, 0-31
    int64_t length;                       // bytes fed
};

void checksum_start(input_checksum& sum);
void checksum_add(input_checksum& sum, const void* data, size_t size);
uint64_t checksum_value(const input_checksum& sum);

// What a read of the whole of some bytes feeds, worked out once for bytes kept in memory and read
// whole again and again: the state after them and its value.
struct whole_checksum {
    input_checksum state;
    uint64_t value;
};
void checksum_whole(whole_checksum& whole, const void* data, size_t size);

// Opens the host file path for reading without waiting on it: anything but a regular file (a folder,
// a named pipe, a device) is refused and closed at once. Returns the file, with what fstat tells of
// it in info, or null.
FILE* open_regular_file(const char* path, struct stat& info);

// Remembers path as a file the run reads (identity, when not null, is the file's fstat) and returns
// its record, the same for every opening of the same path in a run; -1 when memory runs out.
int note_input(const char* path, const struct stat* identity);

// A whole read of the file of record gave sum: true when it agrees with every earlier read of the
// same path in this run. Otherwise reports the fatal error "Input file 'name' changed during
// assembly!" and returns false. A record of -1 is never checked.
bool check_input_read(int record, const input_checksum& sum, const char* name);

// The same for a read of length bytes whose checksum value is known.
bool check_input_value(int record, int64_t length, uint64_t value, const char* name);

// Reports the fatal "Input file 'NAME' changed during assembly!"; always false.
bool report_changed(const char* name);

// The same for a file that was only measured (its length, not its bytes).
bool check_input_length(int record, int64_t length, const char* name);

// True when the host path names (itself, not a file a symlink there points to) one of the files the
// run has read.
bool is_input_file(const char* path);

// Forgets every file read (start of a run).
void reset_input_files();
