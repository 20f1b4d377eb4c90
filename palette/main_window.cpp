// main_window.cpp - builds Form1 at its reference layout and runs its events and file commands.
#include "main_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

#include "boxes.h"
#include "logo.h"
#include "tile_preview.h"

// Reference layout in twips: left, top, width, height. Controls in Frame1 are placed inside it.
struct twip_rect {
    int left, top, width, height;
};

static const twip_rect FORM1_PLACE  = {3075, 2385, 6870, 3495}; // window; size is the client area
static const twip_rect FRAME1_PLACE = { 120,  120, 6615, 1815};
static const twip_rect LABEL2_PLACE = { 240, 1440,  855,  255}; // in Frame1: "Hex Value:"
static const twip_rect LABEL1_PLACE = {1080, 1440,  255,  255}; // in Frame1: hex value
static const twip_rect IMAGE1_PLACE = {5880, 2040,  960,  960}; // logo
static const twip_rect LABEL3_PLACE = {5880, 3000,  975,  255}; // contact line, first half
static const twip_rect LABEL4_PLACE = {5880, 3240,  975,  255}; // contact line, second half

// The free bands of Frame1 around the slots: what each row and group of four is, and two lines of text.
static const twip_rect ROW_CAPTION_PLACE[2] = {{60, 600, 390, 300}, {60, 960, 390, 300}};
static const twip_rect NOTICE_PLACE = {120, 75, 6375, 255};   // mirror notice, above the captions
static const twip_rect INFO_PLACE   = {1440, 1440, 5055, 255}; // the slot under the mouse
constexpr int GROUP_CAPTION_TOP    = 345;
constexpr int GROUP_CAPTION_HEIGHT = 240;

constexpr int BOX_TWIPS   = 300;  // side of a slot or swatch
constexpr int STEP_TWIPS  = 360;  // distance between neighbouring boxes
constexpr int ROW_LENGTH  = 16;   // boxes in a row
constexpr int SLOT_LEFT   = 480;  // slot 0, in Frame1
constexpr int SLOT_TOP    = 600;
constexpr int SWATCH_LEFT = 120;  // swatch 0
constexpr int SWATCH_TOP  = 2040;
constexpr int FONT_TWIPS  = 160;  // text height: 8 points

static const char* const CONTACT_LINE[2] = {"NES kit", "pal 2.0"};
static const char LOAD_FILTER[] = "Pal Files (*.pal)|*.pal|All Files  (*.*)|*.*|";
static const char SAVE_FILTER[] = "pal (*.pal)|*.pal|All Files  (*.*)|*.*|";
static const char INITIAL_NAME[] = "Demo.pal";

int twips_to_pixels(int twips, qreal dpi)
{
    return qRound(twips * dpi / (15.0 * 96.0));
}

// Gives `widget` the place `place` at `dpi`.
static void put(QWidget* widget, const twip_rect& place, qreal dpi)
{
    widget->setGeometry(twips_to_pixels(place.left, dpi), twips_to_pixels(place.top, dpi),
                        twips_to_pixels(place.width, dpi), twips_to_pixels(place.height, dpi));
}

// Names a new control and gives it its place; returns it, so a control is made in one line.
template <typename control>
static control* placed(control* widget, const QString& name, const twip_rect& place, qreal dpi)
{
    widget->setObjectName(name);
    put(widget, place, dpi);
    return widget;
}

// Shrinks the font of `label` until its text fits its width: fonts differ in width between systems.
// It starts from the font the label inherits, so a shorter text gets the full size back.
static void fit_text(QLabel* label)
{
    QFont font = label->parentWidget()->font();
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
}

// Place of box n of a grid of rows of 16 starting at (left, top).
static twip_rect grid_place(int n, int left, int top)
{
    return {left + STEP_TWIPS * (n % ROW_LENGTH), top + STEP_TWIPS * (n / ROW_LENGTH), BOX_TWIPS, BOX_TWIPS};
}

