// boxes.cpp - drawing, drag and drop of the swatches and slots, and the logo box.
#include "boxes.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "logo.h"
#include "palette_model.h"

constexpr int PICTURE_SIZE = 16; // side of a box's colour picture at 96 dpi
constexpr int BOX_SIZE     = 20; // side of the box at 96 dpi (300 twips)

QMimeData* make_swatch_mime(int k)
{
    auto* data = new QMimeData;
    data->setData(SWATCH_MIME, QByteArray(1, static_cast<char>(k)));
    return data;
}

int swatch_from_mime(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(SWATCH_MIME))
        return -1;
    QByteArray bytes = data->data(SWATCH_MIME);
    if (bytes.size() != 1 || static_cast<unsigned char>(bytes[0]) > MAX_COLOUR)
        return -1;
    return static_cast<unsigned char>(bytes[0]);
}

colour_box::colour_box(int index, int colour, QWidget* parent)
    : QWidget(parent), box_index(index), box_colour(colour)
{
    setFocusPolicy(Qt::StrongFocus);
}

// Arrows move, Enter, Return and Space choose; other keys go on to the window (shortcuts, Tab).
void colour_box::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:  emit arrow(box_index, -1, 0); break;
    case Qt::Key_Right: emit arrow(box_index, 1, 0); break;
    case Qt::Key_Up:    emit arrow(box_index, 0, -1); break;
    case Qt::Key_Down:  emit arrow(box_index, 0, 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit chosen(box_index); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void colour_box::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void colour_box::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void colour_box::set_colour(int k)
{
    if (k < 0 || k > MAX_COLOUR || k == box_colour)
        return;
    box_colour = k;
    update();
}

// Border on the box's edge, the picture centred inside, both scaled like the box.
void colour_box::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    int side = width() * PICTURE_SIZE / BOX_SIZE;
    QRect picture((width() - side) / 2, (height() - side) / 2, side, side);
    painter.fillRect(picture, QColor::fromRgb(NES_COLOURS[box_colour]));
    if (hasFocus()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void swatch_box::set_picked(bool on)
{
    if (on == is_picked)
        return;
    is_picked = on;
    update();
}

void swatch_box::paintEvent(QPaintEvent* event)
{
    colour_box::paintEvent(event);
    if (!is_picked)
        return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

// Qt's own drag loop; everything a drop needs is in the MIME data.
void swatch_box::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(make_swatch_mime(colour()));
    drag->setPixmap(grab());
    drag->exec(Qt::CopyAction);
}

slot_box::slot_box(int i, QWidget* parent) : colour_box(i, 0, parent)
{
    setAcceptDrops(true);
    setMouseTracking(true);
}

void slot_box::set_marks(bool mirror, bool differ)
{
    if (mirror == is_mirror && differ == differs)
        return;
    is_mirror = mirror;
    differs = differ;
    update();
}

// The colour, then a triangle in the top-left corner of the picture: black on a white edge for a
// mirror, red for either slot of a pair that differs. The centre of the picture stays its colour.
void slot_box::paintEvent(QPaintEvent* event)
{
    colour_box::paintEvent(event);
    if (!is_mirror && !differs)
        return;
    QPainter painter(this);
    int inset = (width() - width() * PICTURE_SIZE / BOX_SIZE) / 2;
    int side = qMax(4, width() * 7 / BOX_SIZE);
    QPolygon corner({QPoint(inset, inset), QPoint(inset + side, inset), QPoint(inset, inset + side)});
    painter.setPen(Qt::white);
    painter.setBrush(differs ? QColor(0xE00000) : QColor(Qt::black));
    painter.drawPolygon(corner);
}

void slot_box::dragEnterEvent(QDragEnterEvent* event)
{
    if (swatch_from_mime(event->mimeData()) >= 0)
        event->acceptProposedAction();
}

void slot_box::dragMoveEvent(QDragMoveEvent* event)
{
    if (swatch_from_mime(event->mimeData()) >= 0)
        event->acceptProposedAction();
}

void slot_box::dropEvent(QDropEvent* event)
{
    int k = swatch_from_mime(event->mimeData());
    if (k < 0) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit swatch_dropped(index(), k);
}

void slot_box::mouseMoveEvent(QMouseEvent*)
{
    emit hovered(index());
}

// The keyboard's hover: a focus that comes back with the window or after a menu says nothing, so the
// label stays empty until the user goes to a slot.
void slot_box::focusInEvent(QFocusEvent* event)
{
    colour_box::focusInEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit hovered(index());
}

logo_box::logo_box(QWidget* parent) : QWidget(parent)
{
}

void logo_box::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), draw_logo(qMin(width(), height())));
}

void logo_box::mousePressEvent(QMouseEvent*)
{
    emit pressed();
}

// The caption holds while any button is still down.
void logo_box::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        emit released();
}
