// Directives of the ROM image: data and storage, placement, inclusion and the iNES header.
#pragma once

#include <cstdio>

// Data and storage.
void do_db(int& pos);
void do_dw(int& pos);
void do_ds(int& pos);
void do_equ(int& pos);
void do_rsset(int& pos);
void do_rs(int& pos);

// Placement.
void do_org(int& pos);
void do_page(int& pos);
void do_bank(int& pos);
void do_section(int& pos);   // .ZP, .BSS, .CODE, .DATA by current_variant

// Inclusion and control.
// Reads a double-quoted string into buffer (size bytes, so size - 1 characters); false after an error.
bool read_string(int& pos, char* buffer, int size);
void do_include(int& pos);
void do_incbin(int& pos);
void do_fail(int& pos);

// The iNES header.
void do_inesprg(int& pos);
void do_ineschr(int& pos);
void do_inesmap(int& pos);
void do_inesmir(int& pos);
// Writes the 16 header bytes; false when the write failed.
bool write_ines_header(FILE* file);
