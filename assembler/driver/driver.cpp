// The command line, the file names, the two passes and the writing of the ROM image.
#include "driver/driver.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/build_options.h"
#include "driver/depend.h"
#include "driver/listing.h"
#include "driver/macro_lines.h"
#include "driver/messages.h"
#include "driver/report.h"
#include "driver/source.h"
#include "graphics/pcx.h"
#include "macros/functions.h"
#include "macros/macros.h"
#include "parse/conditional.h"
#include "parse/keywords.h"
#include "parse/line.h"
#include "rom/directives.h"
#include "rom/image.h"
#include "state.h"
#include "symbols/expression.h"
#include "symbols/symbols.h"

// The command line and the names derived from it.
static int header_enabled = 1;            // 0 after "-raw"
static int segment_report_mode = 0;       // 0 none, 1 "-s", 2 "-S"
static char input_name[FILE_NAME_SIZE];   // the source name
static char output_name[FILE_NAME_SIZE];  // the ".NES" name
static char listing_name[FILE_NAME_SIZE]; // the ".LST" name

static const char* const usage_line = "TAVRIK [-options] [-? (For Help)] infile\n\n";
static const char* const help_lines[] = {
    "-s/S   : Shows segment usage.\n",
    "-l #   : Listing file output level (0-3).\n",
    "-raw   : Prevents adding ROM header.\n",
    "-m     : Forces macros expansion in listing.\n",
    "infile : File to be assembled.\n",
};

// The listing level of a "-l" word's text: a decimal number, the default when outside 0-3.
static int parse_listing_level(const char* text) {
    long level = strtol(text, nullptr, 10);
    return level < 0 || level > 3 ? DEFAULT_LISTING_LEVEL : static_cast<int>(level);
}

// Reads the options; returns the source name (or null), or sets *help when "-?" was met, or *bad
// after the message on a build option that is wrong.
static const char* read_command_line(int argc, char** argv, bool* help, bool* bad) {
    const char* source = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (word[0] != '-') source = word;
        else if (strcmp(word, "-s") == 0) segment_report_mode = 1;
        else if (strcmp(word, "-S") == 0) segment_report_mode = 2;
        else if (strcasecmp(word, "-m") == 0) macro_listing_option = 1;
        else if (strcasecmp(word, "-raw") == 0) header_enabled = 0;
        else if (strncasecmp(word, "-l", 2) == 0) {
            if (word[2]) listing_level = parse_listing_level(word + 2);
            else if (i + 1 < argc) listing_level = parse_listing_level(argv[++i]);
        } else if (strcmp(word, "-?") == 0) {
            *help = true;
            return nullptr;
        } else if (read_build_option(argc, argv, &i) < 0) {
            *bad = true;
            return nullptr;
        }
    }
    return source;
}

// Derives input_name, output_name and listing_name; false when the name does not fit the buffers.
static bool derive_file_names(const char* source) {
    size_t length = strlen(source);
    bool extension = has_extension(source);
    size_t base = extension ? static_cast<size_t>(strrchr(source, '.') - source) : length;
    // input_name gets ".ASM" without an extension; output_name and listing_name the base and four.
    if ((extension ? length : length + 4) >= FILE_NAME_SIZE || base + 4 >= FILE_NAME_SIZE) return false;
    for (size_t i = 0; i <= length; i++) input_name[i] = static_cast<char>(toupper(static_cast<unsigned char>(source[i])));
    memcpy(output_name, input_name, base);
    memcpy(output_name + base, ".NES", 5);
    memcpy(listing_name, input_name, base);
    memcpy(listing_name + base, ".LST", 5);
    if (!extension) strcat(input_name, ".ASM");
    return true;
}

// Defines DORNVALE as a constant of value 1, as a line "DORNVALE .EQU 1" would.
static void define_predefined_symbols() {
    static const char name[] = "DORNVALE";
    symbol_name[0] = static_cast<char>(sizeof name - 1);
    memcpy(symbol_name + 1, name, sizeof name);
    line_label = lookup_symbol(1);
    define_label(1, 0);
    line_label = nullptr;
}

