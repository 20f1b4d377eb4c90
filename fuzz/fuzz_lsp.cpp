// libFuzzer target: the language server's message reader and dispatch on arbitrary input.
//
// The first input byte sets the size of the pieces the rest arrives in (1-256 bytes), as a pipe may
// cut it anywhere; every message cut from it goes to a fresh server, and what edits asked for is
// assembled after each piece, as the server does when no input waits. Documents opened with
// file: URIs are assembled from their text in memory, in a private folder made once; runs are bounded
// by a line budget of 20000 lines. Every answer must be valid JSON and every reply must carry an id.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "message.h"
#include "server.h"

namespace {

constexpr long LINE_BUDGET = 20000;

// Aborts (a finding) unless every outgoing body is a JSON object that is a notification or a reply
// with an id and either a result or an error.
void check_outbox(lsp_server& server) {
    for (const std::string& body : server.outbox) {
        nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
        bool notification = message.is_object() && message.contains("method");
        bool reply = message.is_object() && message.contains("id") && (message.contains("result") || message.contains("error"));
        if (!notification && !reply) {
            fprintf(stderr, "bad outgoing message: %s\n", body.c_str());
            abort();
        }
    }
    server.outbox.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/fuzz-lsp-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        perror("fuzz_lsp: cannot make its folder");
        abort();
    }
    // The core prints its console messages on standard output, as tavrik-lsp's own main keeps away.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = static_cast<size_t>(data[0]) + 1;
    lsp_server server;
    server.line_budget = LINE_BUDGET;
    message_reader reader;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    while (left > 0 && !server.exit_requested) {
        size_t count = left < piece ? left : piece;
        reader_feed(reader, bytes, count);
        bytes += count;
        left -= count;
        std::string body;
        for (read_result result; (result = reader_next(reader, body)) != READ_MORE && !server.exit_requested;) {
            if (result == READ_MESSAGE) server_handle(server, body);
            else server_bad_header(server, body);
        }
        server_update(server);
        check_outbox(server);
    }
    return 0;
}
