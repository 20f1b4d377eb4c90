// One whole assembly run for the language server, and what it leaves behind: diagnostics, the
// symbols defined, and per source line its bytes, its scope and the file it names.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Texts of the editor's unsaved buffers, by absolute path; a file not held here is read from disk.
typedef std::map<std::string, std::string> buffer_map;

enum found_severity { FOUND_ERROR, FOUND_WARNING };

struct found_diagnostic {
    std::string path;                     // absolute path of the file, or "" for the run itself
    int line;                             // 1-based; 0 when the message is about no line
    int severity;                         // FOUND_ERROR or FOUND_WARNING
    std::string message;                  // the message as the console prints it
    std::string detail;                   // extra text of the one-line form, or ""
};

enum found_kind { FOUND_LABEL, FOUND_CONSTANT, FOUND_MACRO, FOUND_FUNCTION };

struct found_symbol {
    std::string name;                     // as written, a local with its leading '.'
    int kind;                             // a found_kind
    int32_t value;                        // labels and constants
    int bank;                             // -1 for a constant
    int page;                             // -1 for a constant
    std::string scope;                    // for a local label, the global label it hangs off
    std::string path;                     // absolute path of the defining file
    int line;                             // 1-based line of the definition
};

struct found_line {
    int bank = -1;                        // bank and address of the first byte stored, or -1
    int address = 0;                      // the 6502 address of that byte
    std::vector<uint8_t> bytes;           // bytes the line stored (with its macro expansion)
    std::string scope;                    // global label in effect after the line, or ""
    std::string target;                   // absolute path of the file an include line opened
    int pass = 0;                         // the pass that noted this (the last pass replaces the first's)
};

struct found_bank {
    int bank;                             // the bank a .BANK line switched to
    std::string name;                     // the name it gave, or ""
    std::string path;                     // where the line stands
    int line;
};

struct analysis_result {
    std::string root;                     // absolute path of the main source
    bool finished = false;                // false when the run could not start (root missing)
    int error_count = 0;                  // errors of the pass that ended the run
    std::vector<found_diagnostic> diagnostics;
    std::vector<found_symbol> symbols;
    std::vector<found_bank> banks;
    std::map<std::string, std::map<int, found_line>> lines; // path -> line -> what it did
    std::set<std::string> files;          // every source file the run read
};

constexpr long ANALYSIS_LINE_BUDGET = 2000000; // lines a run may fetch (the 1 MB program has 314,000)

// Assembles root (an absolute path) from start to end without writing any file, with the -D and -I
// words of options (words of tavrik's command line; others are left out), reading the buffers given in place of
// files on disk, and stopping the run after line_budget fetched lines. Leaves the core's state reset
// afterwards.
void analyse(const std::string& root, const std::vector<std::string>& options, const buffer_map& buffers,
             long line_budget, analysis_result& result);

// The mnemonics and directives of the keyword table, in upper case.
std::vector<std::string> keyword_names();
