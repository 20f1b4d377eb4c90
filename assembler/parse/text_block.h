// Sixteen characters of line_buffer classified at once, for the readers of short words (keywords,
// macro names in calls, symbol names): one pass of compares over the block instead of a table read
// and a test per character. Bit i of a mask stands for the character at pos + i. And the masks by
// which the word readers keep the first bytes of a word.
#pragma once

#include <bit>
#include <cstdint>

#include "state.h"

// The mask of the first count (0-8) bytes of a word loaded from text in memory order (on a
// little-endian machine), by a table: a shift by a computed count costs several instructions in the
// lookups that mask a name's last word.
struct first_bytes_table {
    uint64_t mask[9];
    constexpr first_bytes_table() : mask() {
        for (int count = 0; count < 8; count++) mask[count] = (uint64_t{1} << (8 * count)) - 1;
        mask[8] = ~0ULL;
    }
};
inline constexpr first_bytes_table first_bytes_masks;

inline uint64_t first_bytes_mask(int count) {
    return first_bytes_masks.mask[count];
}

#if defined(__SSE2__)
#include <emmintrin.h>

constexpr int TEXT_BLOCK_SIZE = 16;

// True when a block read at pos stays inside line_buffer; nearer its end the readers go a
// character at a time.
inline bool text_block_fits(int pos) {
    return pos + TEXT_BLOCK_SIZE <= LINE_BUFFER_SIZE;
}

inline __m128i load_text_block(int pos) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_buffer + pos));
}

inline unsigned block_mask(__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

// The number of characters from the block's first that are in mask (0-16).
inline int block_run(unsigned mask) {
    return std::countr_zero(static_cast<uint16_t>(~mask));
}

// 0xFF in each byte equal to c.
inline __m128i block_equal(__m128i block, char c) {
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(c));
}

// 0xFF in each byte from low to low + count - 1: the range is moved to the bottom of the signed
// bytes, where one signed compare finds it.
inline __m128i block_in_range(__m128i block, unsigned char low, int count) {
    __m128i moved = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + count)));
}

inline __m128i block_lower_case(__m128i block) {
    return block_in_range(block, 'a', 26);
}

inline __m128i block_letters(__m128i block) {
    return block_lower_case(_mm_or_si128(block, _mm_set1_epi8(0x20)));
}

inline __m128i block_letters_digits(__m128i block) {
    return _mm_or_si128(block_letters(block), block_in_range(block, '0', 10));
}

// The characters that end a macro name in a call and a keyword: the end of the text, space, tab
// and ';'.
inline __m128i block_word_end_bytes(__m128i block) {
    return _mm_or_si128(_mm_or_si128(block_equal(block, 0), block_equal(block, ' ')),
                        _mm_or_si128(block_equal(block, '\t'), block_equal(block, ';')));
}

inline unsigned block_word_ends(__m128i block) {
    return block_mask(block_word_end_bytes(block));
}

// The same and '=', which ends a keyword after being taken into it.
inline unsigned block_keyword_ends(__m128i block) {
    return block_mask(_mm_or_si128(block_word_end_bytes(block), block_equal(block, '=')));
}
#endif
