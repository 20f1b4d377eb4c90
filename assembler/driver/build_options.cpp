// The options beside the original ones: -D, -I, -o, -dep for builds and the names -D defines; -w
// and -E for the messages on standard error.
#include "driver/build_options.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "driver/messages.h"
#include "driver/source.h"
#include "parse/scanner.h"
#include "state.h"
#include "symbols/symbols.h"

// The help lines, printed after the original ones. Each option is matched case-sensitively and
// apart from the original options: none of them begins with "-l" or "-L" or is "-m" or "-raw" in
// any case.
static const char* const build_help_lines[] = {
    "-D name[=value] : Defines name as a constant (value 1 by default); also -Dname[=value].\n",
    "-I dir          : Searches dir for included files before NES_INCLUDE; also -Idir.\n",
    "-o file         : Writes the ROM image to file, named as given.\n",
    "-dep file       : Writes a make rule of every file read to file.\n",
    "-g              : Writes debug files for emulators beside the ROM.\n",
    "-w              : Turns warnings off (they go to standard error, one line each).\n",
    "-E              : Writes errors to standard error too, one line each: file:line: error: text.\n",
    "-D, -I, -o, -dep, -g, -w and -E are written in the case shown; -o and -dep take the next word.\n",
};

struct option_define {
    char name[MAX_NAME_LENGTH + 2];       // counted, as symbol_name
    int32_t value;
};
static option_define defines[MAX_DEFINES];
static int define_count;

const char* output_option;
const char* dependency_option;

// The message about the first wrong option, kept until the whole command line is read, so that an
// "-E" after the wrong word still puts it on standard error; null when there is none.
static char* option_error;
static bool option_error_lost;            // no memory was left for its text

// Keeps the message about a wrong option with the text of format and its arguments, unless one
// came first. The text holds words of the command line, of any length, so it is built on the heap.
__attribute__((format(printf, 1, 2))) static void report_option(const char* format, ...) {
    if (option_error || option_error_lost) return;
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    char* text = length < 0 ? nullptr : static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!text) {
        option_error_lost = true;
        return;
    }
    va_start(arguments, format);
    vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
    va_end(arguments);
    option_error = text;
}

void report_option_error() {
    if (option_error_lost) report_run_message(SEVERITY_FATAL, "", "Out of memory!");
    else if (option_error) report_run_message(SEVERITY_FATAL, "", option_error);
    free(option_error);
    option_error = nullptr;
    option_error_lost = false;
}

