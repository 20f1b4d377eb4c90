// Tiles: .INCCHR, .DEFCHR and the packing into the two bit planes.
#pragma once

#include <cstdint>

extern uint8_t tile_data[16];             // the tile being packed: plane 0 rows, then plane 1

void do_incchr(int& pos);
void do_defchr(int& pos);

// Packs tile_data from the 8x8 pixels at (x, y) of a picture with rows of row_length bytes.
// Returns 16 (in the first pass without packing).
int pack_tile_from_picture(const uint8_t* pixels, int x, int y, int row_length);

// Packs tile_data from eight row values of hexadecimal pixel digits; 16, or 0 after
// "Incorrect pixel color index!". In the first pass returns 16 without packing.
int pack_tile_from_rows(const int32_t rows[8]);
