// The tavrik-lsp program itself over its pipes: garbage and protocol errors in the byte stream, a
// source that does not assemble and a file that is not there, then shutdown and exit. Everything it
// writes must be framed messages (the assembler's console output must not reach the client), and
// it must end, with status 0 after shutdown and exit and 1 when the client just goes away.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "message.h"

using json = nlohmann::json;

namespace {

// Runs the server with input on its standard input; returns its exit status and fills the bodies
// of what it wrote, with a "BAD..." entry when it wrote anything but framed messages.
int run_server(const std::string& input, std::vector<std::string>& bodies) {
    int to_server[2], from_server[2];
    if (pipe(to_server) != 0 || pipe(from_server) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(to_server[0], STDIN_FILENO);
        dup2(from_server[1], STDOUT_FILENO);
        close(to_server[1]);
        close(from_server[0]);
        alarm(60);                        // a hang fails the test instead of stopping it
        execl(TAVRIK_LSP, TAVRIK_LSP, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_server[0]);
    close(from_server[1]);
    signal(SIGPIPE, SIG_IGN);
    // The input is written whole before reading: the pipe's buffer holds the server's answers meanwhile
    // only up to its size, so the writing happens in a child of its own.
    pid_t writer = fork();
    if (writer == 0) {
        close(from_server[0]);
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(to_server[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(to_server[1]);
    message_reader reader;
    std::string raw;
    char chunk[4096];
    for (ssize_t n; (n = read(from_server[0], chunk, sizeof chunk)) > 0;) {
        reader_feed(reader, chunk, static_cast<size_t>(n));
        raw.append(chunk, static_cast<size_t>(n));
    }
    close(from_server[0]);
    // The stream must be exactly the frames of its messages, not a byte besides.
    std::string body, framed;
    for (read_result result; (result = reader_next(reader, body)) != READ_MORE;) {
        bodies.push_back(result == READ_MESSAGE ? body : "BAD " + body);
        if (result == READ_MESSAGE) framed += frame_message(body);
    }
    if (framed != raw) bodies.push_back("BAD bytes beside the frames: " + raw.substr(0, 200));
    int status = 0;
    waitpid(writer, &status, 0);
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string message(const json& m) { return frame_message(m.dump()); }

json request(int id, const std::string& method, const json& params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

json notification(const std::string& method, const json& params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
}

TEST(Process, SurvivesGarbageAndBadSourcesAndEndsCleanly) {
    // The document exists only in the editor, in a folder that exists.
    char folder[] = "/tmp/tavrik-lsp-process-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string uri = std::string("file://") + folder + "/main.asm";
    std::string input = "Content-Length: nine\r\n\r\n" + frame_message("{\"jsonrpc\":") +
                        message(request(1, "initialize", {{"rootUri", std::string("file://") + folder}})) +
                        message(request(2, "workspace/unknownThing", json::object())) +
                        message(notification("textDocument/didOpen",
                                             {{"textDocument", {{"uri", uri}, {"languageId", "tavrik"}, {"version", 1},
                                                                {"text", "  .include \"gone.inc\"\n  lda (((\n\x01\x02 !!\n"}}}}));
    for (int i = 0; i < 50; i++)
        input += message(notification("textDocument/didChange",
                                      {{"textDocument", {{"uri", uri}, {"version", 2 + i}}},
                                       {"contentChanges", {{{"text", "  lda #" + std::to_string(i) + "\n  jmp nowhere\n"}}}}}));
    input += message(request(3, "textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 6}}}}));
    input += message(request(4, "shutdown", nullptr)) + message(notification("exit", nullptr));

    std::vector<std::string> bodies;
    int status = run_server(input, bodies);
    rmdir(folder);
    ASSERT_EQ(status, 0);
    std::map<int, json> answers;
    std::vector<json> published;
    int parse_errors = 0;
    for (const std::string& body : bodies) {
        ASSERT_NE(body.substr(0, 3), "BAD") << "not a framed message: " << body;
        json m = json::parse(body, nullptr, false);
        ASSERT_FALSE(m.is_discarded()) << body;
        if (m.value("method", "") == "textDocument/publishDiagnostics") published.push_back(m["params"]);
        else if (m.contains("id") && m["id"].is_number()) answers[m["id"].get<int>()] = m;
        else if (m.contains("error") && m["error"]["code"] == -32700) parse_errors++;
    }
    EXPECT_EQ(parse_errors, 2) << "the bad header and the cut JSON";
    EXPECT_TRUE(answers[1].contains("result"));
    EXPECT_EQ(answers[2]["error"]["code"], -32601);
    EXPECT_TRUE(answers[3].contains("result"));
    EXPECT_TRUE(answers[4]["result"].is_null());
    ASSERT_FALSE(published.empty());
    // The last run saw the last edit: its undefined jump target, on line 2.
    const json& last = published.back()["diagnostics"];
    ASSERT_EQ(last.size(), 1u) << published.back();
    EXPECT_EQ(last[0]["range"]["start"]["line"], 1);
}

TEST(Process, EndsWhenTheClientGoesAway) {
    std::vector<std::string> bodies;
    EXPECT_EQ(run_server(message(request(1, "initialize", json::object())), bodies), 1);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(run_server("Content-Length: 100\r\n\r\n{\"half", bodies), 1);
}

} // namespace
