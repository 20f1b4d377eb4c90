// The ROM image and byte map, the per-section saved state, and the store operations.
#include "rom/image.h"

#include <cstdio>
#include <cstring>

#include "debug/debug_info.h"
#include "driver/files.h"
#include "driver/messages.h"
#include "state.h"

constexpr int BANK_SLOTS = BANK_COUNT + 2;    // per-bank tables: banks 0-127, 128 (past the image), RAM
constexpr int RAM_BANK_SLOT = BANK_COUNT + 1; // index of RAM_BANK in the per-bank tables
constexpr int SECTION_COUNT = 4;

uint8_t rom_image[ROM_SIZE];
uint8_t inverted_byte_map[ROM_SIZE];
char bank_names[BANK_COUNT][STRING_SIZE];
bool bank_names_given;
int zp_high_water = 0;
int bss_high_water = BSS_START;

// Where each section was in each bank when it was left, and the bank each section used last.
static int section_saved_bank[SECTION_COUNT];
static int bank_location[SECTION_COUNT][BANK_SLOTS];
static int bank_page[SECTION_COUNT][BANK_SLOTS];
static symbol_entry* bank_scope_label[SECTION_COUNT][BANK_SLOTS];

// Index of a bank in the per-bank tables (RAM_BANK has its own slot).
static int bank_slot(int bank) {
    if (bank == RAM_BANK) return RAM_BANK_SLOT;
    if (bank < 0) return 0;
    return bank > BANK_COUNT ? BANK_COUNT : bank;
}

// The map byte of a write in the current section and page, as the inverted map stores it.
static uint8_t map_value() {
    return static_cast<uint8_t>((current_page * 32 + current_section) ^ 0xFF);
}

// Raises max_bank to the current bank.
static void note_bank_used() {
    if (current_bank > max_bank) max_bank = current_bank;
}

static long overwrite_warned_serial = 0; // the line_serial of the last line warned about

// Warns about the store over the earlier byte at index of the image (out of line: stores are hot).
[[gnu::cold, gnu::noinline]] static void warn_overwrite(long index) {
    if (!warnings_wanted() || overwrite_warned_serial == line_serial) return;
    overwrite_warned_serial = line_serial;
    int bank = static_cast<int>(index / BANK_SIZE);
    int address = (current_page * BANK_SIZE + static_cast<int>(index % BANK_SIZE)) & 0xFFFF;
    char message[80];
    snprintf(message, sizeof message, "Bytes stored over earlier ones in bank %d at $%04X!", bank, address);
    report_warning(message, nullptr);
}

// Warns once per line when one of the size map bytes from index (of the whole image, in the
// current section and page) was already written in this run: a store over earlier bytes.
static void check_overwrite(long index, int size) {
    const uint8_t* map = inverted_byte_map + index;
    for (int i = 0; i < size; i++) {
        if (map[i] != 0) {
            warn_overwrite(index + i);
            return;
        }
    }
}

// Writes one byte of the current bank at index of the image and marks it.
static inline void write_byte(int index, int value) {
    rom_image[index] = static_cast<uint8_t>(value);
    inverted_byte_map[index] = map_value();
    note_bank_used();
    debug_note_bytes(index, 1);
}

// write_byte over a byte already written, with the warning: out of line, so that the common path of
// store_byte saves nothing for it.
[[gnu::cold, gnu::noinline]] static void write_byte_over(int index, int value) {
    warn_overwrite(index);
    write_byte(index, value);
}

void store_byte(int offset, int value) {
    if (offset < 0 || offset > BANK_SIZE - 1 || current_bank < 0 || current_bank >= BANK_COUNT) return;
    int index = current_bank * BANK_SIZE + offset;
    if (inverted_byte_map[index] != 0) return write_byte_over(index, value);
    write_byte(index, value);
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
        check_overwrite(start, size);
        memcpy(rom_image + start, data, static_cast<size_t>(size));
        memset(inverted_byte_map + start, map_value(), static_cast<size_t>(size));
        debug_note_bytes(start, size);
    }
    advance_block(size);
    return true;
}

bool load_block(input_file* file, int size) {
    long start = static_cast<long>(current_bank) * BANK_SIZE + location_counter;
    if (size <= 0 || start < 0 || start + size > ROM_SIZE) return size <= 0;
    check_overwrite(start, size);
    if (read_input(file, rom_image + start, static_cast<size_t>(size)) != static_cast<size_t>(size)) return false;
    memset(inverted_byte_map + start, map_value(), static_cast<size_t>(size));
    debug_note_bytes(start, size);
    return true;
}

void fill_zeros(int count) {
    if (current_bank >= BANK_COUNT) return;
    int start = current_bank * BANK_SIZE + location_counter;
    check_overwrite(start, count);
    memset(rom_image + start, 0, static_cast<size_t>(count));
    memset(inverted_byte_map + start, map_value(), static_cast<size_t>(count));
    note_bank_used();
    debug_note_bytes(start, count);
}

// Saves location, page and scope label at (current_section, current_bank).
static void save_bank_state() {
    int slot = bank_slot(current_bank);
    bank_location[current_section][slot] = location_counter;
    bank_page[current_section][slot] = current_page;
    bank_scope_label[current_section][slot] = scope_label;
}

// Loads location, page and scope label from (section, bank).
static void restore_bank_state(int section, int bank) {
    int slot = bank_slot(bank);
    location_counter = bank_location[section][slot];
    current_page = bank_page[section][slot];
    scope_label = bank_scope_label[section][slot];
}

void switch_section(int section) {
    if (section == current_section) return;
    section_saved_bank[current_section] = current_bank;
    save_bank_state();
    current_section = section;
    current_bank = section_saved_bank[section];
    restore_bank_state(section, current_bank);
}

void switch_bank(int bank) {
    save_bank_state();
    current_bank = bank;
    restore_bank_state(current_section, bank);
}

// The image and its map are still the zero-filled memory the program started with: the first run
// need not clear them (and so touches only the pages it fills); every later run in the same process
// does.
static bool image_untouched = true;

void clear_rom_image() {
    if (!image_untouched) {
        memset(rom_image, 0, sizeof rom_image);
        memset(inverted_byte_map, 0, sizeof inverted_byte_map);
    }
    image_untouched = false;
}

void start_image_pass() {
    current_page = START_PAGE;
    current_bank = 0;
    zp_high_water = 0;
    bss_high_water = BSS_START;
    max_bank = 0;
    location_counter = 0;
    memset(bank_location, 0, sizeof bank_location);
    memset(bank_page, 0, sizeof bank_page);
    memset(bank_scope_label, 0, sizeof bank_scope_label);
    section_saved_bank[SECTION_ZP] = RAM_BANK;
    section_saved_bank[SECTION_BSS] = RAM_BANK;
    section_saved_bank[SECTION_CODE] = 0;
    section_saved_bank[SECTION_DATA] = 0;
    bank_location[SECTION_BSS][RAM_BANK_SLOT] = BSS_START;
    bank_page[SECTION_CODE][0] = START_PAGE;
    bank_page[SECTION_DATA][0] = START_PAGE;
    current_section = SECTION_CODE;
}

void reset_image() {
    // Cleared only after a run that named a bank: in a fresh process the 16 KB (four pages an empty
    // run would otherwise fault in) are zero already.
    if (bank_names_given) memset(bank_names, 0, sizeof bank_names);
    bank_names_given = false;
    start_image_pass();
}
