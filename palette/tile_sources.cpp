// tile_sources.cpp - reads tiles out of ROM images, CHR files and PCX pictures, and draws pattern tables.
// (PNG pictures are read in png_tiles.cpp and cut into tiles here.)
#include "tile_sources.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

// ---- iNES ROM images ----------------------------------------------------------------------------

constexpr int INES_HEADER = 16;
constexpr int INES_TRAINER = 512;      // present when bit 2 of byte 6 is set
// Twice IMAGE_BANK, so every header unit becomes two image banks.
constexpr int PRG_UNIT = 16384;        // the header counts PRG in 16 KB units
constexpr int BANK_MASK = IMAGE_BANK - 1;

// Offsets outside the data read as 0, which header parsing and tile_pixel rely on for short files.
// The cast keeps bytes from 0x80 up positive.
static int byte_at(const QByteArray& data, qint64 i)
{
    return i >= 0 && i < data.size() ? static_cast<unsigned char>(data[i]) : 0;
}

// `size` bytes of `file` from `offset`; bytes past the end of the file are 0.
static QByteArray slice(const QByteArray& file, qint64 offset, qint64 size)
{
    QByteArray bytes(size, '\0');
    // An offset past the end makes the difference negative and is clamped to 0. With 100 bytes in
    // the file, offset 90 and size 16, 10 bytes are copied and 6 stay 0.
    qint64 available = qBound<qint64>(0, file.size() - offset, size);
    if (available > 0)
        std::copy_n(file.constData() + offset, available, bytes.data());
    return bytes;
}

static QString kilobytes(qint64 bytes)
{
    return QString("%1 KB").arg(bytes / 1024);
}

ines_layout read_ines_layout(const QByteArray& file)
{
    ines_layout layout;
    // A failed check returns the default layout: not valid, with all counts and offsets 0.
    if (file.size() < INES_HEADER || !file.startsWith("NES\x1A"))
        return layout;
    layout.valid = true;
    layout.prg_banks = byte_at(file, 4) * (PRG_UNIT / IMAGE_BANK);
    layout.chr_banks = byte_at(file, 5);
    layout.prg_offset = INES_HEADER + ((byte_at(file, 6) & 0x04) ? INES_TRAINER : 0);
    // CHR follows all of PRG. Two PRG units with a trainer give 4 banks, PRG at 16 + 512 = 528 and
    // CHR at 528 + 32768 = 33296.
    layout.chr_offset = layout.prg_offset + qint64(layout.prg_banks) * IMAGE_BANK;
    return layout;
}

// A note when the file ends before the part the header announces.
static QString shortfall(const QByteArray& file, qint64 end)
{
    // `end` is the offset just past the announced data, so a file of exactly that length is
    // complete.
    if (file.size() >= end)
        return QString();
    return QString("; the file ends %1 bytes early, the rest reads as 0").arg(end - file.size());
}

tile_sheet ines_chr_tiles(const QByteArray& file)
{
    ines_layout layout = read_ines_layout(file);
    if (!layout.valid)
        return {.error = "The file has no iNES header (it does not start with \"NES\" $1A)."};
    if (layout.chr_banks == 0)
        return {.error = "The ROM image has no CHR ROM: its tiles are in PRG (CHR RAM)."};
    // The size comes from the header, not from the file, so the bank count stays as announced and
    // slice fills what is absent with 0.
    qint64 size = qint64(layout.chr_banks) * IMAGE_BANK;
    return {.tiles = slice(file, layout.chr_offset, size),
            .summary = QString("%1 CHR bank(s) of 8 KB after %2 of PRG%3")
                           .arg(layout.chr_banks)
                           .arg(kilobytes(qint64(layout.prg_banks) * IMAGE_BANK))
                           .arg(shortfall(file, layout.chr_offset + size))};
}

