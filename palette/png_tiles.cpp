// png_tiles.cpp - PNG pictures for the tile preview: chunks and header checked here, pixels decoded by Qt.
#include <array>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "tile_sources.h"

constexpr char SIGNATURE[] = "\x89PNG\r\n\x1A\n";
constexpr int SIGNATURE_SIZE = 8;
constexpr int CHUNK_FRAME = 12;             // length (4), type (4) and CRC (4) around a chunk's data
constexpr quint32 CHUNK_LIMIT = 1 << 20;    // the image data of 800 x 600 pixels fit in half of it

// The header chunk comes first, right after the signature; offsets of its fields in the file.
constexpr quint32 IHDR_LENGTH = 13;
constexpr int IHDR_WIDTH = 16;              // 32 bits, big-endian, like every number of the format
constexpr int IHDR_HEIGHT = 20;
constexpr int IHDR_DEPTH = 24;              // bits per sample
constexpr int IHDR_COLOUR = 25;             // colour type

constexpr int COLOUR_GREY = 0;              // one sample per pixel: its grey level
constexpr int COLOUR_INDEXED = 3;           // one sample per pixel: its palette index
constexpr int PALETTE_ENTRY = 3;            // bytes of a PLTE entry (red, green, blue)

// What the header chunk says, the width as the file has it.
struct png_header {
    int width = 0, height = 0, depth = 0, colour = 0;
};

// Where a chunk lies in the file: `offset` is that of its length field, -1 for no chunk.
struct png_chunk {
    qsizetype offset = -1;
    quint32 length = 0;
};

bool is_png(const QByteArray& file)
{
    return file.startsWith(QByteArrayView(SIGNATURE, SIGNATURE_SIZE));
}

