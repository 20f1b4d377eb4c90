// STUB: replaced by the tile directives.
#include "graphics/tiles.h"
#include "state.h"
void do_incchr(int&) {}
void do_defchr(int&) {}
int pack_tile_from_picture(const uint8_t*, int, int, int) { return 16; }
int pack_tile_from_rows(const int32_t[8]) { return 16; }
