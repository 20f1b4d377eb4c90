// The size rules of every picture, PCX or PNG: the width is rounded up to even before it is checked.
#pragma once

constexpr int PICTURE_MIN_SIZE = 16;      // smallest width and height
constexpr int PICTURE_MAX_WIDTH = 800;
constexpr int PICTURE_MAX_HEIGHT = 600;