static quint32 be32(const QByteArray& data, qsizetype at)
{
    auto byte = [&](qsizetype i) { return quint32(static_cast<unsigned char>(data[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

static void put_be32(QByteArray& data, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        data += static_cast<char>(value >> shift & 0xFF);
}

// The CRC-32 that guards each chunk (over its type and data).
static quint32 crc32(const char* data, qsizetype size)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Walks the chunks from the signature to IEND: each must lie in the file, be at most CHUNK_LIMIT long
// and carry the right CRC. Notes where the PLTE chunk is. Returns empty, or what is damaged.
static QString check_chunks(const QByteArray& file, png_chunk& palette)
{
    qsizetype pos = SIGNATURE_SIZE;
    for (;;) {
        if (file.size() - pos < CHUNK_FRAME)
            return "The PNG file is damaged: it ends before its IEND chunk.";
        quint32 length = be32(file, pos);
        QString type = QString::fromLatin1(file.mid(pos + 4, 4));
        if (length > CHUNK_LIMIT)
            return QString("The PNG file is damaged: chunk %1 says it holds %2 bytes, more than 1 MB.").arg(type).arg(length);
        if (file.size() - pos - CHUNK_FRAME < qsizetype(length))
            return QString("The PNG file is damaged: it ends inside chunk %1.").arg(type);
        if (crc32(file.constData() + pos + 4, length + 4) != be32(file, pos + 8 + length))
            return QString("The PNG file is damaged: chunk %1 has a wrong CRC.").arg(type);
        if (type == "PLTE" && palette.offset < 0)
            palette = {pos, length};
        if (type == "IEND")
            return QString();
        pos += CHUNK_FRAME + length;
    }
}

// Reads the header chunk: the size (width made even) within the picture limits, indexed or grey
// samples of 1, 2, 4 or 8 bits. Returns empty, or why .INCCHR does not read the picture.
static QString check_header(const QByteArray& file, png_header& header)
{
    if (be32(file, SIGNATURE_SIZE) != IHDR_LENGTH || file.mid(SIGNATURE_SIZE + 4, 4) != "IHDR")
        return "The PNG file does not start with its header chunk (IHDR of 13 bytes).";
    quint32 width = be32(file, IHDR_WIDTH), height = be32(file, IHDR_HEIGHT);
    quint32 even = qMin<quint32>(width + (width & 1), 1u << 30); // bounded: only the message shows it
    QString size_error = picture_size_error(int(even), int(qMin<quint32>(height, 1u << 30)));
    if (!size_error.isEmpty())
        return size_error;
    header = {int(width), int(height), static_cast<unsigned char>(file[IHDR_DEPTH]),
              static_cast<unsigned char>(file[IHDR_COLOUR])};
    if (header.colour != COLOUR_GREY && header.colour != COLOUR_INDEXED)
        return QString("A PNG picture of colour type %1 is not one .INCCHR reads (indexed or greyscale only).")
            .arg(header.colour);
    if (header.depth != 1 && header.depth != 2 && header.depth != 4 && header.depth != 8)
        return QString("A PNG picture of %1 bits per sample is not one .INCCHR reads (1, 2, 4 or 8 only).")
            .arg(header.depth);
    return QString();
}

// Qt reads an index past the end of the palette as 0; with the palette as long as the depth allows
// (entries added in black, the CRC made anew) every index stays its own.
static QByteArray with_full_palette(const QByteArray& file, png_chunk palette, int depth)
{
    quint32 full = PALETTE_ENTRY << depth;
    if (palette.offset < 0 || palette.length >= full)
        return file;
    QByteArray chunk;
    put_be32(chunk, full);
    chunk += file.mid(palette.offset + 4, 4 + palette.length);
    chunk += QByteArray(full - palette.length, '\0');
    put_be32(chunk, crc32(chunk.constData() + 4, chunk.size() - 4));
    return file.left(palette.offset) + chunk + file.mid(palette.offset + CHUNK_FRAME + palette.length);
}

// Which grey level Qt's colour index `index` stands for: Qt stores 1-bit grey as a mono picture with
// the bits inverted, and 2-8 bits as the level itself.
static int grey_level(const QImage& image, int index)
{
    return image.format() == QImage::Format_Indexed8 ? index : 1 - index;
}

// Checks that Qt's picture keeps the raw samples: palette indexes of every depth, grey levels behind
// a colour table of exact greys (no gamma applied; an entry made transparent says nothing).
static QString check_raw_samples(const QImage& image, const png_header& header)
{
    QImage::Format format = image.format();
    bool mono = format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    bool indexes = format == QImage::Format_Indexed8 || (mono && header.depth == 1);
    if (header.colour == COLOUR_GREY && format == QImage::Format_Grayscale8 && header.depth == 8)
        return QString();
    if (!indexes)
        return QString("Qt gives this picture as colours (image format %1), not as its %2; the preview does not guess them.")
            .arg(int(format)).arg(header.colour == COLOUR_GREY ? "grey levels" : "palette indexes");
    if (image.colorCount() < (1 << header.depth))
        return QString("Qt keeps %1 colours of the %2 this picture's samples may have, and reads the others as 0; "
                       "the preview does not guess them.").arg(image.colorCount()).arg(1 << header.depth);
    if (header.colour == COLOUR_INDEXED)
        return QString();
    int top = (1 << header.depth) - 1;
    for (int i = 0; i < image.colorCount(); ++i) {
        int level = grey_level(image, i), grey = level * 255 / top;
        QRgb colour = image.color(i);
        if (qAlpha(colour) == 255 && (level < 0 || level > top || colour != qRgb(grey, grey, grey)))
            return "Qt changed the grey levels of this picture (its colour table is no plain grey scale); "
                   "the preview does not guess them.";
    }
    return QString();
}

tile_sheet png_tiles(const QByteArray& file)
{
    if (!is_png(file))
        return {.error = "The file does not start with the PNG signature."};
    png_chunk palette;
    png_header header;
    QString error = check_chunks(file, palette);
    if (error.isEmpty())
        error = check_header(file, header);
    if (!error.isEmpty())
        return {.error = error};
    QByteArray data = header.colour == COLOUR_INDEXED ? with_full_palette(file, palette, header.depth) : file;
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "png");
    if (reader.size() != QSize(header.width, header.height))
        return {.error = QString("Qt cannot read the PNG header: %1.").arg(reader.errorString())};
    QImage image = reader.read();
    if (image.isNull())
        return {.error = QString("Qt cannot decode the PNG picture: %1.").arg(reader.errorString())};
    error = check_raw_samples(image, header);
    if (!error.isEmpty())
        return {.error = error};
    int width = header.width + (header.width & 1);
    QByteArray pixels(qsizetype(width) * header.height, '\0'); // the added column is colour 0
    bool grey_table = header.colour == COLOUR_GREY && image.format() != QImage::Format_Grayscale8;
    for (int y = 0; y < header.height; ++y)
        for (int x = 0; x < header.width; ++x) {
            int index = image.format() == QImage::Format_Grayscale8 ? image.constScanLine(y)[x] : image.pixelIndex(x, y);
            pixels[qsizetype(y) * width + x] = static_cast<char>(grey_table ? grey_level(image, index) : index);
        }
    return {.tiles = cut_tiles(pixels, width, header.height),
            .summary = QString("%1; %2 PNG, %3 bit(s) per pixel")
                           .arg(picture_summary(width, header.height))
                           .arg(header.colour == COLOUR_GREY ? "greyscale" : "indexed")
                           .arg(header.depth)};
}