main_window::main_window(qreal dpi, QWidget* parent) : QMainWindow(parent)
{
    if (dpi <= 0)
        dpi = screen()->logicalDotsPerInchX();
    setObjectName("Form1");
    setWindowTitle(CAPTION);
    setWindowIcon(logo_icon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    choose_file = [this](const file_request& request) { return run_file_dialog(this, request); };
    show_message = [this](const QString& text, const QString& detail) {
        QMessageBox box(QMessageBox::Warning, CAPTION, text, QMessageBox::Ok, this);
        box.setDetailedText(detail);
        box.exec();
    };
    ask_unsaved = [this] {
        return QMessageBox::question(this, CAPTION, "The palette has changed since it was last loaded or saved.\n"
                                     "Save it before closing?",
                                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                     QMessageBox::Save);
    };
    build_controls(dpi);
    build_menu();
    show_mirrors();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(twips_to_pixels(FORM1_PLACE.left, dpi), twips_to_pixels(FORM1_PLACE.top, dpi));
}

// The client area with the frame, labels, boxes and logo at their reference places.
void main_window::build_controls(qreal dpi)
{
    auto* client = new QWidget(this);
    client->setFixedSize(twips_to_pixels(FORM1_PLACE.width, dpi), twips_to_pixels(FORM1_PLACE.height, dpi));
    setCentralWidget(client);
    QFont text = client->font();
    text.setPixelSize(twips_to_pixels(FONT_TWIPS, dpi));
    client->setFont(text);
    Frame1 = placed(new QFrame(client), "Frame1", FRAME1_PLACE, dpi);
    Frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label2 = placed(new QLabel("Hex Value:", Frame1), "Label2", LABEL2_PLACE, dpi);
    fit_text(Label2);
    Label1 = placed(new QLabel(Frame1), "Label1", LABEL1_PLACE, dpi);
    Label1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label1->setAlignment(Qt::AlignCenter);
    build_boxes(client, dpi);
    build_captions(Frame1, dpi);
    Image1 = placed(new logo_box(client), "Image1", IMAGE1_PLACE, dpi);
    connect(Image1, &logo_box::pressed, this, [this] { setWindowTitle(PRESSED_CAPTION); });
    connect(Image1, &logo_box::released, this, [this] { setWindowTitle(CAPTION); });
    Label3 = placed(new QLabel(CONTACT_LINE[0], client), "Label3", LABEL3_PLACE, dpi);
    Label4 = placed(new QLabel(CONTACT_LINE[1], client), "Label4", LABEL4_PLACE, dpi);
    for (QLabel* label : {Label3, Label4}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        fit_text(label);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, QColor(0x0000FF));
        label->setPalette(colours);
    }
}

// The 32 slots in Frame1 and the 64 swatches below it; each reports drops, hovering and keys.
void main_window::build_boxes(QWidget* client, qreal dpi)
{
    for (int i = 0; i < SLOT_COUNT; ++i) {
        slot_boxes[i] = placed(new slot_box(i, Frame1), QString("palette_%1").arg(i),
                               grid_place(i, SLOT_LEFT, SLOT_TOP), dpi);
        connect(slot_boxes[i], &slot_box::swatch_dropped, this, &main_window::apply_drop);
        connect(slot_boxes[i], &slot_box::hovered, this, &main_window::show_hex);
        connect(slot_boxes[i], &colour_box::arrow, this,
                [this](int index, int dx, int dy) { move_focus(true, index, dx, dy); });
        connect(slot_boxes[i], &colour_box::chosen, this, &main_window::put_picked);
    }
    for (int k = 0; k < COLOUR_COUNT; ++k) {
        swatch_boxes[k] = placed(new swatch_box(k, client), QString("colorblock_%1").arg(k),
                                 grid_place(k, SWATCH_LEFT, SWATCH_TOP), dpi);
        connect(swatch_boxes[k], &colour_box::arrow, this,
                [this](int index, int dx, int dy) { move_focus(false, index, dx, dy); });
        connect(swatch_boxes[k], &colour_box::chosen, this, &main_window::pick_swatch);
    }
}

