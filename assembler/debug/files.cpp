// Names and writes the debug files beside the ROM image: NAME.dbg and NAME.mlb with the image's
// extension replaced, NAME.NES.ram.nl and NAME.NES.<unit>.nl after its whole name.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/stat.h>
#include <thread>

#include "debug/debug_files.h"
#include "debug/debug_info.h"
#include "driver/input_files.h"
#include "driver/messages.h"
#include "driver/output_file.h"
#include "state.h"

static text_out text;                      // the buffer of the file being written

constexpr int MAX_DBG_THREADS = 4;        // more make the .dbg no faster: writing it takes longer

// Writes one whole file through write(file): to a temporary beside path that replaces path only when
// every byte reached it. Reports the file and returns false when it cannot be written.
template <typename Write>
static bool write_debug_file(const std::string& path, Write write) {
    auto write_file = [](FILE* file, void* context) { return (*static_cast<Write*>(context))(file); };
    if (write_whole_output(path.c_str(), "wb", write_file, &write) == OUTPUT_WRITTEN) return true;
    std::string message = "Can not write debug file '" + path + "'!";
    report_run_message(SEVERITY_FATAL, path.c_str(), message.c_str());
    return false;
}

// The same for a file made through write(text).
template <typename Write>
static bool write_text_file(const std::string& path, Write write) {
    return write_debug_file(path, [&write](FILE* file) {
        open_text(text, file, false);
        write(text);
        return close_text(text);
    });
}

// The threads that make the .dbg: the cores this process may run on, a few at most.
static int dbg_threads() {
    cpu_set_t allowed;
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = std::min(cores, CPU_COUNT(&allowed));
    return std::clamp(cores, 1, MAX_DBG_THREADS);
}

// True when path is a regular file (not a link) that holds exactly the text of write, compared a
// buffer at a time as the text is made.
template <typename Write>
static bool holds_text(const std::string& path, Write write) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    setvbuf(file, nullptr, _IONBF, 0);    // pieces go straight into the text's second buffer
    open_comparison(text, file);
    write(text);
    bool same = close_comparison(text);
    fclose(file);
    return same;
}

// True when a debug file would replace a file the run has read, after the message.
static bool replaces_input(const std::string& path) {
    if (!is_input_file(path.c_str())) return false;
    std::string message = "Debug file '" + path + "' would replace an input file!";
    report_run_message(SEVERITY_FATAL, path.c_str(), message.c_str());
    return true;
}

// The components of a path between its '/'.
static std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// True when a path is relative and holds no ".." (so it can be compared by its components).
static bool plain_relative(const std::vector<std::string>& parts, const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    for (const std::string& part : parts)
        if (part == "..") return false;
    return true;
}

std::string relative_path(const std::string& folder, const std::string& target) {
    std::vector<std::string> from = components(folder), to = components(target);
    // Two plain relative paths start in the same folder: compared as they stand, without asking the
    // file system. Any other pair is compared through the real locations.
    if (!plain_relative(from, folder) || !plain_relative(to, target)) {
        char real_folder[PATH_MAX], real_target[PATH_MAX];
        if (!realpath(folder.c_str(), real_folder) || !realpath(target.c_str(), real_target)) return target;
        from = components(real_folder);
        to = components(real_target);
    }
    auto dot = [](const std::string& part) { return part == "."; };
    from.erase(std::remove_if(from.begin(), from.end(), dot), from.end());
    to.erase(std::remove_if(to.begin(), to.end(), dot), to.end());
    size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) common++;
    std::string out;
    for (size_t i = common; i < from.size(); i++) out += "../";
    for (size_t i = common; i < to.size(); i++) out += to[i] + (i + 1 < to.size() ? "/" : "");
    return out;
}

// The names of the debug files of the ROM file at rom: the folder, the ROM's own file name, the
// ".dbg" and ".mlb" paths (its extension replaced) and the ".nl" paths (its whole name and
// ".ram.nl", ".0.nl", ...: the lists of build_nl_lists in their order).
struct debug_file_names {
    std::string folder;
    std::string rom_name;
    std::string dbg;
    std::string mlb;
    std::vector<std::string> nl;
};

