// PNG pictures for .INCCHR: indexed and greyscale files of 1, 2, 4 or 8 bits, decoded by libpng.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the data start with the 8-byte PNG signature.
bool is_png(const uint8_t* data, size_t size);

// Decodes a whole PNG file held in memory into a new heap array of colour indexes, one byte per
// pixel (a palette index or a grey level), row by row from the top. An odd width is rounded up to
// even; the added column is colour 0. On success returns null and sets pixels (free with free()),
// width and height; else returns the error message and allocates nothing. The file's chunks and
// header are checked before anything is allocated, so the memory used is bounded by the picture
// size limits, whatever the header claims. libpng is loaded by the first call.
const char* decode_png(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height);
