// Directives of the ROM image: data and storage, placement, inclusion and the iNES header.
#pragma once

#include <cstdint>
#include <cstdio>

// Data and storage.
void do_db(int& pos);
void do_dw(int& pos);
void do_ds(int& pos);
void do_equ(int& pos);
void do_rsset(int& pos);
void do_rs(int& pos);
// Sets the .RS counter to 0 (start of a pass and of a run).
void start_data_pass();

// Placement.
void do_org(int& pos);
void do_page(int& pos);
void do_bank(int& pos);
void do_section(int& pos);   // .ZP, .BSS, .CODE, .DATA by current_variant

// Inclusion and control.
void do_include(int& pos);
void do_incbin(int& pos);
void do_fail(int& pos);

// The iNES header.
void do_inesprg(int& pos);
void do_ineschr(int& pos);
void do_inesmap(int& pos);
void do_inesmir(int& pos);
constexpr int INES_HEADER_SIZE = 16;
// The 16 header bytes the header directives have set.
void build_ines_header(uint8_t (&header)[INES_HEADER_SIZE]);
// Writes the 16 header bytes; false when the write failed.
bool write_ines_header(FILE* file);
// Forgets the header values and the place of the last .INESPRG (start of a run).
void reset_ines();
// Warns when the header will not match the image: no .INESPRG met in the last pass, or a count of
// 8 KB banks (two per PRG bank, one per CHR bank) other than the banks written. Only with a header.
void check_ines_header();
