// Unit tests of the PNG reader on files built here: depths and colour types, sizes, interlacing,
// and damaged files of every kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "graphics/pcx.h"
#include "graphics/png.h"
#include "state.h"

namespace {

using bytes = std::vector<uint8_t>;

const char* const truncated = "Damaged PNG file, truncated!";
const char* const bad_crc = "Damaged PNG file, bad CRC!";
const char* const too_large = "Damaged PNG file, chunk too large!";
const char* const invalid = "Invalid PNG data!";

const bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put32(bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// One chunk: length, type, data and the CRC of type and data.
bytes chunk(const char* type, const bytes& data) {
    bytes out;
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), data.size() + 4)));
    return out;
}

// The scan lines of a w x h picture with depth-bit samples (the low bits of pixel(x, y)), each after
// filter byte 0, the leftmost pixel in the high bits.
template <class F>
bytes scan_lines(uint32_t w, uint32_t h, int depth, F pixel) {
    bytes out;
    for (uint32_t y = 0; y < h; y++) {
        out.push_back(0);
        size_t start = out.size();
        out.resize(start + (w * depth + 7) / 8, 0);
        for (uint32_t x = 0; x < w; x++) {
            int bit = static_cast<int>(x) * depth;
            int sample = pixel(x, y) & ((1 << depth) - 1);
            out[start + bit / 8] |= static_cast<uint8_t>(sample << (8 - depth - bit % 8));
        }
    }
    return out;
}

// The same picture in Adam7 order: seven passes of the pixels at (x0 + i dx, y0 + j dy).
template <class F>
bytes adam7_lines(uint32_t w, uint32_t h, int depth, F pixel) {
    static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    bytes out;
    for (const auto& p : pass) {
        uint32_t pw = (w + p[2] - p[0] - 1) / p[2], ph = (h + p[3] - p[1] - 1) / p[3];
        if (w <= static_cast<uint32_t>(p[0]) || h <= static_cast<uint32_t>(p[1]) || !pw || !ph) continue;
        bytes lines = scan_lines(pw, ph, depth, [&](uint32_t x, uint32_t y) {
            return pixel(p[0] + x * p[2], p[1] + y * p[3]);
        });
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

bytes ihdr(uint32_t w, uint32_t h, int depth, int colour, int interlace = 0) {
    bytes data;
    put32(data, w);
    put32(data, h);
    data.insert(data.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colour), 0, 0,
                             static_cast<uint8_t>(interlace)});
    return data;
}

bytes compress_lines(const bytes& lines) {
    uLongf size = compressBound(lines.size());
    bytes out(size);
    compress(out.data(), &size, lines.data(), lines.size());
    out.resize(size);
    return out;
}

// A whole file: signature, header, the given chunks between header and image data (a 4-entry
// palette first for an indexed picture), the image data and the end.
bytes make_png(const bytes& header, const bytes& lines, const std::vector<bytes>& extra = {}) {
    bytes file = signature;
    auto add = [&](const bytes& c) { file.insert(file.end(), c.begin(), c.end()); };
    add(chunk("IHDR", header));
    if (header[9] == 3) add(chunk("PLTE", bytes(12, 0x40)));
    for (const bytes& c : extra) add(c);
    add(chunk("IDAT", compress_lines(lines)));
    add(chunk("IEND", {}));
    return file;
}

// The result of decoding one file; pixels freed by the destructor.
struct decoded {
    const char* message;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    explicit decoded(const bytes& file) {
        message = decode_png(file.data(), file.size(), &pixels, &width, &height);
    }
    ~decoded() { free(pixels); }
    int at(int x, int y) const { return pixels[y * width + x]; }
};

int pattern(uint32_t x, uint32_t y) {
    return static_cast<int>(x * 7 + y * 3 + x * y);
}