static debug_file_names name_debug_files(const std::string& rom, const image_layout& layout) {
    debug_file_names names;
    size_t slash = rom.rfind('/');
    names.folder = slash == std::string::npos ? "." : rom.substr(0, slash + 1);
    names.rom_name = slash == std::string::npos ? rom : rom.substr(slash + 1);
    size_t dot = names.rom_name.rfind('.');
    std::string base = rom.substr(0, rom.size() - (dot == std::string::npos ? 0 : names.rom_name.size() - dot));
    names.dbg = base + ".dbg";
    names.mlb = base + ".mlb";
    names.nl.push_back(rom + ".ram.nl");
    for (int unit = 0; unit < nl_unit_count(layout); unit++) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%X.nl", unit);
        names.nl.push_back(rom + suffix);
    }
    return names;
}

bool debug_files_replace_inputs(const char* rom_path) {
    debug_file_names names = name_debug_files(rom_path, current_layout());
    if (replaces_input(names.dbg) || replaces_input(names.mlb)) return true;
    for (const std::string& path : names.nl)
        if (replaces_input(path)) return true;
    return false;
}

std::vector<std::string> debug_file_paths(const char* rom_path) {
    debug_file_names names = name_debug_files(rom_path, current_layout());
    names.nl.push_back(names.dbg);
    names.nl.push_back(names.mlb);
    return names.nl;
}

// The label files of a run: made from the exported symbols, each compared with the file on disk while
// the .dbg is still being written, and written after it only where that differs. A label file that
// already holds exactly its text is left as it is: a build that moves the labels of one bank replaces
// one of the name lists, not all of them (replacing a file costs the file system far more than reading
// a small one, and making the text twice costs less than keeping it).
struct label_files {
    const debug_file_names* names;
    const image_layout* layout;
    const std::vector<exported_symbol>* symbols;
    nl_lists lists;
    std::vector<bool> unchanged;          // .mlb, then the .nl files in the order of names.nl
};

// Makes label file i (0 the .mlb, 1 + k the k-th .nl) through write(path, text maker).
template <typename Use>
static bool use_label_file(const label_files& files, size_t i, Use use) {
    if (i == 0)
        return use(files.names->mlb, [&](text_out& out) { write_mlb_file(out, *files.symbols, *files.layout); });
    return use(files.names->nl[i - 1], [&](text_out& out) { write_nl_file(out, files.lists[i - 1]); });
}

static void compare_label_files(void* context) {
    label_files& files = *static_cast<label_files*>(context);
    files.lists = build_nl_lists(*files.symbols, *files.layout);
    files.unchanged.assign(files.lists.size() + 1, false);
    for (size_t i = 0; i < files.unchanged.size(); i++)
        files.unchanged[i] = use_label_file(files, i, [](const std::string& path, auto write) { return holds_text(path, write); });
}

int write_debug_files(const char* rom_path) {
    resolve_overlapping_spans(debug_data.spans);
    image_layout layout = current_layout();
    debug_file_names names = name_debug_files(rom_path, layout);
    std::vector<exported_symbol> symbols;
    label_files labels{&names, &layout, &symbols, {}, {}};
    bool ok = write_debug_file(names.dbg, [&](FILE* file) {
        return write_dbg_file(text, file, dbg_threads(), layout, symbols, names.folder, names.rom_name.c_str(),
                              compare_label_files, &labels);
    });
    for (size_t i = 0; ok && i < labels.unchanged.size(); i++)
        if (!labels.unchanged[i])
            ok = use_label_file(labels, i, [](const std::string& path, auto write) { return write_text_file(path, write); });
    return ok ? 0 : 1;
}

void debug_finish() {
    debug_collecting = false;
    debug_span_end = -1;
    debug_data = debug_records();
}
