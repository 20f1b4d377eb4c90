// Host files: file names, NES_INCLUDE, names matched case-insensitively on the host, and the
// reading of files through input_file (a host file, or bytes a provider holds in memory).
#include "driver/files.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/depend.h"

static char include_dirs[MAX_INCLUDE_DIRS][FILE_NAME_SIZE]; // empty or a path ending in '\'

// Folders of "-I", searched before those of NES_INCLUDE; each non-empty entry ends in a separator.
static char option_dirs[MAX_OPTION_DIRS][FILE_NAME_SIZE];
static int option_dir_count;

static const char* includer_path = "";    // the source file being read, as the source reader named it

// ---- Include directories ------------------------------------------------------------------------

bool has_extension(const char* name) {
    const char* dot = strrchr(name, '.');
    return dot && !strpbrk(dot, "\\/");
}

// This runs for every .INCLUDE: the name is copied in one loop and its extension found from its
// end. Only ASCII letters change, as toupper changes them in the C locale, which the program never
// leaves.
bool source_file_name(const char* name, char (&upper)[FILE_NAME_SIZE]) {
    size_t length = strlen(name);
    if (length >= FILE_NAME_SIZE) return false;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        upper[i] = static_cast<unsigned char>(c - 'a') < 26 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    size_t scan = length;                 // back to the last '.' or separator
    while (scan > 0 && name[scan - 1] != '.' && name[scan - 1] != '/' && name[scan - 1] != '\\') scan--;
    if (scan > 0 && name[scan - 1] == '.') {
        upper[length] = 0;
        return true;
    }
    if (length + 4 >= FILE_NAME_SIZE) return false;
    memcpy(upper + length, ".ASM", 5);
    return true;
}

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

int add_include_dir(const char* dir) {
    size_t length = strlen(dir);
    if (length == 0) return -1;
    if (option_dir_count == MAX_OPTION_DIRS) return -2;
    bool ends_in_separator = dir[length - 1] == '\\' || dir[length - 1] == '/';
    if (length + (ends_in_separator ? 0 : 1) > static_cast<size_t>(FILE_NAME_SIZE - 1)) return -1;
    char* entry = option_dirs[option_dir_count++];
    memcpy(entry, dir, length);
    if (!ends_in_separator) entry[length++] = '/';
    entry[length] = 0;
    return 0;
}

void clear_include_options() {
    memset(option_dirs, 0, sizeof option_dirs);
    option_dir_count = 0;
}

void set_includer_path(const char* path) {
    includer_path = path;
}

// ---- Host file names ----------------------------------------------------------------------------

