// The line parser: keyword table, assemble_line, directive dispatch and the listing controls.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "state.h"

struct keyword_entry;

// True for space, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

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

// Enters every entry of a table (ended by an entry without a name) into keyword_hash.
void add_keywords(keyword_entry* table);

// Empties keyword_hash and enters the instruction, directive and iNES tables.
void init_keywords();

// Reads the keyword at pos: its length when found (pos moves past it, current_kind, current_code,
// current_variant set), -1 when the text is not a keyword, -2 when there is none.
int lookup_keyword(int& pos);

// Assembles the line in line_buffer.
void assemble_line();

// Skips blanks; true at the end of the line or a ';', else "Syntax error!" and false.
bool check_end_of_operand(int& pos);

// Runs the directive found by lookup_keyword, after its section check.
void dispatch_directive(int& pos);
