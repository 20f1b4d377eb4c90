// Unit tests of the PCX decoder, the picture cache and the packing of tiles, on pictures built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "graphics/pcx.h"
#include "graphics/tiles.h"
#include "state.h"

namespace {

using bytes = std::vector<uint8_t>;

// The fields of a PCX header that the reader looks at.
struct header_fields {
    int encoding = 1;
    int bits = 8;
    int planes = 1;
    int xmin = 0, ymin = 0, xmax = 15, ymax = 15;
    int line_bytes = 16;
};

// A PCX file: the 128-byte header of h followed by data.
bytes make_pcx(const header_fields& h, const bytes& data) {
    bytes file(128 + data.size(), 0);
    auto put16 = [&](int offset, int value) {
        file[offset] = static_cast<uint8_t>(value & 0xFF);
        file[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    };
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = static_cast<uint8_t>(h.encoding);
    file[3] = static_cast<uint8_t>(h.bits);
    put16(4, h.xmin);
    put16(6, h.ymin);
    put16(8, h.xmax);
    put16(10, h.ymax);
    file[65] = static_cast<uint8_t>(h.planes);
    put16(66, h.line_bytes);
    std::copy(data.begin(), data.end(), file.begin() + 128);
    return file;
}

const char* decode(const bytes& file) {
    return decode_picture(file.data(), file.size());
}

// The pixel at (x, y) of the decoded picture.
int pixel(int x, int y) {
    return picture_pixels[y * picture_width + x];
}

class PcxTest : public ::testing::Test {
protected:
    void SetUp() override { reset_global_state(); }
    void TearDown() override { reset_global_state(); }
};

// Size rules: the width is rounded up to even before both checks; "too big" is tested first.
TEST_F(PcxTest, SizeRules) {
    const char* too_big = "Picture size too big, max. 800x600!";
    const char* too_small = "Picture size too small, min. 16x16!";
    struct row {
        int xmin, ymin, xmax, ymax;
        const char* message;
        int width, height;
    } rows[] = {
        {0, 0, 15, 15, nullptr, 16, 16},
        {0, 0, 14, 15, nullptr, 16, 16},        // 15 wide rounds up to 16
        {0, 0, 13, 15, too_small, 0, 0},        // 14 wide
        {0, 0, 15, 14, too_small, 0, 0},        // 15 high: heights are not rounded
        {0, 0, 799, 599, nullptr, 800, 600},
        {0, 0, 798, 599, nullptr, 800, 600},    // 799 wide is taken as 800
        {0, 0, 800, 599, too_big, 0, 0},        // 801 wide rounds to 802
        {0, 0, 799, 600, too_big, 0, 0},
        {-8, -20, 7, -5, nullptr, 16, 16},      // negative edges only move the origin
        {10, 0, 9, 15, too_small, 0, 0},        // zero width
        {10, 0, 0, 15, too_small, 0, 0},        // right edge left of the left edge
        {0, 0, 10, 700, too_big, 0, 0},         // too big wins over too small
        {-32768, 0, 32767, 15, too_big, 0, 0},  // widest header: 65536 pixels
        {0, 32767, 15, -32768, too_small, 0, 0},
    };
    for (const row& r : rows) {
        header_fields h;
        h.xmin = r.xmin, h.ymin = r.ymin, h.xmax = r.xmax, h.ymax = r.ymax;
        const char* message = decode(make_pcx(h, {}));
        SCOPED_TRACE(std::to_string(r.xmin) + "," + std::to_string(r.ymin) + "-" + std::to_string(r.xmax) +
                     "," + std::to_string(r.ymax));
        if (r.message) {
            ASSERT_NE(message, nullptr);
            EXPECT_STREQ(message, r.message);
            EXPECT_EQ(picture_pixels, nullptr);
        } else {
            ASSERT_EQ(message, nullptr);
            EXPECT_EQ(picture_width, r.width);
            EXPECT_EQ(picture_height, r.height);
            ASSERT_NE(picture_pixels, nullptr);
        }
    }
}

// A header with no data at all, a file shorter than its header and an empty file.
TEST_F(PcxTest, MissingDataIsColourZero) {
    header_fields h;
    h.xmax = 799, h.ymax = 599, h.line_bytes = 800;
    ASSERT_EQ(decode(make_pcx(h, {})), nullptr);
    int nonzero = 0;
    for (int i = 0; i < 800 * 600; i++) nonzero += picture_pixels[i] != 0;
    EXPECT_EQ(nonzero, 0);

    bytes file = make_pcx(header_fields{}, {});
    file.resize(12);    // the edges are there, the planes and line length are not
    EXPECT_STREQ(decode(file), "Unsupported or invalid PCX format!");
    file.resize(10);    // ymax is missing: read as 0, one pixel high
    EXPECT_STREQ(decode(file), "Picture size too small, min. 16x16!");
    EXPECT_STREQ(decode_picture(nullptr, 0), "Picture size too small, min. 16x16!");
}

// Run-length data: a run, a literal, a run of count 0, a run over the end of a scan line, and
// the file ending inside a run pair.
TEST_F(PcxTest, RunLengthStream) {
    header_fields h;
    bytes data = {0xC5, 0x07, 0x3F, 0xC0, 0x99, 0xC0 | 12, 0x02, 0x11, 0xC4};
    ASSERT_EQ(decode(make_pcx(h, data)), nullptr);
    std::vector<int> top, second;
    for (int x = 0; x < 16; x++) top.push_back(pixel(x, 0));
    for (int x = 0; x < 16; x++) second.push_back(pixel(x, 1));
    EXPECT_EQ(top, (std::vector<int>{7, 7, 7, 7, 7, 0x3F, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(second, (std::vector<int>{2, 2, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pixel(15, 15), 0);
}

// Stored 8-bit lines: a 17-pixel picture is 18 wide and its last column is the padding byte; bytes
// after the width are dropped; bytes 0xC0-0xFF are plain pixels.
TEST_F(PcxTest, StoredLinesAndPadding) {
    header_fields h;
    h.encoding = 0, h.xmax = 16, h.line_bytes = 20;
    bytes data;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 20; x++) data.push_back(static_cast<uint8_t>(y * 20 + x));
    data[0] = 0xC5;
    ASSERT_EQ(decode(make_pcx(h, data)), nullptr);
    EXPECT_EQ(picture_width, 18);
    EXPECT_EQ(pixel(0, 0), 0xC5);
    EXPECT_EQ(pixel(1, 0), 1);
    EXPECT_EQ(pixel(17, 0), 17);
    EXPECT_EQ(pixel(0, 1), 20);
    EXPECT_EQ(pixel(17, 15), (15 * 20 + 17) & 0xFF);
}

// A scan line shorter than the width supplies only its own bytes; the rest of the row is 0, and the
// next row starts with the next line.
TEST_F(PcxTest, ShortScanLine) {
    header_fields h;
    h.encoding = 0, h.line_bytes = 3;
    ASSERT_EQ(decode(make_pcx(h, {1, 2, 3, 4, 5, 6})), nullptr);
    EXPECT_EQ(pixel(2, 0), 3);
    EXPECT_EQ(pixel(3, 0), 0);
    EXPECT_EQ(pixel(0, 1), 4);
    EXPECT_EQ(pixel(2, 1), 6);

    h.line_bytes = 0;
    ASSERT_EQ(decode(make_pcx(h, {1, 2, 3})), nullptr);
    EXPECT_EQ(pixel(0, 0), 0);
}

// Four planes, 24 pixels wide, plane lines padded to 4 bytes: plane p gives bit p, bit 7 of a byte
// is the leftmost pixel, and the padding bytes are skipped. A run crosses from plane 2 into plane 3.
TEST_F(PcxTest, FourPlanesWithPadding) {
    header_fields h;
    h.bits = 1, h.planes = 4, h.xmax = 23, h.line_bytes = 4;
    bytes data = {
        0x80, 0x00, 0x01, 0x3F,   // plane 0: pixel 0 and pixel 23; 0x3F is padding
        0x80, 0x00, 0x00, 0x00,   // plane 1: pixel 0
        0x00, 0x01, 0x00,         // plane 2: pixel 15
        0xC5, 0xFF,               //   a run of five 0xFF: plane 2's padding, then all of plane 3
    };
    ASSERT_EQ(decode(make_pcx(h, data)), nullptr);
    EXPECT_EQ(pixel(0, 0), 1 | 2 | 8);
    EXPECT_EQ(pixel(7, 0), 8);
    EXPECT_EQ(pixel(15, 0), 4 | 8);
    EXPECT_EQ(pixel(16, 0), 8);
    EXPECT_EQ(pixel(23, 0), 1 | 8);
    EXPECT_EQ(pixel(0, 1), 0);     // the file ended inside the second scan line
}

// One plane of a 20-pixel picture: the bits after the width are dropped; two planes give colours
// 0-3.
TEST_F(PcxTest, PlaneBitsBeyondWidth) {
    header_fields h;
    h.bits = 1, h.planes = 2, h.xmax = 19, h.line_bytes = 4;
    // plane 0: FF FF 00 and padding; plane 1: 00 00 FF and padding (0xFF only as a run)
    ASSERT_EQ(decode(make_pcx(h, {0xC2, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xC1, 0xFF, 0x00})), nullptr);
    std::vector<int> row;
    for (int x = 0; x < 20; x++) row.push_back(pixel(x, 0));
    EXPECT_EQ(row, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(pixel(0, 1), 0);
}

// Variants and encodings that are refused.
TEST_F(PcxTest, RefusedFormats) {
    struct row {
        int bits, planes, encoding;
        const char* message;
    } rows[] = {
        {2, 1, 1, "Unsupported or invalid PCX format!"},
        {8, 3, 1, "Unsupported or invalid PCX format!"},
        {1, 5, 1, "Unsupported or invalid PCX format!"},
        {1, 0, 1, "Unsupported or invalid PCX format!"},
        {8, 1, 2, "Unsupported PCX encoding scheme!"},
        {1, 4, 0, "Unsupported PCX encoding scheme!"},
        {1, 1, 2, "Unsupported PCX encoding scheme!"},
    };
    for (const row& r : rows) {
        header_fields h;
        h.bits = r.bits, h.planes = r.planes, h.encoding = r.encoding;
        SCOPED_TRACE(std::to_string(r.bits) + " bits, " + std::to_string(r.planes) + " planes");
        EXPECT_STREQ(decode(make_pcx(h, {})), r.message);
        EXPECT_EQ(picture_pixels, nullptr);
    }
}

// Writes a 16x16 stored picture whose pixels are all value to path.
void write_picture(const std::string& path, uint8_t value) {
    header_fields h;
    h.encoding = 0;
    bytes file = make_pcx(h, bytes(256, value));
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
}

// The cache compares names: the same name is not read again, another name in between is. A file
// read again whose bytes changed meanwhile is caught as a change during the run.
TEST_F(PcxTest, CacheByName) {
    std::string dir = ::testing::TempDir();
    std::string a = dir + "pcx_cache_a.pcx", b = dir + "pcx_cache_b.pcx";
    write_picture(a, 1);
    write_picture(b, 2);
    ASSERT_TRUE(load_picture(a.c_str()));
    write_picture(a, 3);
    ASSERT_TRUE(load_picture(a.c_str()));
    EXPECT_EQ(pixel(0, 0), 1);
    ASSERT_TRUE(load_picture(b.c_str()));
    EXPECT_EQ(pixel(0, 0), 2);
    EXPECT_FALSE(load_picture(a.c_str()));
    EXPECT_EQ(error_count, 1);
    EXPECT_EQ(stop_assembly, 1);
    reset_global_state();
    ASSERT_TRUE(load_picture(a.c_str()));
    EXPECT_EQ(pixel(0, 0), 3);
    EXPECT_STREQ(picture_name, a.c_str());

    // A failed load leaves no picture, so the next load of a reads the file again.
    remove(b.c_str());
    EXPECT_FALSE(load_picture(b.c_str()));
    EXPECT_EQ(picture_pixels, nullptr);
    EXPECT_STREQ(picture_name, "");
    EXPECT_EQ(error_count, 1);
    std::string long_name(200, 'a');
    EXPECT_FALSE(load_picture(long_name.c_str()));
    EXPECT_EQ(error_count, 2);
    remove(a.c_str());
}

// Picture packing: bit 0 to plane 0, bit 1 to plane 1, leftmost pixel in bit 7, higher bits
// dropped; the area is read with the given row length.
TEST_F(PcxTest, PackFromPicture) {
    std::vector<uint8_t> pixels(12 * 9, 0);
    auto at = [&](int x, int y) -> uint8_t& { return pixels[y * 12 + x]; };
    at(2, 1) = 1;     // tile pixel (0, 0)
    at(9, 1) = 2;     // tile pixel (7, 0)
    at(3, 8) = 7;     // tile pixel (1, 7): colour 3
    at(4, 5) = 5;     // tile pixel (2, 4): colour 1
    at(1, 1) = 3;     // outside the area
    current_pass = 0;
    memset(tile_data, 0xAA, sizeof tile_data);
    EXPECT_EQ(pack_tile_from_picture(pixels.data(), 2, 1, 12), 16);
    EXPECT_EQ(tile_data[0], 0xAA);   // the first pass packs nothing
    current_pass = 1;
    EXPECT_EQ(pack_tile_from_picture(pixels.data(), 2, 1, 12), 16);
    const uint8_t expected[16] = {0x80, 0, 0, 0, 0x20, 0, 0, 0x40, 0x01, 0, 0, 0, 0, 0, 0, 0x40};
    EXPECT_EQ(0, memcmp(tile_data, expected, 16));
}

// Row packing: the digits 0-3 in eight rows, a rightmost 3, and a digit above 3 (only in the last
// pass).
TEST_F(PcxTest, PackFromRows) {
    const int32_t rows[8] = {0x01230123, 0x01230123, 0x00000003, 0x30000000, 0, 0, 0, 0x22222222};
    current_pass = 1;
    ASSERT_EQ(pack_tile_from_rows(rows), 16);
    const uint8_t expected[16] = {0x55, 0x55, 0x01, 0x80, 0, 0, 0, 0x00, 0x33, 0x33, 0x01, 0x80, 0, 0, 0, 0xFF};
    EXPECT_EQ(0, memcmp(tile_data, expected, 16));

    const int32_t bad[8] = {0, 0, 0, 0, 0, 0, 0, -1};
    current_pass = 0;
    EXPECT_EQ(pack_tile_from_rows(bad), 16);
    EXPECT_EQ(error_count, 0);
    current_pass = 1;
    EXPECT_EQ(pack_tile_from_rows(bad), 0);
    EXPECT_EQ(error_count, 1);
    const int32_t digit4[8] = {0x00000400, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pack_tile_from_rows(digit4), 0);
    EXPECT_EQ(error_count, 2);
}

}  // namespace