// Row captions, a caption over each group of four slots, the mirror notice and the slot info line.
void main_window::build_captions(QWidget* frame, qreal dpi)
{
    static const char* const ROW_TEXT[2] = {"BG", "SPR"};
    static const char* const ROW_TIP[2] = {"Background palettes 0-3: entries 0-15, PPU $3F00-$3F0F",
                                           "Sprite palettes 0-3: entries 16-31, PPU $3F10-$3F1F"};
    for (int row = 0; row < 2; ++row) {
        auto* caption = placed(new QLabel(ROW_TEXT[row], frame), QString("row_caption_%1").arg(row),
                               ROW_CAPTION_PLACE[row], dpi);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setToolTip(ROW_TIP[row]);
        fit_text(caption);
    }
    int group_width = BOX_TWIPS + STEP_TWIPS * (SUB_PALETTE_SIZE - 1);
    for (int g = 0; g < SPRITE_FIRST / SUB_PALETTE_SIZE; ++g) {
        twip_rect place = {SLOT_LEFT + STEP_TWIPS * SUB_PALETTE_SIZE * g, GROUP_CAPTION_TOP, group_width,
                           GROUP_CAPTION_HEIGHT};
        auto* caption = placed(new QLabel(QString("Palette %1").arg(g), frame), QString("group_caption_%1").arg(g),
                               place, dpi);
        caption->setAlignment(Qt::AlignCenter);
        caption->setToolTip(QString("Background palette %1 above (PPU $3F%2), sprite palette %1 below ($3F%3)")
                                .arg(g).arg(g * 4, 2, 16, QChar(u'0')).arg(16 + g * 4, 2, 16).toUpper());
        fit_text(caption);
    }
    mirror_notice_label = placed(new QLabel(frame), "mirror_notice", NOTICE_PLACE, dpi);
    QPalette colours = mirror_notice_label->palette();
    colours.setColor(QPalette::WindowText, QColor(0xC00000));
    mirror_notice_label->setPalette(colours);
    mirror_notice_label->setToolTip(
        "Entries 16, 20, 24 and 28 (PPU $3F10-$3F1C) are mirrors of entries 0, 4, 8 and 12: each pair is one "
        "cell of the PPU, and a program that writes the 32 entries in order leaves the later entry's colour "
        "there. The file keeps both values.");
    slot_info_label = placed(new QLabel(frame), "slot_info", INFO_PLACE, dpi);
}

// File: Load Palette, Save Palette, a separator, Exit.
void main_window::build_menu()
{
    file = menuBar()->addMenu("&File");
    file->setObjectName("file");
    QAction* loadpal = file->addAction("Load Palette", this, &main_window::load_palette);
    QAction* savepal = file->addAction("Save Palette", this, &main_window::save_palette);
    file->addSeparator();
    QAction* exit = file->addAction("Exit", this, &QWidget::close);
    loadpal->setShortcut(QKeySequence("Ctrl+O"));
    savepal->setShortcut(QKeySequence("Ctrl+S"));
    exit->setShortcut(QKeySequence("Ctrl+Q"));
    loadpal->setObjectName("loadpal");
    savepal->setObjectName("savepal");
    exit->setObjectName("exit");
    view = menuBar()->addMenu("&View");
    view->setObjectName("view");
    QAction* preview = view->addAction("Tile Preview", this, &main_window::show_preview);
    preview->setObjectName("tilepreview");
    preview->setShortcut(QKeySequence("Ctrl+T"));
}

void main_window::show_preview()
{
    if (tiles == nullptr) {
        tiles = new tile_preview(pal_model, this);
        connect(this, &main_window::entries_changed, tiles, &tile_preview::refresh);
    }
    tiles->show();
    tiles->raise();
    tiles->activateWindow();
}

// Swatch k was dropped on slot i.
void main_window::apply_drop(int i, int k)
{
    if (!pal_model.set_entry(i, k))
        return;
    slot_boxes[i]->set_colour(k);
    show_mirrors();
    emit entries_changed();
}

// The mouse moved over slot i: its entry in upper-case hex without leading zeros; its place in the
// PPU on the info line.
void main_window::show_hex(int i)
{
    Label1->setText(QString::number(pal_model.entry(i), 16).toUpper());
    if (slot_boxes[i]->hasFocus())
        last_slot = i;
    slot_info_label->setText(entry_text(pal_model, i, false));
    fit_text(slot_info_label);
}

