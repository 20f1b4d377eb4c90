// palette_model.h - the palette of pal: the 64 NES colours, the 33 palette entries and the 32-byte file.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

constexpr int COLOUR_COUNT = 64;            // NES colours $00 ... $3F, one swatch each
constexpr int SLOT_COUNT   = 32;            // palette entries shown in slots and kept in the file
constexpr int ENTRY_COUNT  = SLOT_COUNT + 1; // PalArray also has entry 32, which no slot shows
constexpr int MAX_COLOUR   = COLOUR_COUNT - 1;

// The swatch table: colour number -> 0xRRGGBB.
extern const std::array<std::uint32_t, COLOUR_COUNT> NES_COLOURS;

// Outcome of a load or a save; anything but PAL_OK left the palette (or the old file) as it was.
enum pal_status {
    PAL_OK,           // done
    PAL_OPEN_FAILED,  // the file (or its temporary twin) could not be opened
    PAL_READ_FAILED,  // reading stopped with an error
    PAL_BAD_COLOUR,   // a byte above MAX_COLOUR
    PAL_TOO_LONG,     // more than SLOT_COUNT bytes
    PAL_WRITE_FAILED, // writing or committing the new file failed
};

// The palette without any window: entries, and load and save by path.
class palette_model {
public:
    // Entry i (0 ... 32) of PalArray; 0 for an index out of range.
    int entry(int i) const;
    // Sets entry i to colour k; false (and nothing changed) when i or k is out of range.
    bool set_entry(int i, int k);
    // Reads a palette file whole and checks it; only a valid file changes the entries.
    pal_status load(const QString& path);
    // Writes entries 0 ... 31 as 32 bytes; the target is replaced only by a complete file.
    pal_status save(const QString& path) const;

private:
    std::array<int, ENTRY_COUNT> PalArray{}; // NES colour numbers, all 0 at start
};
