// The command line, the file names, the two passes and the writing of the ROM image.
#include "driver/driver.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "debug/debug_files.h"
#include "debug/debug_info.h"
#include "driver/build_options.h"
#include "driver/depend.h"
#include "driver/input_files.h"
#include "driver/listing.h"
#include "driver/macro_lines.h"
#include "driver/messages.h"
#include "driver/output_file.h"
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
static int debug_files_option = 0;        // 1 after "-g": the last pass collects debug information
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

// Warns about each word of the command line that unknown marks (no option of any kind), once the
// whole line is read, so that a "-w" anywhere on it keeps them quiet.
static void warn_unknown_options(int argc, char** argv, const bool* unknown) {
    if (!warnings_enabled || !unknown) return;
    static const char format[] = "Unknown option '%s' ignored!";
    for (int i = 1; i < argc; i++) {
        if (!unknown[i]) continue;
        size_t size = sizeof format + strlen(argv[i]);
        char* text = static_cast<char*>(malloc(size));
        if (!text) return;
        snprintf(text, size, format, argv[i]);
        report_run_message(SEVERITY_WARNING, "", text);
        free(text);
    }
}

// Reads the options; returns the source name (or null), or sets *help when "-?" was met, or *bad
// after the message on a build option that is wrong. The words after a wrong one are still read
// (only "-?" ends the line), so that "-E" and "-w" count wherever they stand. Words that are no
// option are warned about.
static const char* read_command_line(int argc, char** argv, bool* help, bool* bad) {
    const char* source = nullptr;
    bool* unknown = static_cast<bool*>(calloc(static_cast<size_t>(argc), sizeof(bool)));
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (word[0] != '-') source = word;
        else if (strcmp(word, "-s") == 0) segment_report_mode = 1;
        else if (strcmp(word, "-S") == 0) segment_report_mode = 2;
        else if (strcasecmp(word, "-m") == 0) macro_listing_option = 1;
        else if (strcasecmp(word, "-raw") == 0) header_enabled = 0;
        else if (strcmp(word, "-g") == 0) debug_files_option = 1;
        else if (strncasecmp(word, "-l", 2) == 0) {
            if (word[2]) listing_level = parse_listing_level(word + 2);
            else if (i + 1 < argc) listing_level = parse_listing_level(argv[++i]);
        } else if (strcmp(word, "-?") == 0) {
            *help = true;
            source = nullptr;
            break;
        } else {
            int taken = read_build_option(argc, argv, &i);
            if (taken < 0) *bad = true;
            if (taken == 0 && unknown) unknown[i] = true;
        }
    }
    if (*bad) {
        report_option_error();
        source = nullptr;
    }
    warn_unknown_options(argc, argv, unknown);
    free(unknown);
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
    stop_listing();
    discard_all_outputs();
    reset_input_files();
    reset_listing();
    reset_messages();
    reset_symbols();
    reset_macros();
    reset_expansions();
    free_functions();
    free_picture();
    free_dependencies();
    debug_finish();
    reset_build_options();
    reset_message_options();
    reset_keywords();
    reset_conditionals();
    reset_expression();
    reset_image();
    reset_ines();
    start_data_pass();

    header_enabled = 1;
    segment_report_mode = 0;
    debug_files_option = 0;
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

static line_hook installed_line_hook = nullptr;
static void* line_hook_context = nullptr;

void set_line_hook(line_hook hook, void* context) {
    installed_line_hook = hook;
    line_hook_context = context;
}

// Assembles the line in line_buffer, with the line hook called before and after.
static void assemble_hooked_line() {
    if (!installed_line_hook) {
        assemble_line();
        return;
    }
    installed_line_hook(0, line_hook_context);
    assemble_line();
    installed_line_hook(1, line_hook_context);
}

