// Base protocol of the language server: Content-Length framing of JSON-RPC messages on a byte stream.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t MAX_HEADER_SIZE = 4096;           // bytes of one header block, its blank line included
constexpr size_t MAX_BODY_SIZE = 64u * 1024 * 1024; // bytes of one message body

enum read_result {
    READ_MESSAGE,                                  // a whole body is in the out string
    READ_MORE,                                     // the buffered bytes hold no whole message yet
    READ_BAD_HEADER,                               // a header block was refused and dropped; out says why
};

// Collects the bytes of the input stream and cuts them into message bodies. A header block is lines
// ended by CR LF (a bare LF is taken too) up to an empty line; it must hold one Content-Length with a
// decimal value up to MAX_BODY_SIZE. Other header fields are ignored. A refused block is dropped
// up to its blank line (or, when it has none within MAX_HEADER_SIZE, up to the next "Content-Length"
// in the buffer), so the reader finds the next message after any garbage.
struct message_reader {
    std::string buffer;                            // bytes received and not yet cut
    size_t start = 0;                              // first byte of buffer not yet consumed
};

// Appends size bytes received from the stream.
void reader_feed(message_reader& reader, const char* data, size_t size);

// Cuts the next message: READ_MESSAGE with its body in out, READ_MORE, or READ_BAD_HEADER with the
// reason in out. Call again until it gives READ_MORE.
read_result reader_next(message_reader& reader, std::string& out);

// The frame of one outgoing message: its header and the body.
std::string frame_message(const std::string& body);
