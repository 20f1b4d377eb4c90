// The scanner: character classes, blanks, names, quoted strings, the end of an operand and the name
// hash. Every handler reads its text at a position in line_buffer through these.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "driver/messages.h"
#include "state.h"

// ---- Character classes --------------------------------------------------------------------------

// The classes of a character, as bits of char_classes.bits[c].
enum char_class_bit : uint8_t {
    CH_BLANK = 0x01,                      // space, tab, line feed, vertical tab, form feed, return
    CH_LETTER = 0x02,                     // A-Z and a-z
    CH_DIGIT = 0x04,                      // 0-9
    CH_UNDERSCORE = 0x08,                 // _
    CH_DOT = 0x10,                        // .
    CH_LOWER = 0x20,                      // a-z; the bit is the one that tells a-z from A-Z
    CH_KEYWORD_END = 0x40,                // the end of the text, space, tab and ';' end a keyword
    CH_KEYWORD_SIGN = 0x80,               // '*' and '=', which a keyword may hold besides letters,
                                          // digits and '.'
};
constexpr uint8_t CH_NAME = CH_LETTER | CH_DIGIT | CH_UNDERSCORE | CH_DOT; // a symbol name
constexpr uint8_t CH_LABEL_RUN = CH_LETTER | CH_UNDERSCORE | CH_DOT;        // the run of a label
constexpr uint8_t CH_MACRO_NAME = CH_LETTER | CH_DIGIT | CH_UNDERSCORE;     // a macro name in a call
constexpr uint8_t CH_KEYWORD = CH_LETTER | CH_DIGIT | CH_DOT | CH_KEYWORD_SIGN; // a keyword
static_assert(CH_LOWER == 'a' - 'A');

// The one character-class table of the assembler.
struct char_class_table {
    uint8_t bits[256];
    constexpr char_class_table() : bits() {
        for (int c = '\t'; c <= '\r'; c++) bits[c] = CH_BLANK;
        bits[static_cast<unsigned char>(' ')] = CH_BLANK | CH_KEYWORD_END;
        bits[static_cast<unsigned char>('\t')] |= CH_KEYWORD_END;
        bits[0] = bits[static_cast<unsigned char>(';')] = CH_KEYWORD_END;
        for (int c = '0'; c <= '9'; c++) bits[c] = CH_DIGIT;
        for (int c = 'A'; c <= 'Z'; c++) bits[c] = CH_LETTER;
        for (int c = 'a'; c <= 'z'; c++) bits[c] = CH_LETTER | CH_LOWER;
        bits[static_cast<unsigned char>('_')] = CH_UNDERSCORE;
        bits[static_cast<unsigned char>('.')] = CH_DOT;
        bits[static_cast<unsigned char>('*')] = bits[static_cast<unsigned char>('=')] = CH_KEYWORD_SIGN;
    }
};
inline constexpr char_class_table char_classes;

// True when c belongs to any of the classes.
inline bool char_is(char c, uint8_t classes) {
    return (char_classes.bits[static_cast<unsigned char>(c)] & classes) != 0;
}

// True for space, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_blank(char c) {
    return char_is(c, CH_BLANK);
}

// True for a letter, a digit, '_' or '.'.
inline bool is_name_char(char c) {
    return char_is(c, CH_NAME);
}

// c upper-cased when it is a letter a-z, else c.
inline char upper_case(char c) {
    return static_cast<char>(c ^ (char_classes.bits[static_cast<unsigned char>(c)] & CH_LOWER));
}

// The index 0-8 of an argument digit '1'-'9' (macro and function arguments), or -1.
inline int argument_index(char c) {
    return c >= '1' && c <= '9' ? c - '1' : -1;
}

// ---- Reading at a position ----------------------------------------------------------------------

// Moves pos past blanks. Runs of spaces (indentation, the gap before a comment) are passed eight
// at a time, reading whole words only inside line_buffer; the first byte that is no space (the
// terminator at the latest) ends the run.
inline void skip_blanks(int& pos) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t SPACES = 0x2020202020202020ULL;
        while (pos + 8 <= LINE_BUFFER_SIZE) {
            uint64_t word;
            memcpy(&word, line_buffer + pos, 8);
            uint64_t different = word ^ SPACES;
            if (different) {
                pos += std::countr_zero(different) / 8;
                break;
            }
            pos += 8;
        }
    }
    while (is_blank(line_buffer[pos])) pos++;
}

// Skips blanks; true at the end of the line or a ';', else "Syntax error!" and false.
inline bool check_end_of_operand(int& pos) {
    skip_blanks(pos);
    if (line_buffer[pos] == 0 || line_buffer[pos] == ';') return true;
    report_error("Syntax error!");
    return false;
}

// True when the character at pos is a '\' followed only by blanks up to the end of the line or a
// ';': the operand goes on on the next line.
inline bool is_continuation(int pos) {
    if (line_buffer[pos] != '\\') return false;
    pos++;
    skip_blanks(pos);
    return line_buffer[pos] == 0 || line_buffer[pos] == ';';
}

// Reads a double-quoted string at pos into buffer (at most size - 1 characters and a zero); there
// are no escapes. On success pos stands on the first non-blank after the closing quote; false after
// "Incorrect string!" or "String too long!" (also for a missing closing quote).
bool read_string(int& pos, char* buffer, int size);

// ---- The name hash ------------------------------------------------------------------------------

// One step of the name hash over character c, taken as a signed byte: t = h + c, then
// h = (t >> 5, keeping the sign) + t * 8 + c, wrapping at 32 bits.
inline uint32_t name_hash_step(uint32_t h, char c) {
    uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    uint32_t t = h + value;
    return static_cast<uint32_t>(static_cast<int32_t>(t) >> 5) + t * 8 + value;
}

// The full 32-bit hash of a name; its low 8 bits are the bucket.
inline uint32_t name_hash_value(const char* characters, int length) {
    uint32_t h = 0;
    for (int i = 0; i < length; i++) h = name_hash_step(h, characters[i]);
    return h;
}

// The bucket (0-255) of a name in every hash table of the assembler.
inline int name_hash(const char* characters, int length) {
    return static_cast<int>(name_hash_value(characters, length) & 0xFF);
}