// value -> digit {digit} | '$' hexdigit {hexdigit} | '%' bit {bit | '_'} | "'" char "'"; the whole
// text. Values past 32 bits are refused rather than wrapped. False on anything else.
static bool parse_define_value(const char* text, int32_t* value) {
    if (text[0] == '\'') {
        if (text[1] == 0 || text[2] != '\'' || text[3] != 0) return false;
        *value = static_cast<unsigned char>(text[1]);
        return true;
    }
    unsigned base = text[0] == '$' ? 16 : text[0] == '%' ? 2 : 10;
    const char* c = base == 10 ? text : text + 1;
    uint64_t number = 0;
    int digits = 0;
    for (; *c; c++) {
        if (*c == '_' && base == 2 && digits > 0) continue;
        int digit = isdigit(static_cast<unsigned char>(*c)) ? *c - '0'
                  : isxdigit(static_cast<unsigned char>(*c)) ? toupper(static_cast<unsigned char>(*c)) - 'A' + 10
                  : 99;
        if (digit >= static_cast<int>(base)) return false;
        number = number * base + static_cast<unsigned>(digit);
        if (number > UINT32_MAX) return false;
        digits++;
    }
    if (digits == 0) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

// The name of a -D text up to '=' into symbol_name; false after a message.
static bool read_define_name(const char* text, size_t length) {
    bool name_chars = length > 0 && !isdigit(static_cast<unsigned char>(text[0])) && text[0] != '.';
    for (size_t i = 0; i < length; i++) name_chars = name_chars && is_name_char(text[i]);
    if (!name_chars) {
        report_option("Bad name in -D '%s'!", text);
        return false;
    }
    if (length > static_cast<size_t>(MAX_NAME_LENGTH)) {
        report_option("Name longer than %d characters in -D '%s'!", MAX_NAME_LENGTH, text);
        return false;
    }
    symbol_name[0] = static_cast<char>(length);
    memcpy(symbol_name + 1, text, length);
    symbol_name[1 + length] = 0;
    if (is_reserved_name()) {
        report_option("Reserved name in -D '%s'!", text);
        return false;
    }
    bool taken = strcmp(symbol_name + 1, "DORNVALE") == 0;
    for (int i = 0; i < define_count; i++) taken = taken || strcmp(defines[i].name + 1, symbol_name + 1) == 0;
    if (taken) {
        report_option("Name already defined in -D '%s'!", text);
        return false;
    }
    return true;
}

// -D text: name or name=value. False after a message.
static bool add_define(const char* text) {
    if (define_count == MAX_DEFINES) {
        report_option("Too many -D options (at most %d)!", MAX_DEFINES);
        return false;
    }
    const char* equals = strchr(text, '=');
    size_t length = equals ? static_cast<size_t>(equals - text) : strlen(text);
    if (!read_define_name(text, length)) return false;
    int32_t value = 1;
    if (equals && !parse_define_value(equals + 1, &value)) {
        report_option("Bad value in -D '%s'!", text);
        return false;
    }
    memcpy(defines[define_count].name, symbol_name, sizeof symbol_name);
    defines[define_count++].value = value;
    return true;
}

// -I dir. False after a message.
static bool add_option_dir(const char* dir) {
    int result = add_include_dir(dir);
    if (result == -2) report_option("Too many -I options (at most %d)!", MAX_OPTION_DIRS);
    else if (result != 0) report_option("Include folder too long in -I '%s'!", dir);
    return result == 0;
}

// The FILE of -o or -dep (what names its kind in messages): a name that fits FILE_NAME_SIZE and is
// no folder. False after a message.
static bool check_output_file(const char* name, const char* what) {
    char path[MAX_PATH_LENGTH + 1];
    struct stat info;
    size_t length = strlen(name);
    if (length >= static_cast<size_t>(FILE_NAME_SIZE) || !to_host_path(name, path, sizeof path)) {
        report_option("%s file name too long '%s'!", what, name);
        return false;
    }
    if (path[length - 1] == '/' || (stat(path, &info) == 0 && S_ISDIR(info.st_mode))) {
        report_option("%s file '%s' is a folder!", what, name);
        return false;
    }
    return true;
}

// The text of an option that takes one: the rest of the word when attached is set and the word goes
// on, else the next word (moving *index onto it); null when there is none or it is empty.
static const char* option_text(int argc, char** argv, int* index, size_t option_length, bool attached) {
    const char* word = argv[*index];
    if (attached && word[option_length]) return word + option_length;
    if (*index + 1 >= argc || argv[*index + 1][0] == 0) return nullptr;
    return argv[++*index];
}

int read_build_option(int argc, char** argv, int* index) {
    const char* word = argv[*index];
    if (strcmp(word, "-w") == 0) {
        warnings_enabled = 0;
        return 1;
    }
    if (strcmp(word, "-E") == 0) {
        error_lines_enabled = 1;
        return 1;
    }
    if (strncmp(word, "-D", 2) == 0) {
        const char* text = option_text(argc, argv, index, 2, true);
        if (!text) report_option("Option -D needs a name!");
        return text && add_define(text) ? 1 : -1;
    }
    if (strncmp(word, "-I", 2) == 0) {
        const char* dir = option_text(argc, argv, index, 2, true);
        if (!dir) report_option("Option -I needs a folder!");
        return dir && add_option_dir(dir) ? 1 : -1;
    }
    if (strcmp(word, "-o") == 0) {
        output_option = option_text(argc, argv, index, 2, false);
        if (!output_option) report_option("Option -o needs a file name!");
        return output_option && check_output_file(output_option, "Output") ? 1 : -1;
    }
    if (strcmp(word, "-dep") == 0) {
        dependency_option = option_text(argc, argv, index, 4, false);
        if (!dependency_option) report_option("Option -dep needs a file name!");
        return dependency_option && check_output_file(dependency_option, "Dependency") ? 1 : -1;
    }
    return 0;
}

void print_build_option_help() {
    for (const char* line : build_help_lines) printf("%s", line);
}

void define_option_symbols() {
    for (int i = 0; i < define_count; i++) {
        memcpy(symbol_name, defines[i].name, sizeof symbol_name);
        line_label = lookup_symbol(1);
        define_label(defines[i].value, 0);
    }
    line_label = nullptr;
}

void reset_build_options() {
    define_count = 0;
    output_option = nullptr;
    dependency_option = nullptr;
    free(option_error);
    option_error = nullptr;
    option_error_lost = false;
    clear_include_options();
}
