// PNG pictures: the chunks and the header checked here, the pixels decoded by libpng.
#include "graphics/png.h"

#include <dlfcn.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>
#include <zlib.h>

#include "graphics/picture_limits.h"

// ---- libpng, opened on first use ------------------------------------------------------------------
// libpng is opened when the first PNG picture is decoded instead of being linked: a run without one
// (most runs) does not pay the dynamic loader's work for libpng, zlib and libm at start, about a
// third of an empty run. zlib's crc32 is looked up through libpng's handle, which brings zlib.
#define PNG_LIBRARY "libpng16.so.16"
static_assert(PNG_LIBPNG_VER_SONUM == 16, "PNG_LIBRARY names the library of this png.h");

#define PNG_FUNCTIONS(F)                                                                              \
    F(png_create_read_struct) F(png_create_info_struct) F(png_destroy_read_struct) F(png_error)      \
    F(png_longjmp) F(png_set_longjmp_fn) F(png_get_io_ptr) F(png_set_read_fn) F(png_set_user_limits) \
    F(png_set_chunk_malloc_max) F(png_set_keep_unknown_chunks) F(png_set_benign_errors)             \
    F(png_set_check_for_invalid_index) F(png_read_info) F(png_set_packing)                          \
    F(png_set_interlace_handling) F(png_read_update_info) F(png_get_image_width)                    \
    F(png_get_image_height) F(png_get_rowbytes) F(png_read_row) F(crc32)

// The library's entry points, each of the type its header declares.
static struct {
#define PNG_FIELD(name) decltype(&::name) name;
    PNG_FUNCTIONS(PNG_FIELD)
#undef PNG_FIELD
} png_api;

template <class F>
static bool find_function(void* library, const char* name, F& function) {
    static_assert(sizeof(F) == sizeof(void*));
    void* address = dlsym(library, name);
    memcpy(&function, &address, sizeof address);
    return address != nullptr;
}

