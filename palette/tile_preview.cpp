// tile_preview.cpp - the controls of the tile preview and the drawing that follows the palette.
#include "tile_preview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

// Runs a window that shows one 8 KB stretch of tiles in one sub-palette. Opening a file stores its
// path and rereads it, which fills the tile data, the status line and the spin box ranges, then
// redraws. The PRG bank and address go through the same reread because they change which bytes are
// fetched; sub-palette, zoom and bank only redraw what is already in memory. Colours are looked up
// in the palette model at each redraw, so a palette change shows only once refresh is called.
static const char TILE_FILTER[] = "Tile files (*.nes *.NES *.chr *.CHR *.pcx *.PCX *.png *.PNG)|"
                                  "*.nes;*.NES;*.chr;*.CHR;*.pcx;*.PCX;*.png;*.PNG|"
                                  "All Files  (*.*)|*.*|";
constexpr int DEFAULT_PRG_ADDRESS = 0x8000;

std::array<QRgb, 4> sub_palette_colours(const palette_model& model, int p)
{
    // The clamp keeps an index such as -1, a combo box with no selection, inside the palettes. p =
    // 5 uses entries 21 to 23 plus the shared colour 0.
    int first = qBound(0, p, SUB_PALETTE_COUNT - 1) * SUB_PALETTE_SIZE;
    return {NES_COLOURS[model.shown_colour(0)], NES_COLOURS[model.entry(first + 1)],
            NES_COLOURS[model.entry(first + 2)], NES_COLOURS[model.entry(first + 3)]};
}

// A label whose Alt+letter moves the focus to `buddy`.
static QLabel* buddy_label(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// Qt::Window makes this a window of its own even with a parent. The model is held by reference,
// not copied.
tile_preview::tile_preview(const palette_model& model, QWidget* parent)
    : QWidget(parent, Qt::Window), colours(model)
{
    setObjectName("tile_preview");
    setWindowTitle("Tile Preview");
    // open_file asks only through this member, so replacing it avoids the real dialog.
    choose_file = [this](const file_request& request) { return run_file_dialog(this, request); };
    auto* scroll = new QScrollArea;
    picture = new QLabel;
    picture->setObjectName("tiles");
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(picture);
    // The label fills the viewport when the picture is smaller, and its top-left alignment then
    // keeps the picture in the corner.
    scroll->setWidgetResizable(true);
    status_line = new QLabel("Open a ROM image (.nes), a CHR file or a PCX or PNG picture made for .INCCHR.");
    status_line->setWordWrap(true);
    auto* column = new QVBoxLayout(this);
    column->addWidget(build_controls());
    column->addWidget(status_line);
    column->addWidget(scroll, 1);
    resize(2 * 256 * 2 + 60, 2 * 128 + 140);
    // Needs the picture label and all controls in place. With no tiles read yet, both tables come
    // out in colour 0.
    refresh();
}

// Open, sub-palette, zoom and bank in one row; the PRG bank and address of CHR RAM after them.
QWidget* tile_preview::build_controls()
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    open_button = new QPushButton("&Open...");
    connect(open_button, &QPushButton::clicked, this, &tile_preview::open_file);
    sub_palette = new QComboBox;
    for (int p = 0; p < SUB_PALETTE_COUNT; ++p)
        sub_palette->addItem(p < 4 ? QString("Background %1").arg(p) : QString("Sprite %1").arg(p - 4));
    sub_palette->setToolTip("Colour 0 is drawn as the NES draws it: the background colour at $3F00, which is "
                            "entry 16 when entries 0 and 16 differ (16 is written last).");
    zoom = new QComboBox;
    zoom->addItems({"2x", "4x"});
    bank = new QSpinBox;
    bank->setToolTip("Which 8 KB of tiles: the CHR bank of a ROM image, or tiles 512 x n of a file");
    prg_bank = new QSpinBox;
    prg_address = new QSpinBox;
    prg_address->setDisplayIntegerBase(16);
    prg_address->setPrefix("$");
    prg_address->setRange(0, 0xFFFF);
    prg_address->setValue(DEFAULT_PRG_ADDRESS);
    prg_address->setMinimumWidth(prg_address->fontMetrics().horizontalAdvance("$FFFF") + 40);
    prg_address->setToolTip("Address of the first tile as the 6502 sees the bank; only its low 13 bits count");
    for (QWidget* control : {static_cast<QWidget*>(prg_bank), static_cast<QWidget*>(prg_address)})
        control->setEnabled(false);
    line->addWidget(open_button);
    line->addWidget(buddy_label("&Palette:", sub_palette));
    line->addWidget(sub_palette);
    line->addWidget(buddy_label("&Zoom:", zoom));
    line->addWidget(zoom);
    line->addWidget(buddy_label("&Bank:", bank));
    line->addWidget(bank);
    line->addWidget(buddy_label("P&RG bank:", prg_bank));
    line->addWidget(prg_bank);
    line->addWidget(buddy_label("&Address:", prg_address));
    line->addWidget(prg_address);
    line->addStretch(1);
    // Connected last, since filling the boxes and setting ranges and values above would otherwise
    // call refresh or reread on a half-built window.
    connect(sub_palette, &QComboBox::currentIndexChanged, this, &tile_preview::refresh);
    connect(zoom, &QComboBox::currentIndexChanged, this, &tile_preview::refresh);
    connect(bank, &QSpinBox::valueChanged, this, &tile_preview::refresh);
    connect(prg_bank, &QSpinBox::valueChanged, this, &tile_preview::reread);
    connect(prg_address, &QSpinBox::valueChanged, this, &tile_preview::reread);
    return row;
}