tile_sheet ines_prg_tiles(const QByteArray& file, int bank, int address)
{
    ines_layout layout = read_ines_layout(file);
    if (!layout.valid)
        return {.error = "The file has no iNES header (it does not start with \"NES\" $1A)."};
    if (layout.prg_banks == 0)
        return {.error = "The ROM image has no PRG banks."};
    // Must come before the offset is worked out: a bank past the last would make the remaining PRG
    // size below zero or negative.
    if (bank < 0 || bank >= layout.prg_banks)
        return {.error = QString("PRG has banks 0-%1; there is no bank %2.").arg(layout.prg_banks - 1).arg(bank)};
    // Masking drops the page the bank is seen through: $8010 and $A010 both give offset $10. Bank
    // 3 at $8010 starts at 3 * 8192 + 16 = 24592.
    qint64 start = qint64(bank) * IMAGE_BANK + (address & BANK_MASK);
    qint64 prg_size = qint64(layout.prg_banks) * IMAGE_BANK;
    // Stops at the end of PRG so that CHR or trailing data is not taken for PRG. With 4 banks and
    // start 24592, only 32768 - 24592 = 8176 bytes are left.
    QByteArray tiles = slice(file, layout.prg_offset + start, qMin<qint64>(CHR_WINDOW, prg_size - start));
    return {.tiles = tiles,
            .summary = QString("CHR RAM: 8 KB of PRG from bank %1 at $%2%3")
                           .arg(bank)
                           .arg(QString("%1").arg(address, 4, 16, QChar(u'0')).toUpper())
                           .arg(tiles.size() < CHR_WINDOW ? QString(" (PRG ends after %1 bytes)").arg(tiles.size())
                                                          : QString())};
}

tile_sheet chr_file_tiles(const QByteArray& file)
{
    if (file.isEmpty())
        return {.error = "The file is empty."};
    QString rest = file.size() % TILE_BYTES ? QString("; the last %1 bytes are part of a tile").arg(file.size() % TILE_BYTES)
                                            : QString();
    // The count rounds up to include a partial last tile: 40 bytes are 3 tiles, with 8 bytes in
    // the last. Its absent bytes draw as 0.
    return {.tiles = file, .summary = QString("%1 tiles%2").arg((file.size() + TILE_BYTES - 1) / TILE_BYTES).arg(rest)};
}

// ---- PCX pictures -------------------------------------------------------------------------------

constexpr int PCX_HEADER = 128;        // the pixel data start here
constexpr int PCX_RUN = 0xC0;          // a byte with both top bits set: repeat the next byte

// Low byte first. The signed form turns FF FF into -1 instead of 65535, as the picture's corner
// coordinates need.
static int le16(const QByteArray& data, int offset, bool is_signed)
{
    int value = byte_at(data, offset) | byte_at(data, offset + 1) << 8;
    return is_signed ? static_cast<qint16>(value) : value;
}

// The byte stream of the pixel data: stored as it stands, or run-length encoded with runs that may
// run on from one scan line or plane into the next.
struct pcx_bytes {
    // Held by reference, so the file data must outlive the reader.
    const QByteArray& data;
    qsizetype pos = PCX_HEADER;
    bool encoded = false;
    int run = 0;
    int value = 0;

    // The next byte, or -1 where the file ends.
    int next()
    {
        // A loop, not a single test, because a run with count 0 yields no byte and the next code
        // has to be read.
        while (run == 0) {
            if (pos >= data.size())
                return -1;
            int b = byte_at(data, pos++);
            // In encoded data a value of 0xC0 or more can only come from a run, if need be of
            // length 1. C3 05 gives 5 three times; a plain 05 gives it once.
            if (!encoded || (b & PCX_RUN) != PCX_RUN)
                return b;
            if (pos >= data.size())
                return -1;
            run = b & ~PCX_RUN; // a count of 0 gives nothing
            value = byte_at(data, pos++);
        }
        --run;
        return value;
    }
};

// The picture's pixels, row by row; a pixel that a short file does not supply is 0.
struct index_picture {
    int width = 0, height = 0;
    QByteArray pixels;
    // Does no range check: x and y must lie inside the picture and `pixels` must hold width *
    // height bytes.
    int at(int x, int y) const { return static_cast<unsigned char>(pixels[qsizetype(y) * width + x]); }
};

// Expects `pixels` already sized and filled with 0, since it returns early when the data end and
// leaves the rest untouched.
static void decode_bytes(pcx_bytes& in, int line_bytes, index_picture& picture)
{
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < line_bytes; ++x) {
            int b = in.next();
            if (b < 0)
                return;
            // Bytes beyond the width are padding of the scan line; they must still be taken from
            // the stream or the next row would start too early.
            if (x < picture.width)
                picture.pixels[qsizetype(y) * picture.width + x] = static_cast<char>(b);
        }
}

