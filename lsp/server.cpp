// JSON-RPC handling of the language server: lifecycle, text synchronisation, the assemblies that
// edits trigger, diagnostics, and the answers read from the last run (hover, definition, symbols,
// completion, references).
#include "server.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "parse/scanner.h"

using json = nlohmann::json;

// JSON-RPC and protocol error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
// Sent by server_handle for a request that arrives before initialize has been answered.
// Notifications in that state get no answer at all.
constexpr int SERVER_NOT_INITIALIZED = -32002;

// Protocol enumerations used in answers.
constexpr int DIAGNOSTIC_ERROR = 1, DIAGNOSTIC_WARNING = 2;
constexpr int SYMBOL_NAMESPACE = 3, SYMBOL_FIELD = 8, SYMBOL_FUNCTION = 12, SYMBOL_CONSTANT = 14,
              SYMBOL_METHOD = 6;
constexpr int COMPLETION_METHOD = 2, COMPLETION_FUNCTION = 3, COMPLETION_FIELD = 5,
              COMPLETION_KEYWORD = 14, COMPLETION_CONSTANT = 21;
// Asks the client to send the whole text with each change. on_did_change still applies a change
// that carries a range.
constexpr int SYNC_FULL = 1;

// Looked for in the folder of a source and in the folders above it. The root it names is taken
// relative to the folder the project file stands in, not to the source that led to it.
static const char* const PROJECT_FILE = "tavrik.json"; // {"root": "main.asm", "options": [...]}

// ---- Paths and URIs -----------------------------------------------------------------------------

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // No hex digit. uri_to_path then keeps a '%' that lacks two digits behind it as a plain
    // character.
    return -1;
}

