// The server against its own messages: the protocol's lifecycle and errors, and the answers of real
// assemblies of small projects written into a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "server.h"

using json = nlohmann::json;

namespace {

// Drives one lsp_server directly in memory: JSON text goes into server_handle, and whatever the
// server says is read back from server.outbox. Requests pick their own answer out of the outbox by
// id, while diagnostics() first runs the pending assemblies with server_update and then empties
// the outbox. The tests first write sources into a fresh temporary folder, then call initialize()
// so that the server knows that folder, then open or change documents. What the editor holds and
// what the disk holds are set separately, so a test can make them differ. Positions sent are
// zero-based, while expected diagnostics carry one-based lines.
class Server : public ::testing::Test {
protected:
    lsp_server server;
    std::string folder;
    // Counts up through a test so that no two requests share an id; googletest builds a new
    // fixture for each test, so it starts at 1 again.
    int next_id = 1;

    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/tavrik-lsp-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // Removes whatever the test left, subfolders included; the quotes keep the path one shell
        // word.
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // A message as text; bytes that are no UTF-8 become U+FFFD, as a client would send them.
    static std::string text_of(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }
    std::string path(const std::string& name) { return folder + "/" + name; }
    std::string uri(const std::string& name) { return path_to_uri(path(name)); }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the server can read it.
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }
    std::string text_of_file(const std::string& name) {
        std::ifstream in(path(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool file_exists_here(const std::string& name) { return access(path(name).c_str(), F_OK) == 0; }

    // Sends a request and returns its answer; notifications sent meanwhile stay in the outbox.
    json request(const std::string& method, const json& params) {
        int id = next_id++;
        server_handle(server, text_of(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}));
        for (auto it = server.outbox.begin(); it != server.outbox.end(); ++it) {
            json message = json::parse(*it);
            // Notifications carry no id, and error replies to unreadable input may carry a null
            // one, so the id is compared as well as looked for.
            if (message.contains("id") && message["id"] == id) {
                // Erasing invalidates the iterator, which is harmless only because the function
                // returns at once.
                server.outbox.erase(it);
                return message;
            }
        }
        // No answer came: the caller gets a JSON null, in which an expected error code or string
        // is not found.
        return nullptr;
    }
    void notify(const std::string& method, const json& params) {
        server_handle(server, text_of(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}));
    }
    // Must come before the other requests of a test, which are refused until then. The options
    // reach the server as initializationOptions, where a root file and command-line words can be
    // named.
    void initialize(const json& options = json::object()) {
        json answer = request("initialize", {{"rootUri", path_to_uri(folder)}, {"initializationOptions", options}});
        ASSERT_TRUE(answer.contains("result")) << answer;
        notify("initialized", json::object());
    }
    void open(const std::string& name, const std::string& text) {
        notify("textDocument/didOpen", {{"textDocument", {{"uri", uri(name)}, {"languageId", "tavrik"}, {"version", 1}, {"text", text}}}});
    }
    void change(const std::string& name, const std::string& text) {
        // The change has no range, which in the protocol means that text replaces the whole
        // document.
        notify("textDocument/didChange", {{"textDocument", {{"uri", uri(name)}, {"version", 2}}}, {"contentChanges", {{{"text", text}}}}});
    }
    // Runs what the edits asked for and returns the diagnostics last published per URI
    // ("line:message" each), taking the notifications out of the outbox.
    std::map<std::string, std::vector<std::string>> diagnostics() {
        // Edits only mark roots as dirty; without this call there might be no new lists to read.
        server_update(server);
        std::map<std::string, std::vector<std::string>> found;
        for (const std::string& body : server.outbox) {
            json message = json::parse(body);
            if (message.value("method", "") != "textDocument/publishDiagnostics") continue;
            std::vector<std::string>& list = found[message["params"]["uri"]];
            // A later list for the same URI replaces the earlier one, as it does in a client, so
            // an empty list leaves an empty entry.
            list.clear();
            for (const json& d : message["params"]["diagnostics"])
                list.push_back(std::to_string(d["range"]["start"]["line"].get<int>() + 1) + ":" + d["message"].get<std::string>());
        }
        // Drops other waiting messages too, so the next call sees only what was published after
        // this one.
        server.outbox.clear();
        return found;
    }
    json at(const std::string& method, const std::string& name, int line, int character) {
        return request(method, {{"textDocument", {{"uri", uri(name)}}}, {"position", {{"line", line}, {"character", character}}}});
    }
};

TEST_F(Server, LifecycleAndProtocolErrors) {
    // Sent before initialize on purpose: -32002 is the protocol's code for a server not yet
    // initialized.
    json early = request("textDocument/hover", json::object());
    EXPECT_EQ(early["error"]["code"], -32002);
    initialize();
    // Three kinds of bad message follow: text that is no JSON gives -32700, while valid JSON
    // without a method, or an array in place of an object, gives -32600. The reply is the newest
    // outbox entry, hence back().
    server_handle(server, "{not json");
    EXPECT_EQ(json::parse(server.outbox.back())["error"]["code"], -32700);
    server_handle(server, R"({"jsonrpc":"2.0","id":7})");
    EXPECT_EQ(json::parse(server.outbox.back())["error"]["code"], -32600);
    server_handle(server, "[1,2]");
    EXPECT_EQ(json::parse(server.outbox.back())["error"]["code"], -32600);
    EXPECT_EQ(request("no/such/method", json::object())["error"]["code"], -32601);
    // The method is known here and only its parameters are wrong, a negative line and then a
    // number where an object belongs, so the code is -32602 and not -32601.
    EXPECT_EQ(at("textDocument/hover", "x.asm", -1, 0)["error"]["code"], -32602);
    EXPECT_EQ(request("textDocument/definition", {{"textDocument", 5}})["error"]["code"], -32602);
    size_t before = server.outbox.size();
    notify("$/unknownNotification", json::object());
    notify("textDocument/didChange", {{"contentChanges", "not a list"}});
    EXPECT_EQ(server.outbox.size(), before) << "notifications are never answered";
    EXPECT_TRUE(request("shutdown", nullptr)["result"].is_null());
    // After shutdown even a known method is refused as an invalid request; only exit is still
    // taken.
    EXPECT_EQ(request("textDocument/hover", json::object())["error"]["code"], -32600);
    notify("exit", nullptr);
    EXPECT_TRUE(server.exit_requested);
    EXPECT_EQ(server.exit_code, 0);

    // A second server is needed because the fixture's has already been shut down. This one was not
    // even initialized, yet exit must still end it.
    lsp_server abrupt;
    server_handle(abrupt, R"({"jsonrpc":"2.0","method":"exit"})");
    EXPECT_TRUE(abrupt.exit_requested);
    EXPECT_EQ(abrupt.exit_code, 1) << "exit without shutdown";
}

// main.asm includes lib.inc; a macro and a local label give the scope and call-line cases.
const char MAIN_ASM[] =
    "        .include \"lib.inc\"\n"      // 1
    "        .org $C010\n"                // 2: past helper's byte at offset 0 of bank 0
    "start   lda #COUNT\n"                // 3
    ".loop   dex\n"                       // 4
    "        bne .loop\n"                 // 5
    "        twice\n"                     // 6
    "next    jsr helper\n"                // 7
    ".loop   rts\n";                      // 8
// The include stands before the .org of main.asm, so helper is placed at the start of bank 0, and
// the line numbers here are what the diagnostics are compared with.
const char LIB_INC[] =
    "COUNT   = 5\n"                       // 1
    "        .macro twice\n"              // 2
    "        inx\n"                       // 3
    "        inx\n"                       // 4
    "        .endm\n"                     // 5
    "helper  rts\n";                      // 6

TEST_F(Server, DiagnosticsOnTheRightFileAndLineAndClearedWhenFixed) {
    write("main.asm", MAIN_ASM);
    write("lib.inc", LIB_INC);
    write("tavrik.json", R"({"root": "main.asm"})");
    initialize();
    open("main.asm", MAIN_ASM);
    open("lib.inc", LIB_INC);
    auto clean = diagnostics();
    EXPECT_TRUE(clean[uri("main.asm")].empty());

    // An edit of the include, not saved: checked in the program that includes it.
    std::string broken = LIB_INC;
    broken.replace(broken.find("rts"), 3, "rtx");
    change("lib.inc", broken);
    auto found = diagnostics();
    EXPECT_EQ(found[uri("lib.inc")], std::vector<std::string>{"6:Unknown instruction!"});

    // A line of a macro expansion is reported on the line of the call.
    change("lib.inc", LIB_INC);
    std::string in_macro = LIB_INC;
    in_macro.replace(in_macro.find("inx"), 3, "lda nowhere");
    change("lib.inc", in_macro);
    found = diagnostics();
    EXPECT_EQ(found[uri("main.asm")], std::vector<std::string>{"6:Undefined symbol in operand field! (nowhere)"});
    EXPECT_TRUE(found[uri("lib.inc")].empty()) << "the earlier list of lib.inc is cleared";

    change("lib.inc", LIB_INC);
    found = diagnostics();
    EXPECT_TRUE(found[uri("main.asm")].empty()) << "cleared once fixed";
}

TEST_F(Server, DefinitionHoverSymbolsAndCompletionAcrossTwoFiles) {
    write("main.asm", MAIN_ASM);
    write("lib.inc", LIB_INC);
    initialize({{"root", "main.asm"}});
    open("main.asm", MAIN_ASM);
    EXPECT_TRUE(diagnostics()[uri("main.asm")].empty());

    // Character 14 lies inside COUNT: eight columns of label field, then "lda #" up to column 12,
    // so the name begins at 13.
    json definition = at("textDocument/definition", "main.asm", 2, 14)["result"];   // COUNT
    EXPECT_EQ(definition["uri"], uri("lib.inc"));
    EXPECT_EQ(definition["range"]["start"]["line"], 0);
    // Each .loop is the one of its own global label.
    EXPECT_EQ(at("textDocument/definition", "main.asm", 4, 13)["result"]["range"]["start"]["line"], 3);
    // Asked on the definition itself, the second .loop, which belongs to next and must not lead
    // back to the one under start.
    EXPECT_EQ(at("textDocument/definition", "main.asm", 7, 2)["result"]["range"]["start"]["line"], 7);
    EXPECT_EQ(at("textDocument/definition", "main.asm", 5, 10)["result"]["uri"], uri("lib.inc"));   // twice
    EXPECT_EQ(at("textDocument/definition", "main.asm", 0, 20)["result"]["uri"], uri("lib.inc"));   // the include

    std::string constant = at("textDocument/hover", "main.asm", 2, 14)["result"]["contents"]["value"];
    EXPECT_NE(constant.find("`$0005` = 5"), std::string::npos) << constant;
    std::string label = at("textDocument/hover", "main.asm", 6, 14)["result"]["contents"]["value"];   // helper
    EXPECT_NE(label.find("`$E000` = 57344"), std::string::npos) << label;    // placed before the .org
    EXPECT_NE(label.find("bank 0, page 7"), std::string::npos) << label;
    label = at("textDocument/hover", "main.asm", 6, 1)["result"]["contents"]["value"];                 // next
    // Counting from $C010: lda # takes 2 bytes, dex 1, bne 2 and the two inx of the macro 2, so
    // next is at $C010 + 7 = $C017.
    EXPECT_NE(label.find("`$C017` = 49175"), std::string::npos) << label;
    EXPECT_NE(label.find("bank 0, page 6"), std::string::npos) << label;
    std::string macro = at("textDocument/hover", "main.asm", 5, 10)["result"]["contents"]["value"];
    EXPECT_NE(macro.find(".macro twice"), std::string::npos) << macro;
    EXPECT_NE(macro.find("lib.inc:2"), std::string::npos) << macro;
    std::string bytes = at("textDocument/hover", "main.asm", 2, 9)["result"]["contents"]["value"];      // lda
    EXPECT_NE(bytes.find("bank 0 $C010: A9 05"), std::string::npos) << bytes;
    // Column 2 is in the blank before the macro name, so the hover tells of the line's bytes, one
    // E8 for each inx, and not of the macro's definition.
    std::string expanded = at("textDocument/hover", "main.asm", 5, 2)["result"]["contents"]["value"];   // the call
    EXPECT_NE(expanded.find("E8 E8"), std::string::npos) << expanded;

    json symbols = request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri("main.asm")}}}})["result"];
    std::vector<std::string> names;
    // Each name is joined with its number of children: each global label holds its own .loop. The
    // names from lib.inc must not appear, as the request is for main.asm alone.
    for (const json& s : symbols) names.push_back(s["name"].get<std::string>() + "/" + std::to_string(s.value("children", json::array()).size()));
    EXPECT_EQ(names, (std::vector<std::string>{"start/1", "next/1"}));

    // The position is on the bne line, within the scope of start. The list must mix instructions,
    // directives and names from both files.
    json items = at("textDocument/completion", "main.asm", 4, 8)["result"]["items"];
    std::set<std::string> labels;
    for (const json& item : items) labels.insert(item["label"]);
    for (const char* name : {"lda", ".db", ".inesprg", "COUNT", "twice", "helper", ".loop"})
        EXPECT_TRUE(labels.count(name)) << name;
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const json& i) { return i["label"] == ".loop"; }), 1)
        << "only the local labels of the scope";

    json references = at("textDocument/references", "main.asm", 3, 1)["result"];   // the first .loop
    ASSERT_EQ(references.size(), 2u) << references;
    EXPECT_EQ(references[1]["range"]["start"]["line"], 4);
}

