// The source reader: NES_INCLUDE, host file names, the include stack and fetch_line.
#include "driver/source.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "driver/listing.h"
#include "macros/macros.h"
#include "state.h"

constexpr int HOST_PATH_SIZE = MAX_PATH_LENGTH + 1; // a host path: 255 characters and a zero

// Each include level reads its file through a buffer of its own, so that the lines of a level go on
// where they stopped when a deeper file ends. READ_BUFFER_SIZE bytes are read at a time.
constexpr int READ_BUFFER_SIZE = 16384;
struct read_buffer {
    char data[READ_BUFFER_SIZE];
    int pos;                                  // next byte to deliver
    int end;                                  // bytes held
};
static read_buffer read_buffers[MAX_INCLUDE_DEPTH + 1]; // by include level; entry 0 unused

// ---- Include directories ------------------------------------------------------------------------

// Entries are separated by ';'; an empty part does not move the scan, so a leading ';' ends it.
void load_include_dirs() {
    memset(include_dirs, 0, sizeof include_dirs);
    const char* scan = getenv("NES_INCLUDE");
    if (!scan) return;
    for (int entry = 0; entry < MAX_INCLUDE_DIRS; entry++) {
        size_t length = strcspn(scan, ";");
        if (length == 0) continue;
        // The entry holds the path and a backslash after it; a path that does not fit is refused,
        // not cut.
        bool ends_in_backslash = scan[length - 1] == '\\';
        if (length + (ends_in_backslash ? 0 : 1) <= static_cast<size_t>(FILE_NAME_SIZE - 1)) {
            memcpy(include_dirs[entry], scan, length);
            if (!ends_in_backslash) include_dirs[entry][length++] = '\\';
            include_dirs[entry][length] = 0;
        }
        scan += strcspn(scan, ";");
        scan += strspn(scan, ";");
    }
}

// ---- Host file names ----------------------------------------------------------------------------

// Copies name into buffer with every backslash turned into '/'; false when it does not fit.
static bool to_host_path(const char* name, char* buffer, int size) {
    int length = 0;
    for (; name[length]; length++) {
        if (length >= size - 1) return false;
        buffer[length] = name[length] == '\\' ? '/' : name[length];
    }
    buffer[length] = 0;
    return true;
}

// Appends text (count characters) to out of length *length; false when it does not fit.
static bool append(char* out, int* length, const char* text, size_t count, int size) {
    if (*length + static_cast<int>(count) >= size) return false;
    memcpy(out + *length, text, count);
    *length += static_cast<int>(count);
    out[*length] = 0;
    return true;
}

// Finds in directory dir an entry whose name equals component ignoring case, into found.
static bool find_any_case(const char* dir, const char* component, char* found, int size) {
    DIR* handle = opendir(*dir ? dir : ".");
    if (!handle) return false;
    bool ok = false;
    while (dirent* entry = readdir(handle)) {
        if (strcasecmp(entry->d_name, component) == 0 && strlen(entry->d_name) < static_cast<size_t>(size)) {
            strcpy(found, entry->d_name);
            ok = true;
            break;
        }
    }
    closedir(handle);
    return ok;
}

// Rewrites path into out, matching each component case-insensitively where the exact name does not
// exist; the last component may stay missing when missing_last is set. False when nothing matches.
static bool match_path_case(const char* path, char* out, int size, bool missing_last) {
    int length = 0;
    out[0] = 0;
    if (*path == '/' && !append(out, &length, "/", 1, size)) return false;
    while (*path) {
        while (*path == '/') path++;
        if (!*path) break;
        size_t count = strcspn(path, "/");
        bool last = path[count] == 0;
        char component[HOST_PATH_SIZE];
        if (count >= sizeof component) return false;
        memcpy(component, path, count);
        component[count] = 0;
        path += count;

        char dir[HOST_PATH_SIZE];
        strcpy(dir, out);
        if (!append(out, &length, component, count, size)) return false;
        struct stat info;
        if (lstat(out, &info) != 0) {
            char found[HOST_PATH_SIZE];
            length -= static_cast<int>(count);
            out[length] = 0;
            if (find_any_case(dir, component, found, sizeof found)) {
                if (!append(out, &length, found, strlen(found), size)) return false;
            } else if (last && missing_last) {
                if (!append(out, &length, component, count, size)) return false;
            } else {
                return false;
            }
        }
        if (!last && !append(out, &length, "/", 1, size)) return false;
    }
    return true;
}