// A path with "." and ".." components and repeated '/' taken out (by text, not by the disk).
static std::string normal_path(const std::string& path) {
    // Paths are map keys and are compared as text, so two spellings of one file must come out the
    // same. The analysis takes "." and ".." out of its own paths in the same way, which lets
    // result.files match the paths of open documents. Example: "/src/./lib//../main.asm" keeps
    // src, pushes and pops lib, and gives "/src/main.asm".
    std::vector<std::string> parts;
    std::stringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the top has nothing to remove and is dropped, so "/../a.asm" becomes
            // "/a.asm".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The parent of a path. "/a.asm" gives "/", and "/" gives "/" again, so a loop that climbs with it
// must test for "/" to end, as project_root does.
static std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// name made absolute against folder.
static std::string absolute_path(const std::string& folder, const std::string& name) {
    // An absolute name ignores folder. An empty name gives the folder itself.
    return normal_path(!name.empty() && name[0] == '/' ? name : folder + "/" + name);
}

// Gives "" for a URI that names no local file. Callers read "" as "no path": touch ignores it,
// server_update leaves such a document out of the buffers, and the position requests refuse it.
std::string uri_to_path(const std::string& uri) {
    if (uri.compare(0, 7, "file://") != 0) return "";
    size_t start = uri.find('/', 7);      // skips an authority such as "localhost"
    if (start == std::string::npos) return "";
    std::string path;
    for (size_t i = start; i < uri.size(); i++) {
        // Both digits must lie inside the string. For "%41" at the very end, i + 2 is the last
        // index, which still counts.
        int high = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
        int low = i + 2 < uri.size() ? hex_value(uri[i + 2]) : -1;
        if (uri[i] == '%' && high >= 0 && low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += uri[i];
        }
    }
    // A decoded "%00" would cut the path short wherever it is passed on as a C string, so such a
    // URI gives no path. Normalising comes after decoding, so dots written as "%2E" are treated
    // like plain ones.
    return path.find('\0') == std::string::npos ? normal_path(path) : "";
}

// Escapes byte by byte, so a character of two UTF-8 bytes becomes two escapes. A space (0x20)
// gives '%', hex[2], hex[0], which is "%20". The loop variable is unsigned because isalnum and the
// shift need a value from 0 to 255.
std::string path_to_uri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

static bool file_exists(const std::string& path) {
    // A folder or a device of that name does not count. stat follows symbolic links, so a link to
    // a regular file does.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

constexpr off_t MAX_READ_SIZE = 16 * 1024 * 1024; // larger files are read as empty

// The whole text of a regular file, or "" when it cannot be read (a device or a pipe is never read:
// it may never end).
static std::string read_file(const std::string& path) {
    struct stat info;
    // The caller can't tell a refused file from an empty one. For a project file both end the same
    // way: "" is not JSON, so no root is found in it.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_READ_SIZE) return "";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- Messages out ---------------------------------------------------------------------------------

static void send(lsp_server& server, const json& message) {
    // Only queues the text; main frames and writes the outbox later. The replace handler matters
    // because hover texts and messages may carry source bytes or file names that are not UTF-8,
    // and by default dump throws on those.
    server.outbox.push_back(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

static void reply(lsp_server& server, const json& id, const json& result) {
    send(server, {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// The id is null when the request's own id could not be read, as for a body that is not JSON.
static void reply_error(lsp_server& server, const json& id, int code, const std::string& text) {
    send(server, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}});
}

static void notify(lsp_server& server, const char* method, const json& params) {
    send(server, {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// ---- Reading parameters ---------------------------------------------------------------------------

// The member key of an object, or null when object is no object or lacks it.
static const json* member(const json& object, const char* key) {
    // A failed parse gives a discarded value, which is no object either, so callers can look into
    // it without a check of their own. The pointer returned points into object and holds only
    // while object lives unchanged.
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing member, one of another type and an empty string all give "", so callers test for empty
// alone.
static std::string string_member(const json& object, const char* key) {
    const json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : "";
}

// A text position: 0-based line and character.
struct text_position {
    // -1 marks a missing or unusable position; the handlers that need one test for line < 0.
    int line = -1;
    int character = 0;
};

// The textDocument.uri and position of a request's params; line -1 when they are missing.
static text_position position_of(const json& params, std::string& uri) {
    text_position at;
    // The URI is filled in before the position is looked at. The change, save, close and document
    // symbol handlers rely on this: they call position_of for the URI alone and ignore the result.
    const json* document = member(params, "textDocument");
    uri = document ? string_member(*document, "uri") : "";
    const json* position = member(params, "position");
    const json* line = position ? member(*position, "line") : nullptr;
    const json* character = position ? member(*position, "character") : nullptr;
    if (!line || !line->is_number_integer() || !character || !character->is_number_integer()) return at;
    // A line that does not fit an int makes the whole position count as missing, while a character
    // out of range is merely clamped, since word_at limits it to the line's length anyway.
    if (line->get<long long>() < 0 || line->get<long long>() > INT_MAX) return at;
    at.line = line->get<int>();
    at.character = static_cast<int>(std::clamp<long long>(character->get<long long>(), 0, INT_MAX));
    return at;
}

// ---- Text of documents ----------------------------------------------------------------------------

// The text of an open document by path, else of the file on disk.
static std::string text_of(const lsp_server& server, const std::string& path) {
    // Documents are keyed by URI, so a path has to be searched for. The open text wins over the
    // disk, just as in the buffers server_update hands to the assembler, so answers and runs look
    // at the same text.
    for (const auto& [uri, document] : server.documents)
        if (document.path == path) return document.text;
    return read_file(path);
}

// Line n (0-based) of text without its line end, or "".
static std::string line_of(const std::string& text, int n) {
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        start = text.find('\n', start);
        if (start == std::string::npos) return "";
        start++;
    }
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Files with CR LF line ends keep the '\r' before the '\n'. Without this the ranges built from
    // the line's length would be one column too wide.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

static int line_count(const std::string& text) {
    // A last line without a line end still counts: "a\nb" has one '\n' plus one, and "a\nb\n" has
    // two plus none, so both give 2. An empty text has 0 lines.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) +
           (text.empty() || text.back() == '\n' ? 0 : 1);
}

// The name under character of line (letters, digits, '_' and '.'), and its first column.
static std::string word_at(const std::string& line, int character, int* first = nullptr) {
    int size = static_cast<int>(line.size());
    // The character may lie past the end of the line and is pulled back to it.
    int at = std::min(character, size);
    // Example: in "  lda foo" (9 characters) the cursor at 9 stands behind the text, so at becomes
    // 8, the last 'o', and the name found runs from 6 to 9. At 5, the blank after lda, the step
    // back finds "lda".
    if (at == size || !is_name_char(line[at])) at--;         // the cursor just after a name
    // Reached with at = -1 for an empty line or for a line that begins with a character that is no
    // part of a name and has the cursor on it.
    if (at < 0 || !is_name_char(line[at])) return "";
    int begin = at, end = at;
    while (begin > 0 && is_name_char(line[begin - 1])) begin--;
    while (end < size && is_name_char(line[end])) end++;
    if (first) *first = begin;
    return line.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// ---- Roots and runs -------------------------------------------------------------------------------

// The strings of an array member ("options"); other members and entries are left out.
static std::vector<std::string> string_list(const json& object, const char* key) {
    std::vector<std::string> list;
    // An entry that is no string is skipped and does not spoil the rest of the list.
    if (const json* array = member(object, key); array && array->is_array())
        for (const json& item : *array)
            if (item.is_string()) list.push_back(item.get<std::string>());
    return list;
}

// The root named by a project file in the folder of path or a folder above it (up to the
// workspace root), or ""; options gets the project's command-line words when not null.
static std::string project_root(const lsp_server& server, const std::string& path,
                                std::vector<std::string>* options = nullptr) {
    // Climbs one folder per round. A file outside the workspace never meets workspace_root, so its
    // search goes on up to "/".
    for (std::string folder = folder_of(path);; folder = folder_of(folder)) {
        std::string project = folder + (folder == "/" ? "" : "/") + PROJECT_FILE;
        if (file_exists(project)) {
            // The last argument turns exceptions off. A broken project file gives a discarded
            // value, hence no root, and the search goes on in the folder above.
            json settings = json::parse(read_file(project), nullptr, false);
            std::string root = string_member(settings, "root");
            if (!root.empty()) {
                // Written only together with a root, so options stays as the caller left it when
                // the search fails.
                if (options) *options = string_list(settings, "options");
                // Example: /game/tavrik.json with "root": "main.asm" makes /game/main.asm the root
                // for /game/src/enemy.asm.
                return absolute_path(folder, root);
            }
        }
        // Tested after the folder has been searched, so a project file in the workspace root
        // itself is still found.
        if (folder == "/" || folder == server.workspace_root) return "";
    }
}

// The command-line words a root is assembled with: the client's, or its project file's.
static std::vector<std::string> options_for(const lsp_server& server, const std::string& root) {
    // Once the client has set a root or any options, the project file's options are not consulted,
    // even when the client's own list is empty.
    if (!server.root_option.empty() || !server.options.empty()) return server.options;
    std::vector<std::string> options;
    // The project's options belong to the root it names. A file that is assembled as its own root,
    // though a project file above it names another, gets none.
    return project_root(server, root, &options) == root ? options : std::vector<std::string>();
}

// The main source that an edit of path must assemble: the root the client named, the root of a
// project file, a program whose last run read path, else path itself.
static std::string root_for(const lsp_server& server, const std::string& path) {
    // The order of these tests is the order of precedence. A root named by the client applies to
    // every path, whether or not the program reads it.
    if (!server.root_option.empty()) return server.root_option;
    std::string project = project_root(server, path);
    if (!project.empty()) return project;
    // Uses what earlier runs read: once main.asm has been assembled, a file it includes is checked
    // as part of it instead of alone. The root != path test lets a file that once ran as its own
    // root give way to a program that includes it. The answer can thus change after each run.
    for (const auto& [root, result] : server.results)
        if (root != path && result.files.count(path)) return root;
    return path;
}

// Marks for a new run the root of path and every root whose last run read it.
static void touch(lsp_server& server, const std::string& path) {
    // Only marks; server_update does the assembling. The marks are a set, so ten edits before the
    // next update still cost one run per root.
    if (path.empty()) return;
    server.dirty_roots.insert(root_for(server, path));
    // A file shared by several programs can change the outcome of each of them, not just of the
    // one root_for picks.
    for (const auto& [root, result] : server.results)
        if (result.files.count(path)) server.dirty_roots.insert(root);
}

// The URI under which the client knows path: that of its open document, else a file: URI.
static std::string uri_for(const lsp_server& server, const std::string& path) {
    // The client may escape a path differently from path_to_uri. Sending back its own spelling
    // makes it attach the answer to the document it has open.
    for (const auto& [uri, document] : server.documents)
        if (document.path == path) return uri;
    return path_to_uri(path);
}

// One diagnostic of the protocol: the whole of its line.
static json diagnostic_json(const lsp_server& server, const found_diagnostic& found, const std::string& path) {
    std::string text = text_of(server, path);
    int lines = line_count(text);
    int line = std::max(0, found.line - 1);
    if (line >= lines) line = std::max(0, lines - 1);
    int width = static_cast<int>(line_of(text, line).size());
    std::string message = found.message;
    if (!found.detail.empty()) message += " (" + found.detail + ")";
    return {{"range", {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", width}}}}},
            {"severity", found.severity == FOUND_WARNING ? DIAGNOSTIC_WARNING : DIAGNOSTIC_ERROR},
            {"source", "tavrik"},
            {"message", message}};
}

// Publishes the diagnostics of every run, and empty lists for the open documents the runs read and
// where the last list was not empty: each run tells the client about every open file it checked.
static void publish(lsp_server& server) {
    // Collected over all runs first, because the client replaces its whole list for a URI with
    // each notification. Sending run by run would let a later run wipe out the messages of an
    // earlier one about the same file.
    std::map<std::string, json> by_uri;
    std::map<std::string, std::set<std::string>> seen;      // one copy of a message found by two runs
    for (const auto& [root, result] : server.results) {
        for (const found_diagnostic& found : result.diagnostics) {
            // A message without a path is about the run itself and is shown in its root file.
            std::string path = found.path.empty() ? root : found.path;
            std::string uri = uri_for(server, path);
            json item = diagnostic_json(server, found, path);
            // A message may show a file name that is no UTF-8: its bytes are replaced here as they
            // are when the message is sent, instead of the dump throwing.
            if (!seen[uri].insert(item.dump(-1, ' ', false, json::error_handler_t::replace)).second) continue;
            by_uri[uri].push_back(item);
        }
    }
    // The client keeps a list until a new one comes, so a file whose messages are all gone needs
    // an empty one. This also clears the messages of runs that drop_unused_runs has just erased.
    for (const std::string& uri : server.published)
        if (!by_uri.count(uri)) by_uri[uri] = json::array();
    for (const auto& [uri, document] : server.documents)
        for (const auto& [root, result] : server.results)
            if (!by_uri.count(uri) && (root == document.path || result.files.count(document.path))) by_uri[uri] = json::array();
    // Rebuilt from this round: it remembers just the URIs with a list that is not empty, which are
    // the ones the next round may have to clear.
    server.published.clear();
    for (auto& [uri, list] : by_uri) {
        if (!list.empty()) server.published.insert(uri);
        notify(server, "textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", list}});
    }
}

// Drops the runs of roots that no open document leads to any more.
static void drop_unused_runs(lsp_server& server) {
    // The live roots are gathered in full before anything is erased, since root_for itself looks
    // into the results.
    std::set<std::string> live;
    for (const auto& [uri, document] : server.documents)
        if (!document.path.empty()) live.insert(root_for(server, document.path));
    for (auto it = server.results.begin(); it != server.results.end();)
        it = live.count(it->first) ? std::next(it) : server.results.erase(it);
}

// Brings the results up to date with the documents. main calls it when no input waits, and the
// handlers that answer from the results call it first, so an answer never comes from a run older
// than the last edit. With nothing marked it returns at once.
void server_update(lsp_server& server) {
    if (server.dirty_roots.empty()) return;
    // Holds every open document that has a path, not just the edited ones, because a run may
    // include any of them and must see the unsaved text.
    buffer_map buffers;
    for (const auto& [uri, document] : server.documents)
        if (!document.path.empty()) buffers[document.path] = document.text;
    std::set<std::string> roots;
    // Takes the marks and leaves the server's set empty, so the loop walks a set of its own.
    roots.swap(server.dirty_roots);
    for (const std::string& root : roots) {
        analysis_result& result = server.results[root];
        result = analysis_result();
        analyse(root, options_for(server, root), buffers, server.line_budget, result);
        server.runs++;
    }
    // Must come before publish, which reports on every run still in the results.
    drop_unused_runs(server);
    publish(server);
}

// ---- Looking things up in the runs ----------------------------------------------------------------

// The runs that read path, the run of its own root first.
static std::vector<const analysis_result*> runs_reading(const lsp_server& server, const std::string& path) {
    // The pointers lead into server.results, so they hold only until the next server_update.
    // Handlers therefore update first and fetch the runs afterwards.
    std::vector<const analysis_result*> runs;
    auto own = server.results.find(root_for(server, path));
    // root_for may name a program that does not read path, for example one set by the client, so
    // the run counts only when path is among its files.
    if (own != server.results.end() && own->second.files.count(path)) runs.push_back(&own->second);
    for (const auto& [root, result] : server.results)
        if (&result != (runs.empty() ? nullptr : runs[0]) && result.files.count(path)) runs.push_back(&result);
    return runs;
}

// What the run did on a line (0-based) of path, or null.
static const found_line* line_info(const analysis_result& run, const std::string& path, int line) {
    auto file = run.lines.find(path);
    if (file == run.lines.end()) return nullptr;
    // Notes are keyed by 1-based line numbers, while positions from the client start at 0.
    auto found = file->second.find(line + 1);
    return found == file->second.end() ? nullptr : &found->second;
}

// The scope on a line: that of the nearest line at or above it that the run assembled.
static std::string scope_at(const analysis_result& run, const std::string& path, int line) {
    auto file = run.lines.find(path);
    if (file == run.lines.end()) return "";
    auto found = file->second.upper_bound(line + 1);
    return found == file->second.begin() ? "" : std::prev(found)->second.scope;
}

// The symbol name means on a line of path: a local of the line's scope, or a global.
static const found_symbol* find_symbol(const analysis_result& run, const std::string& name,
                                       const std::string& path, int line) {
    // name must not be empty. A local name may occur under many global labels, so its scope has to
    // match too; for a global both scopes are "". The pointer leads into run.symbols, which lets
    // on_references compare symbols by address.
    bool local = name[0] == '.';
    std::string scope = local ? scope_at(run, path, line) : "";
    for (const found_symbol& symbol : run.symbols)
        if (symbol.name == name && symbol.scope == scope) return &symbol;
    return nullptr;
}

// A location in the protocol's form: the name on its line, or the line's start.
static json location_json(const lsp_server& server, const std::string& path, int line, const std::string& name) {
    std::string text = line_of(text_of(server, path), std::max(0, line - 1));
    // Takes the first place where the name's text occurs on the line. An empty name, as used for
    // an include target, or a name not found gives an empty range at column 0.
    size_t column = name.empty() ? std::string::npos : text.find(name);
    int start = column == std::string::npos ? 0 : static_cast<int>(column);
    int end = column == std::string::npos ? 0 : start + static_cast<int>(name.size());
    return {{"uri", uri_for(server, path)},
            {"range", {{"start", {{"line", std::max(0, line - 1)}, {"character", start}}},
                       {"end", {{"line", std::max(0, line - 1)}, {"character", end}}}}}};
}

static std::string hex_text(uint32_t value, int digits) {
    char text[16];
    // digits is a minimum, filled up with zeros: 0x1A with 4 digits gives "$001A", while a larger
    // value is shown in full. The longest text, '$' with 8 digits, fits the buffer.
    snprintf(text, sizeof text, "$%0*X", digits, value);
    return text;
}

// The project-relative name of a path for hover texts.
static std::string short_name(const lsp_server& server, const std::string& path) {
    const std::string& base = server.workspace_root;
    // The '/' test keeps a sibling folder out: with the base /work/game, /work/game/a.asm becomes
    // "a.asm", but /work/game2/a.asm stays whole.
    if (!base.empty() && path.compare(0, base.size(), base) == 0 && path.size() > base.size() && path[base.size()] == '/')
        return path.substr(base.size() + 1);
    return path;
}

// The hover text of a symbol.
static std::string symbol_hover(const lsp_server& server, const found_symbol& symbol) {
    std::string where = short_name(server, symbol.path) + ":" + std::to_string(symbol.line);
    std::string text = "**" + symbol.name + "**";
    if (symbol.kind == FOUND_MACRO || symbol.kind == FOUND_FUNCTION) {
        text += symbol.kind == FOUND_MACRO ? " (macro)" : " (function)";
        // Macros and functions have no value to show, so the hover quotes the source line that
        // defines them.
        std::string line = line_of(text_of(server, symbol.path), symbol.line - 1);
        return text + "\n\n```tavrik\n" + line + "\n```\n\ndefined at " + where;
    }
    uint32_t value = static_cast<uint32_t>(symbol.value);
    text += symbol.kind == FOUND_LABEL ? " (label)" : " (constant)";
    // The hex form uses the unsigned bits and the decimal form the signed value: 300 reads "$012C"
    // = 300, and -1, being above 0xFFFF as unsigned, gets 8 digits and reads "$FFFFFFFF" = -1.
    text += "\n\n`" + hex_text(value, value > 0xFFFF ? 8 : 4) + "` = " + std::to_string(symbol.value);
    if (symbol.bank >= 0) text += "\n\nbank " + std::to_string(symbol.bank) + ", page " + std::to_string(symbol.page);
    return text + "\n\ndefined at " + where;
}

// The hover text of the bytes a line assembled to.
static std::string bytes_hover(const found_line& line) {
    // Meant for a line that stored bytes, since bank and address are noted with the first of them;
    // on_hover checks for that. Two bytes A9 01 at $C000 in bank 0 read "bank 0 $C000: A9 01" (2
    // bytes).
    std::string text = "bank " + std::to_string(line.bank) + " " + hex_text(static_cast<uint32_t>(line.address), 4) + ":";
    // Limits what is listed, because one line with its macro expansion can store a great deal. The
    // count at the end still gives the full number.
    size_t shown = std::min<size_t>(line.bytes.size(), 64);
    for (size_t i = 0; i < shown; i++) text += " " + hex_text(line.bytes[i], 2).substr(1);
    if (shown < line.bytes.size()) text += " ...";
    return "`" + text + "` (" + std::to_string(line.bytes.size()) + " byte" + (line.bytes.size() == 1 ? "" : "s") + ")";
}

// ---- Handlers -------------------------------------------------------------------------------------

static void on_initialize(lsp_server& server, const json& id, const json& params) {
    std::string root_uri = string_member(params, "rootUri");
    // The first workspace folder takes the place of rootUri when the client sends both. rootPath
    // is a last resort, used when neither gave a path.
    if (const json* folders = member(params, "workspaceFolders"); folders && folders->is_array() && !folders->empty())
        root_uri = string_member((*folders)[0], "uri");
    server.workspace_root = uri_to_path(root_uri);
    if (server.workspace_root.empty() && !string_member(params, "rootPath").empty())
        server.workspace_root = normal_path(string_member(params, "rootPath"));
    if (const json* options = member(params, "initializationOptions")) {
        server.options = string_list(*options, "options");
        std::string root = string_member(*options, "root");
        // A root given here overrides project files for every document. It may be a file: URI or a
        // path, and a relative path starts at the workspace root, so the workspace must be settled
        // before this.
        if (!root.empty()) {
            std::string folder = server.workspace_root.empty() ? "/" : server.workspace_root;
            server.root_option = root.compare(0, 7, "file://") == 0 ? uri_to_path(root) : absolute_path(folder, root);
        }
    }
    // From here on server_handle lets the other methods through.
    server.initialized = true;
    // What is offered here must agree with the methods table: a client sends only the requests
    // that it finds announced.
    json capabilities = {
        {"textDocumentSync", {{"openClose", true}, {"change", SYNC_FULL}, {"save", {{"includeText", false}}}}},
        {"hoverProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"completionProvider", {{"triggerCharacters", {"."}}}},
    };
    reply(server, id, {{"capabilities", capabilities}, {"serverInfo", {{"name", "tavrik-lsp"}, {"version", "2.0"}}}});
}

static void on_shutdown(lsp_server& server, const json& id, const json&) {
    // After this server_handle refuses further requests and skips every notification except exit.
    server.shutdown_requested = true;
    reply(server, id, nullptr);
}

static void on_exit(lsp_server& server, const json&, const json&) {
    // Ends main's loop. The process reports success only when a shutdown request came before the
    // exit.
    server.exit_requested = true;
    server.exit_code = server.shutdown_requested ? 0 : 1;
}

static void on_did_open(lsp_server& server, const json&, const json& params) {
    const json* item = member(params, "textDocument");
    if (!item) return;
    open_document document;
    document.uri = string_member(*item, "uri");
    // Stays "" for a URI that is no file, such as a new unnamed buffer. The document is still kept
    // so that later changes find it, but it is never assembled.
    document.path = uri_to_path(document.uri);
    document.text = string_member(*item, "text");
    if (const json* version = member(*item, "version"); version && version->is_number_integer())
        document.version = version->get<long>();
    if (document.uri.empty()) return;
    server.documents[document.uri] = document;
    touch(server, document.path);
}

// The offset in text of a 0-based line and character (clamped to the text).
static size_t offset_of(const std::string& text, const json& position) {
    int line = 0, character = 0;
    if (const json* l = member(position, "line"); l && l->is_number_integer()) line = l->get<int>();
    if (const json* c = member(position, "character"); c && c->is_number_integer()) character = c->get<int>();
    size_t offset = 0;
    // Stops early when the text has fewer lines, which leaves offset at the end of the text.
    for (int i = 0; i < line && offset < text.size(); i++) {
        size_t end = text.find('\n', offset);
        offset = end == std::string::npos ? text.size() : end + 1;
    }
    size_t end = text.find('\n', offset);
    size_t limit = end == std::string::npos ? text.size() : end;
    return std::min(offset + static_cast<size_t>(std::max(0, character)), limit);
}

static void on_did_change(lsp_server& server, const json&, const json& params) {
    std::string uri;
    position_of(params, uri);
    auto found = server.documents.find(uri);
    const json* changes = member(params, "contentChanges");
    // A change for a document that was never opened has no text to work on and is ignored.
    if (found == server.documents.end() || !changes || !changes->is_array()) return;
    open_document& document = found->second;
    // Applied in the order sent: the positions of each change refer to the text as the change
    // before it left it.
    for (const json& change : *changes) {
        const json* text = member(change, "text");
        if (!text || !text->is_string()) continue;
        const json* range = member(change, "range");
        if (!range) {
            document.text = text->get<std::string>();
            continue;
        }
        // A ranged change, though full text was asked for: applied all the same.
        const json* start = member(*range, "start");
        const json* end = member(*range, "end");
        if (!start || !end) continue;
        // Both offsets are taken before the text is touched, since the replacement would move the
        // second one.
        size_t from = offset_of(document.text, *start), to = offset_of(document.text, *end);
        if (to < from) std::swap(from, to);
        document.text.replace(from, to - from, text->get<std::string>());
    }
    const json* item = member(params, "textDocument");
    if (const json* version = item ? member(*item, "version") : nullptr; version && version->is_number_integer())
        document.version = version->get<long>();
    touch(server, document.path);
}

static void on_did_save(lsp_server& server, const json&, const json& params) {
    std::string uri;
    position_of(params, uri);
    // includeText was declined at initialize, but a text that comes along is taken anyway.
    auto found = server.documents.find(uri);
    if (found != server.documents.end() && member(params, "text") && member(params, "text")->is_string())
        found->second.text = string_member(params, "text");
    // A saved file need not be open here: its path is then worked out from the URI, so programs
    // that read it are still run again.
    touch(server, found != server.documents.end() ? found->second.path : uri_to_path(uri));
}

static void on_did_close(lsp_server& server, const json&, const json& params) {
    std::string uri;
    position_of(params, uri);
    auto found = server.documents.find(uri);
    if (found == server.documents.end()) return;
    // Copied because erase destroys the document. touch comes after the erase, so the next run
    // reads the file from disk; if no open document leads to its root any more, that run is
    // dropped again.
    std::string path = found->second.path;
    server.documents.erase(found);
    touch(server, path);
}

static void on_watched_files(lsp_server& server, const json&, const json&) {
    // Marks every run without looking at which files changed. result.files lists only assembled
    // sources, so a changed binary, or an include that was missing before, could not be matched
    // against it.
    for (const auto& [root, result] : server.results) server.dirty_roots.insert(root);
}

static void on_hover(lsp_server& server, const json& id, const json& params) {
    std::string uri;
    text_position at = position_of(params, uri);
    std::string path = uri_to_path(uri);
    if (at.line < 0 || path.empty()) {
        reply_error(server, id, INVALID_PARAMS, "hover needs a file: URI and a position");
        return;
    }
    // May queue diagnostics, which then stand in the outbox ahead of the answer.
    server_update(server);
    std::string word = word_at(line_of(text_of(server, path), at.line), at.character);
    // The first run with something to say answers. Within a run a symbol under the cursor goes
    // before the bytes of the line, so the bytes show on mnemonics, numbers and blanks.
    for (const analysis_result* run : runs_reading(server, path)) {
        const found_symbol* symbol = word.empty() ? nullptr : find_symbol(*run, word, path, at.line);
        std::string text;
        if (symbol) text = symbol_hover(server, *symbol);
        else if (const found_line* line = line_info(*run, path, at.line); line && !line->bytes.empty()) text = bytes_hover(*line);
        if (text.empty()) continue;
        reply(server, id, {{"contents", {{"kind", "markdown"}, {"value", text}}}});
        return;
    }
    // A null result tells the client that there is nothing to show; it is not an error.
    reply(server, id, nullptr);
}

static void on_definition(lsp_server& server, const json& id, const json& params) {
    std::string uri;
    text_position at = position_of(params, uri);
    std::string path = uri_to_path(uri);
    if (at.line < 0 || path.empty()) {
        reply_error(server, id, INVALID_PARAMS, "definition needs a file: URI and a position");
        return;
    }
    server_update(server);
    std::string word = word_at(line_of(text_of(server, path), at.line), at.character);
    for (const analysis_result* run : runs_reading(server, path)) {
        if (const found_symbol* symbol = word.empty() ? nullptr : find_symbol(*run, word, path, at.line)) {
            reply(server, id, location_json(server, symbol->path, symbol->line, symbol->name));
            return;
        }
        // Reached when the cursor is on no known symbol: on an include line the answer is the
        // start of the file it opened.
        if (const found_line* line = line_info(*run, path, at.line); line && !line->target.empty()) {
            reply(server, id, location_json(server, line->target, 1, ""));
            return;
        }
    }
    reply(server, id, nullptr);
}

// Every use of a symbol as a whole name in the files of a run that mean it there.
static void on_references(lsp_server& server, const json& id, const json& params) {
    std::string uri;
    text_position at = position_of(params, uri);
    std::string path = uri_to_path(uri);
    if (at.line < 0 || path.empty()) {
        reply_error(server, id, INVALID_PARAMS, "references need a file: URI and a position");
        return;
    }
    server_update(server);
    std::string word = word_at(line_of(text_of(server, path), at.line), at.character);
    json locations = json::array();
    std::vector<const analysis_result*> runs = runs_reading(server, path);
    // Searches one run, that of the file's own root when there is one. Symbols of different runs
    // are separate objects and could not be compared by address below.
    const found_symbol* symbol = runs.empty() || word.empty() ? nullptr : find_symbol(*runs[0], word, path, at.line);
    if (symbol) {
        const analysis_result& run = *runs[0];
        for (const std::string& file : run.files) {
            std::string text = text_of(server, file);
            int lines = line_count(text);
            for (int n = 0; n < lines; n++) {
                std::string line = line_of(text, n);
                // npos, the largest size_t, when the line has no comment, so the test column <
                // comment then holds for every match.
                size_t comment = line.find(';');
                for (size_t column = line.find(word); column != std::string::npos && column < comment;
                     column = line.find(word, column + 1)) {
                    // Rejects a match inside a longer name: "loop" must not be found in "loop2" or
                    // in ".loop", since '.' is a name character too.
                    bool whole = (column == 0 || !is_name_char(line[column - 1])) &&
                                 (column + word.size() >= line.size() || !is_name_char(line[column + word.size()]));
                    // Looks the name up again from where it stands. A ".loop" under another global
                    // label leads to another symbol and is left out, though its text is the same.
                    if (!whole || find_symbol(run, word, file, n) != symbol) continue;
                    int c = static_cast<int>(column), e = c + static_cast<int>(word.size());
                    locations.push_back({{"uri", uri_for(server, file)},
                                         {"range", {{"start", {{"line", n}, {"character", c}}}, {"end", {{"line", n}, {"character", e}}}}}});
                }
            }
        }
    }
    // An empty array when the name is unknown.
    reply(server, id, locations);
}

static json range_json(int line, int start, int end) {
    return {{"start", {{"line", line}, {"character", start}}}, {"end", {{"line", line}, {"character", end}}}};
}

static void on_document_symbol(lsp_server& server, const json& id, const json& params) {
    std::string uri;
    position_of(params, uri);
    std::string path = uri_to_path(uri);
    server_update(server);
    json list = json::array();
    // Keeps indexes, not pointers, because list may move its items as it grows.
    std::map<std::string, size_t> globals;                  // global label -> index in list
    std::vector<const analysis_result*> runs = runs_reading(server, path);
    if (!runs.empty()) {
        const analysis_result& run = *runs[0];
        std::string text = text_of(server, path);
        auto symbol_json = [&](const std::string& name, int kind, int line, const std::string& detail) {
            std::string source = line_of(text, line - 1);
            // A bank's title, such as "bank 3", need not occur in its source line. The selection
            // then covers the whole line, which keeps it inside the item's range as the protocol
            // demands.
            size_t column = source.find(name);
            int start = column == std::string::npos ? 0 : static_cast<int>(column);
            int end = column == std::string::npos ? static_cast<int>(source.size()) : start + static_cast<int>(name.size());
            return json{{"name", name}, {"kind", kind}, {"detail", detail},
                        {"range", range_json(line - 1, 0, static_cast<int>(source.size()))},
                        {"selectionRange", range_json(line - 1, start, end)}};
        };
        for (const found_bank& bank : run.banks)
            if (bank.path == path)
                list.push_back(symbol_json("bank " + std::to_string(bank.bank), SYMBOL_NAMESPACE, bank.line, bank.name));
        // Globals go in first and locals in a second loop, so that each local finds its owner in
        // the list whatever the order of run.symbols.
        for (const found_symbol& symbol : run.symbols) {
            if (symbol.path != path || !symbol.scope.empty()) continue;
            // Indexed by found_kind: label, constant, macro, function. A change to the order of
            // that enum must be followed here and in on_completion. The detail test kind <=
            // FOUND_CONSTANT leans on the same order.
            static const int kinds[] = {SYMBOL_FIELD, SYMBOL_CONSTANT, SYMBOL_METHOD, SYMBOL_FUNCTION};
            std::string detail = symbol.kind <= FOUND_CONSTANT ? hex_text(static_cast<uint32_t>(symbol.value), 4)
                                 : symbol.kind == FOUND_MACRO ? "macro" : "function";
            list.push_back(symbol_json(symbol.name, kinds[symbol.kind], symbol.line, detail));
            if (symbol.kind == FOUND_LABEL) globals[symbol.name] = list.size() - 1;
        }
        for (const found_symbol& symbol : run.symbols) {
            if (symbol.path != path || symbol.scope.empty()) continue;
            json item = symbol_json(symbol.name, SYMBOL_FIELD, symbol.line, hex_text(static_cast<uint32_t>(symbol.value), 4));
            auto owner = globals.find(symbol.scope);
            // The owner is missing when its global label is not defined in this file, for instance
            // when the file is included below a label of another one. The local is then listed at
            // the top level.
            if (owner == globals.end()) list.push_back(item);
            else list[owner->second]["children"].push_back(item);
        }
    }
    reply(server, id, list);
}

static void on_completion(lsp_server& server, const json& id, const json& params) {
    std::string uri;
    text_position at = position_of(params, uri);
    std::string path = uri_to_path(uri);
    server_update(server);
    json items = json::array();
    // Builds and clears the core's keyword table, so it must not run in the middle of an assembly;
    // server_update has finished by now. These entries are offered even for a file that no run has
    // read.
    for (std::string name : keyword_names()) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
        items.push_back({{"label", name}, {"kind", COMPLETION_KEYWORD}});
    }
    std::vector<const analysis_result*> runs = runs_reading(server, path);
    if (!runs.empty()) {
        const analysis_result& run = *runs[0];
        std::string scope = at.line >= 0 ? scope_at(run, path, at.line) : "";
        static const int kinds[] = {COMPLETION_FIELD, COMPLETION_CONSTANT, COMPLETION_METHOD, COMPLETION_FUNCTION};
        for (const found_symbol& symbol : run.symbols) {
            // Locals of another global label can't be reached from here by their name, so only
            // those of the cursor's scope are offered, along with all globals.
            if (!symbol.scope.empty() && symbol.scope != scope) continue;
            std::string detail = symbol.kind <= FOUND_CONSTANT ? hex_text(static_cast<uint32_t>(symbol.value), 4)
                                 : symbol.kind == FOUND_MACRO ? "macro" : "function";
            items.push_back({{"label", symbol.name}, {"kind", kinds[symbol.kind]}, {"detail", detail}});
        }
    }
    // The list is not cut down to what has been typed. isIncomplete false lets the client filter
    // it by itself instead of asking again at each key.
    reply(server, id, {{"isIncomplete", false}, {"items", items}});
}

// ---- Dispatch -------------------------------------------------------------------------------------

typedef void (*handler)(lsp_server& server, const json& id, const json& params);
// One method of the protocol. A null run marks a notification that is accepted and ignored.
struct method_row {
    const char* name;
    handler run;
    bool request;                         // answered with a result; else a notification
};
// A new method needs a row here and, for a request, an entry in the capabilities of on_initialize.
static const method_row methods[] = {
    {"initialize",                      on_initialize,      true},
    {"initialized",                     nullptr,            false},
    {"shutdown",                        on_shutdown,        true},
    {"exit",                            on_exit,            false},
    {"textDocument/didOpen",            on_did_open,        false},
    {"textDocument/didChange",          on_did_change,      false},
    {"textDocument/didSave",            on_did_save,        false},
    {"textDocument/didClose",           on_did_close,       false},
    {"workspace/didChangeWatchedFiles", on_watched_files,   false},
    {"workspace/didChangeConfiguration", nullptr,           false},
    {"textDocument/hover",              on_hover,           true},
    {"textDocument/definition",         on_definition,      true},
    {"textDocument/references",         on_references,      true},
    {"textDocument/documentSymbol",     on_document_symbol, true},
    {"textDocument/completion",         on_completion,      true},
};

void server_bad_header(lsp_server& server, const std::string& reason) {
    // The message behind a refused header was never read, so there is no id to answer to.
    reply_error(server, nullptr, PARSE_ERROR, "bad message header: " + reason);
}

// Takes one message body through its checks in order: valid JSON, a method name, notification or
// request, the server's state, a known method, and then the handler. Each request with a usable id
// gets exactly one answer, either from its handler or as an error from here.
void server_handle(lsp_server& server, const std::string& body) {
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        reply_error(server, nullptr, PARSE_ERROR, "the message is not JSON");
        return;
    }
    const json* id = member(message, "id");
    // An id of any other type is treated as absent, so it is never echoed back.
    if (id && !id->is_number_integer() && !id->is_string()) id = nullptr;
    const json* method = member(message, "method");
    if (!method || !method->is_string()) {
        // A response to a request of ours (none is sent) needs nothing; anything else is refused.
        if (member(message, "id") && (member(message, "result") || member(message, "error"))) return;
        reply_error(server, id ? *id : json(nullptr), INVALID_REQUEST, "a message needs a method");
        return;
    }
    std::string name = method->get<std::string>();
    const json* params = member(message, "params");
    // Stands in for missing params, so handlers can look members up without testing for null.
    json no_params = json::object();
    const method_row* row = nullptr;
    for (const method_row& candidate : methods)
        if (name == candidate.name) row = &candidate;
    // exit is taken even when it carries an id, so it can't be held up by the checks for requests.
    // Other notifications sent with an id go on below and are refused as unknown requests.
    if (name == "exit" || (row && !row->request && !id)) {
        // Notifications are taken in any state but after shutdown (only exit then).
        bool taken = (server.initialized || name == "exit") && (!server.shutdown_requested || name == "exit");
        try {
            if (row && row->run && taken) row->run(server, json(nullptr), params ? *params : no_params);
        } catch (const std::exception&) {
            // A notification has no answer; one that cannot be read changes nothing.
        }
        return;
    }
    // Also drops a request method sent without an id, since an answer could not be matched to
    // anything.
    if (!id) return;                      // an unknown notification ("$/..." and the like)
    if (server.shutdown_requested) {
        reply_error(server, *id, INVALID_REQUEST, "the server is shutting down");
        return;
    }
    if (!server.initialized && name != "initialize") {
        reply_error(server, *id, SERVER_NOT_INITIALIZED, "initialize comes first");
        return;
    }
    // A known notification that came with an id ends here as well.
    if (!row || !row->request) {
        reply_error(server, *id, METHOD_NOT_FOUND, "unknown method " + name);
        return;
    }
    try {
        row->run(server, *id, params ? *params : no_params);
    } catch (const json::exception& failure) {
        // Its handler has to stand before the one for std::exception, from which json::exception
        // derives; otherwise unreadable parameters would be reported as internal errors.
        reply_error(server, *id, INVALID_PARAMS, failure.what());
    } catch (const std::exception& failure) {
        reply_error(server, *id, INTERNAL_ERROR, failure.what());
    }
}
