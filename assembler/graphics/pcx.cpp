// STUB: replaced by the PCX reader.
#include "graphics/pcx.h"
#include "state.h"
bool load_picture(const char*) { return false; }
const char* decode_picture(const uint8_t*, size_t) { return "Unsupported or invalid PCX format!"; }
void free_picture() {}
