// libFuzzer target: the picture reader alone (PCX, and PNG by its signature), on the input as a
// whole file in memory. A PNG input is also decoded once more with every CRC made right, so that
// mutations reach libpng's decoding and not only the CRC check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "graphics/pcx.h"
#include "graphics/png.h"
#include "state.h"

namespace {

uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Gives every whole chunk of a PNG file the CRC of its type and data.
void fix_crcs(std::vector<uint8_t>& file) {
    size_t pos = 8;
    while (file.size() - pos >= 12) {
        uint32_t length = read_u32(&file[pos]);
        if (file.size() - pos - 12 < length) return;
        uLong crc = crc32(0, &file[pos + 4], length + 4);
        for (int i = 0; i < 4; i++) file[pos + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + length;
    }
}

// Decodes one file and checks what the reader promises; aborts when a promise is broken.
void decode_and_check(const uint8_t* data, size_t size) {
    const char* message = decode_picture(data, size);
    if (message) {
        // A refused picture keeps nothing.
        if (picture_pixels || picture_width || picture_height) abort();
        return;
    }
    // An accepted picture is even-sized within 16x16 to 800x600, and every pixel is readable; a
    // planar PCX picture's colours fit its planes, a PNG picture's its bit depth.
    if (!picture_pixels || picture_width % 2 || picture_width < 16 || picture_width > 800 ||
        picture_height < 16 || picture_height > 600)
        abort();
    int colours = 256;
    if (is_png(data, size)) {
        if (data[25] != 0 && data[25] != 3) abort();   // only indexed and grey files are accepted
        colours = 1 << data[24];
    } else if (size > 65 && data[3] == 1) {
        colours = 1 << data[65];
    }
    for (long i = 0; i < static_cast<long>(picture_width) * picture_height; i++)
        if (picture_pixels[i] >= colours) abort();
    free_picture();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decode_and_check(data, size);
    if (is_png(data, size)) {
        std::vector<uint8_t> fixed(data, data + size);
        fix_crcs(fixed);
        decode_and_check(fixed.data(), fixed.size());
    }
    return 0;
}
