// The debug files' text made in pieces by several threads: written in the order of the pieces
// whatever order they are made in, pieces larger than a buffer whole, held pieces after their
// release, and a failed write reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug/text_out.h"

namespace {

// Piece i: its number, then a size that varies a lot between neighbours (none, small, and larger
// than the first buffer of a piece), made of records as the writers put them.
std::string piece_text(size_t i) {
    std::string text = "piece " + std::to_string(i) + "\n";
    size_t records = i % 7 == 3 ? 0 : i % 5 == 0 ? 40000 : i * 13 % 300;
    for (size_t k = 0; k < records; k++) text += "line\tid=" + std::to_string(k) + ",file=" + std::to_string(i) + "\n";
    return text;
}

struct pieces_made {
    std::atomic<bool> released{false};
    std::atomic<int> held_made_early{0};
    size_t held;
};

void make_test_piece(void* context, size_t piece, text_out& out) {
    pieces_made& made = *static_cast<pieces_made*>(context);
    if (piece >= made.held && !made.released) made.held_made_early++;
    std::string text = piece_text(piece);
    for (size_t at = 0; at < text.size(); at += 37) { // through the inline writers, one record at a time
        size_t length = std::min<size_t>(37, text.size() - at);
        char* place = begin_record(out, length);
        memcpy(place, text.data() + at, length);
        end_record(out, place + length);
    }
    put_decimal(out, static_cast<uint32_t>(piece));
    put(out, '\n');
}

std::string read_back(FILE* file) {
    std::string text;
    rewind(file);
    char buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

TEST(DebugText, PiecesAreWrittenInTheirOrderWithAnyNumberOfThreads) {
    const size_t count = 60, held = 45;
    std::string expected;
    for (size_t i = 0; i < count; i++) expected += piece_text(i) + std::to_string(i) + "\n";
    for (int makers : {1, 2, 3, 4}) {
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        pieces_made made;
        made.held = held;
        piece_run* run = start_pieces(file, count, held, makers, make_test_piece, &made);
        ASSERT_NE(run, nullptr);
        made.released = true;
        release_pieces(run);
        EXPECT_TRUE(finish_pieces(run));
        EXPECT_EQ(made.held_made_early, 0) << makers << " makers";
        std::string written = read_back(file);
        EXPECT_EQ(written.size(), expected.size()) << makers << " makers";
        EXPECT_TRUE(written == expected) << makers << " makers: the text differs";
        fclose(file);
    }
}

TEST(DebugText, AFailedWriteIsReported) {
    FILE* full = fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    setvbuf(full, nullptr, _IONBF, 0);
    pieces_made made;
    made.held = 5;
    piece_run* run = start_pieces(full, 10, 5, 3, make_test_piece, &made);
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(finish_pieces(run));
    fclose(full);
}

}  // namespace