// Opens path, refusing anything that is not a regular file (a folder opens but cannot be read).
static FILE* open_regular(const char* path, const char* mode) {
    FILE* file = fopen(path, mode);
    if (!file) return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

FILE* open_host_file(const char* name, const char* mode) {
    char path[HOST_PATH_SIZE];
    char matched[HOST_PATH_SIZE];
    if (!to_host_path(name, path, sizeof path) || !*path) return nullptr;
    if (FILE* file = open_regular(path, mode)) return file;
    if (!match_path_case(path, matched, sizeof matched, false)) return nullptr;
    return open_regular(matched, mode);
}

int host_output_path(const char* name, char* buffer, int size) {
    char path[HOST_PATH_SIZE];
    if (!to_host_path(name, path, sizeof path) || !*path) return 0;
    struct stat info;
    if (lstat(path, &info) == 0 || !match_path_case(path, buffer, size, true)) {
        if (static_cast<int>(strlen(path)) >= size) return 0;
        strcpy(buffer, path);
    }
    return 1;
}

FILE* create_host_file(const char* name, const char* mode) {
    char path[HOST_PATH_SIZE];
    if (!host_output_path(name, path, sizeof path)) return nullptr;
    return fopen(path, mode);
}

FILE* open_in_include_path(const char* name, const char* mode) {
    if (FILE* file = open_host_file(name, mode)) return file;
    for (const char* dir : include_dirs) {
        if (!*dir) continue;
        char combined[HOST_PATH_SIZE];
        size_t dir_length = strlen(dir);
        size_t name_length = strlen(name);
        if (dir_length + name_length >= sizeof combined) continue;
        memcpy(combined, dir, dir_length);
        memcpy(combined + dir_length, name, name_length + 1);
        if (FILE* file = open_host_file(combined, mode)) return file;
    }
    return nullptr;
}

// ---- The include stack --------------------------------------------------------------------------

// True when the last '.' of name starts an extension (no directory separator follows it).
static bool has_extension(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot && !strpbrk(dot, "\\/");
}

int open_source(const char* name) {
    if (include_depth == MAX_INCLUDE_DEPTH) {
        report_error("Too many include levels!");
        return 1;
    }
    if (include_depth != 0) {
        include_stack[include_depth].saved_line_number = line_number;
        include_stack[include_depth].file = source_file;
    }
    size_t length = strlen(name);
    bool extension = has_extension(name);
    if (length + (extension ? 0 : 4) >= FILE_NAME_SIZE) return -1;
    if (name != input_name) memcpy(input_name, name, length + 1);
    for (char* c = input_name; *c; c++) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    if (!extension) strcat(input_name, ".ASM");
    for (int level = 1; level < include_depth; level++) {
        if (strcmp(include_stack[level].name, input_name) == 0) {
            report_error("Repeated include file!");
            return 1;
        }
    }
    FILE* file = open_in_include_path(input_name, "r");
    if (!file) return -1;
    source_file = file;
    line_number = 0;
    include_depth++;
    read_buffers[include_depth].pos = read_buffers[include_depth].end = 0;
    include_stack[include_depth].file = file;
    strcpy(include_stack[include_depth].name, input_name);
    if (current_pass == 1) list_include_level(include_depth, input_name);
    return 0;
}

int close_source() {
    if (recording_macro) {
        report_fatal("Incomplete MACRO definition!");
        return -1;
    }
    if (cond_open) {
        report_fatal("Incomplete IF/ENDIF statement!");
        return -1;
    }
    if (include_depth <= 1) return -1;
    fclose(source_file);
    include_stack[include_depth].file = nullptr;
    include_depth--;
    last_reported_depth = -1;
    line_number = include_stack[include_depth].saved_line_number;
    source_file = include_stack[include_depth].file;
    if (current_pass == 1) list_include_level(include_depth, include_stack[include_depth].name);
    return 0;
}

void close_all_sources() {
    for (int level = 1; level <= include_depth; level++) {
        if (include_stack[level].file) fclose(include_stack[level].file);
        include_stack[level].file = nullptr;
    }
    include_depth = 0;
    source_file = nullptr;
}

// ---- Reading lines ------------------------------------------------------------------------------

// Delivers the next body line of the active expansions, popping those that have ended. Returns 1
// when a line was built, 0 when the expansion is over, -1 when building failed.
static int fetch_macro_line() {
    while (!next_body_line) {
        macro_level--;
        next_body_line = macro_stack[macro_level].saved_line;
        current_call_number = macro_stack[macro_level].saved_call_number;
        if (macro_level == 0) {
            next_body_line = nullptr;
            expanding_macro = 0;
            return 0;
        }
    }
    const char* text = next_body_line->text;
    next_body_line = next_body_line->next;
    return build_macro_line(text) == 0 ? 1 : -1;
}

// Refills the buffer of the current level from source_file; false at the end of the file.
static bool refill(read_buffer& buffer) {
    buffer.pos = 0;
    buffer.end = static_cast<int>(fread(buffer.data, 1, READ_BUFFER_SIZE, source_file));
    return buffer.end > 0;
}

// The next byte of the current file, or EOF.
static inline int next_char(read_buffer& buffer) {
    if (buffer.pos == buffer.end && !refill(buffer)) return EOF;
    return static_cast<unsigned char>(buffer.data[buffer.pos++]);
}

// A whole line of the buffer without tab or carriage return that fits the buffer is copied at once;
// returns false (taking nothing) for any other line.
static bool copy_plain_line(read_buffer& buffer) {
    const char* start = buffer.data + buffer.pos;
    const char* end = static_cast<const char*>(memchr(start, '\n', static_cast<size_t>(buffer.end - buffer.pos)));
    if (!end) return false;
    size_t length = static_cast<size_t>(end - start);
    if (length > static_cast<size_t>(LAST_COLUMN + 1 - SOURCE_COLUMN)) return false;
    if (memchr(start, '\t', length) || memchr(start, '\r', length)) return false;
    memcpy(line_buffer + SOURCE_COLUMN, start, length);
    line_buffer[SOURCE_COLUMN + length] = 0;
    buffer.pos += static_cast<int>(length) + 1;
    return true;
}

// Reads one line of source_file from column 26 on, expanding tabs and keeping at most 132
// characters. Returns false at the end of the file before any character.
static bool read_file_line() {
    read_buffer& buffer = read_buffers[include_depth];
    if (buffer.pos == buffer.end && !refill(buffer)) return false;
    if (copy_plain_line(buffer)) return true;
    int position = SOURCE_COLUMN;
    for (int c = next_char(buffer); c != EOF && c != '\n'; c = next_char(buffer)) {
        if (c == '\r') continue;
        if (c == '\t') {
            position = SOURCE_COLUMN + 8 * ((position - SOURCE_COLUMN) / 8 + 1);
            if (position > LAST_COLUMN + 1) position = LAST_COLUMN + 1;
            continue;
        }
        if (position <= LAST_COLUMN) line_buffer[position++] = static_cast<char>(c);
    }
    line_buffer[position] = 0;
    return true;
}

void rewind_main_source() {
    rewind(include_stack[1].file);
    source_file = include_stack[1].file;
    read_buffers[1].pos = read_buffers[1].end = 0;
}

int fetch_line() {
    for (;;) {
        memset(line_buffer, ' ', LAST_COLUMN + 1);
        line_buffer[LAST_COLUMN + 1] = 0;
        if (expanding_macro) {
            int built = fetch_macro_line();
            if (built != 0) return built > 0 ? 0 : -1;
            memset(line_buffer, ' ', LAST_COLUMN + 1);
        }
        line_number++;
        write_line_number(line_number);
        if (read_file_line()) return 0;
        if (close_source() != 0) return -1;
    }
}
