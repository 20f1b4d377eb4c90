// tavrik-lsp: the language server of the tavrik assembler, speaking the Language Server Protocol
// over standard input and output.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "message.h"
#include "server.h"

constexpr size_t READ_CHUNK = 65536;      // bytes read from standard input at a time

// Writes all of text to the protocol's output; false when the client has gone.
static bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

static bool flush_outbox(lsp_server& server, int out) {
    bool ok = true;
    for (const std::string& body : server.outbox) ok = ok && write_all(out, frame_message(body));
    server.outbox.clear();
    return ok;
}

// True when input is waiting on fd (within timeout milliseconds).
static bool input_waiting(int fd, int timeout) {
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, timeout) > 0;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--version") {
            printf("tavrik-lsp 2.0\n");
            return 0;
        }
        if (word != "--stdio") {
            fprintf(stderr, "usage: tavrik-lsp [--stdio]\n"
                            "Speaks the Language Server Protocol on standard input and output.\n");
            return word == "--help" || word == "-h" ? 0 : 2;
        }
    }
    // The assembler prints its console messages on standard output: the protocol gets a descriptor of
    // its own and standard output goes to /dev/null, so nothing the core prints reaches the client.
    int out = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) {
        fprintf(stderr, "tavrik-lsp: cannot set up standard output\n");
        return 1;
    }
    close(null);

    lsp_server server;
    message_reader reader;
    char chunk[READ_CHUNK];
    while (!server.exit_requested) {
        // Assemble only when no input waits, so a burst of edits costs one run.
        if (!input_waiting(STDIN_FILENO, 0)) {
            server_update(server);
            if (!flush_outbox(server, out)) break;
        }
        ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;            // the client closed the stream without exit
        reader_feed(reader, chunk, static_cast<size_t>(count));
        std::string body;
        for (read_result result; (result = reader_next(reader, body)) != READ_MORE && !server.exit_requested;) {
            if (result == READ_MESSAGE) server_handle(server, body);
            else server_bad_header(server, body);
        }
        if (!flush_outbox(server, out)) break;
    }
    return server.exit_requested ? server.exit_code : 1;
}
