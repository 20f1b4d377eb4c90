// logo.h - pal's logo, an artist's board with NES colours, drawn in code (nes-pal.svg is the same picture).
#pragma once

#include <QIcon>
#include <QPixmap>

// The logo drawn on a transparent square of side `size` pixels (64 is its design size).
QPixmap draw_logo(int size);
// The application icon: the logo at the usual icon sizes.
QIcon logo_icon();
