// main_window.h - Form1, pal's one window: slots, swatches, hex label, logo and the File menu.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QString>

#include "file_dialogs.h"
#include "palette_model.h"

class QFrame;
class QLabel;
class QMenu;
class colour_box;
class logo_box;
class slot_box;
class swatch_box;
class tile_preview;

inline const QString CAPTION         = QStringLiteral("Swatchwright");
inline const QString PRESSED_CAPTION = QStringLiteral("Don't touch me!");
inline const QString LOAD_ERROR      = QStringLiteral("Error opening file!");
inline const QString SAVE_ERROR      = QStringLiteral("Error Saving!");

// Twips to pixels: 15 twips a pixel at 96 dpi, scaled by `dpi` / 96.
int twips_to_pixels(int twips, qreal dpi);

class main_window : public QMainWindow {
    Q_OBJECT
public:
    // `dpi` scales the layout; 0 takes the logical DPI of the screen.
    explicit main_window(qreal dpi = 0, QWidget* parent = nullptr);

    // Asks for a file; returns its path or an empty string. Tests replace it.
    std::function<QString(const file_request&)> choose_file;
    // Shows a message to the user, with the reason as its detail (may be empty). Tests replace it.
    std::function<void(const QString& text, const QString& detail)> show_message;
    // Asks whether a changed palette is saved before the window closes: QMessageBox::Save, Discard or
    // Cancel. Tests replace it.
    std::function<int()> ask_unsaved;

    const palette_model& model() const { return pal_model; }
    slot_box* slot(int i) const { return slot_boxes[i]; }
    swatch_box* swatch(int k) const { return swatch_boxes[k]; }
    int picked_swatch() const { return picked; } // what Enter on a slot puts there; -1 for none
    QLabel* hex_label() const { return Label1; }
    logo_box* logo() const { return Image1; }
    QMenu* file_menu() const { return file; }
    QMenu* view_menu() const { return view; }
    tile_preview* preview() const { return tiles; } // null until first shown
    QLabel* notice_label() const { return mirror_notice_label; }
    QLabel* info_label() const { return slot_info_label; }

signals:
    void entries_changed(); // a drop or a load changed entries (the tile preview follows)

public:

    void load_palette(); // "Load Palette"
    void save_palette(); // "Save Palette"
    bool load_file(const QString& path); // Load without the dialog (a file named on the command line)
    bool save_file(const QString& path); // Save without the dialog
    void show_preview(); // "Tile Preview": opens the preview window, or raises it

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void build_controls(qreal dpi);
    void build_boxes(QWidget* client, qreal dpi);
    void move_focus(bool in_slots, int index, int dx, int dy);
    void pick_swatch(int k);
    void put_picked(int i);
    void build_menu();
    void apply_drop(int i, int k);
    void show_hex(int i);
    void show_entries();
    void show_mirrors();
    void build_captions(QWidget* frame, qreal dpi);

    palette_model pal_model;
    QFrame* Frame1;
    QLabel* Label1; // hex value of the slot under the mouse
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    logo_box* Image1;
    slot_box* slot_boxes[SLOT_COUNT];       // the controls palette(i), object names palette_<i>
    swatch_box* swatch_boxes[COLOUR_COUNT]; // the controls colorblock(k), object names colorblock_<k>
    QMenu* file;
    QMenu* view;
    tile_preview* tiles = nullptr;
    int picked = -1;    // swatch chosen with the keyboard
    int last_slot = 0;  // slot that had the focus last: Tab and a picked swatch go back to it
    QLabel* mirror_notice_label; // which colour the NES shows where mirrored entries differ
    QLabel* slot_info_label;     // PPU address and role of the slot under the mouse
};