// "Out of range, bank offset > $1FFF!" with the bank and the bytes past its end as its detail.
[[gnu::cold, gnu::noinline]] static void report_bank_overflow() {
    char detail[64];
    int over = location_counter - BANK_SIZE;
    snprintf(detail, sizeof detail, "bank %d, %d byte%s past its end", current_bank, over, over == 1 ? "" : "s");
    report_message(SEVERITY_ERROR, "Out of range, bank offset > $1FFF!", detail);
}

// One pass: every line through assemble_line, until the input ends or the pass is stopped.
static void run_pass() {
    while (fetch_line() == 0) {
        assemble_hooked_line();
        debug_note_end_statement();
        if (location_counter > BANK_SIZE) {
            report_bank_overflow();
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

// The host path of the ROM image: the name of "-o" as given, else output_name as created files are
// named. False when it does not fit.
static bool output_path(char* path, int size) {
    if (output_option) return to_host_path(output_option, path, size);
    return host_output_path(output_name, path, size) != 0;
}

// The listing being written in the last pass: a temporary beside listing_name until the run ends.
static output_file listing_output = {nullptr, -1, {0}, false};

// Writes the header and banks 0 to max_bank of the image into file; false when a write failed.
static bool write_image(FILE* file) {
    bool ok = !header_enabled || write_ines_header(file);
    size_t size = static_cast<size_t>(max_bank + 1) * BANK_SIZE;
    return ok && fwrite(rom_image, 1, size, file) == size;
}

// The dependency file being written: the image it is for, and whether a name was refused.
struct dependency_job {
    const char* rom_path;
    bool refused;                         // write_dependencies reported why it stopped
};

// Writes the dependency lines of "-dep"; false when a name was refused (reported) or a write failed.
static bool write_dependency_lines(FILE* file, void* context) {
    dependency_job* job = static_cast<dependency_job*>(context);
    job->refused = write_dependencies(file, job->rom_path) != 0;
    return !job->refused && !ferror(file);
}

// Writes the dependency file of "-dep" whole, for the image at rom_path. Returns the exit status.
static int write_dependency_file(const char* rom_path) {
    char path[MAX_PATH_LENGTH + 1];
    dependency_job job = {rom_path, false};
    output_result result = OUTPUT_NOT_CREATED;
    if (to_host_path(dependency_option, path, sizeof path))
        result = write_whole_output(path, "wb", write_dependency_lines, &job);
    if (result != OUTPUT_WRITTEN && !job.refused) report_file_failure("write dependency", dependency_option);
    return result == OUTPUT_WRITTEN ? 0 : 1;
}

// Writes the image to a temporary file beside its target and renames it over the target, so an
// older image survives any failure. The dependency file goes in place between the two: when it
// cannot be written the image is not either, and when the image then fails, make still finds the
// older image older than what changed. Returns the exit status.
static int write_output() {
    char path[MAX_PATH_LENGTH + 1];
    output_file image;
    if (header_enabled) check_ines_header();
    if (!output_path(path, sizeof path) || !open_output(image, path, "wb")) {
        report_file_failure("open object", output_name);
        return 1;
    }
    if (!write_image(image.file) || !close_output(image)) {
        discard_output(image);
        report_file_failure("write object", output_name);
        return 1;
    }
    if (dependency_option && write_dependency_file(path) != 0) {
        discard_output(image);
        return 1;
    }
    if (!commit_output(image)) {
        report_file_failure("write object", output_name);
        return 1;
    }
    return 0;
}

// True when the output at path (named name, of the kind "Object" or "Listing") would replace a
// file the run has read; the message is reported then.
static bool replaces_input(const char* path, const char* kind, const char* name) {
    if (!is_input_file(path)) return false;
    char text[MAX_PATH_LENGTH + 64];      // every name here fits a host path
    snprintf(text, sizeof text, "%s file '%s' would replace an input file!", kind, name);
    report_run_message(SEVERITY_FATAL, name, text);
    return true;
}

// True when the image, the dependency file of "-dep" or (when with_listing is set) the listing would
// replace a file the run has read, after the message.
static bool outputs_replace_inputs(bool with_listing) {
    char path[MAX_PATH_LENGTH + 1];
    if (output_path(path, sizeof path) && replaces_input(path, "Object", output_name)) return true;
    if (dependency_option && to_host_path(dependency_option, path, sizeof path) &&
        replaces_input(path, "Dependency", dependency_option))
        return true;
    return with_listing && host_output_path(listing_name, path, sizeof path) &&
           replaces_input(path, "Listing", listing_name);
}

// True when the host paths a and b name one file: the same name in the same folder (however the
// folder is written), or one file under two names (a hard link). Each output is renamed into place
// in turn, so one of two such outputs would replace the other.
static bool same_output(const char* a, const char* b) {
    struct stat a_info, b_info;
    if (lstat(a, &a_info) == 0 && lstat(b, &b_info) == 0)     // a device is written in place
        return a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino &&
               !S_ISCHR(a_info.st_mode) && !S_ISBLK(a_info.st_mode);
    const char* a_slash = strrchr(a, '/');
    const char* b_slash = strrchr(b, '/');
    if (strcmp(a_slash ? a_slash + 1 : a, b_slash ? b_slash + 1 : b) != 0) return false;
    char a_dir[MAX_PATH_LENGTH + 2] = ".";   // each path fits a host path
    char b_dir[MAX_PATH_LENGTH + 2] = ".";
    if (a_slash) snprintf(a_dir, sizeof a_dir, "%.*s", static_cast<int>(a_slash - a + 1), a);
    if (b_slash) snprintf(b_dir, sizeof b_dir, "%.*s", static_cast<int>(b_slash - b + 1), b);
    return stat(a_dir, &a_info) == 0 && stat(b_dir, &b_info) == 0 && a_info.st_dev == b_info.st_dev &&
           a_info.st_ino == b_info.st_ino;
}

// True when the output of kind named name, at path, is the file of the other output (of kind other),
// after the message.
static bool collides(const char* path, const char* kind, const char* name, const char* other_path, const char* other) {
    if (!same_output(path, other_path)) return false;
    char text[MAX_PATH_LENGTH + 64];      // every name here fits a host path
    snprintf(text, sizeof text, "%s file '%s' would also be the %s file!", kind, name, other);
    report_run_message(SEVERITY_FATAL, name, text);
    return true;
}

// True when two of the outputs (the image, the dependency file of "-dep" and, when with_listing is
// set, the listing) are one file, after the message.
static bool outputs_collide(bool with_listing) {
    char image[MAX_PATH_LENGTH + 1];
    char listing[MAX_PATH_LENGTH + 1];
    char dependency[MAX_PATH_LENGTH + 1];
    if (!output_path(image, sizeof image)) return false;
    with_listing = with_listing && host_output_path(listing_name, listing, sizeof listing);
    if (with_listing && collides(image, "Object", output_name, listing, "listing")) return true;
    if (!dependency_option || !to_host_path(dependency_option, dependency, sizeof dependency)) return false;
    return collides(dependency, "Dependency", dependency_option, image, "object") ||
           (with_listing && collides(dependency, "Dependency", dependency_option, listing, "listing"));
}

// Creates the listing's temporary at the end of the first pass; false when it cannot be created.
static bool open_listing_file() {
    char path[MAX_PATH_LENGTH + 1];
    if (!host_output_path(listing_name, path, sizeof path) || output_blocked_by_folder(path) ||
        !open_output(listing_output, path, "w")) {
        report_file_failure("open listing", listing_name);
        return false;
    }
    start_listing(listing_output.file);
    list_include_level(1, include_stack[1].name);
    return true;
}

// Runs both passes; returns false when an output was refused or the listing could not be created.
// Both outputs are checked against the files the first pass read before either is begun.
static bool run_passes() {
    for (current_pass = 0; current_pass <= 1; current_pass++) {
        reset_pass();
        if (current_pass == 1 && debug_files_option) debug_begin_collection(include_stack[1].path);
        run_pass();
        if (error_count != 0) {
            printf("# %d ERROR(s)\n", error_count);
            return true;
        }
        rewind_main_source();
        if (current_pass != 0) continue;
        bool listing = listing_requested && listing_level != 0;
        if (outputs_replace_inputs(listing) || outputs_collide(listing) || (listing && !open_listing_file()))
            return false;
    }
    current_pass = 1;
    return true;
}

// True when a debug file of the image at image_path is the image, the listing being written or the
// dependency file, after the message.
static bool debug_outputs_collide(const char* image_path) {
    char listing[MAX_PATH_LENGTH + 1];
    char dependency[MAX_PATH_LENGTH + 1];
    bool with_listing = listing_output.file && host_output_path(listing_name, listing, sizeof listing);
    bool with_dependency = dependency_option && to_host_path(dependency_option, dependency, sizeof dependency);
    for (const std::string& path : debug_file_paths(image_path)) {
        const char* debug = path.c_str();
        if (collides(debug, "Debug", debug, image_path, "object") ||
            (with_listing && collides(debug, "Debug", debug, listing, "listing")) ||
            (with_dependency && collides(debug, "Debug", debug, dependency, "dependency")))
            return true;
    }
    return false;
}

// With "-g": true when a debug file would replace a file the run read or another output (checked
// before any output is written), after the message.
static bool debug_outputs_replace_inputs() {
    char path[MAX_PATH_LENGTH + 1];
    return debug_files_option && error_count == 0 && output_path(path, sizeof path) &&
           (debug_files_replace_inputs(path) || debug_outputs_collide(path));
}

// Writes the debug files of "-g" beside the image just written; returns the exit status.
static int write_debug_outputs() {
    char path[MAX_PATH_LENGTH + 1];
    return output_path(path, sizeof path) ? write_debug_files(path) : 1;
}

// Ends the run's outputs after the passes. The listing, when one was begun, is kept when it was
// written whole (also after errors in the last pass); the image is written after a clean last pass.
// When either cannot be written, neither replaces its older file. Files read first in the last pass
// are checked against the outputs once more. Returns the exit status.
static int finish_outputs() {
    bool listing = listing_output.file != nullptr;
    flush_listing();
    stop_listing();
    char path[MAX_PATH_LENGTH + 1];
    int status = 0;
    if (listing && !close_output(listing_output)) {
        report_file_failure("write listing", listing_name);
        return 1;
    }
    if (listing && host_output_path(listing_name, path, sizeof path) && replaces_input(path, "Listing", listing_name))
        status = 1;
    else if (error_count == 0)
        status = outputs_replace_inputs(false) ? 1 : write_output();
    if (!listing) return status != 0 || error_count != 0 ? 1 : 0;
    if (status != 0) {
        discard_output(listing_output);
        return 1;
    }
    if (!commit_output(listing_output)) {
        report_file_failure("write listing", listing_name);
        return 1;
    }
    return error_count != 0 ? 1 : 0;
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
    int status = listing_ok && !debug_outputs_replace_inputs() ? finish_outputs() : 1;
    if (status == 0 && debug_files_option) status = write_debug_outputs();
    debug_finish();
    stop_listing();
    discard_all_outputs();
    close_all_sources();
    bool files_ok = listing_ok && (error_count != 0 || status == 0);
    if (segment_report_mode != 0 && files_ok) print_segment_usage(segment_report_mode == 2);
    fflush(stdout);
    return status;
}

int assemble_only(int argc, char** argv) {
    reset_global_state();
    bool help = false;
    bool bad = false;
    const char* source = read_command_line(argc, argv, &help, &bad);
    if (bad || help || !source) return -1;
    listing_level = 0;
    if (!derive_file_names(source)) {
        report_unopenable_source(source);
        return -1;
    }
    load_include_dirs();
    if (open_source(input_name) != 0) {
        report_file_failure("open input", input_name);
        return -1;
    }
    clear_rom_image();
    if (init_keywords()) {
        close_all_sources();
        return -1;
    }
    current_pass = 0;
    run_passes();
    close_all_sources();
    fflush(stdout);
    return error_count;
}
