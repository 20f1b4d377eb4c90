// The segment usage report of "-s" and "-S", computed from the byte map the last pass left.
#include "driver/report.h"

#include <cstdio>

#include "rom/image.h"
#include "state.h"

constexpr int UNUSED = 0xFF;              // map byte of a byte never written
constexpr int MAP_SECTION = 0x0F;         // map bits of the section code
constexpr int MAP_PAGE = 0xE0;            // map bits of the page, times 32
constexpr int PAGE_SHIFT = 8;             // map page bits times 256 give the page base address

// Report names of the sections, indexed by section code.
static const char section_names[4][8] = {
    "  ZP",                               // SECTION_ZP
    " BSS",                               // SECTION_BSS
    "CODE",                               // SECTION_CODE
    "DATA",                               // SECTION_DATA
};

// The report name of the section in a map byte ("????" for a code no section has).
static const char* section_name(int map) {
    int section = map & MAP_SECTION;
    return section < 4 ? section_names[section] : "????";
}

// Counts the bytes of a bank whose map byte says they were written.
static int used_bytes(int bank) {
    long start = static_cast<long>(bank) * BANK_SIZE;
    int used = 0;
    for (int i = 0; i < BANK_SIZE; i++) used += map_byte(start + i) != UNUSED;
    return used;
}

// Prints one line per run of written bytes of the same section in a bank, with the addresses of
// its ends in the page of its first byte.
static void print_bank_ranges(int bank) {
    uint8_t map[BANK_SIZE];
    for (int i = 0; i < BANK_SIZE; i++) map[i] = map_byte(static_cast<long>(bank) * BANK_SIZE + i);
    int i = 0;
    while (i < BANK_SIZE) {
        if (map[i] == UNUSED) {
            i++;
            continue;
        }
        int first = i;
        int section = map[i] & MAP_SECTION;
        unsigned base = static_cast<unsigned>(map[i] & MAP_PAGE) << PAGE_SHIFT;
        while (i + 1 < BANK_SIZE && map[i + 1] != UNUSED && (map[i + 1] & MAP_SECTION) == section) i++;
        printf("    %s    $%04X-$%04X\n", section_name(section), base + first, base + i);
        i++;
    }
}

// Prints the use of ZP, BSS and every bank 0 to max_bank, then the totals in kilobytes.
void print_segment_usage(bool ranges) {
    printf("Segment usage:\n");
    printf("\n");
    printf("      ZP    $%04X-$%04X\n", 0u, static_cast<unsigned>(zp_high_water - 1));
    printf("     BSS    $%04X-$%04X\n\n", 0u, static_cast<unsigned>(bss_high_water - 1));
    int used_total = 0, free_total = 0;
    int last = max_bank < BANK_COUNT ? max_bank : BANK_COUNT - 1;
    for (int bank = 0; bank <= last; bank++) {
        int used = used_bytes(bank);
        if (used == 0) {
            printf("bank% 4i    %20s    empty\n", bank, bank_names[bank]);
            continue;
        }
        printf("bank% 4i    %20s    used:% 5i    free:% 5i\n", bank, bank_names[bank], used, BANK_SIZE - used);
        used_total += used;
        free_total += BANK_SIZE - used;
        if (ranges) print_bank_ranges(bank);
    }
    printf("\t\t\t\t\t ------        ------\n");
    printf("\t\t\t\t\t % 5iK        % 5iK\n", (used_total + 1023) / 1024, free_total / 1024);
}