// Opens libpng and fills png_api, once per process. False when it cannot be opened or lacks a
// function: PNG pictures cannot be read then.
static bool open_png_library() {
    static int state = 0;                 // 0 not tried yet, 1 open, -1 failed
    if (state != 0) return state > 0;
    state = -1;
    void* library = dlopen(PNG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
#define PNG_FIND(function) \
    if (!find_function(library, #function, png_api.function)) return false;
    PNG_FUNCTIONS(PNG_FIND)
#undef PNG_FIND
    state = 1;
    return true;
}

// ---- The file -------------------------------------------------------------------------------------
constexpr uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t SIGNATURE_SIZE = sizeof SIGNATURE;
constexpr size_t CHUNK_FRAME = 12;        // length (4), type (4) and CRC (4) around a chunk's data
constexpr uint32_t CHUNK_LIMIT = 1 << 20; // longest chunk taken: the data of an 800x600 picture fit
                                          // in half of it even when stored uncompressed

// The header chunk comes first, right after the signature; offsets of its fields in the file.
constexpr size_t IHDR_LENGTH = 13;
constexpr size_t IHDR_WIDTH = 16;         // 32 bits, big-endian, like every number of the format
constexpr size_t IHDR_HEIGHT = 20;
constexpr size_t IHDR_DEPTH = 24;         // bits per sample
constexpr size_t IHDR_COLOUR = 25;        // colour type

constexpr int COLOUR_GREY = 0;            // one sample per pixel: its grey level
constexpr int COLOUR_INDEXED = 3;         // one sample per pixel: its palette index

// What libpng reads from: the file in memory.
struct png_source {
    const uint8_t* data;
    size_t size;
    size_t pos;                           // next byte to give
};

static uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// True when the data start with the 8-byte PNG signature.
bool is_png(const uint8_t* data, size_t size) {
    return size >= SIGNATURE_SIZE && memcmp(data, SIGNATURE, SIGNATURE_SIZE) == 0;
}

// Walks the chunks from the signature to IEND: each must lie in the file, be at most CHUNK_LIMIT
// long and carry the right CRC. Returns null, or the message for the first fault.
static const char* check_chunks(const uint8_t* data, size_t size) {
    size_t pos = SIGNATURE_SIZE;
    for (;;) {
        if (size - pos < CHUNK_FRAME) return "Damaged PNG file, truncated!";
        uint32_t length = read_u32(data + pos);
        if (length > CHUNK_LIMIT) return "Damaged PNG file, chunk too large!";
        if (size - pos - CHUNK_FRAME < length) return "Damaged PNG file, truncated!";
        const uint8_t* type = data + pos + 4;
        uLong crc = png_api.crc32(png_api.crc32(0, nullptr, 0), type, length + 4);
        if (crc != read_u32(type + 4 + length)) return "Damaged PNG file, bad CRC!";
        if (memcmp(type, "IEND", 4) == 0) return nullptr;
        pos += CHUNK_FRAME + length;
    }
}

// Reads the header chunk: the size (width rounded up to even) within the picture limits, indexed or
// grey samples of 1, 2, 4 or 8 bits. Returns null with the file's own width and height, or the message.
static const char* check_header(const uint8_t* data, uint32_t& width, uint32_t& height) {
    if (read_u32(data + SIGNATURE_SIZE) != IHDR_LENGTH || memcmp(data + SIGNATURE_SIZE + 4, "IHDR", 4) != 0)
        return "Invalid PNG data!";
    width = read_u32(data + IHDR_WIDTH);
    height = read_u32(data + IHDR_HEIGHT);
    uint64_t rounded = width + (width & 1ull);
    if (rounded > PICTURE_MAX_WIDTH || height > PICTURE_MAX_HEIGHT) return "Picture size too big, max. 800x600!";
    if (rounded < PICTURE_MIN_SIZE || height < PICTURE_MIN_SIZE) return "Picture size too small, min. 16x16!";
    int colour = data[IHDR_COLOUR];
    if (colour != COLOUR_GREY && colour != COLOUR_INDEXED) return "Unsupported PNG color type, indexed or grayscale only!";
    int depth = data[IHDR_DEPTH];
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return "Unsupported PNG bit depth, 1, 2, 4 or 8 only!";
    return nullptr;
}

// libpng's input: the next length bytes of the file; past its end, an error.
static void on_read(png_structp png, png_bytep out, size_t length) {
    png_source* source = static_cast<png_source*>(png_api.png_get_io_ptr(png));
    if (source->size - source->pos < length) png_api.png_error(png, "truncated");
    memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

// libpng's errors end the decoding (back at the setjmp of read_pixels); its warnings are dropped.
static void on_error(png_structp png, png_const_charp) {
    png_api.png_longjmp(png, 1);
}

static void on_warning(png_structp, png_const_charp) {}

// Decodes the image data into pixels, rows of stride bytes, one byte per pixel: the file must be
// width x height (checked by check_header). Ancillary chunks other than tRNS are skipped unread.
// False when libpng refuses the data. Nothing here has a destructor: an error longjmps to the setjmp.
static bool read_pixels(const uint8_t* data, size_t size, uint8_t* pixels, uint32_t stride, uint32_t width,
                        uint32_t height) {
    png_source source = {data, size, 0};
    png_structp png = png_api.png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) return false;
    png_infop info = png_api.png_create_info_struct(png);
    if (!info) {
        png_api.png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(*png_api.png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {  // png_jmpbuf
        png_api.png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_api.png_set_read_fn(png, &source, on_read);
    png_api.png_set_user_limits(png, PICTURE_MAX_WIDTH, PICTURE_MAX_HEIGHT);
    png_api.png_set_chunk_malloc_max(png, CHUNK_LIMIT);
    png_api.png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_api.png_set_benign_errors(png, 1);        // faults that leave the pixels whole are warnings
    png_api.png_set_check_for_invalid_index(png, 0);  // an index past the palette is still its index
    png_api.png_read_info(png, info);
    png_api.png_set_packing(png);                 // 1, 2 and 4 bits: one byte per pixel, value unchanged
    int passes = png_api.png_set_interlace_handling(png);
    png_api.png_read_update_info(png, info);
    if (png_api.png_get_image_width(png, info) != width || png_api.png_get_image_height(png, info) != height ||
        png_api.png_get_rowbytes(png, info) != width)
        png_api.png_error(png, "unexpected layout");
    for (int pass = 0; pass < passes; pass++)
        for (uint32_t y = 0; y < height; y++) png_api.png_read_row(png, pixels + static_cast<size_t>(y) * stride, nullptr);
    png_api.png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Decodes a whole PNG file held in memory into a new array of colour indexes; null on success, else
// the message with nothing allocated.
const char* decode_png(const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height) {
    if (!is_png(data, size)) return "Invalid PNG data!";
    if (!open_png_library()) return "Can not load " PNG_LIBRARY ", needed for PNG pictures!";
    const char* message = check_chunks(data, size);
    if (message) return message;
    uint32_t file_width, file_height;
    message = check_header(data, file_width, file_height);
    if (message) return message;
    uint32_t stride = file_width + (file_width & 1);
    uint8_t* out = static_cast<uint8_t*>(calloc(static_cast<size_t>(stride) * file_height, 1));
    if (!out) return "Can not load file, not enough memory!";
    if (!read_pixels(data, size, out, stride, file_width, file_height)) {
        free(out);
        return "Invalid PNG data!";
    }
    *pixels = out;
    *width = static_cast<int>(stride);
    *height = static_cast<int>(file_height);
    return nullptr;
}
