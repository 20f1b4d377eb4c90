// Tiles: .INCCHR cuts 8x8 tiles out of a picture, .DEFCHR builds one from rows of digits, and both
// pack them into the two bit planes of the console's pattern tables.
#include "graphics/tiles.h"

#include <cstdint>
#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "graphics/pcx.h"
#include "parse/keywords.h"
#include "parse/scanner.h"
#include "rom/image.h"
#include "state.h"
#include "symbols/expression.h"
#include "symbols/symbols.h"

constexpr int TILE_SIZE = 16;             // bytes of one packed tile: plane 0, then plane 1
constexpr int TILE_PIXELS = 8;            // pixels per tile row and rows per tile
constexpr int PLANE_1 = 8;                // index of plane 1's first row in tile_data
constexpr int MAX_INCCHR_ARGUMENTS = 5;   // numbers read after the file name
constexpr int DEFCHR_ROWS = 8;            // row values of .DEFCHR
constexpr int DEFCHR_ROW_ADVANCE = 2;     // location counter advance per row read

uint8_t tile_data[TILE_SIZE];

// Packs tile_data from the 8x8 pixels at (x, y) of a picture with rows of row_length bytes; bit 0
// of a pixel goes to plane 0, bit 1 to plane 1, higher bits are dropped. Returns 16 (in the first
// pass without packing).
int pack_tile_from_picture(const uint8_t* pixels, int x, int y, int row_length) {
    if (current_pass == 0) return TILE_SIZE;
    memset(tile_data, 0, sizeof tile_data);
    for (int r = 0; r < TILE_PIXELS; r++) {
        const uint8_t* row = pixels + static_cast<size_t>(y + r) * row_length + x;
        for (int c = 0; c < TILE_PIXELS; c++) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> c);
            if (row[c] & 1) tile_data[r] |= bit;
            if (row[c] & 2) tile_data[PLANE_1 + r] |= bit;
        }
    }
    return TILE_SIZE;
}

// Packs tile_data from eight row values, each holding eight hexadecimal pixel digits, the most
// significant digit leftmost. Returns 16 (in the first pass without packing), or 0 after
// "Incorrect pixel color index!" for a digit above 3.
int pack_tile_from_rows(const int32_t rows[8]) {
    if (current_pass == 0) return TILE_SIZE;
    memset(tile_data, 0, sizeof tile_data);
    for (int r = 0; r < TILE_PIXELS; r++) {
        uint32_t v = static_cast<uint32_t>(rows[r]);
        for (int c = 0; c < TILE_PIXELS; c++) {
            uint32_t digit = (v >> (4 * (7 - c))) & 0xF;
            if (digit > 3) {
                report_error("Incorrect pixel color index!");
                return 0;
            }
            uint8_t bit = static_cast<uint8_t>(0x80 >> c);
            if (digit & 1) tile_data[r] |= bit;
            if (digit & 2) tile_data[PLANE_1 + r] |= bit;
        }
    }
    return TILE_SIZE;
}

// Reads the numbers after the .INCCHR file name into args; returns their count (0-5), or -1 after
// an error.  arguments -> { ',' expr } (at most five), ended by ';' or the end of the line
static int read_incchr_arguments(int& pos, int32_t args[MAX_INCCHR_ARGUMENTS]) {
    int count = 0;
    while (count < MAX_INCCHR_ARGUMENTS) {
        skip_blanks(pos);
        char c = line_buffer[pos];
        if (c == ';' || c == 0) break;
        if (c != ',') {
            report_error("Syntax error!");
            return -1;
        }
        pos++;
        if (!evaluate_expression(pos, 0)) return -1;
        args[count++] = expr_value;
    }
    return count;
}

// .INCCHR "file" [, width, height | , x, y, width, height]: stores the tiles of a block of the
// picture, left to right and top to bottom, 16 bytes each.
void do_incchr(int& pos) {
    define_label(location_counter, 1);
    int start = location_counter, start_bank = current_bank;
    char name[FILE_NAME_SIZE];
    if (!read_string(pos, name, FILE_NAME_SIZE)) return;
    int32_t args[MAX_INCCHR_ARGUMENTS] = {};
    int count = read_incchr_arguments(pos, args);
    if (count < 0) return;
    if (current_variant & (1 << count)) {
        report_error("Invalid number of arguments!");
        return;
    }
    if (!load_picture(name)) return;

    int64_t x = 0, y = 0, width = picture_width / TILE_PIXELS, height = picture_height / TILE_PIXELS;
    if (count == 2) width = args[0], height = args[1];
    if (count == 4) x = args[0], y = args[1], width = args[2], height = args[3];
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + TILE_PIXELS * width > picture_width ||
        y + TILE_PIXELS * height > picture_height) {
        report_error("Coordinates out of range!");
        return;
    }
    for (int i = 0; i < height; i++) {
        for (int j = 0; j < width; j++) {
            int size = pack_tile_from_picture(picture_pixels, static_cast<int>(x) + TILE_PIXELS * j,
                                              static_cast<int>(y) + TILE_PIXELS * i, picture_width);
            store_block(tile_data, size);
        }
    }
    if (current_pass == 1) {
        // The prefix shows where the first tile went, also when the tiles ran on into later banks.
        list_location(start_bank, start);
        list_line();
    }
}

// .DEFCHR row, row, row, row, row, row, row, row: one tile from eight rows of hexadecimal pixel
// digits (0-3), the top row first.
void do_defchr(int& pos) {
    define_label(location_counter, 1);
    line_location = location_counter;
    bytes_per_row = 3;
    line_detail_level = 3;
    int32_t rows[DEFCHR_ROWS];
    for (int r = 0; r < DEFCHR_ROWS; r++) {
        if (!evaluate_expression(pos, r < DEFCHR_ROWS - 1 ? ',' : ';')) return;
        rows[r] = expr_value;
        location_counter += DEFCHR_ROW_ADVANCE;
    }
    if (current_pass != 1) return;
    if (!pack_tile_from_rows(rows)) return;
    for (int k = 0; k < TILE_SIZE; k++) store_byte(line_location + k, tile_data[k]);
    list_line();
}
