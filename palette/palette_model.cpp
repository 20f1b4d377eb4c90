// palette_model.cpp - the colour table and the palette file of pal.
#include "palette_model.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

const std::array<std::uint32_t, COLOUR_COUNT> NES_COLOURS = {
    //  +0        +1        +2        +3        +4        +5        +6        +7
    0x7B7B7B, 0x0000FF, 0x0000BD, 0x4229BD, 0x940084, 0xAD0021, 0x8C1000, 0x8C1000, // $00
    0x522900, 0x007300, 0x006B00, 0x005A00, 0x004252, 0x000000, 0x000000, 0x000000, // $08
    0xBDBDBD, 0x0073F7, 0x0052F7, 0x6B42FF, 0xDE00CE, 0xE7005A, 0xF73100, 0xE75A10, // $10
    0xAD7B00, 0x00AD00, 0x00AD00, 0x00AD42, 0x008C8C, 0x000000, 0x000000, 0x000000, // $18
    0xF7F7F7, 0x39BDFF, 0x6B84FF, 0x9473F7, 0xF773F7, 0xF75294, 0xF77352, 0xFFA542, // $20
    0xF7B500, 0xB5F710, 0x5ADE52, 0x52F794, 0x00EFDE, 0x737373, 0x000000, 0x000000, // $28
    0xFFFFFF, 0xA5E7FF, 0xB5B5F7, 0xD6B5F7, 0xF7B5F7, 0xFFA5C6, 0xEFCEAD, 0xFFE7AD, // $30
    0xFFDE7B, 0xD6F773, 0xB5F7B5, 0xB5F7D6, 0x00FFFF, 0xF7D6F7, 0x000000, 0x000000, // $38
};

int mirror_partner(int i)
{
    if (i < 0 || i >= SLOT_COUNT || i % SUB_PALETTE_SIZE != 0)
        return -1;
    return i < SPRITE_FIRST ? i + SPRITE_FIRST : i - SPRITE_FIRST;
}

QString entry_role(int i)
{
    const char* kind = i < SPRITE_FIRST ? "background" : "sprite";
    return QString("%1 palette %2, colour %3").arg(kind).arg(i % SPRITE_FIRST / SUB_PALETTE_SIZE).arg(i % SUB_PALETTE_SIZE);
}

int palette_model::shown_colour(int i) const
{
    int partner = mirror_partner(i);
    return entry(partner > i ? partner : i);
}

bool palette_model::mirror_differs(int i) const
{
    int partner = mirror_partner(i);
    return partner >= 0 && entry(partner) != entry(i);
}

static QString hex_byte(int value)
{
    return QString("$%1").arg(value, 2, 16, QChar(u'0')).toUpper();
}

static QString ppu_address(int i)
{
    return QString("$%1").arg(PPU_PALETTE + i, 4, 16).toUpper();
}

// One pair: "NES shows $0F at $3F00: entry 16 is written after entry 0" ("PPU keeps" for the pairs of
// entries 4, 8 and 12, which the PPU does not draw while rendering); several pairs:
// "Mirrors differ, the later entry wins: $0F at $3F00 (16), $12 at $3F04 (20)".
QString mirror_notice(const palette_model& model)
{
    QList<int> differing;
    for (int i = 0; i < SPRITE_FIRST; i += SUB_PALETTE_SIZE)
        if (model.mirror_differs(i))
            differing << i;
    if (differing.isEmpty())
        return QString();
    auto shown = [&](int i) { return hex_byte(model.shown_colour(i)) + " at " + ppu_address(i); };
    if (differing.size() == 1) { // $3F00 is drawn; $3F04, $3F08 and $3F0C are only held
        int i = differing[0];
        return QString("%1 %2: entry %3 is written after entry %4")
            .arg(i == 0 ? "NES shows" : "PPU keeps", shown(i)).arg(i + SPRITE_FIRST).arg(i);
    }
    QStringList pairs;
    for (int i : differing)
        pairs << QString("%1 (%2)").arg(shown(i)).arg(i + SPRITE_FIRST);
    return "Mirrors differ, the later entry wins: " + pairs.join(", ");
}