bool to_host_path(const char* name, char* buffer, int size) {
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

// ---- Reading files ------------------------------------------------------------------------------

static source_provider installed_provider = nullptr;
static void* provider_context = nullptr;

void set_source_provider(source_provider provider, void* context) {
    installed_provider = provider;
    provider_context = context;
}

// What fstat told of the host file open_path opened last (valid while input->file is that file):
// keep_source takes its size and identity from it instead of asking again.
static struct stat opened_identity;

// Opens the host path: the provider's text when it holds it, else the regular file of that name.
// Copies path into opened (HOST_PATH_SIZE bytes) when that is not null.
static bool open_path(const char* path, input_file* input, char* opened) {
    const char* data = nullptr;
    size_t size = 0;
    FILE* file = nullptr;
    if (!installed_provider || !installed_provider(path, &data, &size, provider_context)) {
        file = open_regular_file(path, opened_identity);
        if (!file) return false;
        data = nullptr;
        size = 0;
    }
    *input = {file, data, size, 0, note_input(path, file ? &opened_identity : nullptr), {}, nullptr, false};
    checksum_start(input->sum);
    if (opened) strcpy(opened, path);
    return true;
}

// Opens a name on the host: as given (a backslash counts as '/'), else with every path component
// matched case-insensitively.
static bool open_host_input(const char* name, input_file* input, char* opened) {
    char path[HOST_PATH_SIZE];
    char matched[HOST_PATH_SIZE];
    if (!to_host_path(name, path, sizeof path) || !*path) return false;
    if (open_path(path, input, opened)) return true;
    if (!match_path_case(path, matched, sizeof matched, false)) return false;
    return open_path(matched, input, opened);
}

// Opens the name in the folder dir (dir_length characters, ending in a separator); false when the
// combined path is too long or the file cannot be opened.
static bool open_in_dir(const char* dir, size_t dir_length, const char* name, input_file* input, char* opened) {
    char combined[HOST_PATH_SIZE];
    size_t name_length = strlen(name);
    if (dir_length + name_length >= sizeof combined) return false;
    memcpy(combined, dir, dir_length);
    memcpy(combined + dir_length, name, name_length + 1);
    return open_host_input(combined, input, opened);
}

// The folder of the source file being read, for a relative name it includes: the length of its
// path up to and with its last '/', or 0 when there is none (the current folder is tried first).
static size_t includer_dir_length(const char* name) {
    if (!*includer_path || name[0] == '/' || name[0] == '\\') return 0;
    const char* slash = strrchr(includer_path, '/');
    return slash ? static_cast<size_t>(slash - includer_path + 1) : 0;
}

// The name as it stands, the folders of "-I", those of NES_INCLUDE, and last the includer's folder,
// so that a file found before through the others is still the one found.
static bool search_include_path(const char* name, input_file* input, char* opened) {
    if (open_host_input(name, input, opened)) return true;
    for (int i = 0; i < option_dir_count; i++)
        if (open_in_dir(option_dirs[i], strlen(option_dirs[i]), name, input, opened)) return true;
    for (const char* dir : include_dirs)
        if (*dir && open_in_dir(dir, strlen(dir), name, input, opened)) return true;
    size_t length = includer_dir_length(name);
    return length && open_in_dir(includer_path, length, name, input, opened);
}

static bool check_found_path(const char* name, const char* path);

bool open_input(const char* name, input_file* input, char* opened) {
    char path[HOST_PATH_SIZE];
    if (!search_include_path(name, input, path)) return false;
    check_found_path(name, path);
    note_opened_file(path);
    if (opened) strcpy(opened, path);
    return true;
}

size_t read_input(input_file* input, void* buffer, size_t count) {
    if (input->file) {
        count = fread(buffer, 1, count, input->file);
    } else {
        size_t left = input->size - input->pos;
        if (count > left) count = left;
        memcpy(buffer, input->data + input->pos, count);
        // Kept bytes read whole in one piece feed what their whole checksum holds: it stands for
        // the sum until more is fed.
        bool whole = input->whole && input->pos == 0 && count == input->size && input->sum.length == 0;
        input->pos += count;
        if (whole && !input->read_whole) {
            input->read_whole = true;
            return count;
        }
    }
    if (input->read_whole) {
        if (count == 0) return 0;
        input->sum = input->whole->state;
        input->read_whole = false;
    }
    checksum_add(input->sum, buffer, count);
    return count;
}

long input_length(input_file* input) {
    if (!input->file) {
        input->pos = 0;
        return static_cast<long>(input->size);
    }
    FILE* file = input->file;
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    long size = ftell(file);
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0) return -1;
    if (size > 0) {
        if (fgetc(file) == EOF) return -1;
        rewind(file);
    }
    return size;
}

void rewind_input(input_file* input) {
    if (input->file) rewind(input->file);
    input->pos = 0;
    checksum_start(input->sum);
    input->read_whole = false;
}

bool check_whole_read(input_file* input, const char* name) {
    if (input->read_whole) return check_input_value(input->record, input->whole->state.length, input->whole->value, name);
    return check_input_read(input->record, input->sum, name);
}

bool check_measured_length(input_file* input, long length, const char* name) {
    return check_input_length(input->record, length, name);
}

void close_input(input_file* input) {
    if (input->file) fclose(input->file);
    *input = {nullptr, nullptr, 0, 0, -1, {}, nullptr, false};
}

// ---- Small sources kept in memory ---------------------------------------------------------------

