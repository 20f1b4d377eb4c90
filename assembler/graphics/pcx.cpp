// The PCX picture reader: header checks, the byte and plane decoders and the one-picture cache.
#include "graphics/pcx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/messages.h"
#include "driver/files.h"
#include "graphics/png.h"
#include "state.h"

// ---- The header -------------------------------------------------------------------------------
constexpr int HEADER_SIZE = 128;          // the pixel data start here
constexpr int OFFSET_ENCODING = 2;        // 0 stored, 1 run-length encoded
constexpr int OFFSET_BITS = 3;            // bits per pixel of one plane: 8 or 1
constexpr int OFFSET_XMIN = 4;            // signed 16-bit edges, right and bottom inclusive
constexpr int OFFSET_YMIN = 6;
constexpr int OFFSET_XMAX = 8;
constexpr int OFFSET_YMAX = 10;
constexpr int OFFSET_PLANES = 65;         // colour planes: 1 for 8 bits, 1-4 for 1 bit
constexpr int OFFSET_LINE_BYTES = 66;     // bytes of one scan line of one plane

constexpr int MAX_PLANES = 4;

constexpr int ENCODING_STORED = 0;
constexpr int ENCODING_RLE = 1;
constexpr int RUN_FLAG = 0xC0;            // a byte with both top bits set starts a run
constexpr int RUN_COUNT_MASK = 0x3F;      // the run's repeat count

constexpr size_t READ_CHUNK = 65536;      // the file is read in pieces of this size

uint8_t* picture_pixels = nullptr;
int picture_width = 0;
int picture_height = 0;
char picture_name[FILE_NAME_SIZE];
// The search key of the picture in memory (search_key): a name written in two folders' files can
// be two pictures, found beside each includer.
static char picture_key[2 * HOST_PATH_SIZE];

// The decoded byte stream after the header: runs carry over scan lines and planes.
struct pcx_stream {
    const uint8_t* data;                  // the whole file
    size_t size;                          // its length
    size_t pos;                           // next file byte to read
    int rle;                              // the data are run-length encoded
    int run_left;                         // bytes of the current run still to give
    uint8_t run_value;                    // the byte the run repeats
};

// Reads the little-endian 16-bit field at offset of the header as a signed value.
static int header_signed(const uint8_t* header, int offset) {
    return static_cast<int16_t>(header[offset] | (header[offset + 1] << 8));
}

// Reads the little-endian 16-bit field at offset of the header as an unsigned value.
static int header_unsigned(const uint8_t* header, int offset) {
    return header[offset] | (header[offset + 1] << 8);
}

// The picture in memory lacks pixels that its size says it has (the file ended first): they are 0.
static bool picture_short = false;
static bool picture_short_warned = false; // the last pass has warned about this picture

// Gives the next decoded byte in value: true, or false at the end of the file.
static bool next_byte(pcx_stream& s, uint8_t& value) {
    while (s.run_left == 0) {
        if (s.pos >= s.size) return false;
        uint8_t b = s.data[s.pos++];
        if (!s.rle || (b & RUN_FLAG) != RUN_FLAG) {
            value = b;
            return true;
        }
        if (s.pos >= s.size) return false;   // a run byte without its value ends the data
        s.run_left = b & RUN_COUNT_MASK;     // a count of 0 gives nothing
        s.run_value = s.data[s.pos++];
    }
    s.run_left--;
    value = s.run_value;
    return true;
}

// Byte decoder: one byte per pixel, line_bytes per scan line, the first picture_width used.
// Returns null, or the message for an encoding other than 0 and 1.
static const char* decode_bytes(pcx_stream& s, int encoding, int line_bytes) {
    if (encoding != ENCODING_STORED && encoding != ENCODING_RLE) return "Unsupported PCX encoding scheme!";
    s.rle = encoding == ENCODING_RLE;
    uint8_t value;
    for (int y = 0; y < picture_height; y++) {
        uint8_t* row = picture_pixels + static_cast<size_t>(y) * picture_width;
        for (int x = 0; x < line_bytes; x++) {
            if (!next_byte(s, value)) {                 // the rest stays colour 0
                picture_short = y < picture_height - 1 || x < picture_width;
                return nullptr;
            }
            if (x < picture_width) row[x] = value;
        }
    }
    return nullptr;
}

// Plane decoder: per scan line one line of line_bytes per plane, plane p giving bit p of each
// pixel, bit 7 of a byte the leftmost pixel. Returns null, or the message for encoding other than 1.
static const char* decode_planes(pcx_stream& s, int encoding, int planes, int line_bytes) {
    if (encoding != ENCODING_RLE) return "Unsupported PCX encoding scheme!";
    s.rle = 1;
    int used_bytes = (picture_width + 7) / 8;
    uint8_t value;
    for (int y = 0; y < picture_height; y++) {
        uint8_t* row = picture_pixels + static_cast<size_t>(y) * picture_width;
        for (int p = 0; p < planes; p++) {
            for (int i = 0; i < line_bytes; i++) {
                if (!next_byte(s, value)) {                 // the rest stays colour 0
                    picture_short = y < picture_height - 1 || p < planes - 1 || i < used_bytes;
                    return nullptr;
                }
                if (i >= used_bytes) continue;
                for (int bit = 0; bit < 8; bit++) {
                    int x = i * 8 + bit;
                    if (x < picture_width && (value & (0x80 >> bit))) row[x] |= static_cast<uint8_t>(1 << p);
                }
            }
        }
    }
    return nullptr;
}