TEST_F(Server, UnsavedBuffersDeletedFilesAndSourcesThatDoNotAssemble) {
    write("main.asm", MAIN_ASM);
    // Differs from the editor's text so that the result shows which one was read: with this
    // version, twice and helper are undefined in main.asm.
    write("lib.inc", "COUNT = 1\n");                 // on disk: no macro, no helper
    initialize();
    open("main.asm", MAIN_ASM);
    open("lib.inc", LIB_INC);                        // the editor's text wins over the disk's
    EXPECT_TRUE(diagnostics()[uri("main.asm")].empty());

    notify("textDocument/didClose", {{"textDocument", {{"uri", uri("lib.inc")}}}});
    EXPECT_FALSE(diagnostics()[uri("main.asm")].empty()) << "closed: the disk's text is read";

    ASSERT_EQ(unlink(path("lib.inc").c_str()), 0);
    // The text is unchanged, but the notification asks for a new run, which now finds lib.inc
    // neither in the editor nor on disk.
    change("main.asm", MAIN_ASM);
    auto found = diagnostics();
    ASSERT_FALSE(found[uri("main.asm")].empty());
    EXPECT_EQ(found[uri("main.asm")][0].substr(0, 2), "1:") << "the .INCLUDE line";

    static const char garbage[] = "\x01\xff\x00 lda ((((\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t=";
    // The length is given because the text holds a zero byte: built from the pointer alone, the
    // string would end after two bytes. The minus one leaves out the literal's own terminator.
    change("main.asm", std::string(garbage, sizeof garbage - 1));
    EXPECT_FALSE(diagnostics()[uri("main.asm")].empty());
    ASSERT_EQ(unlink(path("main.asm").c_str()), 0);
    notify("textDocument/didClose", {{"textDocument", {{"uri", uri("main.asm")}}}});
    server_update(server);                           // the root is gone from disk and editor: no crash

    // Macros that ask for billions of lines end at the budget with a diagnostic.
    server.line_budget = 5000;
    // m1 gives two nop lines and each further macro calls the one before it four times, so a
    // single m7 reaches m1 4^6 = 4096 times, for 8192 nop lines. That passes the budget of 5000
    // within the first call.
    std::string bomb = "m1 .macro\n nop\n nop\n .endm\n";
    for (int i = 2; i <= 7; i++)
        bomb += "m" + std::to_string(i) + " .macro\n m" + std::to_string(i - 1) + "\n m" + std::to_string(i - 1) +
                "\n m" + std::to_string(i - 1) + "\n m" + std::to_string(i - 1) + "\n .endm\n";
    bomb += " m7\n m7\n m7\n";
    open("bomb.asm", bomb);
    found = diagnostics();
    ASSERT_FALSE(found[uri("bomb.asm")].empty());
    EXPECT_NE(found[uri("bomb.asm")][0].find("Line budget spent!"), std::string::npos);
}

