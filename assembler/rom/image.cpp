// The ROM image and byte map, the per-section saved state, and the three store operations.
#include "rom/image.h"

#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "state.h"

int bank_slot(int bank) {
    if (bank == RAM_BANK) return RAM_BANK_SLOT;
    if (bank < 0) return 0;
    return bank > BANK_COUNT ? BANK_COUNT : bank;
}

// The map byte of a write in the current section and page.
static uint8_t map_value() {
    return static_cast<uint8_t>(current_page * 32 + current_section);
}

void store_byte(int offset, int value) {
    if (offset < 0 || offset > BANK_SIZE - 1 || current_bank < 0 || current_bank >= BANK_COUNT) return;
    int index = current_bank * BANK_SIZE + offset;
    rom_image[index] = static_cast<uint8_t>(value);
    byte_map[index] = map_value();
    if (current_bank > max_bank) max_bank = current_bank;
}

void store_word(int offset, int value) {
    store_byte(offset, value & 0xFF);
    store_byte(offset + 1, (value >> 8) & 0xFF);
}

void advance_block(int size) {
    int end = location_counter + size;
    current_bank += end / BANK_SIZE;
    location_counter = end % BANK_SIZE;
    if (current_bank > max_bank) max_bank = location_counter != 0 ? current_bank : current_bank - 1;
    if (max_bank > BANK_COUNT - 1) max_bank = BANK_COUNT - 1;
}

bool store_block(const uint8_t* data, int size) {
    if (size <= 0) return true;
    long start = static_cast<long>(current_bank) * BANK_SIZE + location_counter;
    if (start + size > ROM_SIZE) {
        report_error("File too big!");
        return false;
    }
    if (current_pass == 1) {
        memcpy(rom_image + start, data, static_cast<size_t>(size));
        memset(byte_map + start, map_value(), static_cast<size_t>(size));
    }
    advance_block(size);
    return true;
}

// The image is still the zero-filled memory the program started with: the first run need not clear
// it (and so touches only the pages it fills); every later run in the same process does.
static bool image_untouched = true;

void clear_rom_image() {
    if (!image_untouched) memset(rom_image, 0, sizeof rom_image);
    image_untouched = false;
    memset(byte_map, 0xFF, sizeof byte_map);
}

void reset_sections() {
    memset(bank_location, 0, sizeof bank_location);
    memset(bank_page, 0, sizeof bank_page);
    memset(bank_scope_label, 0, sizeof bank_scope_label);
    section_saved_bank[SECTION_ZP] = RAM_BANK;
    section_saved_bank[SECTION_BSS] = RAM_BANK;
    section_saved_bank[SECTION_CODE] = 0;
    section_saved_bank[SECTION_DATA] = 0;
    bank_location[SECTION_BSS][RAM_BANK_SLOT] = 0x200;
    bank_page[SECTION_CODE][0] = 7;
    bank_page[SECTION_DATA][0] = 7;
}

void save_bank_state() {
    int slot = bank_slot(current_bank);
    bank_location[current_section][slot] = location_counter;
    bank_page[current_section][slot] = current_page;
    bank_scope_label[current_section][slot] = scope_label;
}

void restore_bank_state(int section, int bank) {
    int slot = bank_slot(bank);
    location_counter = bank_location[section][slot];
    current_page = bank_page[section][slot];
    scope_label = bank_scope_label[section][slot];
}