// The per-pass state, in its order.
static void reset_pass() {
    reset_messages();
    error_count = 0;
    start_image_pass();
    start_source_pass();
    start_expansions_pass();
    listing_enabled = 0;
    macro_listing = macro_listing_option;
    scope_label = nullptr;
    start_conditionals_pass();
    start_data_pass();
    if (current_pass == 0) {
        define_predefined_symbols();
        define_option_symbols();
    }
}

void reset_global_state() {
    reset_source();
    close_listing();
    reset_listing();
    reset_messages();
    reset_symbols();
    reset_macros();
    reset_expansions();
    free_functions();
    free_picture();
    free_dependencies();
    reset_build_options();
    reset_keywords();
    reset_conditionals();
    reset_expression();
    reset_image();
    reset_ines();
    start_data_pass();

    header_enabled = 1;
    segment_report_mode = 0;
    input_name[0] = output_name[0] = listing_name[0] = 0;
    current_pass = error_count = stop_assembly = 0;
    listing_level = DEFAULT_LISTING_LEVEL;
    macro_listing_option = 0;
    listing_requested = listing_enabled = macro_listing = 0;
    line_location = -1;
    symbol_name[0] = 0;
    line_label = scope_label = nullptr;
    expr_value = 0;
    expr_undefined = 0;
}

// One pass: every line through assemble_line, until the input ends or the pass is stopped.
static void run_pass() {
    while (fetch_line() == 0) {
        assemble_line();
        if (location_counter > BANK_SIZE) {
            report_error("Out of range, bank offset > $1FFF!");
            return;
        }
        if (current_bank == BANK_COUNT && location_counter > 0) {
            report_error("File too big!");
            return;
        }
        if (stop_assembly) return;
    }
}

// Reports "Can not <what> file '<name>'!" about the run.
static void report_file_failure(const char* what, const char* name) {
    char text[FILE_NAME_SIZE + 40];
    snprintf(text, sizeof text, "Can not %s file '%s'!", what, name);
    report_run_message(SEVERITY_FATAL, name, text);
}

constexpr int TEMPORARY_SIZE = MAX_PATH_LENGTH + 16; // a path and the suffix of its temporary file