// A source file of at most KEPT_SOURCE_SIZE bytes is read whole when it is first opened and kept
// for the run under the name asked for and the folder of the file that asked (the last place
// searched), so that including it again costs no system call. Its bytes are checksummed as they
// are delivered, like those of any input. In the last pass the first opening of a kept file checks
// that the path still names the same file, unchanged (identity, size and times); one that changed
// is dropped and read again, so the check of its bytes against the first pass's sees the change.
// Not used while a provider is installed (it is asked for every path), nor for names ending in .LST
// or .NES, those of a run's own output.
constexpr size_t KEPT_SOURCE_SIZE = 16384;
constexpr size_t KEPT_SOURCE_BUDGET = 1 << 20;    // bytes of text kept at most
constexpr size_t KEPT_SOURCE_SLOTS = 16384;       // slots of the table (pointers), at most half of them used

struct kept_source {
    kept_source* next;                        // the one kept before it, for the walk that frees them
    size_t slot;                              // its slot in kept_sources
    char* key;                                // name, '\n', the includer's folder
    size_t key_length;
    uint64_t hash;                            // of the key
    char* path;                               // the path it was opened under
    char* data;                               // its bytes
    size_t size;
    struct stat identity;                     // the file as it was read
    int checked_pass;                         // the pass in which it was last found unchanged
    int record;                               // the record of path among the run's inputs
    whole_checksum sum;                       // of its bytes, for each whole read of them
};
// The slots hold pointers, and the kept files are freed by walking their list: the table's pages
// stay untouched in a run that keeps few files (a scan of whole slots cost an empty run 24 page
// faults).
static kept_source* kept_sources[KEPT_SOURCE_SLOTS]; // null: free slot
static kept_source* kept_list;                // the last one kept
static size_t kept_bytes;                     // text held
static size_t kept_count;                     // slots in use

bool search_key(const char* name, char (&key)[2 * HOST_PATH_SIZE]) {
    size_t name_length = strlen(name);
    size_t dir_length = includer_dir_length(name);
    if (name_length + 1 + dir_length >= sizeof key) return false;
    memcpy(key, name, name_length);
    key[name_length] = '\n';
    memcpy(key + name_length + 1, includer_path, dir_length);
    key[name_length + 1 + dir_length] = 0;
    return true;
}

// A name to look for among the kept files, as it is asked for: the parts of its search key (the
// name, then the includer's folder) and the key's hash, without the key being built.
struct kept_name {
    const char* name;
    size_t name_length;
    size_t dir_length;                        // of includer_path
    uint64_t hash;
};

static uint64_t add_to_hash(uint64_t hash, const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) hash = (hash ^ static_cast<unsigned char>(text[i])) * 0x100000001B3ULL;
    return hash;
}

// The parts of name's search key; false when the key would not fit (as search_key).
static bool find_kept_name(const char* name, size_t name_length, kept_name& wanted) {
    wanted = {name, name_length, includer_dir_length(name), 0};
    if (name_length + 1 + wanted.dir_length >= 2 * HOST_PATH_SIZE) return false;
    uint64_t hash = add_to_hash(0xCBF29CE484222325ULL, name, name_length);
    hash = add_to_hash(hash, "\n", 1);
    wanted.hash = add_to_hash(hash, includer_path, wanted.dir_length);
    return true;
}

// True when the kept key is the one of wanted: name, '\n', the includer's folder.
static bool is_kept_key(const kept_source& kept, const kept_name& wanted) {
    return kept.hash == wanted.hash && kept.key_length == wanted.name_length + 1 + wanted.dir_length &&
           memcmp(kept.key, wanted.name, wanted.name_length) == 0 && kept.key[wanted.name_length] == '\n' &&
           memcmp(kept.key + wanted.name_length + 1, includer_path, wanted.dir_length) == 0;
}

// The slot of wanted: the one holding it, or the free slot where it would go.
static size_t kept_slot(const kept_name& wanted) {
    size_t slot = static_cast<size_t>(wanted.hash) & (KEPT_SOURCE_SLOTS - 1);
    while (kept_sources[slot] && !is_kept_key(*kept_sources[slot], wanted)) slot = (slot + 1) & (KEPT_SOURCE_SLOTS - 1);
    return slot;
}