// Plane p gives bit p of each pixel; bit 7 of a byte is the leftmost of its eight pixels.
static void decode_planes(pcx_bytes& in, int planes, int line_bytes, index_picture& picture)
{
    // The stream holds all bytes of plane 0 for a row, then plane 1 and so on, before the next
    // row, so the loop order must stay.
    for (int y = 0; y < picture.height; ++y)
        for (int p = 0; p < planes; ++p)
            for (int i = 0; i < line_bytes; ++i) {
                int b = in.next();
                if (b < 0)
                    return;
                // The width test drops padding bits. In plane 1, byte 2, bit mask 0x10 (bit = 3)
                // adds 2 to the pixel at x = 19.
                for (int bit = 0; bit < 8 && i * 8 + bit < picture.width; ++bit)
                    if (b & (0x80 >> bit))
                        picture.pixels[qsizetype(y) * picture.width + i * 8 + bit] |= static_cast<char>(1 << p);
            }
}

// Pixel (x, y) ... (x + 7, y + 7) packed into the 16 bytes of one tile.
static void pack_tile(const index_picture& picture, int x, int y, char* tile)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // Only the two low bits are used, which is the modulo 4: index 6 (binary 110) sets
            // just the second plane and becomes colour 2. The first 8 bytes of a tile hold the low
            // bits, the next 8 the high bits.
            int p = picture.at(x + c, y + r);
            if (p & 1)
                tile[r] = static_cast<char>(tile[r] | 0x80 >> c);
            if (p & 2)
                tile[8 + r] = static_cast<char>(tile[8 + r] | 0x80 >> c);
        }
}

// ---- Pictures of either kind cut into tiles -----------------------------------------------------

QByteArray cut_tiles(const QByteArray& pixels, int width, int height)
{
    index_picture picture{width, height, pixels};
    // Whole-number division leaves out partial tiles at the right and bottom: 20 x 17 pixels give
    // 2 x 2 tiles.
    int columns = width / 8, rows = height / 8;
    QByteArray tiles(qsizetype(columns) * rows * TILE_BYTES, '\0');
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            pack_tile(picture, column * 8, row * 8, tiles.data() + (qsizetype(row) * columns + column) * TILE_BYTES);
    return tiles;
}

// Also rejects zero and negative sizes, so pcx_tiles can call it on raw header values before
// allocating pixels.
QString picture_size_error(int width, int height)
{
    if (width >= PICTURE_MIN_SIDE && height >= PICTURE_MIN_SIDE && width <= PICTURE_MAX_WIDTH && height <= PICTURE_MAX_HEIGHT)
        return QString();
    return QString("The picture is %1 x %2 pixels; .INCCHR takes 16 x 16 to 800 x 600.").arg(width).arg(height);
}

QString picture_summary(int width, int height)
{
    return QString("%1 x %2 pixels, %3 x %4 tiles").arg(width).arg(height).arg(width / 8).arg(height / 8);
}

// ---- PCX pictures, continued ---------------------------------------------------------------------

tile_sheet pcx_tiles(const QByteArray& file)
{
    // Guarantees that the header fields read below, up to offset 67, come from the file.
    if (file.size() < PCX_HEADER)
        return {.error = QString("The file has %1 bytes, less than a PCX header (128).").arg(file.size())};
    index_picture picture;
    // The corners are inclusive, hence the + 1: x from 0 to 254 is 255 pixels, which the rounding
    // below makes 256.
    picture.width = le16(file, 8, true) - le16(file, 4, true) + 1;
    picture.height = le16(file, 10, true) - le16(file, 6, true) + 1;
    picture.width += picture.width & 1; // the width is always even
    QString size_error = picture_size_error(picture.width, picture.height);
    if (!size_error.isEmpty())
        return {.error = size_error};
    int encoding = byte_at(file, 2), bits = byte_at(file, 3), planes = byte_at(file, 65);
    int line_bytes = le16(file, 66, false);
    // Two accepted forms: one byte per pixel, or one bit per pixel in each of up to four planes.
    bool bytes = bits == 8 && planes == 1, planar = bits == 1 && planes >= 1 && planes <= 4;
    if (!bytes && !planar)
        return {.error = QString("A PCX picture of %1 bit(s) per pixel in %2 plane(s) is not one .INCCHR reads "
                                 "(8 bits in 1 plane, or 1 bit in 1 to 4 planes).").arg(bits).arg(planes)};
    // Data stored without run-length encoding are accepted only for the 8-bit form.
    if (encoding != 1 && !(bytes && encoding == 0))
        return {.error = QString("PCX encoding %1 is not one .INCCHR reads for this picture.").arg(encoding)};
    // The zero fill matters: decode_planes only sets bits, and pixels a short file does not reach
    // must read as 0.
    picture.pixels = QByteArray(qsizetype(picture.width) * picture.height, '\0');
    pcx_bytes in{file};
    in.encoded = encoding == 1;
    if (bytes)
        decode_bytes(in, line_bytes, picture);
    else
        decode_planes(in, planes, line_bytes, picture);
    return {.tiles = cut_tiles(picture.pixels, picture.width, picture.height),
            .summary = picture_summary(picture.width, picture.height)};
}

