// A buffered text writer for the debug files: records are formatted straight into a large buffer
// that is written to an open file when full, or that grows (a piece of a text made by several
// threads); a failed write is remembered.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

constexpr size_t TEXT_BUFFER_SIZE = 1 << 20; // bytes written to the file at a time
constexpr size_t MAX_NUMBER_SIZE = 10;       // the most digits a number takes

struct text_writer;                       // a thread that writes one full buffer while the next fills

struct text_out {
    char* buffer;                         // the buffer being filled
    size_t used;                          // bytes held in buffer
    size_t capacity;                      // its size
    FILE* file;                           // where full buffers go; null for a piece, whose buffer grows
    text_writer* writer;                  // writes to file in the background, or null
    FILE* compared;                       // when set, full buffers are compared with it instead
    bool differs;                         // the text is not what compared holds
    bool failed;                          // a write failed
    std::unique_ptr<char[]> space[2];     // the buffers, made on first use and kept for the next text;
                                          // the second only with a writer or a comparison
};

// Starts a text for file; in_background hands full buffers to a thread of their own, so that the
// file system takes them while the next one is made (when no thread can be started the text is
// written as it fills).
void open_text(text_out& out, FILE* file, bool in_background);

// Starts a text that is compared with what file holds (read from its start) instead of written.
void open_comparison(text_out& out, FILE* file);

// Ends the comparison: true when the text is exactly the whole file.
bool close_comparison(text_out& out);

// Makes room: hands the bytes held to the file (or the comparison), or grows a piece's buffer.
// Kept out of line, as it runs once per buffer.
void flush_text(text_out& out);

// Writes what is held, waits for the writer and ends it: true when every byte was written.
bool close_text(text_out& out);

// Text longer than the room left: copied a buffer at a time.
void put_long(text_out& out, const char* text, size_t length);

// Text of any length.
inline void put(text_out& out, const char* text, size_t length) {
    if (out.used + length > out.capacity) [[unlikely]] return put_long(out, text, length);
    memcpy(out.buffer + out.used, text, length);
    out.used += length;
}

inline void put(text_out& out, const std::string& text) { put(out, text.data(), text.size()); }
inline void put(text_out& out, std::string_view text) { put(out, text.data(), text.size()); }
inline void put_text(text_out& out, const char* text) { put(out, text, strlen(text)); }

// A literal, its length known when compiled (no longer than the smallest buffer, PIECE_BUFFER_SIZE).
template <size_t N>
inline void put(text_out& out, const char (&text)[N]) {
    static_assert(N < 4096, "literal longer than a buffer");
    if (out.used + N > out.capacity) flush_text(out);
    memcpy(out.buffer + out.used, text, N - 1);
    out.used += N - 1;
}

inline void put(text_out& out, char c) {
    if (out.used + 1 > out.capacity) flush_text(out);
    out.buffer[out.used++] = c;
}

// Records that fit a known size are written straight into the buffer: begin_record makes room for
// size bytes and gives the place to write them, the copy_ helpers write and return the place after,
// and end_record takes the bytes written.
inline char* begin_record(text_out& out, size_t size) {
    if (out.used + size > out.capacity) flush_text(out);
    return out.buffer + out.used;
}

inline void end_record(text_out& out, char* end) {
    out.used = static_cast<size_t>(end - out.buffer);
}

template <size_t N>
inline char* copy_literal(char* at, const char (&text)[N]) {
    memcpy(at, text, N - 1);
    return at + N - 1;
}

// The number of decimal digits of value, 1-10: from its bit width (log10 2 is about 1233 / 4096),
// less one below the power of ten that estimate reaches.
inline int decimal_digits(uint32_t value) {
    static constexpr uint32_t powers[10] = {0, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                            100000000, 1000000000};
    int estimate = static_cast<int>(std::bit_width(value | 1) * 1233 >> 12);
    return estimate - (value < powers[estimate]) + 1;
}

// A number in decimal, written from its last digit back, two digits at a time from a table of the
// pairs 00-99.
inline char* copy_decimal(char* at, uint32_t value) {
    static constexpr struct digit_pairs {
        char text[200];
        constexpr digit_pairs() : text() {
            for (int i = 0; i < 100; i++) {
                text[2 * i] = static_cast<char>('0' + i / 10);
                text[2 * i + 1] = static_cast<char>('0' + i % 10);
            }
        }
    } pairs;
    if (value < 10) {                     // the common sizes and ids of few digits, first
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    if (value < 100) {
        memcpy(at, pairs.text + 2 * value, 2);
        return at + 2;
    }
    char* end = at + decimal_digits(value);
    char* digit = end;
    while (value >= 100) {
        digit -= 2;
        memcpy(digit, pairs.text + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        digit -= 2;
        memcpy(digit, pairs.text + 2 * value, 2);
    } else {
        *--digit = static_cast<char>('0' + value);
    }
    return end;
}

// A number that a run of records writes again and again as it grows by small steps (ids, offsets):
// its text is kept and its last digit counted up in place; it is converted anew when that digit
// would pass 9 or the number goes down.
struct decimal_field {
    uint32_t value = 0;
    uint32_t room = 9;                    // how far the last digit can count up: '9' - that digit
    int length = 1;
    char text[MAX_NUMBER_SIZE] = {'0'};
};

// Writes value through field; like copy_decimal, but it always copies MAX_NUMBER_SIZE bytes, so the
// record must have room for that many after at.
inline char* copy_field(char* at, decimal_field& field, uint32_t value) {
    uint32_t step = value - field.value;  // a number that went down is a step beyond any room
    if (step <= field.room) {
        field.text[field.length - 1] = static_cast<char>(field.text[field.length - 1] + step);
        field.room -= step;
    } else {
        field.length = static_cast<int>(copy_decimal(field.text, value) - field.text);
        field.room = static_cast<uint32_t>('9' - field.text[field.length - 1]);
    }
    field.value = value;
    memcpy(at, field.text, MAX_NUMBER_SIZE);
    return at + field.length;
}

// A number in decimal, without leading zeros.
inline void put_decimal(text_out& out, uint32_t value) {
    end_record(out, copy_decimal(begin_record(out, MAX_NUMBER_SIZE), value));
}

// A number in upper-case hex, at least width (1-8) digits.
inline void put_hex(text_out& out, uint32_t value, int width) {
    static const char hex_digits[] = "0123456789ABCDEF";
    char digits[8];
    int count = 0;
    do digits[7 - count++] = hex_digits[value & 0xF];
    while ((value >>= 4) || count < width);
    if (out.used + MAX_NUMBER_SIZE > out.capacity) flush_text(out);
    memcpy(out.buffer + out.used, digits + 8 - count, static_cast<size_t>(count));
    out.used += static_cast<size_t>(count);
}

// A text made in pieces by several threads: make(context, i, out) makes piece i into out, a buffer
// of its own, and a thread of its own writes the pieces to the file in order, each as soon as it and
// every piece before it are made. A few pieces are made ahead of the writer at most, so the buffers
// are few and reused. Pieces from held on wait for release_pieces: what they need is being made
// meanwhile by the thread that started the run.
struct piece_run;
using make_piece = void (*)(void* context, size_t piece, text_out& out);

// Starts a writer and makers - 1 threads that make pieces; null when no thread can be started.
piece_run* start_pieces(FILE* file, size_t count, size_t held, int makers, make_piece make, void* context);

// Lets the held pieces be made.
void release_pieces(piece_run* run);

// Makes pieces on the calling thread too until none is left, waits until every piece is written and
// ends the threads: true when every byte was written.
bool finish_pieces(piece_run* run);
