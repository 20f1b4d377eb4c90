// The picture reader of .INCCHR: PCX files (and PNG files, through png.h) with a one-picture cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/picture_limits.h"
#include "state.h"

// The picture in memory, kept from one .INCCHR to the next.
extern uint8_t* picture_pixels;           // width * height colour indexes, or null
extern int picture_width;                 // even, 16-800
extern int picture_height;                // 16-600
extern char picture_name[FILE_NAME_SIZE]; // name the picture was loaded under, or empty

// Loads a picture (or keeps the one in memory of the same name, written in a file of the same
// folder). False after an error.
bool load_picture(const char* name);

// Decodes a whole picture file held in memory (PNG when it starts with the PNG signature, else PCX)
// into picture_pixels, picture_width and picture_height. Returns null on success, else the error
// message (nothing is kept then).
const char* decode_picture(const uint8_t* data, size_t size);

// Frees the picture in memory and empties picture_name.
void free_picture();