// ---- Choosing the reader ------------------------------------------------------------------------

constexpr qint64 MAX_TILE_FILE = qint64(16) << 20; // larger files are no tile source

// Failures before the header is read return a sheet with a layout that is not valid, so callers
// can look at the layout in every case.
tile_sheet read_tile_file(const QString& path, int prg_bank, int prg_address)
{
    QFileInfo info(path);
    if (!info.isFile())
        return {.error = info.exists() ? "It is not a regular file." : "There is no such file."};
    if (info.size() > MAX_TILE_FILE)
        return {.error = QString("The file has %1 bytes; the preview reads at most 16 MB.").arg(info.size())};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {.error = file.errorString()};
    // The limit on the read holds even if the file grows after its size was checked.
    QByteArray data = file.read(MAX_TILE_FILE + 1);
    if (file.error() != QFileDevice::NoError)
        return {.error = file.errorString()};
    tile_sheet sheet;
    // Content is tested before the name, so a ROM image or PNG is recognised under any suffix. A
    // file named .png without the PNG signature goes to the PCX reader.
    ines_layout layout = read_ines_layout(data);
    if (layout.valid && layout.chr_banks == 0) {
        sheet = ines_prg_tiles(data, prg_bank, prg_address);
    } else if (layout.valid) {
        sheet = ines_chr_tiles(data);
    } else if (is_png(data)) {
        sheet = png_tiles(data);
    } else if (info.suffix().compare("pcx", Qt::CaseInsensitive) == 0
               || info.suffix().compare("png", Qt::CaseInsensitive) == 0) {
        sheet = pcx_tiles(data);
    } else {
        sheet = chr_file_tiles(data);
    }
    if (sheet.error.isEmpty())
        sheet.summary = info.fileName() + ": " + sheet.summary;
    // Set on failure too: the preview takes its PRG bank range and enabled state from it even when
    // no tiles were read.
    sheet.layout = layout;
    return sheet;
}

// ---- Drawing ------------------------------------------------------------------------------------

constexpr int TABLE_SIDE = 16;         // tiles in a row or column of a pattern table
constexpr int TABLE_GAP = 4;           // pixels between the two tables, after zoom

// x counts from the left, so x = 0 is bit 7. Tile 1, row 2 takes its low bits from byte 16 + 2 =
// 18 and its high bits from byte 26.
int tile_pixel(const QByteArray& tiles, int tile, int x, int y)
{
    qint64 base = qint64(tile) * TILE_BYTES;
    int low = byte_at(tiles, base + y), high = byte_at(tiles, base + 8 + y);
    int bit = 7 - x;
    return ((low >> bit) & 1) | ((high >> bit) & 1) << 1;
}

QImage draw_tables(const QByteArray& tiles, int first, const std::array<QRgb, 4>& colours, int zoom)
{
    int side = TABLE_SIDE * 8;
    QImage table(side, side, QImage::Format_RGB32);
    // At zoom 2 this is 2 * 128 * 2 + 4 = 516 by 256 pixels. The grey fill stays visible only in
    // the gap, as the tables cover the rest.
    QImage both(2 * side * zoom + TABLE_GAP, side * zoom, QImage::Format_RGB32);
    both.fill(QColor(0x808080));
    QPainter painter(&both);
    for (int half = 0; half < 2; ++half) {
        // `table` is reused for both halves; every pixel is overwritten, so nothing of the first
        // half remains in the second.
        for (int t = 0; t < TABLE_TILES; ++t) {
            int tile = first + half * TABLE_TILES + t;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    table.setPixel(t % TABLE_SIDE * 8 + x, t / TABLE_SIDE * 8 + y,
                                   colours[tile_pixel(tiles, tile, x, y)] | 0xFF000000);
        }
        // Scaling with Qt's default fast mode repeats pixels without blending, so only palette
        // colours appear. At zoom 2 the second table starts at x = 256 + 4 = 260.
        painter.drawImage(half * (side * zoom + TABLE_GAP), 0, table.scaled(side * zoom, side * zoom));
    }
    return both;
}