// Indexed and grey pictures of 1-8 bits give each pixel's sample as it stands (no scaling of grey
// levels, no palette lookup); other colour types and depths are refused before decoding.
TEST(PngTest, ColourTypesAndDepths) {
    const char* type = "Unsupported PNG color type, indexed or grayscale only!";
    const char* depth = "Unsupported PNG bit depth, 1, 2, 4 or 8 only!";
    struct row {
        int colour, depth;
        const char* message;
    } rows[] = {
        {0, 1, nullptr}, {0, 2, nullptr}, {0, 4, nullptr}, {0, 8, nullptr}, {3, 1, nullptr}, {3, 2, nullptr},
        {3, 4, nullptr}, {3, 8, nullptr}, {0, 16, depth},  {3, 16, depth},  {0, 3, depth},   {3, 0, depth},
        {2, 8, type},    {2, 16, type},   {4, 8, type},    {6, 8, type},    {6, 16, type},   {1, 8, type},
        {7, 1, type},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("colour type " + std::to_string(r.colour) + ", " + std::to_string(r.depth) + " bits");
        int sample_bits = r.message ? 8 : r.depth;   // refused files need no real data
        decoded d(make_png(ihdr(16, 16, r.depth, r.colour), scan_lines(16, 16, sample_bits, pattern)));
        if (r.message) {
            EXPECT_STREQ(d.message, r.message);
            EXPECT_EQ(d.pixels, nullptr);
            continue;
        }
        ASSERT_EQ(d.message, nullptr);
        ASSERT_EQ(d.width, 16);
        ASSERT_EQ(d.height, 16);
        int wrong = 0;
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 16; x++) wrong += d.at(x, y) != (pattern(x, y) & ((1 << r.depth) - 1));
        EXPECT_EQ(wrong, 0);
    }
}

// The size rules of pictures: the width is rounded up to even (the added column is colour 0) before
// the checks; a header's claim of up to 2^32 - 1 pixels is refused before anything is allocated.
TEST(PngTest, SizeRules) {
    const char* too_big = "Picture size too big, max. 800x600!";
    const char* too_small = "Picture size too small, min. 16x16!";
    struct row {
        uint32_t w, h;
        const char* message;
        int width;
    } rows[] = {
        {16, 16, nullptr, 16},      {15, 16, nullptr, 16},     {14, 16, too_small, 0},
        {16, 15, too_small, 0},     {0, 0, too_small, 0},      {800, 600, nullptr, 800},
        {799, 600, nullptr, 800},   {801, 600, too_big, 0},    {800, 601, too_big, 0},
        {10, 700, too_big, 0},      {0xFFFFFFFF, 16, too_big, 0}, {16, 0x80000000, too_big, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        bytes lines = r.message ? bytes{} : scan_lines(r.w, r.h, 2, [](uint32_t, uint32_t) { return 3; });
        decoded d(make_png(ihdr(r.w, r.h, 2, 3), lines));
        if (r.message) {
            EXPECT_STREQ(d.message, r.message);
            EXPECT_EQ(d.pixels, nullptr);
            continue;
        }
        ASSERT_EQ(d.message, nullptr);
        EXPECT_EQ(d.width, r.width);
        EXPECT_EQ(d.height, static_cast<int>(r.h));
        EXPECT_EQ(d.at(r.w - 1, r.h - 1), 3);
        if (r.w & 1) {
            EXPECT_EQ(d.at(r.w, r.h - 1), 0);
        }
    }
}

// An interlaced file gives the same pixels as a plain one, also when the size leaves the last
// passes short or empty.
TEST(PngTest, InterlacedEqualsPlain) {
    for (int depth : {1, 2, 4, 8})
        for (uint32_t w : {16u, 17u, 23u})
            for (uint32_t h : {16u, 19u}) {
                SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(w) + "x" + std::to_string(h));
                decoded plain(make_png(ihdr(w, h, depth, 0), scan_lines(w, h, depth, pattern)));
                decoded laced(make_png(ihdr(w, h, depth, 0, 1), adam7_lines(w, h, depth, pattern)));
                ASSERT_EQ(plain.message, nullptr);
                ASSERT_EQ(laced.message, nullptr);
                ASSERT_EQ(laced.width, plain.width);
                EXPECT_EQ(memcmp(laced.pixels, plain.pixels, static_cast<size_t>(plain.width) * h), 0);
            }
}

// A palette of 2 entries does not limit the indexes; ancillary chunks (text, transparency,
// unknown ones) are passed over.
TEST(PngTest, PaletteAndAncillaryChunks) {
    bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    bytes file = make_png(ihdr(16, 16, 2, 3), scan_lines(16, 16, 2, pattern),
                          {chunk("tEXt", text), chunk("tRNS", {0}), chunk("zzZz", bytes(5000, 7))});
    // the 4-entry palette becomes a 2-entry one
    size_t plte = 8 + 25;
    bytes fixed = chunk("PLTE", bytes(6, 0x40));
    file.erase(file.begin() + plte, file.begin() + plte + 24);
    file.insert(file.begin() + plte, fixed.begin(), fixed.end());
    decoded d(file);
    ASSERT_EQ(d.message, nullptr);
    EXPECT_EQ(d.at(0, 1), 3);   // pattern(0, 1) = 3
    EXPECT_EQ(d.at(15, 15), pattern(15, 15) & 3);
}