QString entry_text(const palette_model& model, int i, bool long_form)
{
    QString text = QString("%1 entry %2, %3").arg(ppu_address(i)).arg(i).arg(entry_role(i));
    int partner = mirror_partner(i);
    if (partner < 0)
        return text;
    if (!long_form)
        return text + QString(partner < i ? ", mirror of %1" : ", mirrored at %1").arg(ppu_address(partner));
    text += QString(partner < i ? "\nMirror of entry %1 (%2)" : "\nMirrored by entry %1 (%2)")
                .arg(partner).arg(ppu_address(partner));
    text += ": one cell of the PPU, which keeps the entry written last.";
    if (model.mirror_differs(i))
        text += QString("\nThe two differ: a program that writes the 32 entries in order leaves %1 (entry %2) there.")
                    .arg(hex_byte(model.shown_colour(i))).arg(qMax(i, partner));
    if (i % SPRITE_FIRST != 0)
        text += "\nWhile the PPU draws, colour 0 of every palette shows $3F00 instead.";
    return text;
}

int palette_model::entry(int i) const
{
    if (i < 0 || i >= ENTRY_COUNT)
        return 0;
    return PalArray[i];
}

bool palette_model::set_entry(int i, int k)
{
    if (i < 0 || i >= ENTRY_COUNT || k < 0 || k > MAX_COLOUR)
        return false;
    PalArray[i] = k;
    return true;
}

// Reads up to `size` bytes from an open file into `bytes`; returns the count, -1 on a read error.
static qint64 read_up_to(QFile& file, char* bytes, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        qint64 n = file.read(bytes + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

static void tell(QString* reason, const QString& text)
{
    if (reason != nullptr)
        *reason = text;
}

// Why `path` is no file a palette can be read from.
static QString not_a_file(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists())
        return "There is no file " + path + ".";
    if (info.isDir())
        return path + " is a folder.";
    return path + " is not a regular file (a device, a named pipe or a socket).";
}

// One byte more than a palette is read, so that a longer file (even an endless one) is told at once.
// Only a regular file is opened: a folder cannot be read, and opening a named pipe with no writer
// would block the window.
pal_status palette_model::load(const QString& path, QString* reason)
{
    QFileInfo info(path);
    if (!info.isFile()) {
        tell(reason, not_a_file(path));
        return PAL_OPEN_FAILED;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        tell(reason, file.errorString());
        return PAL_OPEN_FAILED;
    }
    char bytes[SLOT_COUNT + 1];
    qint64 count = read_up_to(file, bytes, sizeof bytes);
    if (count < 0) {
        tell(reason, file.errorString());
        return PAL_READ_FAILED;
    }
    for (qint64 i = 0; i < count && i < SLOT_COUNT; ++i)
        if (static_cast<unsigned char>(bytes[i]) > MAX_COLOUR) {
            tell(reason, QString("Byte %1 is %2; colour numbers go from $00 to $3F.")
                             .arg(i).arg(hex_byte(static_cast<unsigned char>(bytes[i]))));
            return PAL_BAD_COLOUR;
        }
    if (count > SLOT_COUNT) {
        tell(reason, QString("The file has %1 bytes; a palette file has at most 32.").arg(qMax(info.size(), count)));
        return PAL_TOO_LONG;
    }
    for (qint64 i = 0; i < count; ++i)
        PalArray[i] = static_cast<unsigned char>(bytes[i]);
    return PAL_OK;
}

// The bytes go to a temporary file beside the target, renamed over it only when every byte is on disk.
// The file is unbuffered, so a full disk or a file-size limit shows in the write itself (a buffered
// write fails only in the flush, which the commit does not check); flush and sync are checked as well.
pal_status palette_model::save(const QString& path, QString* reason) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        tell(reason, file.errorString());
        return PAL_OPEN_FAILED;
    }
    char bytes[SLOT_COUNT];
    for (int i = 0; i < SLOT_COUNT; ++i)
        bytes[i] = static_cast<char>(PalArray[i]);
    qint64 written = file.write(bytes, SLOT_COUNT);
    if (written != SLOT_COUNT || !file.flush() || file.error() != QFileDevice::NoError) {
        if (file.error() != QFileDevice::NoError)
            tell(reason, file.errorString());
        else
            tell(reason, QString("Only %1 of the 32 bytes could be written (a full disk or a file-size limit).")
                             .arg(written));
        file.cancelWriting();
        return PAL_WRITE_FAILED;
    }
    // A file system that cannot sync (EINVAL, ENOTSUP) has the bytes all the same.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        tell(reason, QString::fromLocal8Bit(std::strerror(errno)));
        file.cancelWriting();
        return PAL_WRITE_FAILED;
    }
    if (!file.commit()) {
        tell(reason, file.errorString());
        return PAL_WRITE_FAILED;
    }
    return PAL_OK;
}
