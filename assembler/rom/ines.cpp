// The iNES header: the directives .INESPRG, .INESCHR, .INESMAP, .INESMIR and write_ines_header.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "rom/directives.h"
#include "state.h"
#include "symbols/expression.h"


// The header as the format lays it out, offset by offset.
enum header_offset {
    HEADER_MAGIC = 0,     // 'N' 'E' 'S' $1A at offsets 0-3
    HEADER_PRG = 4,       // 16 KB PRG-ROM banks, low byte of prg_count
    HEADER_CHR = 5,       // 8 KB CHR-ROM banks, low byte of chr_count
    HEADER_FLAGS6 = 6,    // mapper bits 0-3 in bits 4-7; mirroring, battery, trainer, four-screen
    HEADER_FLAGS7 = 7,    // mapper bits 4-7 in bits 4-7; bits 0-3 zero
};                        // offsets 8-15 stay zero

static const uint8_t HEADER_MAGIC_BYTES[4] = {0x4E, 0x45, 0x53, 0x1A};

static int32_t prg_count = 0;             // 16 KB PRG banks announced
static int32_t chr_count = 0;             // 8 KB CHR banks announced
static uint8_t ines_flags6 = 0;           // mapper low nibble and mirroring bits
static uint8_t ines_flags7 = 0;           // mapper high nibble
// Where the last pass met the last .INESPRG that took effect: the place the header check names.
static char prg_path[HOST_PATH_SIZE];
static int prg_line;                      // 0 when the last pass met none

// Evaluates the operand at pos, which must end the line, and checks it as an unsigned number
// against limit. Returns the value, or -1 after an error (message on a range failure).
static int32_t read_header_value(int& pos, uint32_t limit, const char* message) {
    if (!evaluate_expression(pos, ';')) return -1;
    if (static_cast<uint32_t>(expr_value) > limit) {
        report_error(message);
        return -1;
    }
    return expr_value;
}

// Lists a header directive's line in the last pass.
static void list_header_line() {
    if (current_pass == 1) list_line();
}

// .INESPRG: the count of 16 KB PRG banks, 0-64.
// inesprg -> expr
void do_inesprg(int& pos) {
    int32_t value = read_header_value(pos, 64, "Prg bank value out of range!");
    if (value < 0) return;
    prg_count = value;
    if (current_pass == 1) {
        snprintf(prg_path, sizeof prg_path, "%s", current_file_path());
        prg_line = line_number;
    }
    list_header_line();
}

// .INESCHR: the count of 8 KB CHR banks, 0-64.
// ineschr -> expr
void do_ineschr(int& pos) {
    int32_t value = read_header_value(pos, 64, "Chr bank value out of range!");
    if (value < 0) return;
    chr_count = value;
    list_header_line();
}

// .INESMAP: the mapper number, 0-255, split over the high nibbles of flags 6 and 7.
// inesmap -> expr
void do_inesmap(int& pos) {
    int32_t value = read_header_value(pos, 255, "Mapper value out of range!");
    if (value < 0) return;
    ines_flags6 = static_cast<uint8_t>((ines_flags6 & 0x0F) | ((value & 0x0F) << 4));
    ines_flags7 = static_cast<uint8_t>(value & 0xF0);
    list_header_line();
}

// .INESMIR: the four low bits of flags 6 (mirroring, battery, trainer, four-screen), 0-15.
// inesmir -> expr
void do_inesmir(int& pos) {
    int32_t value = read_header_value(pos, 15, "Mirror value out of range!");
    if (value < 0) return;
    ines_flags6 = static_cast<uint8_t>((ines_flags6 & 0xF0) | value);
    list_header_line();
}

void check_ines_header() {
    if (!warnings_wanted()) return;
    if (prg_line == 0) {
        report_warning_at(current_file_path(), 0, "No .INESPRG: the header announces 0 PRG banks, emulators refuse it!", nullptr);
        return;
    }
    int announced = prg_count * 2 + chr_count;
    int written = max_bank + 1;
    if (announced == written) return;
    char detail[128];
    snprintf(detail, sizeof detail, ".INESPRG %d and .INESCHR %d announce %d banks of 8 KB, the image has %d",
             prg_count, chr_count, announced, written);
    report_warning_at(prg_path, prg_line, "The header does not match the image!", detail);
}

void build_ines_header(uint8_t (&header)[INES_HEADER_SIZE]) {
    std::memset(header, 0, sizeof header);
    for (int i = 0; i < 4; i++) header[HEADER_MAGIC + i] = HEADER_MAGIC_BYTES[i];
    header[HEADER_PRG] = static_cast<uint8_t>(prg_count);
    header[HEADER_CHR] = static_cast<uint8_t>(chr_count);
    header[HEADER_FLAGS6] = ines_flags6;
    header[HEADER_FLAGS7] = ines_flags7;
}

// Writes the 16 header bytes to file in one write; false when the write failed.
bool write_ines_header(FILE* file) {
    uint8_t header[INES_HEADER_SIZE];
    build_ines_header(header);
    return std::fwrite(header, 1, INES_HEADER_SIZE, file) == INES_HEADER_SIZE;
}

void reset_ines() {
    prg_count = chr_count = 0;
    ines_flags6 = ines_flags7 = 0;
    prg_path[0] = 0;
    prg_line = 0;
}
