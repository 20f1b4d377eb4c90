// palette_model.h - the palette of pal: the 64 NES colours, the 33 entries, their PPU mirrors and the 32-byte file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include <QString>

constexpr int COLOUR_COUNT = 64;            // NES colours $00 ... $3F, one swatch each
constexpr int SLOT_COUNT   = 32;            // palette entries shown in slots and kept in the file
constexpr int ENTRY_COUNT  = SLOT_COUNT + 1; // PalArray also has entry 32, which no slot shows
constexpr int MAX_COLOUR   = COLOUR_COUNT - 1;

constexpr int PPU_PALETTE = 0x3F00;         // PPU address of entry 0; entry i is at $3F00 + i
constexpr int SUB_PALETTE_SIZE = 4;         // entries of one background or sprite palette
constexpr int SPRITE_FIRST = 16;            // entries 0-15: background palettes 0-3, 16-31: sprites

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

// The PPU has one cell for $3F00 and $3F10, one for $3F04 and $3F14, and so on: entries 16, 20, 24 and
// 28 are mirrors of entries 0, 4, 8 and 12. The partner of an entry of such a pair, else -1.
int mirror_partner(int i);
// What entry i is, in words: "background palette 1, colour 2", "sprite palette 0, colour 0".
QString entry_role(int i);

// The palette without any window: entries, and load and save by path.
class palette_model {
public:
    // Entry i (0 ... 32) of PalArray; 0 for an index out of range.
    int entry(int i) const;
    // Sets entry i to colour k; false (and nothing changed) when i or k is out of range.
    bool set_entry(int i, int k);
    // The colour the PPU holds for entry i once a program has written entries 0 ... 31 in order: of a
    // mirrored pair the later entry, that is 16, 20, 24 or 28, is written last and wins.
    int shown_colour(int i) const;
    // Entry i and its mirror partner hold different colours (so one of them never reaches the PPU).
    bool mirror_differs(int i) const;
    // Reads a palette file whole and checks it; only a valid file changes the entries. A failure
    // puts its reason into `reason` when given (the size, the first bad byte, the system's error).
    pal_status load(const QString& path, QString* reason = nullptr);
    // Writes entries 0 ... 31 as 32 bytes; the target is replaced only by a complete file.
    pal_status save(const QString& path, QString* reason = nullptr) const;

    // Entries 0 ... 31 differ from the last file loaded or saved (from all zeros before either).
    bool changed() const { return !std::equal(PalArray.begin(), PalArray.begin() + SLOT_COUNT, kept.begin()); }
    // The entries now are what the file holds: after a load or save, or when the user lets them go.
    void mark_kept() { std::copy_n(PalArray.begin(), SLOT_COUNT, kept.begin()); }

private:
    std::array<int, ENTRY_COUNT> PalArray{}; // NES colour numbers, all 0 at start
    std::array<int, SLOT_COUNT> kept{};      // entries 0 ... 31 as last loaded or saved
};

// One line for the window: for each mirrored pair that differs, the colour the NES shows, or an empty
// string when every pair agrees.
QString mirror_notice(const palette_model& model);
// What the window tells about entry i: its PPU address, role and mirror; `long_form` adds the
// explanation a tooltip has room for.
QString entry_text(const palette_model& model, int i, bool long_form);
