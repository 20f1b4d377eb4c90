// The reporting point: error lines on standard output in the listing layout, and the optional sink.
#include "driver/messages.h"

#include <cstdio>

#include "driver/listing.h"
#include "driver/source.h"
#include "state.h"

static diagnostic_sink installed_sink = nullptr;
static void* sink_context = nullptr;

void set_diagnostic_sink(diagnostic_sink sink, void* context) {
    installed_sink = sink;
    sink_context = context;
}

// Hands one record to the sink, when there is one.
static void pass_to_sink(const char* path, int line, int severity, const char* message, const char* detail) {
    if (!installed_sink) return;
    diagnostic record = {path, line, severity, message, detail};
    installed_sink(&record, sink_context);
}

// Prints the line with the message: the include level's name when it changed since the last
// report, then the line with its number and location, then the message.
static void print_error_line(const char* message) {
    write_line_number(line_number);
    if (include_depth != last_reported_depth) {
        const char* name = include_depth > 0 ? include_stack[include_depth].name : "";
        printf("#[%i]   %s\n", include_depth, name);
        last_reported_depth = include_depth;
    }
    list_location(current_bank, location_counter);
    printf("%s\n", line_buffer);
    printf("       %s\n", message);
}

void report_message(int severity, const char* message, const char* detail) {
    if (severity != SEVERITY_WARNING) {
        print_error_line(message);
        error_count++;
        if (severity == SEVERITY_FATAL) stop_assembly = 1;
    }
    const char* path = include_depth > 0 ? include_stack[include_depth].path : "";
    pass_to_sink(path, line_number, severity, message, detail);
}

void report_error(const char* message) {
    report_message(SEVERITY_ERROR, message, nullptr);
}

void report_fatal(const char* message) {
    report_message(SEVERITY_FATAL, message, nullptr);
}

void report_run_message(int severity, const char* path, const char* text) {
    printf("%s\n", text);
    pass_to_sink(path, 0, severity, text, nullptr);
}
