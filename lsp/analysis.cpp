// One assembly run inside the language server: the core's own passes with its seams in use (the
// diagnostic sink, the source provider for unsaved buffers, the line budget and the line hook), and
// what the run leaves, copied out before the whole-run reset.
#include "analysis.h"

#include <climits>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "driver/driver.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "parse/keywords.h"
#include "parse/line.h"
#include "rom/image.h"
#include "state.h"

namespace {

// What one run collects while the core assembles.
struct run_context {
    const buffer_map* buffers;
    std::string folder;                             // the folder the run reads relative names from
    analysis_result* result;
    std::unordered_map<const char*, std::string> absolute; // kept paths of the core -> absolute
    std::vector<std::string> asked;                 // paths the core asked the provider for
    std::vector<std::pair<symbol_entry*, std::string>> defined; // first-pass definitions and scopes
    std::unordered_set<symbol_entry*> seen;
    // The state before the current line.
    const char* path = "";
    int line = 0, bank = 0, page = 0, location = 0;
    size_t asked_before = 0;
    bool expanding = false;
    bool last_pass = false;                         // the last pass has begun
    // Kept from line to line: the lines of the file being read, and the name of the scope.
    const char* lines_path = nullptr;
    std::map<int, found_line>* lines = nullptr;
    const symbol_entry* scope_entry = nullptr;
    std::string scope_name;
};

// A path of the core made absolute against the run's folder, with "." and ".." taken out.
std::string absolute_path(const std::string& folder, const char* path) {
    std::string full = path[0] == '/' ? std::string(path) : folder + "/" + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool on_disk(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The path under which the editor knows a file: a buffer that exists only in the editor is matched
// ignoring case, as the core matches names on disk (it asks for the upper-cased name first).
std::string known_path(const run_context& run, const std::string& path) {
    if (run.buffers->count(path) || on_disk(path)) return path;
    for (const auto& [name, text] : *run.buffers)
        if (strcasecmp(name.c_str(), path.c_str()) == 0) return name;
    return path;
}

const std::string& absolute_of(run_context& run, const char* kept) {
    auto found = run.absolute.find(kept);
    if (found != run.absolute.end()) return found->second;
    return run.absolute[kept] = known_path(run, absolute_path(run.folder, kept));
}

// The name of a symbol entry (a counted string).
std::string entry_name(const symbol_entry* entry) {
    return std::string(entry->name + 1, static_cast<size_t>(static_cast<unsigned char>(entry->name[0])));
}

int provide(const char* path, const char** data, size_t* size, void* context) {
    run_context& run = *static_cast<run_context*>(context);
    std::string full = known_path(run, absolute_path(run.folder, path));
    run.asked.push_back(full);
    auto found = run.buffers->find(full);
    if (found == run.buffers->end()) return 0;
    *data = found->second.data();
    *size = found->second.size();
    return 1;
}

void collect(const diagnostic* record, void* context) {
    run_context& run = *static_cast<run_context*>(context);
    found_diagnostic found;
    // A message about the run itself (line 0) belongs to the root file.
    found.path = record->line > 0 && record->path[0] ? known_path(run, absolute_path(run.folder, record->path)) : "";
    found.line = record->line;
    found.severity = record->severity == SEVERITY_WARNING ? FOUND_WARNING : FOUND_ERROR;
    found.message = record->message;
    found.detail = record->detail ? record->detail : "";
    run.result->diagnostics.push_back(found);
}

bool readable(const run_context& run, const std::string& path) {
    return run.buffers->count(path) || on_disk(path);
}

// After a line: its scope, the file it opened, a bank it switched to and, in the last pass, its
// bytes. The first pass's notes stand when a first-pass error ends the run; the last pass replaces
// each line's notes as it meets the line again.
void note_line(run_context& run) {
    found_line& line = (*run.lines)[run.line];
    if (line.pass != current_pass) line = found_line{-1, 0, {}, {}, {}, current_pass};
    if (scope_label != run.scope_entry) {
        run.scope_entry = scope_label;
        run.scope_name = scope_label ? entry_name(scope_label) : "";
    }
    if (line.scope != run.scope_name) line.scope = run.scope_name;
    if (current_pass == 1 && current_bank == run.bank && run.bank < BANK_COUNT && location_counter > run.location) {
        if (line.bank < 0) {
            line.bank = run.bank;
            line.address = (run.location & 0x1FFF) | (run.page << 13);
        }
        for (int offset = run.location; offset < location_counter; offset++)
            line.bytes.push_back(static_cast<uint8_t>(image_byte(run.bank, offset)));
    }
    // Only an .INCLUDE changes the file being read while a line is assembled.
    if (const char* now = current_source_path(); now != run.path) {
        line.target = absolute_of(run, now);
    } else {
        for (size_t i = run.asked.size(); i > run.asked_before; i--)
            if (readable(run, run.asked[i - 1])) {
                line.target = run.asked[i - 1];
                break;
            }
    }
    if (current_bank != run.bank && current_bank < BANK_COUNT && !run.expanding)
        run.result->banks.push_back({current_bank, bank_names[current_bank], absolute_of(run, run.path), run.line});
}

void on_line(int after, void* context) {
    run_context& run = *static_cast<run_context*>(context);
    if (!after) {
        if (current_pass == 1 && !run.last_pass) {
            run.last_pass = true;
            run.result->banks.clear();
        }
        run.path = current_source_path();
        if (run.path != run.lines_path) {
            const std::string& path = absolute_of(run, run.path);
            run.result->files.insert(path);
            run.lines = &run.result->lines[path];
            run.lines_path = run.path;
        }
        run.line = line_number;
        run.bank = current_bank;
        run.page = current_page;
        run.location = location_counter;
        run.asked_before = run.asked.size();
        run.expanding = expanding_macro != 0;
        return;
    }
    note_line(run);
    if (current_pass == 1) return;
    symbol_entry* entry = line_label;
    if (!entry || entry->def_line == 0 || !run.seen.insert(entry).second) return;
    if (entry->kind != SYM_DEFINED && entry->kind != SYM_MACRO && entry->kind != SYM_FUNCTION) return;
    bool local = entry->name[1] == '.';
    run.defined.push_back({entry, local && scope_label ? entry_name(scope_label) : ""});
}

// Copies the symbols the run defined, with their final values, out of the core.
void copy_symbols(run_context& run) {
    for (const auto& [entry, scope] : run.defined) {
        found_symbol symbol;
        symbol.name = entry_name(entry);
        symbol.kind = entry->kind == SYM_MACRO ? FOUND_MACRO
                      : entry->kind == SYM_FUNCTION ? FOUND_FUNCTION
                      : entry->bank >= 0 ? FOUND_LABEL : FOUND_CONSTANT;
        if (entry->kind != SYM_DEFINED && entry->kind != SYM_MACRO && entry->kind != SYM_FUNCTION) continue;
        symbol.value = entry->value;
        symbol.bank = entry->bank;
        symbol.page = entry->page;
        symbol.scope = scope;
        symbol.path = absolute_of(run, entry->def_path);
        symbol.line = entry->def_line;
        run.result->symbols.push_back(symbol);
    }
}

} // namespace

void analyse(const std::string& root, const std::vector<std::string>& options, const buffer_map& buffers,
             long line_budget, analysis_result& result) {
    result = analysis_result();
    result.root = root;
    run_context run;
    run.buffers = &buffers;
    run.result = &result;
    size_t slash = root.rfind('/');
    run.folder = slash == 0 || slash == std::string::npos ? "/" : root.substr(0, slash);
    std::string name = root.substr(slash == std::string::npos ? 0 : slash + 1);

    // Names in the source are relative to the folder of the main file, as when tavrik runs there.
    char saved[PATH_MAX];
    bool have_saved = getcwd(saved, sizeof saved) != nullptr;
    if (chdir(run.folder.c_str()) != 0) {
        result.diagnostics.push_back({"", 0, FOUND_ERROR, "Can not open input file '" + root + "'!", ""});
        return;
    }
    set_diagnostic_sink(collect, &run);
    set_source_provider(provide, &run);
    set_line_hook(on_line, &run);
    set_line_budget(line_budget);
    // Only -D and -I (with their values) shape what the program means; the rest would write files.
    std::vector<std::string> words = {"tavrik-lsp"};
    for (size_t i = 0; i < options.size(); i++) {
        const std::string& word = options[i];
        if (word.compare(0, 2, "-D") != 0 && word.compare(0, 2, "-I") != 0) continue;
        words.push_back(word);
        if (word.size() == 2 && i + 1 < options.size()) words.push_back(options[++i]);
    }
    words.push_back(name);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int errors = assemble_only(static_cast<int>(words.size()), argv.data());
    result.finished = errors >= 0;
    result.error_count = errors < 0 ? 1 : errors;
    copy_symbols(run);
    reset_global_state();                 // frees what the run kept: the next run starts afresh
    set_diagnostic_sink(nullptr, nullptr);
    set_source_provider(nullptr, nullptr);
    set_line_hook(nullptr, nullptr);
    set_line_budget(0);
    if (have_saved && chdir(saved) != 0) result.finished = false;
}

std::vector<std::string> keyword_names() {
    reset_keywords();
    init_keywords();
    std::vector<std::string> names;
    for_each_keyword([](const char* name, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(name); },
                     &names);
    reset_keywords();
    return names;
}
