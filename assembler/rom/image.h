// The ROM image and its byte map, the sections with their banks, and the only routines that write
// into the image.
#pragma once

#include <cstdint>

#include "state.h"

struct input_file;

extern uint8_t rom_image[ROM_SIZE];       // 128 banks of 8192 bytes
// The byte map is kept inverted: a byte is stored as its map byte XOR 0xFF, so the zero-filled memory
// a process starts with already reads "never written" and the first run fills no megabyte.
extern uint8_t inverted_byte_map[ROM_SIZE];

// The map byte of index: 0xFF for a byte never written, else page * 32 + section.
inline uint8_t map_byte(long index) {
    return static_cast<uint8_t>(inverted_byte_map[index] ^ 0xFF);
}
extern char bank_names[BANK_COUNT][STRING_SIZE]; // names given by .BANK (placement), kept for the run
extern bool bank_names_given;             // a name was stored in bank_names since reset_image
extern int zp_high_water;                 // highest ZP location reserved by .DS (data directives)
extern int bss_high_water;                // highest BSS location reserved by .DS (data directives)

// ---- Writing: the last pass stores, both passes move ------------------------------------------

// Stores the low 8 bits of value at offset of current_bank (nothing beyond the bank or image).
void store_byte(int offset, int value);

// Stores a 16-bit value, low byte first, each byte only within the bank.
void store_word(int offset, int value);

// Copies a block at the location counter (last pass) and advances past it in both passes, running
// on into the following banks. Returns false after "File too big!".
bool store_block(const uint8_t* data, int size);

// Reads size bytes of file into the image at the location counter of the current bank, running on
// into the following banks (the caller has checked that they fit), and marks them written. Does not
// move the location counter. False when the file gave fewer bytes (the map is then left as it was).
bool load_block(input_file* file, int size);

// Writes count zero bytes at the location counter of the current bank, marked as written, and
// counts the bank as used (also for 0 bytes); nothing outside the image.
void fill_zeros(int count);

// Advances the location counter and bank past size bytes as a block does, raising max_bank.
void advance_block(int size);

// The byte at offset of bank, or 0 where that lies outside the image.
inline unsigned image_byte(int bank, int offset) {
    long index = static_cast<long>(bank) * BANK_SIZE + offset;
    if (bank >= BANK_COUNT || offset < 0 || index >= ROM_SIZE) return 0;
    return rom_image[index];
}

// ---- Sections and banks ------------------------------------------------------------------------

// Makes section current, resuming in the bank, location, page and scope it had when it was left.
void switch_section(int section);

// Makes bank the current section's bank, resuming where this section left it.
void switch_bank(int bank);

// ---- Start ------------------------------------------------------------------------------------

// Fills rom_image with 0 and the byte map with "never written".
void clear_rom_image();

// Enters the starting state of every section: CODE current in bank 0 at page 7, nothing reserved,
// no bank used (start of a pass).
void start_image_pass();

// Forgets the bank names and enters the starting state (start of a run).
void reset_image();
