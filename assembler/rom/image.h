// The ROM image, its byte map, sections, banks and the store operations.
#pragma once

#include <cstdint>

// Index of a bank in the per-bank tables (RAM_BANK has its own slot).
int bank_slot(int bank);

// Stores the low 8 bits of value at offset of current_bank (nothing beyond the bank or image).
void store_byte(int offset, int value);

// Stores a 16-bit value, low byte first, each byte only within the bank.
void store_word(int offset, int value);

// Copies a block at the location counter (last pass) and advances past it in both passes, running
// on into the following banks. Returns false after "File too big!".
bool store_block(const uint8_t* data, int size);

// Advances the location counter and bank past size bytes as a block does, raising max_bank.
void advance_block(int size);

// Fills rom_image with 0 and byte_map with 0xFF.
void clear_rom_image();

// Clears the saved per-section tables and enters the starting state of each section.
void reset_sections();

// Saves location, page and scope label at (current_section, current_bank).
void save_bank_state();

// Loads location, page and scope label from (section, bank).
void restore_bank_state(int section, int bank);
