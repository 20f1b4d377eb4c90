// boxes.h - the image boxes of pal's window: swatches that drag, slots that take drops, the logo.
#pragma once

#include <QPixmap>
#include <QWidget>

class QMimeData;

// Private MIME type of a dragged swatch; its data is one byte, the colour number.
inline constexpr char SWATCH_MIME[] = "application/x-nes-kit-swatch";

// New drag data carrying swatch k (the caller, usually a QDrag, takes ownership).
QMimeData* make_swatch_mime(int k);
// The swatch number that `data` carries; -1 for any other data, or a number that is no swatch.
int swatch_from_mime(const QMimeData* data);

// A box with a one-line border showing one NES colour as a 16 x 16 picture (scaled with the layout).
// It takes the keyboard focus (shown by a dotted line inside the border) and reports the keys that
// move the focus or choose the box.
class colour_box : public QWidget {
    Q_OBJECT
public:
    colour_box(int index, int colour, QWidget* parent);
    int index() const { return box_index; }      // swatch or slot number
    int colour() const { return box_colour; }    // NES colour shown, 0 ... 63
    void set_colour(int k);

signals:
    void arrow(int index, int dx, int dy); // an arrow key: move the focus by dx columns, dy rows
    void chosen(int index);                // Enter, Return or Space

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int box_index;
    int box_colour;
};

// `colorblock`(k): shows colour k and starts a drag of it when pressed. The swatch picked with the
// keyboard has a thick border: it is what Enter on a slot puts there.
class swatch_box : public colour_box {
    Q_OBJECT
public:
    swatch_box(int k, QWidget* parent) : colour_box(k, k, parent) {}
    void set_picked(bool on);
    bool picked() const { return is_picked; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool is_picked = false;
};

// `palette`(i): accepts only swatch drags and reports them; reports the mouse moving over it.
// A mirror slot carries a corner mark, red while it and its partner hold different colours.
class slot_box : public colour_box {
    Q_OBJECT
public:
    slot_box(int i, QWidget* parent);
    void set_marks(bool mirror, bool differs);
    bool mirror_mark() const { return is_mirror; }
    bool differs_mark() const { return differs; }

signals:
    void swatch_dropped(int slot, int k); // swatch k was dropped on this slot
    void hovered(int slot);               // the mouse moved over this slot, or it took the focus

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool is_mirror = false;
    bool differs = false;
};

// `Image1`: the logo; reports a button going down and the last button coming up.
class logo_box : public QWidget {
    Q_OBJECT
public:
    explicit logo_box(QWidget* parent);

signals:
    void pressed();
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