void tile_preview::open_file()
{
    QString chosen = choose_file({.title = "Open Tiles",
                                  .filter = dialog_filter(TILE_FILTER),
                                  .initial_name = QString(),
                                  .saving = false,
                                  .must_exist = true});
    // An empty answer leaves the current file on show.
    if (!chosen.isEmpty())
        open_path(chosen);
}

// The path is kept even when reading fails, so a later reread tries the same file. The PRG address
// carries over from the previous file; only the PRG bank goes back to 0.
bool tile_preview::open_path(const QString& chosen)
{
    path = chosen;
    // Without the blocker, resetting the bank would trigger a reread of its own before the one
    // below.
    const QSignalBlocker hold(prg_bank);
    prg_bank->setValue(0);
    reread();
    return tiles.error.isEmpty();
}

// Reads the file again: on an open, or when the PRG bank or address of CHR RAM changed.
void tile_preview::reread()
{
    if (path.isEmpty())
        return;
    tiles = read_tile_file(path, prg_bank->value(), prg_address->value());
    // Both tests are needed: a file without an iNES header also has chr_banks 0.
    chr_ram = tiles.layout.valid && tiles.layout.chr_banks == 0;
    status_line->setText(tiles.error.isEmpty() ? tiles.summary : "Cannot show " + path + ": " + tiles.error);
    // Narrowing the range can change the value, and that signal would call reread from within
    // itself.
    const QSignalBlocker hold(prg_bank);
    prg_bank->setRange(0, qMax(0, tiles.layout.prg_banks - 1));
    prg_bank->setEnabled(chr_ram);
    prg_address->setEnabled(chr_ram);
    const QSignalBlocker hold_bank(bank);
    // Rounds up to whole windows: 24 KB gives (24576 - 1) / 8192 = 2, so banks 0 to 2. Empty data
    // gives -1 / 8192 = 0, one empty bank.
    bank->setRange(0, qMax<qsizetype>(0, (tiles.tiles.size() - 1) / CHR_WINDOW));
    bank->setSuffix(QString(" of %1").arg(bank->maximum() + 1));
    refresh();
}

void tile_preview::refresh()
{
    // Bank number to tile number: each bank is 512 tiles, so bank 2 starts at tile 1024.
    int first = bank->value() * CHR_WINDOW / TILE_BYTES;
    int factor = zoom->currentIndex() == 1 ? 4 : 2;
    shown = draw_tables(tiles.tiles, first, sub_palette_colours(colours, sub_palette->currentIndex()), factor);
    picture->setPixmap(QPixmap::fromImage(shown));
}
