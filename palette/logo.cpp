// logo.cpp - draws pal's logo in a 64 x 64 design grid, scaled to any size.
#include "logo.h"

#include <QPainter>
#include <QPainterPath>

// Paint dots on the board: centre in the 64-unit grid, NES colour.
struct logo_dot {
    qreal x, y;
    QRgb colour;
};

static const logo_dot LOGO_DOTS[] = {
    {20, 24, 0xF73100}, // $16 red
    {32, 17, 0xF7B500}, // $28 yellow
    {44, 21, 0x00AD00}, // $19 green
    {51, 33, 0x0073F7}, // $11 blue
    {43, 45, 0xDE00CE}, // $14 magenta
};

QPixmap draw_logo(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    QPainterPath board; // odd-even fill: the second ellipse is the thumb hole
    board.addEllipse(QPointF(32, 34), 28, 24);
    board.addEllipse(QPointF(22, 45), 5, 5);
    painter.setPen(QPen(QColor(0x8C5A29), 2));
    painter.setBrush(QColor(0xE7B57B));
    painter.drawPath(board);
    painter.setPen(QPen(QColor(0x522900), 1));
    for (const logo_dot& dot : LOGO_DOTS) {
        painter.setBrush(QColor(dot.colour));
        painter.drawEllipse(QPointF(dot.x, dot.y), 5, 5);
    }
    return pixmap;
}

QIcon logo_icon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(draw_logo(size));
    return icon;
}