// Decodes a whole picture file held in memory: a PNG file by its signature, else a PCX file (one
// shorter than its header reads as zeros there). Sets picture_pixels, picture_width and
// picture_height; returns null, or the error message with no picture kept.
const char* decode_picture(const uint8_t* data, size_t size) {
    free_picture();
    picture_short = false;
    picture_short_warned = false;
    if (is_png(data, size)) return decode_png(data, size, &picture_pixels, &picture_width, &picture_height);
    uint8_t header[HEADER_SIZE] = {};
    size_t header_bytes = size < HEADER_SIZE ? size : HEADER_SIZE;
    if (header_bytes) memcpy(header, data, header_bytes);

    int width = header_signed(header, OFFSET_XMAX) - header_signed(header, OFFSET_XMIN) + 1;
    int height = header_signed(header, OFFSET_YMAX) - header_signed(header, OFFSET_YMIN) + 1;
    if (width & 1) width++;
    if (width > PICTURE_MAX_WIDTH || height > PICTURE_MAX_HEIGHT) return "Picture size too big, max. 800x600!";
    if (width < PICTURE_MIN_SIZE || height < PICTURE_MIN_SIZE) return "Picture size too small, min. 16x16!";

    picture_pixels = static_cast<uint8_t*>(calloc(static_cast<size_t>(width) * height, 1));
    if (!picture_pixels) return "Can not load file, not enough memory!";
    picture_width = width;
    picture_height = height;

    int bits = header[OFFSET_BITS];
    int planes = header[OFFSET_PLANES];
    int encoding = header[OFFSET_ENCODING];
    int line_bytes = header_unsigned(header, OFFSET_LINE_BYTES);
    pcx_stream s = {data, size, header_bytes, 0, 0, 0};
    const char* message;
    if (bits == 8 && planes == 1) message = decode_bytes(s, encoding, line_bytes);
    else if (bits == 1 && planes >= 1 && planes <= MAX_PLANES) message = decode_planes(s, encoding, planes, line_bytes);
    else message = "Unsupported or invalid PCX format!";
    if (message) free_picture();
    return message;
}

// Reads a whole open file into a heap buffer; null when memory runs out ("size" gets the length).
static uint8_t* read_whole_file(input_file* file, size_t& size) {
    size = 0;
    size_t capacity = READ_CHUNK;
    uint8_t* buffer = static_cast<uint8_t*>(malloc(capacity));
    while (buffer) {
        size_t got = read_input(file, buffer + size, capacity - size);
        size += got;
        if (size < capacity) return buffer;
        uint8_t* bigger = static_cast<uint8_t*>(realloc(buffer, capacity * 2));
        if (!bigger) free(buffer);
        buffer = bigger;
        capacity *= 2;
    }
    return nullptr;
}

// Warns, once for each load of the picture, when its pixel data ended before its size.
static void check_picture_length() {
    if (!picture_short || picture_short_warned || !warnings_wanted()) return;
    picture_short_warned = true;
    report_warning("Picture data end before its size: the missing pixels are 0!", picture_name);
}

// Loads the picture named (or keeps the one in memory under the same name, written in a file of the
// same folder). True on success; after an error it is reported and no picture is loaded.
bool load_picture(const char* name) {
    char key[2 * HOST_PATH_SIZE];
    bool keyed = search_key(name, key);
    if (name[0] && keyed && strcmp(name, picture_name) == 0 && strcmp(key, picture_key) == 0) {
        check_picture_length();
        return true;
    }
    free_picture();
    input_file file = {};
    if (strlen(name) >= FILE_NAME_SIZE || !open_input(name, &file, nullptr)) {
        report_message(SEVERITY_ERROR, "Can not open file!", name);
        return false;
    }
    size_t size;
    uint8_t* data = read_whole_file(&file, size);
    bool same = !data || check_whole_read(&file, name);
    close_input(&file);
    if (!data) {
        report_error("Can not load file, not enough memory!");
        return false;
    }
    if (!same) {
        free(data);
        return false;
    }
    const char* message = decode_picture(data, size);
    free(data);
    if (message) {
        report_error(message);
        return false;
    }
    strcpy(picture_name, name);
    strcpy(picture_key, keyed ? key : "");
    check_picture_length();
    return true;
}

// Frees the picture in memory and empties picture_name.
void free_picture() {
    free(picture_pixels);
    picture_pixels = nullptr;
    picture_width = 0;
    picture_height = 0;
    picture_name[0] = 0;
    picture_key[0] = 0;
}
