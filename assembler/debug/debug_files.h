// The debug files written beside the ROM image for emulators' debuggers ("-g").
#pragma once

#include <string>
#include <vector>

#include "debug/export.h"
#include "debug/text_out.h"

// True when one of the debug files of the ROM file at rom_path (a host path) would replace a file
// the run has read, after the message "Debug file '%s' would replace an input file!".
bool debug_files_replace_inputs(const char* rom_path);

// The paths of the debug files of the ROM file at rom_path, so that they can be checked against
// the run's other outputs.
std::vector<std::string> debug_file_paths(const char* rom_path);

// Writes the debug files of the last pass beside the ROM file at rom_path (a host path), each whole
// or not at all. Returns 0, or 1 after "Can not write debug file '%s'!".
int write_debug_files(const char* rom_path);

// Ends collecting and frees what the last pass collected.
void debug_finish();

// Writes the ".dbg" file to file (source names relative to folder) and exports the symbols into
// symbols on the way, then calls meanwhile(context). With threads above 1 other threads make the
// parts that need no symbols while they are exported, and the file is written in pieces while
// meanwhile runs; else it is written through out (after meanwhile, which may use out before).
bool write_dbg_file(text_out& out, FILE* file, int threads, const image_layout& layout,
                    std::vector<exported_symbol>& symbols, const std::string& folder, const char* rom_name,
                    void (*meanwhile)(void* context), void* context);

// The ".mlb" label file.
void write_mlb_file(text_out& out, const std::vector<exported_symbol>& symbols, const image_layout& layout);

// One name of an ".nl" list: a label at a CPU address, count bytes long (an array above 1).
struct nl_entry {
    const exported_symbol* symbol;
    int32_t cpu;
    int32_t count;
};
using nl_lists = std::vector<std::vector<nl_entry>>;

// The ".nl" lists: [0] RAM and the addresses below $8000, [1 + unit] each 16 KB unit of PRG ROM.
nl_lists build_nl_lists(const std::vector<exported_symbol>& symbols, const image_layout& layout);

// One ".nl" file.
void write_nl_file(text_out& out, const std::vector<nl_entry>& entries);

// The number of 16 KB units the image's PRG banks make (one ".nl" file each).
int nl_unit_count(const image_layout& layout);

// The path of target as seen from folder (both host paths), through their real locations.
std::string relative_path(const std::string& folder, const std::string& target);