// Every slot shows the colour of its entry.
void main_window::show_entries()
{
    for (int i = 0; i < SLOT_COUNT; ++i)
        slot_boxes[i]->set_colour(pal_model.entry(i));
    show_mirrors();
    emit entries_changed();
}

// Marks, tooltips and the notice of the mirrored pairs follow the entries.
void main_window::show_mirrors()
{
    for (int i = 0; i < SLOT_COUNT; ++i) {
        slot_boxes[i]->set_marks(i >= SPRITE_FIRST && mirror_partner(i) >= 0, pal_model.mirror_differs(i));
        slot_boxes[i]->setToolTip(entry_text(pal_model, i, true));
    }
    mirror_notice_label->setText(mirror_notice(pal_model));
    fit_text(mirror_notice_label);
}

void main_window::load_palette()
{
    QString path = choose_file({.title = "Load Palette",
                                .filter = dialog_filter(LOAD_FILTER),
                                .initial_name = INITIAL_NAME,
                                .saving = false,
                                .must_exist = true});
    if (!path.isEmpty())
        load_file(path);
}

void main_window::save_palette()
{
    QString path = choose_file({.title = "Save Palette",
                                .filter = dialog_filter(SAVE_FILTER),
                                .initial_name = INITIAL_NAME,
                                .saving = true,
                                .must_exist = false});
    if (!path.isEmpty())
        save_file(path);
}

bool main_window::load_file(const QString& path)
{
    QString reason;
    if (pal_model.load(path, &reason) != PAL_OK) {
        show_message(LOAD_ERROR, reason);
        return false;
    }
    pal_model.mark_kept();
    show_entries();
    return true;
}

bool main_window::save_file(const QString& path)
{
    QString reason;
    if (pal_model.save(path, &reason) != PAL_OK) {
        show_message(SAVE_ERROR, reason);
        return false;
    }
    pal_model.mark_kept();
    return true;
}

// A changed palette is not lost without a question; Save that is cancelled or fails keeps the window.
void main_window::closeEvent(QCloseEvent* event)
{
    if (pal_model.changed()) {
        int answer = ask_unsaved();
        if (answer == QMessageBox::Save)
            save_palette();
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && pal_model.changed())) {
            event->ignore();
            return;
        }
    }
    if (tiles != nullptr)
        tiles->close();
    event->accept();
}

// ---- Keyboard -----------------------------------------------------------------------------------

// An arrow from box `index` of the slots or the swatches: the neighbour in that direction, if any.
void main_window::move_focus(bool in_slots, int index, int dx, int dy)
{
    int count = in_slots ? SLOT_COUNT : COLOUR_COUNT;
    int column = index % ROW_LENGTH + dx, row = index / ROW_LENGTH + dy;
    if (column < 0 || column >= ROW_LENGTH || row < 0 || row * ROW_LENGTH >= count)
        return;
    int next = row * ROW_LENGTH + column;
    if (in_slots)
        slot_boxes[next]->setFocus(Qt::OtherFocusReason);
    else
        swatch_boxes[next]->setFocus(Qt::OtherFocusReason);
}

// Enter on a swatch picks it and goes back to the slot last visited, where Enter puts it.
void main_window::pick_swatch(int k)
{
    if (picked >= 0)
        swatch_boxes[picked]->set_picked(false);
    picked = k;
    swatch_boxes[k]->set_picked(true);
    slot_boxes[last_slot]->setFocus(Qt::TabFocusReason);
}

void main_window::put_picked(int i)
{
    if (picked >= 0)
        apply_drop(i, picked);
    show_hex(i);
}

// Tab and Shift+Tab go between the slots and the swatches (to the slot last visited, or the picked
// swatch), so the keyboard reaches either with one key; arrows move inside them.
bool main_window::focusNextPrevChild(bool next)
{
    QWidget* focus = focusWidget();
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (focus == slot_boxes[i]) {
            last_slot = i;
            swatch_boxes[qMax(picked, 0)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    for (int k = 0; k < COLOUR_COUNT; ++k)
        if (focus == swatch_boxes[k]) {
            slot_boxes[last_slot]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    return QMainWindow::focusNextPrevChild(next);
}
