// tile_sources.h - tiles for the preview: read from a ROM image, a CHR file or a PCX or PNG picture, and drawn.
#pragma once

#include <array>

#include <QByteArray>
#include <QImage>
#include <QString>

constexpr int TILE_BYTES = 16;                  // 8 x 8 pixels, two bit planes of 8 bytes
constexpr int TABLE_TILES = 256;                // one pattern table, 16 x 16 tiles
constexpr int CHR_WINDOW = 2 * TABLE_TILES * TILE_BYTES; // 8 KB: both pattern tables
constexpr int IMAGE_BANK = 8192;                // a bank of the ROM image as the assembler counts
constexpr int PICTURE_MIN_SIDE = 16;            // the picture sizes .INCCHR takes (width made even)
constexpr int PICTURE_MAX_WIDTH = 800;
constexpr int PICTURE_MAX_HEIGHT = 600;

// What the 16-byte iNES header of a ROM image says.
struct ines_layout {
    bool valid = false;    // the file starts with "NES" $1A and holds the whole header
    int prg_banks = 0;     // 8 KB image banks of PRG (two per 16 KB unit of the header)
    int chr_banks = 0;     // 8 KB CHR-ROM banks; 0 means the cartridge has CHR RAM
    qint64 prg_offset = 0; // file offset of PRG bank 0 (after a 512-byte trainer, if any)
    qint64 chr_offset = 0; // file offset of the first CHR bank
};

// Tile data in the pattern-table format, and what the file held.
struct tile_sheet {
    QByteArray tiles{}; // TILE_BYTES per tile; empty when the file gave none
    QString error{};    // why nothing could be read; empty on success
    QString summary{};  // one line on what was read, for the preview's status line
    ines_layout layout{}; // the header of a ROM image (read_tile_file); not valid for other files
};

ines_layout read_ines_layout(const QByteArray& file);
// The CHR-ROM banks of a ROM image; past the end of a short file the tiles are 0.
tile_sheet ines_chr_tiles(const QByteArray& file);
// CHR RAM is filled by the program from PRG: the 8 KB of PRG that start in image bank `bank` at
// `address` (seen through any page, so only its low 13 bits count), running on into the next banks.
tile_sheet ines_prg_tiles(const QByteArray& file, int bank, int address);
// A CHR file: tile data as they stand.
tile_sheet chr_file_tiles(const QByteArray& file);
// A PCX picture cut into tiles as .INCCHR without arguments does: whole 8 x 8 tiles, row by row, each
// pixel's colour index taken modulo 4.
tile_sheet pcx_tiles(const QByteArray& file);
// True when the file starts with the 8-byte PNG signature.
bool is_png(const QByteArray& file);
// A PNG picture, indexed or greyscale of 1, 2, 4 or 8 bits, cut into tiles as pcx_tiles does; a
// pixel's colour is its palette index or grey level, never the colour the palette holds for it.
tile_sheet png_tiles(const QByteArray& file);
// Reads `path` and picks the reader: an iNES header, a PNG signature, a PCX picture (named ".pcx" or
// ".png"), else CHR.
// `prg_bank` and `prg_address` are used only for a ROM image without CHR ROM.
tile_sheet read_tile_file(const QString& path, int prg_bank, int prg_address);

// Pixels of a picture, one colour index a byte, `width` (even) a row: its whole 8 x 8 tiles, row by
// row, each pixel's colour index taken modulo 4.
QByteArray cut_tiles(const QByteArray& pixels, int width, int height);
// Empty when .INCCHR takes a picture of that size (width already made even), else why not.
QString picture_size_error(int width, int height);
// "W x H pixels, C x R tiles".
QString picture_summary(int width, int height);

// Colour index 0 ... 3 of pixel (x, y) of tile `tile`; 0 past the end of the data.
int tile_pixel(const QByteArray& tiles, int tile, int x, int y);
// Both pattern tables side by side (256 x 128 pixels before zoom) from tile `first` on, each pixel
// `zoom` x `zoom`, coloured with `colours` (0xRRGGBB of colour indexes 0 ... 3).
QImage draw_tables(const QByteArray& tiles, int first, const std::array<QRgb, 4>& colours, int zoom);
