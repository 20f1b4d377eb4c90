// The Content-Length reader: whole and split messages, refused header blocks and the resync after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message.h"

namespace {

// Feeds the chunks one after the other and returns every result, "M:body" or "BAD:reason".
std::vector<std::string> cut(const std::vector<std::string>& chunks) {
    message_reader reader;
    std::vector<std::string> seen;
    for (const std::string& chunk : chunks) {
        reader_feed(reader, chunk.data(), chunk.size());
        std::string out;
        for (read_result result; (result = reader_next(reader, out)) != READ_MORE;)
            seen.push_back((result == READ_MESSAGE ? "M:" : "BAD:") + out);
    }
    return seen;
}

std::vector<std::string> bytes_of(const std::string& text) {
    std::vector<std::string> chunks;
    for (char c : text) chunks.emplace_back(1, c);
    return chunks;
}

TEST(MessageReader, CutsMessagesHoweverTheBytesArrive) {
    std::string two = frame_message("{\"a\":1}") + frame_message("{}");
    std::vector<std::string> expected = {"M:{\"a\":1}", "M:{}"};
    EXPECT_EQ(cut({two}), expected);
    EXPECT_EQ(cut(bytes_of(two)), expected);
    EXPECT_EQ(cut({two.substr(0, 10), two.substr(10, 15), two.substr(25)}), expected);
    // Other fields, any case of the field name, a bare LF, a zero-length body.
    EXPECT_EQ(cut({"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length: 2\r\n\r\n{}"}),
              std::vector<std::string>{"M:{}"});
    EXPECT_EQ(cut({"Content-Length: 2\n\n{}"}), std::vector<std::string>{"M:{}"});
    EXPECT_EQ(cut({"Content-Length: 0\r\n\r\n"}), std::vector<std::string>{"M:"});
}

TEST(MessageReader, RefusesBadHeadersAndFindsTheNextMessage) {
    struct row {
        std::string input;
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {"X-Other: 1\r\n\r\n" + frame_message("{}"), {"BAD:no Content-Length", "M:{}"}},
        {"Content-Length: twelve\r\n\r\n" + frame_message("{}"), {"BAD:bad Content-Length", "M:{}"}},
        // Two lengths: the block is refused, and the second one starts a header of its own.
        {"Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", {"BAD:bad Content-Length", "M:{}"}},
        {"Content-Length: 99999999999\r\n\r\n" + frame_message("[]"), {"BAD:bad Content-Length", "M:[]"}},
        // A body whose header was lost runs into the next header: the reader skips to it.
        {"{\"lost\":true}" + frame_message("{}"), {"BAD:no Content-Length", "M:{}"}},
        // A header block without an end is dropped once it passes its limit.
        {std::string(MAX_HEADER_SIZE + 10, 'x') + frame_message("{}"), {"BAD:header block without an end", "M:{}"}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(cut({r.input}), r.expected) << r.input.substr(0, 60);
        // Byte by byte, garbage may be refused in more than one piece; the message is still found.
        std::vector<std::string> slow = cut(bytes_of(r.input));
        ASSERT_FALSE(slow.empty());
        EXPECT_EQ(slow.back(), r.expected.back()) << "byte by byte: " << r.input.substr(0, 60);
        EXPECT_EQ(slow.front().substr(0, 4), "BAD:") << "byte by byte: " << r.input.substr(0, 60);
    }
}

TEST(MessageReader, WaitsForTheWholeBody) {
    message_reader reader;
    std::string out;
    std::string header = "Content-Length: 5\r\n\r\n";
    reader_feed(reader, header.data(), header.size());
    EXPECT_EQ(reader_next(reader, out), READ_MORE);
    reader_feed(reader, "abcd", 4);
    EXPECT_EQ(reader_next(reader, out), READ_MORE);
    reader_feed(reader, "e", 1);
    ASSERT_EQ(reader_next(reader, out), READ_MESSAGE);
    EXPECT_EQ(out, "abcde");
    EXPECT_EQ(reader_next(reader, out), READ_MORE);
}

} // namespace
