// libFuzzer target: the PCX picture reader alone, on the input as a whole file in memory.
#include <cstdint>
#include <cstdlib>

#include "graphics/pcx.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* message = decode_picture(data, size);
    if (message) {
        // A refused picture keeps nothing.
        if (picture_pixels || picture_width || picture_height) abort();
    } else {
        // An accepted picture is even-sized within 16x16 to 800x600, and every pixel is readable; a
        // planar picture's colours fit its planes.
        if (!picture_pixels || picture_width % 2 || picture_width < 16 || picture_width > 800 ||
            picture_height < 16 || picture_height > 600)
            abort();
        bool planar = size > 65 && data[3] == 1;
        int colours = planar ? 1 << data[65] : 256;
        for (long i = 0; i < static_cast<long>(picture_width) * picture_height; i++)
            if (picture_pixels[i] >= colours) abort();
    }
    free_picture();
    return 0;
}
