// The reporting point: error lines on standard output in the listing layout, and the sink, by
// default the one-line form on standard error.
#include "driver/messages.h"

#include <cstdio>

#include "driver/prefix.h"
#include "state.h"

int warnings_enabled = 1;
int error_lines_enabled = 0;

void reset_message_options() {
    warnings_enabled = 1;
    error_lines_enabled = 0;
}

static const char* const severity_words[] = {"error", "error", "warning"}; // by diagnostic_severity

void write_diagnostic_line(const diagnostic* record, FILE* out) {
    const char* path = record->path[0] ? record->path : "tavrik";
    char line[16] = "";
    if (record->line > 0) snprintf(line, sizeof line, ":%d", record->line);
    const char* detail = record->detail ? record->detail : "";
    // One call for the whole line: on the unbuffered standard error that is one write, so that
    // thousands of warnings cost one system call each and lines of two writers never mix.
    fprintf(out, "%s%s: %s: %s%s%s%s\n", path, line, severity_words[record->severity], record->message,
            record->detail ? " (" : "", detail, record->detail ? ")" : "");
}

// The default sink: warnings, and errors when "-E" asked for them, on standard error.
static void standard_error_sink(const diagnostic* record, void*) {
    if (record->severity != SEVERITY_WARNING && !error_lines_enabled) return;
    write_diagnostic_line(record, stderr);
}

static diagnostic_sink installed_sink = standard_error_sink;
static void* sink_context = nullptr;

// The file whose lines are read now, as the source reader named it.
static int file_depth = 0;                // its include level, 0 when none is open
static const char* file_name = "";        // upper-cased name with extension
static const char* file_path = "";        // the path as opened
static int last_reported_depth = -1;      // include level whose name was printed last, or -1

void report_in_file(int depth, const char* name, const char* path, bool returning) {
    file_depth = depth;
    file_name = name;
    file_path = path;
    if (returning) last_reported_depth = -1;
}

static int suppressed_errors = 0;        // errors past MAX_ERRORS_PER_PASS in this pass, not reported

const char* current_file_path() {
    return file_path;
}

void reset_messages() {
    last_reported_depth = -1;
    suppressed_errors = 0;
}

void set_diagnostic_sink(diagnostic_sink sink, void* context) {
    installed_sink = sink ? sink : standard_error_sink;
    sink_context = context;
}

// Hands one record to the sink.
static void pass_to_sink(const char* path, int line, int severity, const char* message, const char* detail) {
    diagnostic record = {path, line, severity, message, detail};
    installed_sink(&record, sink_context);
}

// Prints the line with the message: the include level's name when it changed since the last
// report, then the line with its number and location, then the message.
static void print_error_line(const char* message) {
    write_line_number(line_number);
    if (file_depth != last_reported_depth) {
        printf("#[%i]   %s\n", file_depth, file_name);
        last_reported_depth = file_depth;
    }
    list_location(current_bank, location_counter);
    printf("%s\n", line_buffer);
    printf("       %s\n", message);
}

// Past the limit an error is neither printed nor handed on: one note says so, and the pass ends
// after the current line. The sink gets the note at the line where the pass stopped, without the
// '#' of the console's total lines. True when the error is to be reported.
static bool within_error_limit() {
    if (error_count < MAX_ERRORS_PER_PASS) return true;
    if (suppressed_errors++ == 0) {
        char note[80];
        snprintf(note, sizeof note, "# More than %d errors: the rest of the pass is not assembled!", MAX_ERRORS_PER_PASS);
        printf("%s\n", note);
        pass_to_sink(file_path, line_number, SEVERITY_FATAL, note + 2, nullptr);
    }
    stop_assembly = 1;
    return false;
}

void report_message(int severity, const char* message, const char* detail) {
    if (severity != SEVERITY_WARNING) {
        if (!within_error_limit()) return;
        print_error_line(message);
        error_count++;
        if (severity == SEVERITY_FATAL) stop_assembly = 1;
    }
    pass_to_sink(file_path, line_number, severity, message, detail);
}

void report_error(const char* message) {
    report_message(SEVERITY_ERROR, message, nullptr);
}

void report_fatal(const char* message) {
    report_message(SEVERITY_FATAL, message, nullptr);
}

void report_warning(const char* message, const char* detail) {
    if (warnings_wanted()) report_message(SEVERITY_WARNING, message, detail);
}

void report_warning_at(const char* path, int line, const char* message, const char* detail) {
    if (warnings_wanted()) pass_to_sink(path, line, SEVERITY_WARNING, message, detail);
}

void report_run_message(int severity, const char* path, const char* text) {
    if (severity != SEVERITY_WARNING) printf("%s\n", text);
    pass_to_sink(path, 0, severity, text, nullptr);
}