TEST_F(Server, DefinitionOfTheFilesThatIncbinAndIncludeRead) {
    write("data.bin", "\x01\x02\x03");
    write("sub.inc", "VALUE = 3\n");
    const char source[] =
        "        .include \"sub.inc\"\n"
        "        .org $E000\n"
        "table   .incbin \"data.bin\"\n"
        "        .incbin \"missing.bin\"\n";
    initialize();
    open("main.asm", source);
    // Column 12 is on the word .include itself, not on the file name, and still leads to the file;
    // the two requests below point inside the quoted names. No server_update is needed first,
    // since the server runs pending assemblies before it answers from results.
    EXPECT_EQ(at("textDocument/definition", "main.asm", 0, 12)["result"]["uri"], uri("sub.inc"));
    EXPECT_EQ(at("textDocument/definition", "main.asm", 2, 20)["result"]["uri"], uri("data.bin"));
    EXPECT_TRUE(at("textDocument/definition", "main.asm", 3, 20)["result"].is_null()) << "no file, no target";
    std::string table = at("textDocument/hover", "main.asm", 2, 2)["result"]["contents"]["value"];
    EXPECT_NE(table.find("`$E000` = 57344"), std::string::npos) << table;
}

TEST_F(Server, OptionsOfTheProjectFileAndOfTheClient) {
    write("main.asm", "        .inesprg 1\n        .include \"defs.inc\"\n        .if FLAG\n        lda nowhere\n        .endif\n");
    ASSERT_EQ(mkdir(path("lib").c_str(), 0700), 0);
    // Defines FLAG2 and not FLAG, so the .if below depends on the -D option alone.
    write("lib/defs.inc", "FLAG2 = 1\n");
    write("tavrik.json", R"({"root": "main.asm", "options": ["-I", "lib", "-D", "FLAG=1", "-o", "elsewhere.nes"]})");
    initialize();
    open("main.asm", text_of_file("main.asm"));
    auto found = diagnostics();
    EXPECT_EQ(found[uri("main.asm")], std::vector<std::string>{"4:Undefined symbol in operand field! (nowhere)"})
        << "-I finds defs.inc, -D FLAG=1 takes the .if";
    EXPECT_FALSE(file_exists_here("elsewhere.nes")) << "no file written";

    lsp_server other;
    // Puts a fresh server in the fixture, so that request() and the other helpers work on one that
    // has not been initialized.
    std::swap(server, other);
    // tavrik.json is still on disk with FLAG=1, yet FLAG is expected to be undefined: the client's
    // options take the place of the file's instead of adding to them. This also tries -I with its
    // folder joined on.
    initialize({{"root", "main.asm"}, {"options", {"-Ilib"}}});
    open("main.asm", text_of_file("main.asm"));
    found = diagnostics();
    ASSERT_EQ(found[uri("main.asm")].size(), 1u) << "FLAG undefined: the .if fails";
    EXPECT_EQ(found[uri("main.asm")][0].substr(0, 2), "3:");
}