// Every way a file can be cut short, every damaged byte of a chunk, and lengths beyond the limit.
TEST(PngTest, DamagedFiles) {
    bytes good = make_png(ihdr(20, 16, 4, 3), scan_lines(20, 16, 4, pattern), {chunk("tEXt", {'a', 0, 'b'})});
    ASSERT_EQ(decoded(good).message, nullptr);

    for (size_t length = 8; length < good.size(); length++) {
        bytes cut(good.begin(), good.begin() + length);
        decoded d(cut);
        EXPECT_STREQ(d.message, truncated) << length << " bytes";
        EXPECT_EQ(d.pixels, nullptr);
    }

    // A changed byte in a chunk's type, data or CRC is a bad CRC; in its length, some refusal.
    for (size_t pos = 8; pos < good.size();) {
        uint32_t length = static_cast<uint32_t>(good[pos] << 24 | good[pos + 1] << 16 | good[pos + 2] << 8 | good[pos + 3]);
        for (size_t i = pos; i < pos + 12 + length; i++) {
            bytes bad = good;
            bad[i] ^= 0x10;
            decoded d(bad);
            if (i < pos + 4) EXPECT_NE(d.message, nullptr) << "byte " << i;
            else EXPECT_STREQ(d.message, bad_crc) << "byte " << i;
            EXPECT_EQ(d.pixels, nullptr);
        }
        pos += 12 + length;
    }

    // Chunks of 1 MB are taken; one byte more, or a length past the format's limit, is too large
    // (told from the length alone, before the data are looked for).
    bytes big = make_png(ihdr(16, 16, 2, 3), scan_lines(16, 16, 2, pattern), {chunk("zzZz", bytes(1 << 20, 1))});
    EXPECT_EQ(decoded(big).message, nullptr);
    for (uint32_t length : {(1u << 20) + 1, 0x80000000u, 0xFFFFFFFFu}) {
        bytes bad = good;
        bad[33] = static_cast<uint8_t>(length >> 24), bad[34] = static_cast<uint8_t>(length >> 16);
        bad[35] = static_cast<uint8_t>(length >> 8), bad[36] = static_cast<uint8_t>(length);
        EXPECT_STREQ(decoded(bad).message, too_large) << length;
    }
    EXPECT_STREQ(decoded(bytes(good.begin(), good.begin() + 8)).message, truncated);
}

// Files whose chunks are whole but whose contents libpng refuses: all are "Invalid PNG data!".
TEST(PngTest, InvalidContents) {
    bytes lines = scan_lines(16, 16, 8, pattern);
    bytes header = ihdr(16, 16, 8, 0);
    auto with_header = [&](bytes h) { return make_png(h, lines); };
    bytes compression = header, filter = header, interlace = header;
    compression[10] = 1, filter[11] = 1, interlace[12] = 2;

    bytes no_palette = make_png(ihdr(16, 16, 8, 3), lines);
    no_palette.erase(no_palette.begin() + 33, no_palette.begin() + 33 + 24);

    bytes bad_filter = lines;
    bad_filter[17 * 3] = 9;           // the filter byte of row 3

    bytes short_data(lines.begin(), lines.begin() + 100);

    bytes idat = compress_lines(lines);
    idat[0] = 0x00;                   // not a zlib header

    bytes header_not_first = signature;
    for (const bytes& c : {chunk("tEXt", {'a', 0}), chunk("IHDR", header), chunk("IDAT", compress_lines(lines)),
                           chunk("IEND", {})})
        header_not_first.insert(header_not_first.end(), c.begin(), c.end());

    bytes no_data = signature;
    for (const bytes& c : {chunk("IHDR", header), chunk("IEND", {})}) no_data.insert(no_data.end(), c.begin(), c.end());

    bytes raw_idat = signature;
    for (const bytes& c : {chunk("IHDR", header), chunk("IDAT", idat), chunk("IEND", {})})
        raw_idat.insert(raw_idat.end(), c.begin(), c.end());

    struct row {
        const char* what;
        bytes file;
    } rows[] = {
        {"compression method 1", with_header(compression)},
        {"filter method 1", with_header(filter)},
        {"interlace method 2", with_header(interlace)},
        {"indexed without a palette", no_palette},
        {"filter type 9 on a row", make_png(header, bad_filter)},
        {"image data for less than 6 of 16 rows", make_png(header, short_data)},
        {"a broken compressed stream", raw_idat},
        {"the header after another chunk", header_not_first},
        {"no image data", no_data},
    };
    for (const row& r : rows) {
        decoded d(r.file);
        EXPECT_STREQ(d.message, invalid) << r.what;
        EXPECT_EQ(d.pixels, nullptr) << r.what;
    }
}

}  // namespace
