// The one reporting point of the assembler: every error, fatal error and warning passes through it.
#pragma once

#include <cstdio>

#include "state.h"

// How serious a message is.
enum diagnostic_severity {
    SEVERITY_ERROR = 0,                   // counted; the run fails at the end of the pass
    SEVERITY_FATAL = 1,                   // counted; the pass ends after the current line
    SEVERITY_WARNING = 2                  // not counted and not printed on standard output
};

// What the sink is handed for each message. The pointers are valid during the call only.
struct diagnostic {
    const char* path;                     // the file as opened (folder and real case), "" when none
    int line;                             // its line; for a line of a macro expansion, the call's
    int severity;                         // a diagnostic_severity
    const char* message;                  // the message text, as printed
    const char* detail;                   // extra text, or null
};

// The options of the standard error channel, set from the command line; reset_message_options
// gives them their start values.
extern int warnings_enabled;              // 1; 0 after "-w": warnings are not reported at all
extern int error_lines_enabled;           // 0; 1 after "-E": errors also go to standard error

// Sets both options to their start values (start of a run).
void reset_message_options();

// A receiver of diagnostics; context is the pointer given to set_diagnostic_sink.
typedef void (*diagnostic_sink)(const diagnostic* record, void* context);

// Installs sink; null restores the default, which writes the one-line form on standard error: every
// warning, and every error too when error_lines_enabled is set. Kept across runs until set again.
void set_diagnostic_sink(diagnostic_sink sink, void* context);

// Writes record as one line "path:line: error: message (detail)" ("warning" for a warning; without
// ":line" when the line is 0, "tavrik" for an empty path, without the parentheses when no detail).
void write_diagnostic_line(const diagnostic* record, FILE* out);

// A pass stops at the first error past this many: no program comes near it, and it keeps an error
// inside nested expansions from printing billions of lines.
constexpr int MAX_ERRORS_PER_PASS = 1000;

// Reports a message about the current line. Errors and fatal errors print the line with the
// message on standard output and count it (a fatal error also ends the pass after the line);
// warnings go to the sink only. Every message is handed to the sink with its detail. Past
// MAX_ERRORS_PER_PASS errors in a pass, one note is printed in place of the next and the pass ends.
void report_message(int severity, const char* message, const char* detail);

// report_message(SEVERITY_ERROR, message, nullptr).
void report_error(const char* message);

// report_message(SEVERITY_FATAL, message, nullptr).
void report_fatal(const char* message);

// True when a warning reported now would be passed on: in the last pass (so that each is reported
// once per run) while warnings are enabled. Callers test it before they do work to find a warning.
inline bool warnings_wanted() {
    return current_pass == 1 && warnings_enabled;
}

// A warning about the current line with its detail (or null), when warnings_wanted().
void report_warning(const char* message, const char* detail);

// A warning about a place other than the current line (line 0: about the file as a whole), when
// warnings_wanted().
void report_warning_at(const char* path, int line, const char* message, const char* detail);

// The source reader names the file whose lines are read now: its include level (0: none), its
// upper-cased name and the path it was opened under (both kept by the caller). After returning
// from an included file the next error prints the file line again.
void report_in_file(int depth, const char* name, const char* path, bool returning);

// The path of the file whose lines are read now, as report_in_file named it ("" when none).
const char* current_file_path();

// Makes the next error print the file line again (start of a pass and of a run).
void reset_messages();

// A message about the run rather than a line (a file that cannot be opened or written): an error
// prints text and a line feed on standard output; every message is handed to the sink with path
// and line 0. Not counted.
void report_run_message(int severity, const char* path, const char* text);