TEST_F(Server, WarningsComeWithTheirSeverityAndDetail) {
    initialize();
    open("warn.asm", "        .inesprg 1\n        .org $E000\n        jmp ($FFFC)\n        lda nowhere\n");
    server_update(server);
    std::vector<std::pair<int, std::string>> seen;     // severity, line:message
    // Reads the outbox itself because diagnostics() does not keep the severity.
    for (const std::string& body : server.outbox) {
        json message = json::parse(body);
        if (message.value("method", "") != "textDocument/publishDiagnostics") continue;
        seen.clear();
        for (const json& d : message["params"]["diagnostics"])
            seen.push_back({d["severity"], std::to_string(d["range"]["start"]["line"].get<int>() + 1) + ":" + d["message"].get<std::string>()});
    }
    // The error of the last pass and the warning of the same run, each on its line.
    ASSERT_EQ(seen.size(), 2u);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen[0].first, 1);
    EXPECT_EQ(seen[0].second, "4:Undefined symbol in operand field! (nowhere)");
    EXPECT_EQ(seen[1].first, 2);
    EXPECT_EQ(seen[1].second.substr(0, 2), "3:");
    EXPECT_NE(seen[1].second.find("Parentheses only group"), std::string::npos) << seen[1].second;
}

// A document whose URI names a path that is no UTF-8 (a percent-escaped byte of its own) and has
// no extension, so that the source name (with ".ASM") is no file: the message that shows the name
// is published with U+FFFD in place of the byte instead of ending the server.
TEST_F(Server, ANameThatIsNoUtf8IsPublished) {
    initialize();
    notify("textDocument/didOpen", {{"textDocument", {{"uri", path_to_uri(folder) + "/%DB"}, {"languageId", "tavrik"},
                                                       {"version", 1}, {"text", "        nop\n"}}}});
    auto found = diagnostics();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found.begin()->second.size(), 1u);
    // The three escaped bytes are U+FFFD in UTF-8. The list is reached through begin() because
    // exactly one URI was published, so the test need not say how the server spells it.
    EXPECT_NE(found.begin()->second[0].find("\xEF\xBF\xBD.ASM'!"), std::string::npos) << found.begin()->second[0];
}

} // namespace