// A copy of text on the heap, or null.
static char* copy_text(const char* text) {
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(size));
    if (copy) memcpy(copy, text, size);
    return copy;
}

// ---- The same file in both passes ---------------------------------------------------------------

// Each name looked for in the first pass is noted with the path it was found at, under its search
// key; in the last pass the same name from the same folder must be found at the same path. A file
// made between the passes earlier in the search (in the current folder, an -I folder or one of
// NES_INCLUDE, before the includer's) would otherwise be read in place of the first pass's file.
struct found_path {
    char* key;                                // search_key of the name; null: free slot
    char* path;                               // the path it was found at in the first pass
};
static found_path* found_paths;
static size_t found_capacity;                 // a power of two, or 0
static size_t found_count;

// The slot of key: the one holding it, or the free slot where it would go (capacity not 0).
static found_path& found_slot(const char* key) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char* c = key; *c; c++) hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001B3ULL;
    size_t slot = static_cast<size_t>(hash) & (found_capacity - 1);
    while (found_paths[slot].key && strcmp(found_paths[slot].key, key) != 0) slot = (slot + 1) & (found_capacity - 1);
    return found_paths[slot];
}

// Doubles the table (or makes its first 64 slots); false when memory runs out.
static bool grow_found_paths() {
    size_t old_capacity = found_capacity;
    found_path* old = found_paths;
    size_t capacity = old_capacity ? 2 * old_capacity : 64;
    found_path* grown = static_cast<found_path*>(calloc(capacity, sizeof *grown));
    if (!grown) return false;
    found_paths = grown;
    found_capacity = capacity;
    for (size_t i = 0; i < old_capacity; i++)
        if (old[i].key) found_slot(old[i].key) = old[i];
    free(old);
    return true;
}

// Notes (first pass) or checks (last pass) that name was found at path; false after the fatal error
// of a name now found elsewhere. A name that cannot be noted is not checked.
static bool check_found_path(const char* name, const char* path) {
    char key[2 * HOST_PATH_SIZE];
    if (!search_key(name, key)) return true;
    if (current_pass != 0) {
        if (!found_capacity) return true;
        found_path& slot = found_slot(key);
        return !slot.key || strcmp(slot.path, path) == 0 || report_changed(path);
    }
    if (2 * (found_count + 1) > found_capacity && !grow_found_paths()) return true;
    found_path& slot = found_slot(key);
    if (slot.key) return true;
    slot.key = copy_text(key);
    slot.path = copy_text(path);
    if (!slot.key || !slot.path) {
        free(slot.key);
        free(slot.path);
        slot = {};
        return true;
    }
    found_count++;
    return true;
}

// Forgets the names noted in the first pass (start of a run).
static void forget_found_paths() {
    for (size_t i = 0; i < found_capacity; i++) {
        free(found_paths[i].key);
        free(found_paths[i].path);
    }
    free(found_paths);
    found_paths = nullptr;
    found_capacity = found_count = 0;
}