// Creates a temporary file beside path, into temporary, with the permissions a new file gets.
// Returns it open for writing, or null.
static FILE* create_temporary(const char* path, char* temporary) {
    snprintf(temporary, TEMPORARY_SIZE, "%s.XXXXXX", path);
    int descriptor = mkstemp(temporary);
    FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
    if (!file) {
        if (descriptor >= 0) {
            close(descriptor);
            unlink(temporary);
        }
        return nullptr;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    return file;
}

// Closes a temporary file that ok says was written whole; false (the temporary removed) when it was
// not or the close failed.
static bool close_temporary(FILE* file, const char* temporary, bool ok) {
    ok = (fflush(file) == 0) && ok;
    ok = (fclose(file) == 0) && ok;
    if (!ok) unlink(temporary);
    return ok;
}

// The host path of the ROM image: the name of "-o" as given, else output_name as created files are
// named. False when it does not fit.
static bool output_path(char* path, int size) {
    if (output_option) return to_host_path(output_option, path, size);
    return host_output_path(output_name, path, size) != 0;
}

// Writes the header and banks 0 to max_bank into the temporary file of the image; false when that
// failed (the temporary removed).
static bool write_image(FILE* file, const char* temporary) {
    bool ok = !header_enabled || write_ines_header(file);
    size_t size = static_cast<size_t>(max_bank + 1) * BANK_SIZE;
    ok = ok && fwrite(rom_image, 1, size, file) == size;
    return close_temporary(file, temporary, ok);
}

// Writes the dependency file of "-dep" whole, for the image at rom_path: to a temporary file that
// is renamed over it. Returns the exit status.
static int write_dependency_file(const char* rom_path) {
    char path[MAX_PATH_LENGTH + 1];
    char temporary[TEMPORARY_SIZE];
    FILE* file = to_host_path(dependency_option, path, sizeof path) ? create_temporary(path, temporary) : nullptr;
    if (!file) {
        report_file_failure("write dependency", dependency_option);
        return 1;
    }
    if (write_dependencies(file, rom_path) != 0) {
        close_temporary(file, temporary, false);
        return 1;
    }
    if (!close_temporary(file, temporary, true) || rename(temporary, path) != 0) {
        unlink(temporary);
        report_file_failure("write dependency", dependency_option);
        return 1;
    }
    return 0;
}

// Writes the image to a temporary file beside its target and renames it over the target, so an
// older image survives any failure. The dependency file goes in place between the two: when it
// cannot be written the image is not either, and when the image then fails, make still finds the
// older image older than what changed. Returns the exit status.
static int write_output() {
    char path[MAX_PATH_LENGTH + 1];
    char temporary[TEMPORARY_SIZE];
    FILE* file = output_path(path, sizeof path) ? create_temporary(path, temporary) : nullptr;
    if (!file) {
        report_file_failure("open object", output_name);
        return 1;
    }
    if (!write_image(file, temporary)) {
        report_file_failure("write object", output_name);
        return 1;
    }
    if (dependency_option && write_dependency_file(path) != 0) {
        unlink(temporary);
        return 1;
    }
    if (rename(temporary, path) != 0) {
        unlink(temporary);
        report_file_failure("write object", output_name);
        return 1;
    }
    return 0;
}

// Creates the listing file at the end of the first pass; false when it cannot be created.
static bool open_listing_file() {
    FILE* file = create_host_file(listing_name, "w");
    if (!file) {
        report_file_failure("open listing", listing_name);
        return false;
    }
    start_listing(file);
    list_include_level(1, include_stack[1].name);
    return true;
}

// Runs both passes; returns false when the listing file could not be created.
static bool run_passes() {
    for (current_pass = 0; current_pass <= 1; current_pass++) {
        reset_pass();
        run_pass();
        if (error_count != 0) {
            printf("# %d ERROR(s)\n", error_count);
            return true;
        }
        rewind_main_source();
        if (current_pass == 0 && listing_requested && listing_level != 0 && !open_listing_file()) return false;
    }
    current_pass = 1;
    return true;
}

// Reports the source name that does not fit its buffer, upper-cased, as the input that cannot be
// opened (the text is as long as the name, so it is built on the heap).
static void report_unopenable_source(const char* source) {
    static const char opening[] = "Can not open input file '";
    size_t length = strlen(source);
    char* text = static_cast<char*>(malloc(sizeof opening + length + 8));
    if (!text) {
        printf("%s", opening);
        for (const char* c = source; *c; c++) putchar(toupper(static_cast<unsigned char>(*c)));
        printf("%s'!\n", has_extension(source) ? "" : ".ASM");
        return;
    }
    char* name = text + sizeof opening - 1;
    memcpy(text, opening, sizeof opening - 1);
    for (size_t i = 0; i < length; i++) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(source[i])));
    strcpy(name + length, has_extension(source) ? "'!" : ".ASM'!");
    report_run_message(SEVERITY_FATAL, source, text);
    free(text);
}

int tavrik_main(int argc, char** argv) {
    reset_global_state();
    printf("Tavrik Assembler (v2.0)\n\n");
    bool help = false;
    bool bad = false;
    const char* source = read_command_line(argc, argv, &help, &bad);
    if (bad) return 1;
    if (help) {
        printf("%s", usage_line);
        for (const char* line : help_lines) printf("%s", line);
        print_build_option_help();
        return 0;
    }
    if (!source) {
        printf("%s", usage_line);
        return 0;
    }
    if (!derive_file_names(source)) {
        report_unopenable_source(source);
        return 1;
    }
    if (output_option) strcpy(output_name, output_option);
    if (dependency_option) record_dependencies();
    load_include_dirs();
    if (open_source(input_name) != 0) {
        report_file_failure("open input", input_name);
        return 1;
    }
    clear_rom_image();
    if (const char* name = init_keywords()) {
        printf("Internal error: keyword %s entered twice!\n", name);
        close_all_sources();
        return 1;
    }
    current_pass = 0;
    bool listing_ok = run_passes();
    int status = !listing_ok || error_count != 0 ? 1 : write_output();
    close_listing();
    close_all_sources();
    bool files_ok = listing_ok && (error_count != 0 || status == 0);
    if (segment_report_mode != 0 && files_ok) print_segment_usage(segment_report_mode == 2);
    fflush(stdout);
    return status;
}
