// tile_preview.h - the tile preview window: both pattern tables of a tile file in one sub-palette.
#pragma once

#include <array>
#include <functional>

#include <QWidget>

#include "file_dialogs.h"
#include "palette_model.h"
#include "tile_sources.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Sub-palettes 0-3 are the background palettes, 4-7 the sprite palettes.
constexpr int SUB_PALETTE_COUNT = 8;

// The four colours (0xRRGGBB) the NES draws the pixels 0 ... 3 of sub-palette p with: colour 0 of
// every palette is the background colour of $3F00 as the PPU holds it (shown_colour, so entry 16 when
// the two differ), colours 1-3 are entries 4p + 1 ... 4p + 3.
std::array<QRgb, 4> sub_palette_colours(const palette_model& model, int p);

class tile_preview : public QWidget {
    Q_OBJECT
public:
    // Shows the tiles in the colours of `model`, which must outlive the window.
    tile_preview(const palette_model& model, QWidget* parent);

    // Asks for a file; returns its path or an empty string. Tests replace it.
    std::function<QString(const file_request&)> choose_file;

    void open_file();                    // "Open...": asks, then open_path
    bool open_path(const QString& path); // reads the tiles; false with the reason on the status line
    void refresh();                      // draws again (the palette changed)

    const tile_sheet& sheet() const { return tiles; }
    const QImage& image() const { return shown; }
    QLabel* status() const { return status_line; }
    QComboBox* sub_palette_box() const { return sub_palette; }
    QComboBox* zoom_box() const { return zoom; }
    QSpinBox* bank_box() const { return bank; }
    QSpinBox* prg_bank_box() const { return prg_bank; }
    QSpinBox* address_box() const { return prg_address; }

private:
    void reread();
    QWidget* build_controls();

    const palette_model& colours;
    QString path;              // the file shown; empty before the first open
    tile_sheet tiles;
    bool chr_ram = false;      // a ROM image without CHR ROM: the tiles come from PRG
    QImage shown;
    QPushButton* open_button;
    QComboBox* sub_palette;
    QComboBox* zoom;
    QSpinBox* bank;            // which 8 KB of the tiles: a CHR bank, or 512 tiles of a file
    QSpinBox* prg_bank;        // CHR RAM: image bank of PRG the tiles start in
    QSpinBox* prg_address;     // CHR RAM: address of the first tile in that bank
    QLabel* status_line;
    QLabel* picture;
};