// True when two stat results describe the same file with the same contents, as far as the file
// system tells.
static bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Frees the kept file of slot and makes the slot free (its entry stays in kept_list until the
// walk of forget_kept_sources).
static void drop_kept(size_t slot) {
    kept_source* kept = kept_sources[slot];
    kept_bytes -= kept->size;
    kept_count--;
    free(kept->data);
    kept->data = nullptr;
    kept_sources[slot] = nullptr;
}

// Reads up to count bytes from the descriptor, past short reads; returns how many (stops at the end
// or an error). The kept files are read past stdio: no buffer of its own, no fstat of its own.
static size_t read_whole(int descriptor, char* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(descriptor, out + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Reads the host file just opened whole into slot when it is small and there is room; it is then
// closed and input reads the kept bytes. Otherwise input stays the host file, at its start.
static void keep_source(const kept_name& wanted, const char* path, input_file* input, size_t slot) {
    const struct stat& identity = opened_identity;
    if (static_cast<size_t>(identity.st_size) > KEPT_SOURCE_SIZE ||
        kept_bytes + static_cast<size_t>(identity.st_size) > KEPT_SOURCE_BUDGET ||
        2 * (kept_count + 1) > KEPT_SOURCE_SLOTS)
        return;
    size_t size = static_cast<size_t>(identity.st_size);
    size_t key_size = wanted.name_length + 1 + wanted.dir_length + 1, path_size = strlen(path) + 1;
    // The entry with its key and path in one block; the bytes apart, freed when the file changes.
    kept_source* kept = static_cast<kept_source*>(malloc(sizeof(kept_source) + key_size + path_size));
    char* data = static_cast<char*>(malloc(size + 1));
    // A file that gives other than its size (one being written, or one that reports no size) is
    // read as it goes instead.
    if (!kept || !data || read_whole(fileno(input->file), data, size + 1) != size) {
        free(kept);
        free(data);
        rewind(input->file);
        return;
    }
    kept->next = kept_list;
    kept->slot = slot;
    kept->key = reinterpret_cast<char*>(kept + 1);
    kept->key_length = key_size - 1;
    kept->hash = wanted.hash;
    kept->path = kept->key + key_size;
    memcpy(kept->key, wanted.name, wanted.name_length);
    kept->key[wanted.name_length] = '\n';
    memcpy(kept->key + wanted.name_length + 1, includer_path, wanted.dir_length);
    kept->key[key_size - 1] = 0;
    memcpy(kept->path, path, path_size);
    kept->data = data;
    kept->size = size;
    kept->identity = identity;
    kept->checked_pass = current_pass;
    kept->record = input->record;
    checksum_whole(kept->sum, data, size);
    kept_list = kept_sources[slot] = kept;
    kept_bytes += size;
    kept_count++;
    fclose(input->file);
    input->file = nullptr;
    input->data = data;
    input->size = size;
    input->pos = 0;
    input->whole = &kept->sum;
}

// The kept file of slot when it still holds the file it read, else null (a changed one is freed).
static kept_source* find_kept(size_t slot) {
    kept_source* kept = kept_sources[slot];
    if (!kept) return nullptr;
    if (kept->checked_pass != current_pass) {
        struct stat identity;
        if (stat(kept->path, &identity) != 0 || !same_file(identity, kept->identity)) {
            drop_kept(slot);
            return nullptr;
        }
        kept->checked_pass = current_pass;
    }
    return kept;
}

// True when the name (upper-cased, as source names are; length characters) ends in the extension
// of a listing or ROM image.
static bool is_output_name(const char* name, size_t length) {
    return length >= 4 && (memcmp(name + length - 4, ".LST", 4) == 0 || memcmp(name + length - 4, ".NES", 4) == 0);
}

bool open_source_input(const char* name, input_file* input, char* opened) {
    size_t length = strlen(name);
    kept_name wanted;
    if (installed_provider || is_output_name(name, length) || !find_kept_name(name, length, wanted))
        return open_input(name, input, opened);
    if (kept_source* kept = find_kept(kept_slot(wanted))) {
        // The record was made when the path was first opened, and records last longer than the
        // kept files; one that could not be made is asked for again, as the opening of a file does.
        if (kept->record < 0) kept->record = note_input(kept->path, nullptr);
        *input = {nullptr, kept->data, kept->size, 0, kept->record, {}, &kept->sum, false};
        note_opened_file(kept->path);
        if (opened) strcpy(opened, kept->path);
        return true;
    }
    char path[HOST_PATH_SIZE];
    if (!open_input(name, input, path)) return false;
    if (opened) strcpy(opened, path);
    if (input->file) keep_source(wanted, path, input, kept_slot(wanted));
    return true;
}

void forget_kept_sources() {
    while (kept_list) {
        kept_source* kept = kept_list;
        kept_list = kept->next;
        if (kept->data) kept_sources[kept->slot] = nullptr;
        free(kept->data);
        free(kept);
    }
    kept_bytes = 0;
    kept_count = 0;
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

void reset_files() {
    memset(include_dirs, 0, sizeof include_dirs);
    forget_kept_sources();
    forget_found_paths();
}
