// The checksum of the files read: the same bytes give the same value however they are split into
// reads; any changed, added or dropped byte changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/input_files.h"

namespace {

uint64_t checksum_in_pieces(const std::string& bytes, size_t piece) {
    input_checksum sum;
    checksum_start(sum);
    for (size_t at = 0; at < bytes.size(); at += piece)
        checksum_add(sum, bytes.data() + at, std::min(piece, bytes.size() - at));
    return checksum_value(sum);
}

TEST(InputChecksum, DependsOnTheBytesAloneNotOnTheirReads) {
    std::string bytes;
    for (int i = 0; i < 1000; i++) bytes += static_cast<char>(i * 7 + i / 13);
    uint64_t whole = checksum_in_pieces(bytes, bytes.size());
    for (size_t piece = 1; piece <= 70; piece++) EXPECT_EQ(checksum_in_pieces(bytes, piece), whole) << piece;
    for (size_t at = 0; at < bytes.size(); at++) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(checksum_in_pieces(changed, 16384), whole) << at;
    }
    for (size_t at = 0; at + 64 <= bytes.size(); at += 8) {
        std::string moved = bytes;   // two 32-byte blocks swapped: each lane sees its words reordered
        std::swap_ranges(moved.begin() + static_cast<long>(at), moved.begin() + static_cast<long>(at) + 32,
                         moved.begin() + static_cast<long>(at) + 32);
        EXPECT_NE(checksum_in_pieces(moved, 16384), whole) << at;
    }
    EXPECT_NE(checksum_in_pieces(bytes + '\0', 16384), whole);
    EXPECT_NE(checksum_in_pieces(bytes.substr(0, 999), 16384), whole);
    EXPECT_NE(checksum_in_pieces("", 1), checksum_in_pieces(std::string(1, '\0'), 1));
}

}  // namespace
