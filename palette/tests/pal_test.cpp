// pal_test.cpp - drives pal's real widgets offscreen: layout, drag and drop, hex label, logo, files.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "boxes.h"
#include "file_dialogs.h"
#include "main_window.h"
#include "palette_model.h"
#include "tile_preview.h"
#include "tile_sources.h"

// A window at 96 dpi whose file dialog and message box are replaced by fields of this harness.
struct harness {
    // Sizes are laid out in twips, 1440 to the inch. At 96 dpi one pixel is 15 twips, so the
    // expected rectangles of the layout tests do not depend on the screen the tests run on.
    main_window window{96};
    // An empty path stands for a dialog the user cancelled. The value stays until the next load()
    // or save() sets it, so a save that starts from the question on closing also gets this path.
    QString next_path;             // what the "dialog" answers
    QList<file_request> requests;  // what the window asked
    QStringList messages;          // what the window showed
    QStringList details;           // the detail of each message
    // Answers are taken from the front, one for each question. With none left the harness answers
    // Cancel, so a question no test expected leaves the window open and shows up as a failed
    // visibility check.
    QList<int> answers;            // what the "question" answers before closing, in turn
    int questions = 0;             // how often it was asked

    // The three callbacks capture `this`, so the harness has to stay at its address while its
    // window lives. The tests therefore make it as a local variable and do not pass it on by
    // value.
    harness()
    {
        // The request is stored before the path is returned, so dialogs_are_asked can read title,
        // filter and flags even when the answer is an empty path.
        window.choose_file = [this](const file_request& request) {
            requests << request;
            return next_path;
        };
        window.show_message = [this](const QString& text, const QString& detail) {
            messages << text;
            details << detail;
        };
        // The count goes up even when no answer is prepared. A test can so tell "asked and
        // cancelled" from "not asked at all".
        window.ask_unsaved = [this] {
            ++questions;
            return answers.isEmpty() ? int(QMessageBox::Cancel) : answers.takeFirst();
        };
    }
    // Runs the window's own load command and does not touch the model directly, so the dialog
    // request, the error message and the redrawing of the slots are tested together. The path must
    // be set first, because the command asks for it while it runs.
    void load(const QString& path) { next_path = path; window.load_palette(); }
    void save(const QString& path) { next_path = path; window.save_palette(); }
    // Entries 0 ... 31 of the model, one byte each.
    QByteArray entries() const
    {
        // Entry 32 is left out, which makes the result comparable byte for byte with the contents
        // of a palette file.
        QByteArray bytes;
        for (int i = 0; i < SLOT_COUNT; ++i)
            bytes += static_cast<char>(window.model().entry(i));
        return bytes;
    }
    // The colour numbers the 32 slots show.
    QByteArray shown() const
    {
        // Read from the slots and not from the model. Tests compare this with entries(), so a
        // change that reaches the model but not the picture, or the other way round, is noticed.
        QByteArray bytes;
        for (int i = 0; i < SLOT_COUNT; ++i)
            bytes += static_cast<char>(window.slot(i)->colour());
        return bytes;
    }
};

// Sends enter, move and drop of `data` to `target`; returns whether the enter was accepted.
static bool drag_and_drop(QWidget* target, const QMimeData* data)
{
    // Events go straight to the widget and are handled before sendEvent returns, so no real mouse
    // drag or event loop is needed and the result can be checked on the next line.
    QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    // The drop is sent even when the enter was refused, which a real drag would not do. The tests
    // of refused drags thus also prove that the drop handler by itself leaves the entry alone.
    QDropEvent drop(QPointF(centre), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return enter.isAccepted();
}

// Drops swatch k of the window on slot i the way a user's drag would.
static void drop_swatch(main_window& window, int k, int i)
{
    // The events carry a bare pointer to the data, so this function keeps ownership and frees it
    // after the drop has been handled.
    std::unique_ptr<QMimeData> data(make_swatch_mime(k));
    // A failing QVERIFY returns from this helper only. The test is marked as failed, but the
    // calling test function runs on with the slot unchanged.
    QVERIFY(drag_and_drop(window.slot(i), data.get()));
}

// The colour in the middle of a widget as it paints itself.
static QRgb centre_pixel(QWidget* widget)
{
    // grab() makes the widget paint itself into a picture, so this works for a window that was not
    // shown as well. The mask drops the alpha byte: 0xFF7B7B7B becomes 0x7B7B7B, the form the
    // colour table uses.
    QImage image = widget->grab().toImage();
    return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
}

// `value` is given as 0 to 255 and keeps its bit pattern in the char, so 0xFF is stored as the
// byte $FF whether char is signed or not.
static QByteArray filled(int count, int value)
{
    return QByteArray(count, static_cast<char>(value));
}

// Consecutive values make a shifted or misplaced byte visible. For example counting(7, 32) gives 7
// to 38, no value twice, and all of them are valid colour numbers.
static QByteArray counting(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>(first + i);
    return bytes;
}

// True only when the file took all the bytes. The QFile closes, and so flushes its buffer, when
// the function returns, so a caller may open the same path right afterwards.
static bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

static QByteArray read_file(const QString& path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from one that is empty, so a
    // comparison with an expected empty content does not pass by accident.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The tile of `.defchr` rows $01230123: plane 0 $55 and plane 1 $33 in every row.
static QByteArray stripes_tile()
{
    // Read from the left, $55 is 0 1 0 1 0 1 0 1 and $33 is 0 0 1 1 0 0 1 1. Plane 1 counts
    // double, so the pixels are 0, 1, 2, 3 and again 0, 1, 2, 3: all four colour indexes in one
    // row.
    return filled(8, 0x55) + filled(8, 0x33);
}

// A ROM image: header with `prg` 16 KB units and `chr` 8 KB banks (trainer when asked), then the banks,
// byte n of the part after the header (and trainer) holding n / 16 mod 251, so each tile is told apart.
static QByteArray rom_image(int prg, int chr, bool trainer, qint64 cut = 0)
{
    QByteArray rom("NES\x1A", 4);
    rom += static_cast<char>(prg);
    rom += static_cast<char>(chr);
    // Bit 2 of this flag byte announces a trainer of 512 bytes between the header and the PRG
    // data. It has to agree with the block added below, or the reader would look for the banks at
    // the wrong offset.
    rom += static_cast<char>(trainer ? 0x04 : 0);
    // Four bytes of signature, two counts and one flag byte make 7; nine zeros fill the header up
    // to its 16 bytes.
    rom += QByteArray(9, '\0');
    if (trainer)
        rom += QByteArray(512, char(0xEE));
    // The header keeps the full bank counts while `cut` shortens only the data behind it. That
    // gives a file which ends early, as the row with 100 missing bytes needs.
    qint64 body = qint64(prg) * 16384 + qint64(chr) * 8192;
    // The 16 bytes of a tile share one value. As 251 does not divide the number of tiles in a
    // bank, equal places in different banks differ: tile 0 holds 0, tile 512 (8 KB on) holds 512
    // mod 251 = 10, and tile 1024 holds 20.
    for (qint64 n = 0; n < body - cut; ++n)
        rom += static_cast<char>(n / 16 % 251);
    return rom;
}

// PCX numbers have their low byte first, unlike those of PNG. For a picture 800 wide the last
// column 799 is $031F and is stored as $1F $03.
static void put16(QByteArray& bytes, int offset, int value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A PCX picture of `width` x `height` pixels from the header fields given and the pixel data as stored.
static QByteArray make_pcx(int bits, int planes, int encoding, int width, int height, int line_bytes,
                           const QByteArray& data)
{
    // All fields not set below stay 0, among them the left and top corner of the picture.
    QByteArray pcx(128, '\0');
    pcx[0] = 10;
    pcx[1] = 5;
    pcx[2] = static_cast<char>(encoding);
    pcx[3] = static_cast<char>(bits);
    // The header holds the last column and the last row, not the size, hence the minus one: with
    // the left corner at 0, a picture 16 wide is written as 15.
    put16(pcx, 8, width - 1);
    put16(pcx, 10, height - 1);
    pcx[65] = static_cast<char>(planes);
    // The stored line length is a parameter of its own because lines can carry padding: the
    // 17-pixel picture has lines of 18 bytes, and the 24-pixel plane picture has 4 bytes per plane
    // line where 3 would do.
    put16(pcx, 66, line_bytes);
    return pcx + data;
}

// Run-length encoding as PCX writes it: runs of up to 63 equal bytes; a lone byte below $C0 stands
// for itself.
static QByteArray rle(const QByteArray& bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype n = 1;
        // The bytes are taken as one stream, so a run may go on over the end of a picture line.
        // The limit of 63 is what fits in the low six bits of the count byte; a run of 100 becomes
        // one of 63 and one of 37.
        while (i + n < bytes.size() && n < 63 && bytes[i + n] == bytes[i])
            ++n;
        // A byte with its top two bits set would be read as a run count. It therefore gets a count
        // even when it stands alone: a single $F0 is written as $C1 $F0, while a single $05 is
        // written as it is.
        if (n > 1 || static_cast<unsigned char>(bytes[i]) >= 0xC0)
            out += static_cast<char>(0xC0 | n);
        out += bytes[i];
        i += n;
    }
    return out;
}

// The colour indexes of a tile's eight pixels in row `y`.
static QList<int> tile_row(const QByteArray& tiles, int tile, int y)
{
    // The row is returned as a list, so one comparison checks eight pixels and a mismatch in any
    // of them fails it. A tile past the end of the data gives zeros, as chr_file_tiles_decode
    // relies on.
    QList<int> row;
    for (int x = 0; x < 8; ++x)
        row << tile_pixel(tiles, tile, x, y);
    return row;
}

// A PNG chunk: length, type, data and CRC (computed bit by bit here, apart from the reader's table).
static QByteArray png_chunk(const char* type, const QByteArray& data)
{
    // The CRC covers type and data but not the length, so these two are joined first and the
    // length is put in front at the end.
    QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : body) {
        // Each byte is mixed into the low end and eight shifts follow, least significant bit
        // first. It must give the same result as the table in the reader; with its own arithmetic
        // here, a mistake in that table cannot cancel itself out.
        crc ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    auto be32 = [](quint32 v) {
        const char bytes[] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                              static_cast<char>(v)};
        return QByteArray(bytes, 4);
    };
    // The running value starts with all bits set and is inverted at the end, as PNG defines its
    // CRC. An empty chunk such as IEND still has a CRC, that of its four type letters.
    return be32(data.size()) + body + be32(crc ^ 0xFFFFFFFFu);
}

// A PNG picture of colour type `colour` with `depth` bits per sample, pixel (x, y) the sample
// `sample(x, y)`; `palette_size` black entries for an indexed picture, `extra` chunks before the data.
template <typename function>
static QByteArray make_png(int colour, int depth, int width, int height, function sample, int palette_size = 0,
                           const QByteArray& extra = QByteArray())
{
    // The last three header bytes stay 0, which in PNG means the standard compression, the
    // standard filter set and no interlacing.
    QByteArray header(13, '\0');
    // Both sizes go in with the high byte first: the shifts are 24, 16, 8 and 0. A width of 23
    // becomes 00 00 00 17 in hex.
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<char>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    header[8] = static_cast<char>(depth);
    header[9] = static_cast<char>(colour);
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        // The number of bits is rounded up to whole bytes, plus one byte for the filter type. A
        // row of 15 pixels at 2 bits takes (30 + 7) / 8 = 4 bytes and so 5 in all.
        QByteArray line((width * depth + 7) / 8 + 1, '\0'); // filter type 0, then the packed samples
        for (int x = 0; x < width; ++x) {
            int bit = x * depth;
            // Samples are packed from the top of each byte down. With 2 bits per sample, pixel 5
            // starts at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4. No sample crosses a
            // byte, because the depths used here divide 8; a sample must fit its depth or it would
            // spill into its neighbour.
            line[1 + bit / 8] = static_cast<char>(line[1 + bit / 8] | sample(x, y) << (8 - depth - bit % 8));
        }
        rows += line;
    }
    // The length of 8 is given because the bytes are binary and not meant as text. IHDR has to
    // follow at once, since the reader looks for its fields at fixed offsets.
    QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header);
    if (palette_size > 0)
        png += png_chunk("PLTE", QByteArray(3 * palette_size, '\0'));
    // qCompress puts four bytes with the unpacked size before the zlib stream; PNG wants the bare
    // stream, so they are cut off. The extra chunks stand after the palette and before the image
    // data, where tRNS belongs.
    return png + extra + png_chunk("IDAT", qCompress(rows).mid(4)) + png_chunk("IEND", QByteArray());
}

// A tmpfs of two pages mounted on a new folder for the life of the object (needs root).
struct small_tmpfs {
    // Declared before `mounted`, so it is set by the time the constructor body builds the folder
    // and mounts on it.
    QString path;
    bool mounted = false;
    explicit small_tmpfs(const QString& folder) : path(folder)
    {
        // The folder is made first because a mount needs an existing place. Without the right to
        // mount, `mounted` stays false, the destructor leaves the folder alone and the test that
        // needs the small disk skips itself.
        mounted = QDir().mkpath(path)
                  && ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", 0, "size=8k") == 0;
    }
    ~small_tmpfs()
    {
        // MNT_DETACH takes the mount out of the tree at once even if a file on it is still open.
        // The object must be destroyed before the QTemporaryDir around it, which holds when it is
        // declared after it, so that the folder can be removed.
        if (mounted)
            ::umount2(path.toLocal8Bit().constData(), MNT_DETACH);
    }
};

// Fills the filesystem of `path` with a file of that name until a write fails.
static void fill_disk(const QString& path)
{
    QFile filler(path);
    // Unbuffered, so that each write meets the file system directly and its result tells whether
    // there was room. With a buffer the loop would learn of the full disk only later.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    QByteArray block(512, 'x');
    // A short count or -1 ends the loop. With pages of 4 KB and one of the two taken by the old
    // palette, eight blocks of 512 bytes fit and the ninth fails.
    while (filler.write(block) == block.size()) {
    }
}

// Runs `action` with the file-size limit at `bytes` and SIGXFSZ ignored, so that a write past the
// limit fails with EFBIG instead of killing the process; then puts both back.
template <typename function>
static void with_file_size_limit(rlim_t bytes, function action)
{
    // Kept whole, so that the same values can be restored after the action, whatever limit the
    // process was started with.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard one is copied unchanged. A process without
    // privileges may raise its soft limit back up to the hard one, but could not undo a lowered
    // hard limit.
    rlimit limited = before;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    action();
    // The limit is lifted before the signal handler comes back. In the other order a write between
    // the two calls could still end the process.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
}

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data is not
// a test itself: it fills the table for the test of the same name, which then runs once per row
// and reads the columns with QFETCH. The class has no members and no init or cleanup slot, so each
// test builds its own window and folder and does not depend on the ones before it.
class pal_test : public QObject {
    Q_OBJECT
private slots:
    void swatch_paints_its_colour_data();
    void swatch_paints_its_colour();
    void layout_at_96_dpi_data();
    void layout_at_96_dpi();
    void layout_scales_with_dpi();
    void starts_grey_with_empty_label();
    void menu_and_exit();
    void drop_swatch_on_slot_data();
    void drop_swatch_on_slot();
    void foreign_drop_does_nothing_data();
    void foreign_drop_does_nothing();
    void drop_outside_slots_does_nothing();
    void hover_shows_hex_data();
    void hover_shows_hex();
    void logo_press_changes_caption();
    void dialogs_are_asked_data();
    void dialogs_are_asked();
    void cancelled_dialog_does_nothing();
    void load_data();
    void load();
    void load_every_length_data();
    void load_every_length();
    void load_then_hover_slot_10();
    void model_keeps_entry_32_out_of_files();
    void save_data();
    void save();
    void failed_save_keeps_old_file_data();
    void failed_save_keeps_old_file();
    void save_on_full_disk_keeps_old_file_data();
    void save_on_full_disk_keeps_old_file();
    void filter_conversion_data();
    void filter_conversion();
    void mirror_pairs_data();
    void mirror_pairs();
    void mirror_marks_follow_entries();
    void slot_tells_its_place();
    void chr_file_tiles_decode();
    void rom_image_tiles_data();
    void rom_image_tiles();
    void pcx_tiles_decode_data();
    void pcx_tiles_decode();
    void png_tiles_match_their_pcx_twins_data();
    void png_tiles_match_their_pcx_twins();
    void png_tiles_keep_raw_samples_data();
    void png_tiles_keep_raw_samples();
    void png_refusals_data();
    void png_refusals();
    void picture_kind_comes_from_content();
    void pictures_match_the_assembler();
    void preview_follows_the_palette();
    void preview_of_chr_ram_follows_bank_and_address();
    void unsaved_changes_data();
    void unsaved_changes();
    void refusal_reason_data();
    void refusal_reason();
    void file_on_the_command_line();
    void menus_show_shortcuts();
};

void pal_test::swatch_paints_its_colour_data()
{
    // The column name and type have to match the QFETCH in the test exactly; Qt Test checks this
    // while it runs, not when it compiles.
    QTest::addColumn<int>("k");
    QTest::addColumn<uint>("rgb");
    QTest::newRow("$00") << 0x00 << 0x7B7B7Bu;
    QTest::newRow("$01") << 0x01 << 0x0000FFu;
    // $06 and $07 have the same RGB value, as have $19 and $1A. A swatch must therefore know its
    // number by itself, since the painted colour does not determine it.
    QTest::newRow("$06 repeats $07") << 0x06 << 0x8C1000u;
    QTest::newRow("$07") << 0x07 << 0x8C1000u;
    QTest::newRow("$0C") << 0x0C << 0x004252u;
    QTest::newRow("$19 repeats $1A") << 0x19 << 0x00AD00u;
    QTest::newRow("$1A") << 0x1A << 0x00AD00u;
    QTest::newRow("$20") << 0x20 << 0xF7F7F7u;
    QTest::newRow("$2D") << 0x2D << 0x737373u;
    QTest::newRow("$30") << 0x30 << 0xFFFFFFu;
    QTest::newRow("$36") << 0x36 << 0xEFCEADu;
    QTest::newRow("$3C") << 0x3C << 0x00FFFFu;
    QTest::newRow("$3D") << 0x3D << 0xF7D6F7u;
    QTest::newRow("$3F") << 0x3F << 0x000000u;
}

void pal_test::swatch_paints_its_colour()
{
    QFETCH(int, k);
    QFETCH(uint, rgb);
    harness h;
    // The number and the painted colour are checked apart: two swatches in swapped places would
    // paint plausible colours but report the wrong number.
    QCOMPARE(h.window.swatch(k)->colour(), k);
    QCOMPARE(centre_pixel(h.window.swatch(k)), rgb);
}

// Twips divided by 15; slots and labels are placed inside Frame1.
void pal_test::layout_at_96_dpi_data()
{
    // Controls are found by object name, so these names are part of what the tests rely on.
    // Renaming a widget makes findChild return null and the row fails.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::newRow("Frame1") << "Frame1" << QRect(8, 8, 441, 121);
    QTest::newRow("Label2") << "Label2" << QRect(16, 96, 57, 17);
    QTest::newRow("Label1") << "Label1" << QRect(72, 96, 17, 17);
    QTest::newRow("slot 0") << "palette_0" << QRect(32, 40, 20, 20);
    // The slots stand 24 pixels apart in rows of 16: slot 15 is at 32 + 15 * 24 = 392, and slot 16
    // starts the second row 24 pixels lower at 64.
    QTest::newRow("slot 15") << "palette_15" << QRect(392, 40, 20, 20);
    QTest::newRow("slot 16") << "palette_16" << QRect(32, 64, 20, 20);
    QTest::newRow("slot 31") << "palette_31" << QRect(392, 64, 20, 20);
    QTest::newRow("swatch 0") << "colorblock_0" << QRect(8, 136, 20, 20);
    QTest::newRow("swatch 17") << "colorblock_17" << QRect(32, 160, 20, 20);
    // The swatches use the same step of 24 from (8, 136): number 63 is column 15 of row 3, so x is
    // 8 + 360 = 368 and y is 136 + 72 = 208.
    QTest::newRow("swatch 63") << "colorblock_63" << QRect(368, 208, 20, 20);
    QTest::newRow("Image1") << "Image1" << QRect(392, 136, 64, 64);
    QTest::newRow("Label3") << "Label3" << QRect(392, 200, 65, 17);
    QTest::newRow("Label4") << "Label4" << QRect(392, 216, 65, 17);
}

void pal_test::layout_at_96_dpi()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    harness h;
    auto* control = h.window.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), place);
    QCOMPARE(h.window.centralWidget()->size(), QSize(458, 233));
}

void pal_test::layout_scales_with_dpi()
{
    // 144 dpi is one and a half times 96, so slot 31 moves from (392, 64) to (588, 96) and grows
    // from 20 to 30 pixels. The height of the window, 233 * 1.5 = 349.5, is expected as 350.
    main_window window(144);
    QCOMPARE(window.centralWidget()->size(), QSize(687, 350));
    QCOMPARE(window.slot(31)->geometry(), QRect(588, 96, 30, 30));
    QCOMPARE(window.swatch(63)->geometry(), QRect(552, 312, 30, 30));
    QCOMPARE(window.logo()->geometry(), QRect(588, 204, 96, 96));
    // The conversion is twips * dpi / 1440, rounded to the nearest pixel: 1815 * 120 / 1440 =
    // 151.25 gives 151, and 300 * 72 / 1440 gives exactly 15.
    QCOMPARE(twips_to_pixels(1815, 120), 151); // 151.25
    QCOMPARE(twips_to_pixels(300, 72), 15);
}

void pal_test::starts_grey_with_empty_label()
{
    harness h;
    QCOMPARE(h.window.windowTitle(), QString("Swatchwright"));
    QVERIFY(h.window.hex_label()->text().isEmpty());
    QCOMPARE(h.entries(), filled(32, 0));
    // Asked for separately, since entries() stops at 31.
    QCOMPARE(h.window.model().entry(32), 0);
    QCOMPARE(h.shown(), filled(32, 0));
    // Colour number 0 is the grey 7B7B7B and not black, so a palette of zeros paints grey slots.
    for (int i = 0; i < SLOT_COUNT; ++i)
        QCOMPARE(centre_pixel(h.window.slot(i)), 0x7B7B7Bu);
    Qt::WindowFlags flags = h.window.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!h.window.windowIcon().isNull());
    for (const char* name : {"Label2", "Label3", "Label4"}) {
        auto* label = h.window.findChild<QLabel*>(name);
        QVERIFY(!label->text().isEmpty());
        // The labels have a fixed pixel size from the layout, so a font that is too wide would cut
        // the text off. The name is passed along to show in the report which label failed.
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(), name);
    }
}

void pal_test::menu_and_exit()
{
    harness h;
    QMenu* file = h.window.file_menu();
    // The ampersand only marks the shortcut letter in Qt and is not part of the visible title, so
    // the check does not depend on where it stands.
    QCOMPARE(file->title().remove(u'&'), QString("File"));
    QList<QAction*> items = file->actions();
    // The separator counts as an action too. Exit is therefore number 3, and the other tests reach
    // it by that index; a new item above it would shift them all.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), QString("Load Palette"));
    QCOMPARE(items[1]->text(), QString("Save Palette"));
    QVERIFY(items[2]->isSeparator());
    QCOMPARE(items[3]->text(), QString("Exit"));
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // Triggers the action without opening the menu. The palette is untouched, so the window closes
    // without a question; had it asked, the harness would have answered Cancel and the window
    // would still be visible.
    items[3]->trigger();
    QVERIFY(!h.window.isVisible());
}

void pal_test::drop_swatch_on_slot_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("i");
    QTest::addColumn<QString>("hex");
    // The first two rows take the far ends of both ranges: the highest number on the last slot,
    // then a drop on the first slot.
    QTest::newRow("63 on last slot") << 63 << 31 << "3F";
    QTest::newRow("$20 on first slot") << 0x20 << 0 << "20";
    // Swatches 6 and 7 paint the same colour, so the expected texts "6" and "7" come out right
    // only if the drag carries the number and not the colour.
    QTest::newRow("6 on second row") << 6 << 16 << "6";
    QTest::newRow("7 on end of first row") << 7 << 15 << "7";
}

// The slot shows the swatch's colour, the entry holds its number, no other slot changes.
void pal_test::drop_swatch_on_slot()
{
    QFETCH(int, k);
    QFETCH(int, i);
    QFETCH(QString, hex);
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    drop_swatch(h.window, k, i);
    // Built from 32 zeros with a single byte changed, so the two comparisons below also prove that
    // the other 31 entries and slots kept their value.
    QByteArray expected = filled(32, 0);
    expected[i] = static_cast<char>(k);
    QCOMPARE(h.entries(), expected);
    QCOMPARE(h.shown(), expected);
    QCOMPARE(centre_pixel(h.window.slot(i)), centre_pixel(h.window.swatch(k)));
    // The hex label reacts to the mouse over a slot, not to the drop, so the pointer has to be
    // moved there before the text is read.
    QTest::mouseMove(h.window.slot(i), h.window.slot(i)->rect().center());
    QCOMPARE(h.window.hex_label()->text(), hex);
    QLabel* label = h.window.hex_label();
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(hex) < label->contentsRect().width());
}

void pal_test::foreign_drop_does_nothing_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("payload");
    // The character "5" is byte 53, which would pass as a colour number. Only the format of the
    // data tells the slot to refuse it.
    QTest::newRow("plain text") << "text/plain" << QByteArray("5");
    QTest::newRow("swatch type, empty") << SWATCH_MIME << QByteArray();
    // 64 is the first number past MAX_COLOUR, so this row catches a limit that is off by one.
    QTest::newRow("swatch type, 64") << SWATCH_MIME << QByteArray(1, 64);
    // Where char is signed this byte reads as -1, and a plain comparison with 63 would let it
    // through. It has to be looked at as an unsigned value.
    QTest::newRow("swatch type, 255") << SWATCH_MIME << QByteArray(1, char(255));
    QTest::newRow("swatch type, two bytes") << SWATCH_MIME << QByteArray(2, 5);
}

void pal_test::foreign_drop_does_nothing()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, payload);
    harness h;
    // The slot gets a value other than 0 first. A refused drop that wrongly reset the entry would
    // otherwise look the same as one that did nothing.
    drop_swatch(h.window, 0x21, 3);
    QMimeData data;
    data.setData(format, payload);
    QVERIFY(!drag_and_drop(h.window.slot(3), &data));
    QCOMPARE(h.window.model().entry(3), 0x21);
    QCOMPARE(h.window.slot(3)->colour(), 0x21);
}

// Swatches, the frame and the logo take no drops, not even of a swatch.
void pal_test::drop_outside_slots_does_nothing()
{
    harness h;
    // The data is a valid swatch, so a refusal below comes from the target and not from the
    // contents. The same object serves the three drags, as the receivers do not take it over.
    std::unique_ptr<QMimeData> data(make_swatch_mime(0x3F));
    QVERIFY(!drag_and_drop(h.window.swatch(5), data.get()));
    QVERIFY(!drag_and_drop(h.window.findChild<QWidget*>("Frame1"), data.get()));
    QVERIFY(!drag_and_drop(h.window.logo(), data.get()));
    QCOMPARE(h.entries(), filled(32, 0));
    QCOMPARE(h.window.swatch(5)->colour(), 5);
}

void pal_test::hover_shows_hex_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("hex");
    // The text has no leading zero and uses capital letters: 0 gives "0", 15 gives "F" and 16
    // gives "10".
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("F") << 15 << "F";
    QTest::newRow("A") << 10 << "A";
    QTest::newRow("10") << 16 << "10";
    QTest::newRow("3F") << 63 << "3F";
}

// Slot 9 holds k, slot 8 holds 0x2B; the label follows the mouse from one to the other.
void pal_test::hover_shows_hex()
{
    QFETCH(int, k);
    QFETCH(QString, hex);
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    drop_swatch(h.window, k, 9);
    drop_swatch(h.window, 0x2B, 8);
    // The drops above send drag events but no mouse moves over the slots, so the label must still
    // be empty here.
    QVERIFY(h.window.hex_label()->text().isEmpty());
    // Slot 8 comes first with a value that none of the rows use. When the pointer goes on to slot
    // 9 the label has to change, so a label that stays as it was cannot pass.
    QTest::mouseMove(h.window.slot(8), h.window.slot(8)->rect().center());
    QCOMPARE(h.window.hex_label()->text(), QString("2B"));
    QTest::mouseMove(h.window.slot(9), h.window.slot(9)->rect().center());
    QCOMPARE(h.window.hex_label()->text(), hex);
}

void pal_test::logo_press_changes_caption()
{
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    logo_box* logo = h.window.logo();
    // Press and release are sent apart, because the caption between the two is what matters; a
    // single click would already have put the title back.
    QTest::mousePress(logo, Qt::LeftButton);
    QCOMPARE(h.window.windowTitle(), QString("Don't touch me!"));
    QTest::mouseRelease(logo, Qt::LeftButton);
    QCOMPARE(h.window.windowTitle(), QString("Swatchwright"));
    // With two buttons down the caption holds until the last one comes up.
    QTest::mousePress(logo, Qt::LeftButton);
    QTest::mousePress(logo, Qt::RightButton);
    QTest::mouseRelease(logo, Qt::RightButton);
    QCOMPARE(h.window.windowTitle(), QString("Don't touch me!"));
    QTest::mouseRelease(logo, Qt::LeftButton);
    QCOMPARE(h.window.windowTitle(), QString("Swatchwright"));
}

void pal_test::dialogs_are_asked_data()
{
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("must_exist");
    // The doubled blank after "All Files" belongs to the expected text. It is carried over
    // unchanged from the description in the pair list, as the rows of filter_conversion show.
    QTest::newRow("load") << false << "Load Palette" << "Pal Files (*.pal);;All Files  (*.*)" << true;
    QTest::newRow("save") << true << "Save Palette" << "pal (*.pal);;All Files  (*.*)" << false;
}

void pal_test::dialogs_are_asked()
{
    QFETCH(bool, saving);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(bool, must_exist);
    harness h;
    // The empty path cancels the dialog, so no file is touched and just the request that was made
    // is left to check.
    if (saving)
        h.save(QString());
    else
        h.load(QString());
    QCOMPARE(h.requests.size(), 1);
    const file_request& request = h.requests[0];
    QCOMPARE(request.title, title);
    QCOMPARE(request.filter, filter);
    QCOMPARE(request.initial_name, QString("Demo.pal"));
    QCOMPARE(request.saving, saving);
    QCOMPARE(request.must_exist, must_exist);
}

void pal_test::cancelled_dialog_does_nothing()
{
    harness h;
    // Gives the palette something to lose: with all zeros a wrong reset would not be seen.
    drop_swatch(h.window, 0x11, 2);
    QByteArray before = h.entries();
    h.load(QString());
    h.save(QString());
    QCOMPARE(h.messages, QStringList());
    QCOMPARE(h.entries(), before);
    QCOMPARE(h.shown(), before);
}

// Each load starts from a palette of 32 x $2A, so "unchanged" can be told from "reset".
void pal_test::load_data()
{
    QTest::addColumn<QString>("kind"); // bytes, dir, missing, unreadable, huge, device
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray before = filled(32, 0x2A);
    // The bytes 1 to 32 all differ from the $2A that was there before, so entries 0 to 4, copied
    // before the bad byte 5 was met, would show as a change.
    QByteArray byte5_64 = counting(1, 32);
    byte5_64[5] = 64;
    QByteArray last_255 = filled(32, 3);
    last_255[31] = char(255);
    QTest::newRow("0 to 31") << "bytes" << counting(0, 32) << "" << counting(0, 32);
    QTest::newRow("32 x 63") << "bytes" << filled(32, 63) << "" << filled(32, 63);
    // A short file replaces just the entries it has bytes for: 16 bytes set entries 0 to 15 to $30
    // up to $3F, and entries 16 to 31 keep their $2A.
    QTest::newRow("16 bytes: slots 0-15 only") << "bytes" << counting(0x30, 16) << ""
                                               << counting(0x30, 16) + filled(16, 0x2A);
    QTest::newRow("1 byte") << "bytes" << filled(1, 0x0D) << "" << filled(1, 0x0D) + filled(31, 0x2A);
    // An empty file counts as valid. It changes nothing and raises no message.
    QTest::newRow("empty") << "bytes" << QByteArray() << "" << before;
    // All 33 bytes are valid colour numbers, so the length alone is the reason for the refusal.
    QTest::newRow("33 bytes") << "bytes" << filled(33, 1) << LOAD_ERROR << before;
    QTest::newRow("byte 5 is 64") << "bytes" << byte5_64 << LOAD_ERROR << before;
    QTest::newRow("last byte 255") << "bytes" << last_255 << LOAD_ERROR << before;
    QTest::newRow("directory") << "dir" << QByteArray() << LOAD_ERROR << before;
    QTest::newRow("missing") << "missing" << QByteArray() << LOAD_ERROR << before;
    QTest::newRow("unreadable") << "unreadable" << filled(32, 1) << LOAD_ERROR << before;
    QTest::newRow("huge, 256 MiB") << "huge" << QByteArray() << LOAD_ERROR << before;
    QTest::newRow("endless device") << "device" << QByteArray() << LOAD_ERROR << before;
    QTest::newRow("named pipe without writer") << "fifo" << QByteArray() << LOAD_ERROR << before;
}

void pal_test::load()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    harness h;
    // The starting palette is put in by a load as well, and checked, before the file under test is
    // tried.
    QVERIFY(write_file(dir.filePath("before.pal"), filled(32, 0x2A)));
    h.load(dir.filePath("before.pal"));
    QCOMPARE(h.entries(), filled(32, 0x2A));
    QString path = dir.filePath("Demo.pal");
    // For "missing" none of the branches applies and nothing is made, so the path names no file.
    if (kind == "bytes" || kind == "unreadable") {
        QVERIFY(write_file(path, content));
    } else if (kind == "dir") {
        QVERIFY(QDir(dir.path()).mkdir("Demo.pal"));
    } else if (kind == "huge") {
        // resize sets the length without writing the contents, which the system reads back as
        // zeros. Zero is a valid colour, so the load gets as far as the length check after 33
        // bytes.
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(256) << 20));
    } else if (kind == "device") {
        path = "/dev/zero";
    } else if (kind == "fifo") {
        QVERIFY(mkfifo(path.toLocal8Bit().constData(), 0600) == 0);
    }
    if (kind == "unreadable") {
        // Root may read a file whatever its permission bits say, so this row would load the file
        // and prove nothing.
        if (geteuid() == 0)
            QSKIP("permissions do not stop root from reading");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    h.load(path);
    QCOMPARE(h.messages, message.isEmpty() ? QStringList() : QStringList(message));
    QCOMPARE(h.entries(), expected);
    QCOMPARE(h.shown(), expected);
}

// Files of every length from 0 to 64 bytes, each once with colour numbers only and once with any
// bytes (fixed seeds): a file loads only when it has at most 32 bytes, all at most 63; then exactly its
// first slots change. After any failed load every entry, slot and painted colour is as before.
void pal_test::load_every_length_data()
{
    QTest::addColumn<QByteArray>("content");
    for (int length = 0; length <= 64; ++length) {
        for (int any_byte = 0; any_byte <= 1; ++any_byte) {
            // Every row has its own seed: length 0 uses 1 and 2, length 64 uses 129 and 130. The
            // contents are the same on each run, so a failure can be repeated by the name of its
            // row.
            QRandomGenerator random(static_cast<quint32>(length * 2 + any_byte + 1));
            QByteArray content;
            for (int i = 0; i < length; ++i)
                content += static_cast<char>(random.bounded(any_byte ? 256 : COLOUR_COUNT));
            QTest::addRow("%d bytes, %s", length, any_byte ? "any" : "colours") << content;
        }
    }
}

void pal_test::load_every_length()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QByteArray before = counting(7, 32);   // every slot distinct, so a stray write shows
    QVERIFY(write_file(dir.filePath("before.pal"), before));
    h.load(dir.filePath("before.pal"));
    // The painted colours are recorded as well as the numbers, because a failed load must not
    // leave a slot repainted while its number looks right.
    QList<QRgb> painted;
    for (int i = 0; i < SLOT_COUNT; ++i)
        painted << centre_pixel(h.window.slot(i));

    QVERIFY(write_file(dir.filePath("file.pal"), content));
    h.load(dir.filePath("file.pal"));
    // The rule is worked out here from the bytes alone, apart from the loader's own checks, so the
    // two can disagree if the loader is changed.
    bool valid = content.size() <= SLOT_COUNT;
    for (char byte : content)
        valid = valid && static_cast<unsigned char>(byte) <= MAX_COLOUR;
    // A valid file of 5 bytes gives its 5 bytes and then the old entries 5 to 31. With 32 bytes
    // the rest is empty, and with none the old palette is left whole.
    QByteArray expected = valid ? content + before.mid(content.size()) : before;
    QCOMPARE(h.messages, valid ? QStringList() : QStringList(LOAD_ERROR));
    QCOMPARE(h.entries(), expected);
    QCOMPARE(h.shown(), expected);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        // After a good load the slot must look like the swatch of its new number; after a refused
        // one it must look as it did before.
        QRgb want = valid ? centre_pixel(h.window.swatch(static_cast<unsigned char>(expected[i]))) : painted[i];
        QCOMPARE(centre_pixel(h.window.slot(i)), want);
    }
}

// Loading 0 ... 31 shows swatches 0 ... 31 in order; slot 10 reads A.
void pal_test::load_then_hover_slot_10()
{
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("count.pal"), counting(0, 32)));
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    h.load(dir.filePath("count.pal"));
    // Compares picture with picture, so slot and swatch have to agree with each other whatever
    // colours the table holds.
    for (int i = 0; i < SLOT_COUNT; ++i)
        QCOMPARE(centre_pixel(h.window.slot(i)), centre_pixel(h.window.swatch(i)));
    QTest::mouseMove(h.window.slot(10), h.window.slot(10)->rect().center());
    QCOMPARE(h.window.hex_label()->text(), QString("A"));
}

// Entry 32 belongs to no slot: files neither write nor read it; out-of-range sets are refused.
void pal_test::model_keeps_entry_32_out_of_files()
{
    QTemporaryDir dir;
    palette_model model;
    // Entry 32 is a valid index although no slot shows it; the first one refused is 33.
    QVERIFY(model.set_entry(32, 7));
    QVERIFY(model.set_entry(31, 63));
    QVERIFY(!model.set_entry(33, 1));
    QVERIFY(!model.set_entry(-1, 1));
    QVERIFY(!model.set_entry(0, 64));
    QCOMPARE(model.save(dir.filePath("a.pal")), PAL_OK);
    // The file ends with the 63 of entry 31. The 7 in entry 32 would be a 33rd byte, which the
    // loader itself would refuse as too long.
    QCOMPARE(read_file(dir.filePath("a.pal")), filled(31, 0) + filled(1, 63));
    QVERIFY(write_file(dir.filePath("b.pal"), counting(1, 32)));
    QCOMPARE(model.load(dir.filePath("b.pal")), PAL_OK);
    // Entry 31 comes from the last byte of the file, 32, while the 7 in entry 32 has lived through
    // the load.
    QCOMPARE(model.entry(31), 32);
    QCOMPARE(model.entry(32), 7);
    QByteArray bad = counting(1, 32);
    bad[5] = 64;
    QVERIFY(write_file(dir.filePath("c.pal"), bad));
    QCOMPARE(model.load(dir.filePath("c.pal")), PAL_BAD_COLOUR);
    QVERIFY(write_file(dir.filePath("d.pal"), filled(33, 0)));
    // Zeros are valid colours, so the answer here comes from the length. The status tells the two
    // refusals apart, which the window's fixed message does not.
    QCOMPARE(model.load(dir.filePath("d.pal")), PAL_TOO_LONG);
    // Entry 0 still has the 1 from b.pal; a zero here would mean that the file that was too long
    // had been copied in part.
    QCOMPARE(model.entry(0), 1);
}

void pal_test::save_data()
{
    QTest::addColumn<int>("drop_63_on"); // slot that gets swatch 63 first, -1 for none
    QTest::addColumn<QByteArray>("old");  // existing file, null for none
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("never touched") << -1 << QByteArray() << filled(32, 0);
    QTest::newRow("63 on slot 31") << 31 << QByteArray() << filled(31, 0) + filled(1, 0x3F);
    // The old file is 100 bytes long and the result has to be exactly 32, so no tail of the old
    // contents may be left behind.
    QTest::newRow("over a longer file") << 0 << filled(100, 0x55) << filled(1, 0x3F) + filled(31, 0);
    QTest::newRow("over a shorter file") << -1 << filled(3, 0x55) << filled(32, 0);
}

void pal_test::save()
{
    QFETCH(int, drop_63_on);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QString path = dir.filePath("Demo.pal");
    // Null and empty differ here: a null array means that there is no old file, while an empty one
    // would create a file of no bytes.
    if (!old.isNull())
        QVERIFY(write_file(path, old));
    harness h;
    if (drop_63_on >= 0)
        drop_swatch(h.window, 63, drop_63_on);
    h.save(path);
    QCOMPARE(h.messages, QStringList());
    QCOMPARE(read_file(path), expected);
    // Hidden files are listed too, so a temporary file left beside the target would make this
    // fail.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList("Demo.pal"));
}

void pal_test::failed_save_keeps_old_file_data()
{
    QTest::addColumn<QString>("kind"); // target is a directory, folder missing, folder read-only
    QTest::newRow("target is a directory") << "dir";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("folder is a file") << "file";
    QTest::newRow("read-only folder") << "read-only";
}

// "Error Saving!", the palette as it was, the old file (or folder) as it was, no stray temporary.
void pal_test::failed_save_keeps_old_file()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QDir top(dir.path());
    QByteArray old("OLD PALETTE");
    QVERIFY(write_file(dir.filePath("old.pal"), old));
    QString path;
    if (kind == "dir") {
        QVERIFY(top.mkdir("Demo.pal"));
        path = dir.filePath("Demo.pal");
    } else if (kind == "missing") {
        path = dir.filePath("nowhere/Demo.pal");
    } else if (kind == "file") {
        // Here a part of the path that should be a folder is an ordinary file, so nothing can be
        // created below it.
        path = dir.filePath("old.pal/Demo.pal");
    } else {
        if (geteuid() == 0)
            QSKIP("permissions do not stop root from writing");
        path = dir.filePath("old.pal");
        // The old file itself stays writable; it is the folder that takes no new entry. Since a
        // save first creates a temporary file beside the target, it has to fail at opening.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    harness h;
    drop_swatch(h.window, 0x16, 4);
    QByteArray before = h.entries();
    h.save(path);
    // The rights are given back before the checks, because a failing check leaves the function at
    // once and the temporary folder could then not be cleared away. In the other rows the call
    // does no harm.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(h.messages, QStringList(SAVE_ERROR));
    QCOMPARE(h.entries(), before);
    QCOMPARE(read_file(dir.filePath("old.pal")), old);
    QStringList left = top.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // In the "dir" row the folder named like the target has to survive as well, and the check
    // below makes sure that nothing was put into it.
    QCOMPARE(left, kind == "dir" ? QStringList({"Demo.pal", "old.pal"}) : QStringList("old.pal"));
    if (kind == "dir")
        QVERIFY(QDir(path).isEmpty());
}

void pal_test::save_on_full_disk_keeps_old_file_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("full filesystem") << "full";
    QTest::newRow("file-size limit of 16 bytes") << "limit";
}

// The write of the new file fails part-way (no space, or 16 of 32 bytes): "Error Saving!", the old
// palette file whole, no temporary left beside it.
void pal_test::save_on_full_disk_keeps_old_file()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Made for both rows, but only the "full" row depends on it; the other works in the plain
    // temporary folder. It is declared after `dir`, so it is unmounted before that folder is
    // deleted.
    small_tmpfs disk(dir.filePath("disk"));
    QString folder = dir.path();
    QStringList expected_files("game.pal");
    if (fault == "full") {
        if (!disk.mounted)
            QSKIP("a tmpfs cannot be mounted here (needs root)");
        folder = disk.path;
        // The list comes back sorted by name, and "filler" sorts before "game.pal", so it goes to
        // the front.
        expected_files.prepend("filler");
    }
    QString path = folder + "/game.pal";
    QByteArray old = counting(0x20, 32);
    // The old palette is written while there is still room; the filler then takes what is left, so
    // the new temporary file finds no space.
    QVERIFY(write_file(path, old));
    if (fault == "full")
        fill_disk(folder + "/filler");
    harness h;
    drop_swatch(h.window, 0x16, 4);
    if (fault == "limit")
        with_file_size_limit(16, [&] { h.save(path); });
    else
        h.save(path);
    QCOMPARE(h.messages, QStringList(SAVE_ERROR));
    // The two faults reach the user in different ways. A full disk sets an error on the file,
    // whose text is passed on; at the size limit the write just returns 16 without an error, so
    // the save builds its own sentence from the count.
    QCOMPARE(h.details, QStringList(fault == "full" ? "No space left on device"
                                                    : "Only 16 of the 32 bytes could be written (a full disk or a file-size limit)."));
    QCOMPARE(read_file(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::Files | QDir::Hidden), expected_files);
    // Room again: the same save now goes through.
    if (fault == "full")
        QVERIFY(QFile::remove(folder + "/filler"));
    // The failed attempt must leave nothing that hinders the next one. The list of messages still
    // has a single entry, which shows that this second save raised none.
    h.save(path);
    QCOMPARE(h.messages, QStringList({SAVE_ERROR}));
    QCOMPARE(read_file(path)[4], char(0x16));
}

void pal_test::filter_conversion_data()
{
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QString>("filter");
    // The input is a list of description and pattern in turn, separated by bars. A description
    // that already shows its pattern in brackets does not get it a second time.
    QTest::newRow("load list") << "Pal Files (*.pal)|*.pal|All Files  (*.*)|*.*|"
                               << "Pal Files (*.pal);;All Files  (*.*)";
    QTest::newRow("save list") << "pal (*.pal)|*.pal|All Files  (*.*)|*.*|" << "pal (*.pal);;All Files  (*.*)";
    QTest::newRow("no trailing bar") << "Palettes (*.pal)|*.pal" << "Palettes (*.pal)";
    QTest::newRow("pattern added") << "Palettes|*.pal|" << "Palettes (*.pal)";
    // Several patterns are separated by semicolons in the list and by blanks in a Qt filter.
    QTest::newRow("several patterns") << "Data|*.pal;*.bin|" << "Data (*.pal *.bin)";
    // A description without a pattern after it yields no filter at all, not one with empty
    // brackets.
    QTest::newRow("description alone") << "Palettes|" << "";
    QTest::newRow("empty") << "" << "";
}

void pal_test::filter_conversion()
{
    QFETCH(QString, pairs);
    QFETCH(QString, filter);
    QCOMPARE(dialog_filter(pairs), filter);
}

void pal_test::mirror_pairs_data()
{
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("partner");
    QTest::addColumn<QString>("role");
    QTest::newRow("0") << 0 << 16 << "background palette 0, colour 0";
    QTest::newRow("4") << 4 << 20 << "background palette 1, colour 0";
    QTest::newRow("12") << 12 << 28 << "background palette 3, colour 0";
    QTest::newRow("16") << 16 << 0 << "sprite palette 0, colour 0";
    QTest::newRow("24") << 24 << 8 << "sprite palette 2, colour 0";
    QTest::newRow("28") << 28 << 12 << "sprite palette 3, colour 0";
    QTest::newRow("1") << 1 << -1 << "background palette 0, colour 1";
    QTest::newRow("15") << 15 << -1 << "background palette 3, colour 3";
    QTest::newRow("17") << 17 << -1 << "sprite palette 0, colour 1";
    QTest::newRow("31") << 31 << -1 << "sprite palette 3, colour 3";
    // 32 is a multiple of 4 like the mirrored entries, so only the range check keeps it from
    // getting a partner. The empty role means that its description is not checked.
    QTest::newRow("32, no slot") << 32 << -1 << "";
}

// The pair shares one PPU cell, the later entry wins; the file keeps both values.
void pal_test::mirror_pairs()
{
    QFETCH(int, i);
    QFETCH(int, partner);
    QFETCH(QString, role);
    QCOMPARE(mirror_partner(i), partner);
    if (!role.isEmpty())
        QCOMPARE(entry_role(i), role);
    palette_model model;
    QVERIFY(model.set_entry(i, 0x02));
    // Without a partner `partner` is -1, so the larger of the two is `i` itself.
    int later = qMax(i, partner);
    // For i = 4 the later entry is 20, which still holds 0, so 0 is shown although entry 4 holds
    // 2. For i = 20 the entry is itself the later one and its 2 is shown.
    int expected = partner < 0 || later == i ? 0x02 : 0x00;
    QCOMPARE(model.shown_colour(i), expected);
    QCOMPARE(model.mirror_differs(i), partner >= 0);
    if (partner >= 0) {
        QCOMPARE(model.shown_colour(partner), expected);
        // Once both halves hold the same number the difference must be gone, whichever of the two
        // was set first.
        QVERIFY(model.set_entry(partner, 0x02));
        QVERIFY(!model.mirror_differs(i));
    }
    QTemporaryDir dir;
    QCOMPARE(model.save(dir.filePath("p.pal")), PAL_OK);
    QByteArray saved = read_file(dir.filePath("p.pal"));
    // Both halves of a pair go to the file with their own values, not just the one the PPU would
    // keep. In the row for entry 32 no j matches, so all 32 bytes have to be 0.
    for (int j = 0; j < SLOT_COUNT; ++j)
        QCOMPARE(int(saved[j]), j == i || j == partner ? 0x02 : 0);
}

// A program that writes $02 to entry 0 and leaves $0F in entry 16 shows a black screen: the window
// marks both slots and says what the NES shows; setting 16 alike clears it.
void pal_test::mirror_marks_follow_entries()
{
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    for (int i = 0; i < SLOT_COUNT; ++i) {
        // The mirror mark depends on the slot's place alone and sits on the later entry of each
        // pair. The mark for a difference depends on the values and is off at the start, when all
        // entries are 0.
        QCOMPARE(h.window.slot(i)->mirror_mark(), i == 16 || i == 20 || i == 24 || i == 28);
        QVERIFY(!h.window.slot(i)->differs_mark());
    }
    QVERIFY(h.window.notice_label()->text().isEmpty());
    QSignalSpy changes(&h.window, &main_window::entries_changed);
    // Entry 16 is set before entry 0, so the order of the user's drops is the reverse of the order
    // in which a program writes them. Entry 16 has to win all the same.
    drop_swatch(h.window, 0x0F, 16);
    drop_swatch(h.window, 0x02, 0);
    // One signal for each of the two drops.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(h.window.notice_label()->text(), QString("NES shows $0F at $3F00: entry 16 is written after entry 0"));
    QVERIFY(h.window.slot(0)->differs_mark() && h.window.slot(16)->differs_mark());
    QVERIFY(!h.window.slot(4)->differs_mark() && !h.window.slot(20)->differs_mark());
    // Both slots of a pair name the later entry as the winner, so the tooltip of slot 0 speaks of
    // entry 16.
    QVERIFY(h.window.slot(0)->toolTip().contains("leaves $0F (entry 16) there"));
    // The mark sits in the picture's corner in red; the centre keeps the colour.
    QImage picture = h.window.slot(0)->grab().toImage();
    QCOMPARE(picture.pixel(4, 4) & 0xFFFFFF, 0xE00000u);
    QCOMPARE(centre_pixel(h.window.slot(0)), NES_COLOURS[0x02]);
    QCOMPARE(h.entries()[0], char(0x02)); // nothing saved or loaded changes: both values are kept
    QCOMPARE(h.entries()[16], char(0x0F));

    // Making entry 0 equal to entry 16 settles the first pair, so that the next drop leaves pair 4
    // and 20 as the only one that differs. The wording then changes from "NES shows" to "PPU
    // keeps", since $3F04 is held but not drawn.
    drop_swatch(h.window, 0x0F, 0);
    drop_swatch(h.window, 0x12, 20);
    QCOMPARE(h.window.notice_label()->text(), QString("PPU keeps $12 at $3F04: entry 20 is written after entry 4"));
    // Now two pairs differ and the notice changes to its list form, with the winning entry in
    // brackets after each address.
    drop_swatch(h.window, 0x02, 0);
    QCOMPARE(h.window.notice_label()->text(),
             QString("Mirrors differ, the later entry wins: $0F at $3F00 (16), $12 at $3F04 (20)"));
    QVERIFY(QFontMetrics(h.window.notice_label()->font()).horizontalAdvance(h.window.notice_label()->text())
            <= h.window.notice_label()->width());
    // Both pairs are made equal by changing the later entry this time: 16 follows entry 0 with
    // $02, and 20 goes back to the 0 that entry 4 still holds.
    drop_swatch(h.window, 0x02, 16);
    drop_swatch(h.window, 0x00, 20);
    QVERIFY(h.window.notice_label()->text().isEmpty());
    // The difference mark goes away with the difference, while the mirror mark stays.
    QVERIFY(!h.window.slot(0)->differs_mark() && h.window.slot(16)->mirror_mark());
    QCOMPARE(h.window.notice_label()->font().pixelSize(), h.window.hex_label()->font().pixelSize());
}

// Hovering a slot names its PPU address and palette on the info line; row and group captions stand in
// the frame's free band without covering a slot.
void pal_test::slot_tells_its_place()
{
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QTest::mouseMove(h.window.slot(16), h.window.slot(16)->rect().center());
    // This is the short form of the entry text. The tooltip checked further down uses the same
    // beginning and may go on after it.
    QCOMPARE(h.window.info_label()->text(), QString("$3F10 entry 16, sprite palette 0, colour 0, mirror of $3F00"));
    QTest::mouseMove(h.window.slot(7), h.window.slot(7)->rect().center());
    QCOMPARE(h.window.info_label()->text(), QString("$3F07 entry 7, background palette 1, colour 3"));
    QCOMPARE(h.window.hex_label()->text(), QString("0"));
    QVERIFY(h.window.slot(31)->toolTip().startsWith("$3F1F entry 31, sprite palette 3, colour 3"));
    QWidget* frame = h.window.findChild<QWidget*>("Frame1");
    // Labels are searched by type and not by name, so a caption added to the frame later is
    // checked without a change here.
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        for (int i = 0; i < SLOT_COUNT; ++i)
            QVERIFY2(!label->geometry().intersects(h.window.slot(i)->geometry()), qPrintable(label->objectName()));
        QVERIFY2(frame->rect().contains(label->geometry()), qPrintable(label->objectName()));
    }
    QCOMPARE(frame->findChild<QLabel*>("group_caption_2")->text(), QString("Palette 2"));
    QCOMPARE(frame->findChild<QLabel*>("row_caption_1")->text(), QString("SPR"));
}

// Pixel indexes from the two planes, leftmost pixel in bit 7; past the data every pixel is 0.
void pal_test::chr_file_tiles_decode()
{
    // The file has 16 + 9 = 25 bytes, one full tile and the start of a second. Of that tile plane
    // 0 is complete, with $01 in row 0, and of plane 1 just row 0 is there with $80.
    QByteArray file = stripes_tile() + QByteArray("\x01\0\0\0\0\0\0\0\x80", 9);
    tile_sheet sheet = chr_file_tiles(file);
    QVERIFY(sheet.error.isEmpty());
    QCOMPARE(sheet.summary, QString("2 tiles; the last 9 bytes are part of a tile"));
    for (int y = 0; y < 8; ++y)
        QCOMPARE(tile_row(sheet.tiles, 0, y), QList<int>({0, 1, 2, 3, 0, 1, 2, 3}));
    // $01 in plane 0 sets the rightmost pixel to 1, and $80 in plane 1 sets the leftmost one to 2.
    // The seven bytes that the file does not have count as 0.
    QCOMPARE(tile_row(sheet.tiles, 1, 0), QList<int>({2, 0, 0, 0, 0, 0, 0, 1})); // plane 1 row 0 is $80
    QCOMPARE(tile_row(sheet.tiles, 1, 1), QList<int>(8, 0));
    // Tile 600 lies far past the data, so a caller may ask for any tile of a pattern table without
    // checking the length first.
    QCOMPARE(tile_row(sheet.tiles, 600, 3), QList<int>(8, 0));
    QCOMPARE(chr_file_tiles(QByteArray()).error, QString("The file is empty."));
}

void pal_test::rom_image_tiles_data()
{
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<int>("prg_bank");   // -1: the CHR ROM is read
    QTest::addColumn<int>("address");
    QTest::addColumn<qint64>("first");   // offset of the first tile in the part after the header
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error");
    // The offsets in `first` do not count the header or a trainer: with one PRG unit the CHR data
    // starts at 16384, with two at 32768.
    QTest::newRow("CHR ROM after 16 KB of PRG") << rom_image(1, 1, false) << -1 << 0 << qint64(16384) << 8192 << "";
    QTest::newRow("two CHR banks after a trainer") << rom_image(2, 2, true) << -1 << 0 << qint64(32768) << 16384 << "";
    QTest::newRow("short file: zeros") << rom_image(1, 1, false, 100) << -1 << 0 << qint64(16384) << 8192 << "";
    // PRG banks count 8 KB here, so 16 KB have banks 0 and 1. The address $E010 lies $10 into its
    // 8 KB window, which gives 8192 + 16; from there 8176 bytes are left in the PRG.
    QTest::newRow("CHR RAM: bank 1 at $E010") << rom_image(1, 0, false) << 1 << 0xE010 << qint64(8192 + 16)
                                              << 8192 - 16 << "";
    QTest::newRow("CHR RAM: bank 0 at $8000") << rom_image(2, 0, true) << 0 << 0x8000 << qint64(0) << 8192 << "";
    // Bank 2 would start exactly at the end of the 16 KB, so it is the first one to be refused.
    QTest::newRow("CHR RAM: no bank 2") << rom_image(1, 0, false) << 2 << 0x8000 << qint64(0) << 0
                                        << "PRG has banks 0-1; there is no bank 2.";
    QTest::newRow("CHR ROM asked of CHR RAM") << rom_image(1, 0, false) << -1 << 0 << qint64(0) << 0
                                              << "The ROM image has no CHR ROM: its tiles are in PRG (CHR RAM).";
    QTest::newRow("no header") << QByteArray("NES", 3) + filled(20, 0) << -1 << 0 << qint64(0) << 0
                               << "The file has no iNES header (it does not start with \"NES\" $1A).";
}

void pal_test::rom_image_tiles()
{
    QFETCH(QByteArray, rom);
    QFETCH(int, prg_bank);
    QFETCH(int, address);
    QFETCH(qint64, first);
    QFETCH(int, size);
    QFETCH(QString, error);
    // A bank of -1 chooses the reader for CHR ROM. In these rows the address has a meaning for the
    // PRG reader only.
    tile_sheet sheet = prg_bank < 0 ? ines_chr_tiles(rom) : ines_prg_tiles(rom, prg_bank, address);
    QCOMPARE(sheet.error, error);
    QCOMPARE(sheet.tiles.size(), size);
    if (size == 0)
        return;
    // The place of the PRG in the file: 16 behind a plain header, 528 when a trainer stands
    // between. `first` is counted from here.
    qint64 body = read_ines_layout(rom).prg_offset;
    QCOMPARE(sheet.tiles.left(16), rom.mid(body + first, 16));
    qint64 last = sheet.tiles.size() - 16;
    // In the shortened file the last tile lies wholly in the missing 100 bytes, so mid() returns
    // nothing and the next line fills in 16 zeros. In the other rows 16 bytes are there and
    // nothing is added.
    QByteArray expected_last = rom.mid(body + first + last, 16);
    expected_last += QByteArray(16 - expected_last.size(), '\0');
    QCOMPARE(sheet.tiles.mid(last), expected_last);
    QCOMPARE(sheet.summary.contains("ends 100 bytes early"), QByteArray(QTest::currentDataTag()).startsWith("short"));
}

void pal_test::pcx_tiles_decode_data()
{
    QTest::addColumn<QByteArray>("pcx");
    QTest::addColumn<QString>("summary");  // or the error
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("pixels");
    // Tile 1 starts at x = 8, so its row 2 has (8 + 2) mod 8 = 2, then 3, 4, 5 and so on; taken
    // mod 4 that is 2, 3, 0, 1.
    QByteArray counting_lines; // 8-bit, pixel (x, y) = (x + y) mod 8: colours above 3 are taken mod 4
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            counting_lines += static_cast<char>((x + y) % 8);
    QByteArray runs = QByteArray(16, 5) + QByteArray(16 * 15, 2); // one run crosses into the next line
    QByteArray planes; // 4 planes, 24 pixels, 4 bytes per plane line (one of padding)
    for (int y = 0; y < 16; ++y)
        planes += QByteArray("\xF0\0\x01\xFF" "\x0F\0\0\xFF" "\0\0\0\xFF" "\xFF\0\0\xFF", 16);
    QByteArray odd; // 17 pixels stored in lines of 18: the padding byte is the 18th column
    for (int y = 0; y < 16; ++y)
        odd += QByteArray(16, 1) + QByteArray("\x02\x03", 2);
    QTest::newRow("8-bit, run-length") << make_pcx(8, 1, 1, 16, 16, 16, rle(counting_lines)) << "16 x 16 pixels, 2 x 2 tiles"
                                       << 1 << 2 << QList<int>({2, 3, 0, 1, 2, 3, 0, 1});
    QTest::newRow("8-bit, stored") << make_pcx(8, 1, 0, 16, 16, 16, counting_lines) << "16 x 16 pixels, 2 x 2 tiles"
                                   << 2 << 1 << QList<int>({1, 2, 3, 0, 1, 2, 3, 0});
    QTest::newRow("run over a line end") << make_pcx(8, 1, 1, 16, 16, 16, QByteArray("\xD1\x05\xCF\x02", 4) + rle(runs.mid(32)))
                                         << "16 x 16 pixels, 2 x 2 tiles" << 0 << 1 << QList<int>({1, 2, 2, 2, 2, 2, 2, 2});
    // The data stops after three pixels. This is no error: what is missing reads as colour 0.
    QTest::newRow("truncated: zeros") << make_pcx(8, 1, 1, 16, 16, 16, QByteArray("\xC3\x03", 2))
                                      << "16 x 16 pixels, 2 x 2 tiles" << 0 << 0 << QList<int>({3, 3, 3, 0, 0, 0, 0, 0});
    // In the first byte, plane 3 is set for all eight pixels, plane 0 for the left four and plane
    // 1 for the right four. That makes 8 + 1 = 9 and 8 + 2 = 10, which become 1 and 2 mod 4. The
    // $FF bytes are padding and must not appear.
    QTest::newRow("4 planes, padded lines") << make_pcx(1, 4, 1, 24, 16, 4, rle(planes)) << "24 x 16 pixels, 3 x 2 tiles"
                                            << 0 << 5 << QList<int>({1, 1, 1, 1, 10 % 4, 10 % 4, 10 % 4, 10 % 4});
    QTest::newRow("4 planes, third byte") << make_pcx(1, 4, 1, 24, 16, 4, rle(planes)) << "24 x 16 pixels, 3 x 2 tiles"
                                          << 2 << 0 << QList<int>({0, 0, 0, 0, 0, 0, 0, 1});
    QTest::newRow("15 wide, made 16") << make_pcx(8, 1, 1, 15, 16, 16, QByteArray()) << "16 x 16 pixels, 2 x 2 tiles"
                                      << 3 << 7 << QList<int>(8, 0);
    // 18 pixels hold two whole tiles across; the two columns left over belong to no tile, although
    // the summary gives the full width.
    QTest::newRow("odd width made even") << make_pcx(8, 1, 0, 17, 16, 18, odd) << "18 x 16 pixels, 2 x 2 tiles"
                                         << 1 << 0 << QList<int>({1, 1, 1, 1, 1, 1, 1, 1});
    // The size is checked after the width is made even, so the message speaks of 14 where the file
    // says 13. This is also why a picture 15 wide is accepted as 16.
    QTest::newRow("13 x 16, made 14") << make_pcx(8, 1, 1, 13, 16, 14, QByteArray())
                                      << "The picture is 14 x 16 pixels; .INCCHR takes 16 x 16 to 800 x 600." << 0 << 0
                                      << QList<int>();
    // The height is not rounded as the width is, so 15 lines are too few.
    QTest::newRow("16 x 15") << make_pcx(8, 1, 1, 16, 15, 16, QByteArray())
                             << "The picture is 16 x 15 pixels; .INCCHR takes 16 x 16 to 800 x 600." << 0 << 0 << QList<int>();
    QTest::newRow("800 x 601") << make_pcx(8, 1, 1, 800, 601, 800, QByteArray())
                               << "The picture is 800 x 601 pixels; .INCCHR takes 16 x 16 to 800 x 600." << 0 << 0 << QList<int>();
    QTest::newRow("2 bits per pixel") << make_pcx(2, 1, 1, 16, 16, 4, QByteArray())
                                      << "A PCX picture of 2 bit(s) per pixel in 1 plane(s) is not one .INCCHR reads "
                                         "(8 bits in 1 plane, or 1 bit in 1 to 4 planes)." << 0 << 0 << QList<int>();
    // Stored data without run-length coding is accepted for 8 bits in one plane, as the row
    // "8-bit, stored" shows, but not for pictures made of bit planes.
    QTest::newRow("planes stored") << make_pcx(1, 2, 0, 16, 16, 2, QByteArray())
                                   << "PCX encoding 0 is not one .INCCHR reads for this picture." << 0 << 0 << QList<int>();
    QTest::newRow("no header") << QByteArray(100, 1) << "The file has 100 bytes, less than a PCX header (128)."
                               << 0 << 0 << QList<int>();
}

// A picture becomes tiles as .INCCHR without arguments makes them.
void pal_test::pcx_tiles_decode()
{
    QFETCH(QByteArray, pcx);
    QFETCH(QString, summary);
    QFETCH(int, tile);
    QFETCH(int, row);
    QFETCH(QList<int>, pixels);
    tile_sheet sheet = pcx_tiles(pcx);
    // One column serves both outcomes. The error is compared when there is one, so a good row that
    // fails shows the reason in the report.
    QCOMPARE(sheet.error.isEmpty() ? sheet.summary : sheet.error, summary);
    if (!pixels.isEmpty())
        QCOMPARE(tile_row(sheet.tiles, tile, row), pixels);
    else
        QVERIFY(sheet.tiles.isEmpty());
}

// The fixture pictures of the assembler's PNG cases: every PNG file there gives the tiles of its PCX
// twin (the same 21 x 17 picture, made 22 wide, at the same depth).
void pal_test::png_tiles_match_their_pcx_twins_data()
{
    QTest::addColumn<QString>("png");
    QTest::addColumn<QString>("pcx");
    QTest::addColumn<QString>("kind");
    // Two kinds at four depths give eight rows. At 8 bits the twin holds whole bytes, at the lower
    // depths it holds bit planes.
    for (const char* kind : {"indexed", "grey"})
        for (int depth : {1, 2, 4, 8})
            QTest::addRow("%s %d", kind, depth) << QString("%1%2.png").arg(kind).arg(depth)
                                                << (depth < 8 ? QString("planes%1.pcx").arg(depth) : "bytes8.pcx")
                                                << QString("%1 PNG, %2 bit(s)").arg(kind == QString("grey") ? "greyscale" : kind).arg(depth);
    // Interlacing changes just the order in which the pixels are stored, so these two files have
    // to give the same tiles as the plain ones.
    QTest::newRow("interlaced indexed 2") << "interlaced2.png" << "planes2.pcx" << "indexed PNG, 2 bit(s)";
    QTest::newRow("interlaced grey 8") << "interlaced8.png" << "bytes8.pcx" << "greyscale PNG, 8 bit(s)";
}

void pal_test::png_tiles_match_their_pcx_twins()
{
    QFETCH(QString, png);
    QFETCH(QString, pcx);
    QFETCH(QString, kind);
    QString pictures = qEnvironmentVariable("NES_PICTURES");
    if (pictures.isEmpty())
        QSKIP("NES_PICTURES is set by CTest");
    QFile png_file(pictures + "/" + png), pcx_file(pictures + "/" + pcx);
    QVERIFY(png_file.open(QIODevice::ReadOnly) && pcx_file.open(QIODevice::ReadOnly));
    tile_sheet from_png = png_tiles(png_file.readAll()), from_pcx = pcx_tiles(pcx_file.readAll());
    QCOMPARE(from_png.error, QString());
    // 21 columns are made 22. Two whole tiles fit in each direction, and the 6 columns and the one
    // line left over are not used.
    QCOMPARE(from_png.summary, "22 x 17 pixels, 2 x 2 tiles; " + kind + " per pixel");
    QCOMPARE(from_png.tiles, from_pcx.tiles);
    // A fixed value beside the comparison of the two readers: if both went wrong in the same way,
    // this line would still notice.
    QCOMPARE(from_png.tiles.left(8).toHex(' '), QByteArray("55 ff aa 00 aa ff 55 fe")); // as the assembler's cases
}

// What Qt alone would change: an index past the palette (Qt reads it as 0), the grey level whose
// colour tRNS makes transparent, 1-bit grey (stored inverted by Qt), a gamma chunk; and the column
// added to an odd width, colour 0.
void pal_test::png_tiles_keep_raw_samples_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<int>("tile");
    QTest::addColumn<QList<int>>("row"); // row 0 of the tile
    auto counting = [](int x, int) { return x % 8; };
    auto quarter = [](int x, int) { return x % 4; };
    auto halves = [](int x, int) { return x / 4 % 2; };
    auto greys = [](int x, int) { return x % 8 * 30; };
    // In a greyscale picture tRNS names one grey level as a two-byte number, here level 1, high
    // byte first.
    QByteArray transparent_1 = png_chunk("tRNS", QByteArray("\0\1", 2));
    // The palette has 2 entries, but the samples go up to 7. The reader lengthens the PLTE chunk
    // from 6 to 768 bytes before Qt sees it, so an index such as 5 is kept and gives 5 mod 4 = 1.
    QTest::newRow("8-bit indexes past a 2-entry palette") << make_png(3, 8, 16, 16, counting, 2) << 1
                                                          << QList<int>({0, 1, 2, 3, 0, 1, 2, 3});
    // At 2 bits a full palette has 4 entries, so here 3 bytes become 12.
    QTest::newRow("2-bit indexes past a 1-entry palette") << make_png(3, 2, 16, 16, quarter, 1) << 0
                                                          << QList<int>({0, 1, 2, 3, 0, 1, 2, 3});
    QTest::newRow("grey 2 bits, level 1 transparent") << make_png(0, 2, 16, 16, quarter, 0, transparent_1) << 0
                                                      << QList<int>({0, 1, 2, 3, 0, 1, 2, 3});
    QTest::newRow("grey 1 bit") << make_png(0, 1, 16, 16, halves) << 0 << QList<int>({0, 0, 0, 0, 1, 1, 1, 1});
    QTest::newRow("grey 1 bit, level 1 transparent") << make_png(0, 1, 16, 16, halves, 0, transparent_1) << 1
                                                     << QList<int>({0, 0, 0, 0, 1, 1, 1, 1});
    // The levels 0, 30, 60 and so on to 210 are taken mod 4, which gives 0 and 2 in turn. The
    // transparent level 30 has to come out as 2 like any other sample.
    QTest::newRow("grey 8 bits, level 30 transparent") << make_png(0, 8, 16, 16, greys, 0, png_chunk("tRNS", QByteArray("\0\x1E", 2)))
                                                       << 0 << QList<int>({0, 30 % 4, 60 % 4, 90 % 4, 120 % 4, 150 % 4, 180 % 4, 210 % 4});
    // The gamma is stored as 100000 times its value, and $000186A0 is 100000. A decoder that
    // applied it would change the levels, and the colour indexes with them.
    QTest::newRow("grey 4 bits, gamma 1.0") << make_png(0, 4, 16, 16, counting, 0, png_chunk("gAMA", QByteArray("\0\1\x86\xA0", 4)))
                                            << 0 << QList<int>({0, 1, 2, 3, 0, 1, 2, 3});
    // Tile 2 covers columns 16 to 23, and column 23 does not exist in the file. The samples are
    // all 3, so the single 0 at the end is the added column.
    QTest::newRow("23 wide: made 24, the last column 0") << make_png(3, 8, 23, 16, [](int, int) { return 3; }, 4) << 2
                                                         << QList<int>({3, 3, 3, 3, 3, 3, 3, 0});
}

void pal_test::png_tiles_keep_raw_samples()
{
    QFETCH(QByteArray, png);
    QFETCH(int, tile);
    QFETCH(QList<int>, row);
    tile_sheet sheet = png_tiles(png);
    QCOMPARE(sheet.error, QString());
    QCOMPARE(tile_row(sheet.tiles, tile, 0), row);
    // The sample functions ignore y, so the last row of the tile has to equal the first. A wrong
    // line length would shift the pixels and show up here.
    QCOMPARE(tile_row(sheet.tiles, tile, 7), row);
}

// A refused picture: the reason, and no tiles. Names are fixtures of tests/pictures; a data column
// holds a file made here.
void pal_test::png_refusals_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QString>("error");
    auto zero = [](int, int) { return 0; };
    QByteArray good = make_png(3, 2, 16, 16, zero, 4);
    QString damaged = "The PNG file is damaged: ";
    // A row has either a fixture name or a picture made here. With a name given, the empty `png`
    // column is replaced by the contents of that file.
    QTest::newRow("truecolour") << "bad-rgb.png" << QByteArray()
                                << "A PNG picture of colour type 2 is not one .INCCHR reads (indexed or greyscale only).";
    QTest::newRow("grey 16 bits") << "bad-grey16.png" << QByteArray()
                                  << "A PNG picture of 16 bits per sample is not one .INCCHR reads (1, 2, 4 or 8 only).";
    QTest::newRow("800 x 601") << "bad-tall.png" << QByteArray()
                               << "The picture is 800 x 601 pixels; .INCCHR takes 16 x 16 to 800 x 600.";
    QTest::newRow("14 x 16") << "bad-narrow.png" << QByteArray()
                             << "The picture is 14 x 16 pixels; .INCCHR takes 16 x 16 to 800 x 600.";
    // The one row that is accepted: 15 is made 16 before the limits are checked, so no error is
    // expected and tiles must be there.
    QTest::newRow("15 x 16, made 16") << "" << make_png(3, 2, 15, 16, zero, 4) << "";
    // The size is refused from the header alone, before Qt is asked to decode anything, so no
    // memory is taken for a picture that large.
    QTest::newRow("100000 x 100000 header") << "bad-huge.png" << QByteArray()
                                            << "The picture is 100000 x 100000 pixels; .INCCHR takes 16 x 16 to 800 x 600.";
    QTest::newRow("wrong CRC") << "bad-crc.png" << QByteArray() << damaged + "chunk IDAT has a wrong CRC.";
    QTest::newRow("truncated") << "bad-truncated.png" << QByteArray() << damaged + "it ends inside chunk IDAT.";
    // The length is compared with the limit before it is compared with the size of the file, so
    // the message names the claimed size and not an early end.
    QTest::newRow("16 MB chunk") << "bad-chunk.png" << QByteArray()
                                 << damaged + "chunk IDAT says it holds 16777216 bytes, more than 1 MB.";
    // An IEND chunk has no data and so takes exactly the 12 bytes of its frame. With these gone,
    // the walk over the chunks comes to the end of the file without having met it.
    QTest::newRow("no IEND") << "" << good.chopped(12) << damaged + "it ends before its IEND chunk.";
    QTest::newRow("broken image data") << "bad-invalid.png" << QByteArray()
                                       << "Qt cannot decode the PNG picture: Unable to read image data.";
    // The chunk put in front has a right CRC, so the walk over the chunks passes. It is the check
    // of the header that finds something else than IHDR in first place.
    QTest::newRow("no header first") << "" << good.left(8) + png_chunk("tEXt", "a\0b") + good.mid(8) << "The PNG file does not start with its header chunk (IHDR of 13 bytes).";
    QTest::newRow("signature only") << "" << good.left(8) << damaged + "it ends before its IEND chunk.";
}

void pal_test::png_refusals()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, png);
    QFETCH(QString, error);
    if (!fixture.isEmpty()) {
        QString pictures = qEnvironmentVariable("NES_PICTURES");
        if (pictures.isEmpty())
            QSKIP("NES_PICTURES is set by CTest");
        QFile file(pictures + "/" + fixture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        png = file.readAll();
    }
    tile_sheet sheet = png_tiles(png);
    QCOMPARE(sheet.error, error);
    // Tiles and error exclude each other: a refused picture gives no tiles, an accepted one has
    // some.
    QCOMPARE(sheet.tiles.isEmpty(), !error.isEmpty());
}

// The signature makes a PNG picture whatever the name; a PCX picture named .png is read as PCX, as
// .INCCHR does. A refused picture in the preview: its reason in the status line, no tiles.
void pal_test::picture_kind_comes_from_content()
{
    QTemporaryDir dir;
    QByteArray png = make_png(3, 2, 16, 16, [](int x, int) { return x % 4; }, 4);
    QByteArray pcx = make_pcx(8, 1, 0, 16, 16, 16, QByteArray(256, 2));
    // Each name disagrees with its contents on purpose. For rgb.png the rows need not hold three
    // samples per pixel, since colour type 2 is refused from the header before the pixels are
    // decoded.
    QVERIFY(write_file(dir.filePath("art.pcx"), png) && write_file(dir.filePath("art.chr"), png)
            && write_file(dir.filePath("ART.PNG"), pcx) && write_file(dir.filePath("rgb.png"), make_png(2, 8, 16, 16, [](int, int) { return 0; })));
    for (const char* name : {"art.pcx", "art.chr"})
        QCOMPARE(read_tile_file(dir.filePath(name), 0, 0).summary,
                 QString(name) + ": 16 x 16 pixels, 2 x 2 tiles; indexed PNG, 2 bit(s) per pixel");
    tile_sheet named_png = read_tile_file(dir.filePath("ART.PNG"), 0, 0);
    QCOMPARE(named_png.summary, QString("ART.PNG: 16 x 16 pixels, 2 x 2 tiles"));
    QCOMPARE(tile_row(named_png.tiles, 3, 5), QList<int>(8, 2));
    harness h;
    h.window.show_preview();
    tile_preview* preview = h.window.preview();
    QVERIFY(preview->open_path(dir.filePath("art.pcx")));
    // Opening reports failure by its return value, and the reason goes to the status line; no
    // message box is involved.
    QVERIFY(!preview->open_path(dir.filePath("rgb.png")));
    QCOMPARE(preview->status()->text(), "Cannot show " + dir.filePath("rgb.png")
                                            + ": A PNG picture of colour type 2 is not one .INCCHR reads (indexed or greyscale only).");
    QCOMPARE(preview->image().pixel(0, 0), preview->image().pixel(2, 0)); // nothing left of art.pcx
}

// The example's second pattern table is the whole picture through .INCCHR (from tiles.png, the PNG
// twin of tiles.pcx): the preview's readings of tiles.pcx and tiles.png give the same 4096 bytes as
// the assembler's (independent readers of the same picture).
void pal_test::pictures_match_the_assembler()
{
    QString tavrik = qEnvironmentVariable("TAVRIK_BINARY");
    QString examples = qEnvironmentVariable("NES_EXAMPLES");
    if (tavrik.isEmpty() || examples.isEmpty())
        QSKIP("TAVRIK_BINARY and NES_EXAMPLES are set by CTest");
    QTemporaryDir dir;
    // The example is copied because the assembler runs in this folder and puts its ROM image
    // there; the original folder stays as it was.
    for (const char* name : {"demo.asm", "nes.inc", "demo.pal", "tiles.pcx", "tiles.png"})
        QVERIFY(QFile::copy(examples + "/" + name, dir.filePath(name)));
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.start(tavrik, {"demo"});
    // The limit of 30 seconds keeps a program that hangs from blocking the whole test run.
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    tile_sheet rom = read_tile_file(dir.filePath("DEMO.NES"), 0, 0);
    tile_sheet picture = read_tile_file(dir.filePath("tiles.pcx"), 0, 0);
    QCOMPARE(picture.summary, QString("tiles.pcx: 128 x 128 pixels, 16 x 16 tiles"));
    QCOMPARE(rom.summary, QString("DEMO.NES: 1 CHR bank(s) of 8 KB after 32 KB of PRG"));
    // A pattern table has 256 tiles of 16 bytes, so the second one starts at 4096. The picture has
    // 16 x 16 = 256 tiles and fills it exactly.
    QCOMPARE(rom.tiles.mid(4096), picture.tiles);
    tile_sheet png = read_tile_file(dir.filePath("tiles.png"), 0, 0);
    QCOMPARE(png.summary, QString("tiles.png: 128 x 128 pixels, 16 x 16 tiles; indexed PNG, 2 bit(s) per pixel"));
    QCOMPARE(rom.tiles.mid(4096), png.tiles);
    // The first table holds the top three lines of the picture, 48 tiles, from tile 3 on; hence
    // the offset of 3 * 16 bytes.
    QCOMPARE(rom.tiles.mid(3 * 16, 48 * 16), picture.tiles.left(48 * 16)); // digits: 16 x 3 tiles
}

// Sprite palette 1 in the preview: colours 1-3 from entries 21-23, colour 0 the background colour the
// PPU holds (entry 16, written after entry 0); a drop on a slot redraws at once; 4x doubles the size.
void pal_test::preview_follows_the_palette()
{
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("stripes.chr"), stripes_tile()));
    harness h;
    // Sprite palette 1 consists of entries 20 to 23. Entries 0 and 16 get different numbers, to
    // show which of the two the preview uses for colour 0.
    drop_swatch(h.window, 0x21, 21);
    drop_swatch(h.window, 0x16, 22);
    drop_swatch(h.window, 0x30, 23);
    drop_swatch(h.window, 0x02, 0);
    drop_swatch(h.window, 0x0F, 16);
    h.window.show_preview();
    tile_preview* preview = h.window.preview();
    QVERIFY(preview != nullptr && preview->isVisible());
    QVERIFY(preview->open_path(dir.filePath("stripes.chr")));
    QCOMPARE(preview->status()->text(), QString("stripes.chr: 1 tiles"));
    // The list has the four background palettes first and then the sprite palettes, so index 5 is
    // sprite palette 1.
    preview->sub_palette_box()->setCurrentIndex(5);
    auto pixel_colours = [&](int zoom) {
        QList<QRgb> row;
        // One pixel of a tile covers zoom x zoom pixels of the picture, so pixel x of the top left
        // tile is read at x * zoom.
        for (int x = 0; x < 4; ++x)
            row << (preview->image().pixel(x * zoom, 0) & 0xFFFFFF);
        return row;
    };
    // A table is 16 tiles or 128 pixels wide. At 2x, two tables take 2 * 256 = 512 pixels in
    // width, with a gap of 4 between them, and 256 in height.
    QCOMPARE(preview->image().size(), QSize(2 * 256 + 4, 256));
    QCOMPARE(pixel_colours(2), QList<QRgb>({NES_COLOURS[0x0F], NES_COLOURS[0x21], NES_COLOURS[0x16], NES_COLOURS[0x30]}));
    // The preview is already open here, so this checks that it follows the window's drops without
    // the file being opened again.
    drop_swatch(h.window, 0x2A, 22);
    drop_swatch(h.window, 0x12, 16);
    QCOMPARE(pixel_colours(2), QList<QRgb>({NES_COLOURS[0x12], NES_COLOURS[0x21], NES_COLOURS[0x2A], NES_COLOURS[0x30]}));
    preview->sub_palette_box()->setCurrentIndex(0);
    // Background palette 0 takes its colour 1 from entry 1, which no drop has touched, so it is
    // still colour number 0.
    QCOMPARE(pixel_colours(2)[1], NES_COLOURS[0x00]);
    preview->zoom_box()->setCurrentIndex(1);
    QCOMPARE(preview->image().size(), QSize(4 * 256 + 4, 512));
    QCOMPARE(pixel_colours(4)[0], NES_COLOURS[0x12]);
    // Tile 256 is the first of the right-hand table; past the data tiles are colour 0.
    QCOMPARE(preview->image().pixel(4 * 128 + 4 + 4, 0) & 0xFFFFFF, NES_COLOURS[0x12]);
    QVERIFY(!preview->open_path(dir.filePath("missing.chr")));
    QVERIFY(preview->status()->text().endsWith("missing.chr: There is no such file."));
}

// A ROM image without CHR ROM: the PRG bank and address choose the 8 KB shown; other files leave the
// two boxes disabled, and a CHR file of 20 KB has three banks to show.
void pal_test::preview_of_chr_ram_follows_bank_and_address()
{
    QTemporaryDir dir;
    // Two units of 16 KB make four banks of 8 KB, numbered 0 to 3, which is why the bank box ends
    // at 3.
    QVERIFY(write_file(dir.filePath("ram.nes"), rom_image(2, 0, false)));
    // 20 KB are two and a half banks; the half counts as one of its own, so the box goes from 0 to
    // 2.
    QVERIFY(write_file(dir.filePath("big.chr"), filled(20 * 1024, 0x11)));
    palette_model model;
    tile_preview preview(model, nullptr);
    QVERIFY(preview.open_path(dir.filePath("ram.nes")));
    QVERIFY(preview.prg_bank_box()->isEnabled() && preview.address_box()->isEnabled());
    QCOMPARE(preview.prg_bank_box()->maximum(), 3);
    QByteArray rom = rom_image(2, 0, false);
    QCOMPARE(preview.sheet().tiles.left(16), rom.mid(16 + 0x0000, 16));
    // Bank 2 starts 2 * 8192 bytes into the PRG, and $C100 is $100 past the start of its 8 KB
    // window. The 16 in the expected offset is the header.
    preview.prg_bank_box()->setValue(2);
    preview.address_box()->setValue(0xC100);
    QCOMPARE(preview.sheet().tiles.left(16), rom.mid(16 + 2 * 8192 + 0x100, 16));
    QCOMPARE(preview.status()->text(), QString("ram.nes: CHR RAM: 8 KB of PRG from bank 2 at $C100"));
    QVERIFY(preview.open_path(dir.filePath("big.chr")));
    QVERIFY(!preview.prg_bank_box()->isEnabled());
    QCOMPARE(preview.bank_box()->maximum(), 2);
    QCOMPARE(preview.bank_box()->text(), QString("0 of 3"));
}

void pal_test::unsaved_changes_data()
{
    // The steps are run before the window is asked to close. The column `file` describes Demo.pal
    // only; the files good.pal and bad.pal that the load steps use are not part of the result.
    QTest::addColumn<QStringList>("steps");   // change, revert, save, load, load bad
    QTest::addColumn<QList<int>>("answers");  // to the question on closing
    QTest::addColumn<QString>("save_to");     // what the save dialog answers then: file, none, nowhere
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("file");     // Demo.pal afterwards, null for none
    const int save = QMessageBox::Save, discard = QMessageBox::Discard, cancel = QMessageBox::Cancel;
    QByteArray changed = filled(3, 0) + filled(1, 0x15) + filled(28, 0);
    QTest::newRow("untouched: closes at once") << QStringList() << QList<int>() << "file" << 0 << true << QByteArray();
    QTest::newRow("changed, Cancel") << QStringList{"change"} << QList<int>{cancel} << "file" << 1 << false << QByteArray();
    QTest::newRow("changed, Discard") << QStringList{"change"} << QList<int>{discard} << "file" << 1 << true << QByteArray();
    QTest::newRow("changed, Save") << QStringList{"change"} << QList<int>{save} << "file" << 1 << true << changed;
    QTest::newRow("changed, Save, dialog cancelled") << QStringList{"change"} << QList<int>{save} << "none" << 1
                                                     << false << QByteArray();
    QTest::newRow("changed, Save fails") << QStringList{"change"} << QList<int>{save} << "nowhere" << 1 << false
                                         << QByteArray();
    // No question is expected, because the palette is compared by value with what was last loaded
    // or saved; a plain "something was changed" flag would ask here.
    QTest::newRow("changed and back") << QStringList{"change", "revert"} << QList<int>() << "file" << 0 << true
                                      << QByteArray();
    QTest::newRow("changed, saved") << QStringList{"change", "save"} << QList<int>() << "file" << 0 << true << changed;
    QTest::newRow("changed, loaded") << QStringList{"change", "load"} << QList<int>() << "file" << 0 << true
                                     << QByteArray();
    // A refused load must not count as a load: the earlier change is still unsaved, so the
    // question has to come.
    QTest::newRow("changed, a load refused") << QStringList{"change", "load bad"} << QList<int>{discard} << "file" << 1
                                             << true << QByteArray();
    // After the save the reference is the saved file with $15 in entry 3, not the file loaded
    // first. Going back to the loaded colour is therefore a new change, and the question is asked.
    QTest::newRow("loaded, changed, saved, reverted") << QStringList{"load", "change", "save", "revert"}
                                                      << QList<int>{cancel, discard} << "file" << 1 << false
                                                      << filled(3, 0x2A) + filled(1, 0x15) + filled(28, 0x2A);
}

// Exit asks Save/Discard/Cancel only when entries 0-31 differ from the last file loaded or saved.
void pal_test::unsaved_changes()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, answers);
    QFETCH(QString, save_to);
    QFETCH(int, questions);
    QFETCH(bool, closed);
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    QString path = dir.filePath("Demo.pal");
    QVERIFY(write_file(dir.filePath("good.pal"), filled(32, 0x2A)));
    QVERIFY(write_file(dir.filePath("bad.pal"), filled(32, 0x40)));
    harness h;
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // "revert" puts the value of the untouched neighbour, entry 4, on slot 3. That is 0 at the
    // start and $2A after good.pal, so it fits both cases. A step with any other name loads the
    // bad file.
    for (const QString& step : steps) {
        if (step == "change")
            drop_swatch(h.window, 0x15, 3);
        else if (step == "revert")
            drop_swatch(h.window, h.window.model().entry(4), 3);
        else if (step == "save")
            h.save(path);
        else if (step == "load")
            h.load(dir.filePath("good.pal"));
        else
            h.load(dir.filePath("bad.pal"));
    }
    // Set after the steps, just before Exit, together with the path for the save that the answer
    // may start.
    h.answers = answers;
    // "file" leads to a save that works, "none" to a cancelled dialog, and "nowhere" to a folder
    // that does not exist, so that the save fails.
    h.next_path = save_to == "file" ? path : save_to == "none" ? QString() : dir.filePath("nowhere/Demo.pal");
    h.window.file_menu()->actions()[3]->trigger();
    QCOMPARE(h.questions, questions);
    QCOMPARE(!h.window.isVisible(), closed);
    // A file that does not exist counts as empty here, which matches the null array in the rows
    // that expect no file.
    QCOMPARE(QFile::exists(path) ? read_file(path) : QByteArray(), file);
    // The error is expected only when a save was really tried in the missing folder. The number of
    // questions is tested first, because without a question the list of answers is empty and has
    // no first element.
    QCOMPARE(h.messages.contains(SAVE_ERROR), save_to == "nowhere" && questions > 0 && answers[0] == QMessageBox::Save);
    if (!closed) { // a second Exit asks again, and Discard then ends it
        h.answers = {QMessageBox::Discard};
        h.window.close();
        QVERIFY(!h.window.isVisible());
    }
}

void pal_test::refusal_reason_data()
{
    QTest::addColumn<QString>("kind"); // bytes, huge, missing, dir, fifo
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("detail"); // {} stands for the file's path
    QByteArray byte5 = counting(0, 32);
    byte5[5] = 0x40;
    // 40 bytes with $FF at place 31: both the length and a colour are wrong. The colours are
    // checked first, so the message names the byte.
    QByteArray late = filled(40, 1);
    late[31] = char(0xFF);
    QTest::newRow("33 bytes") << "bytes" << filled(33, 1) << "The file has 33 bytes; a palette file has at most 32.";
    QTest::newRow("byte 5") << "bytes" << byte5 << "Byte 5 is $40; colour numbers go from $00 to $3F.";
    QTest::newRow("bad byte before the size") << "bytes" << late << "Byte 31 is $FF; colour numbers go from $00 to $3F.";
    // The size is 256 * 1048576 and comes from the file system; the loader itself has read no more
    // than 33 bytes.
    QTest::newRow("256 MiB") << "huge" << QByteArray() << "The file has 268435456 bytes; a palette file has at most 32.";
    QTest::newRow("missing") << "missing" << QByteArray() << "There is no file {}.";
    QTest::newRow("folder") << "dir" << QByteArray() << "{} is a folder.";
    QTest::newRow("named pipe") << "fifo" << QByteArray()
                                << "{} is not a regular file (a device, a named pipe or a socket).";
}

// The message stays the fixed text; the reason is its detail.
void pal_test::refusal_reason()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    QString path = dir.filePath("Demo.pal");
    if (kind == "bytes")
        QVERIFY(write_file(path, content));
    else if (kind == "huge")
        QVERIFY(QFile(path).open(QIODevice::WriteOnly) && QFile(path).resize(qint64(256) << 20));
    else if (kind == "dir")
        QVERIFY(QDir(dir.path()).mkdir("Demo.pal"));
    else if (kind == "fifo")
        QVERIFY(mkfifo(path.toLocal8Bit().constData(), 0600) == 0);
    harness h;
    h.load(path);
    QCOMPARE(h.messages, QStringList(LOAD_ERROR));
    // The path differs from run to run, so it is put into the expected text here.
    QCOMPARE(h.details, QStringList(QString(detail).replace("{}", path)));
    h.save(dir.filePath("nowhere/Demo.pal"));
    // value(1) gives an empty string when there is no second message, so a missing one fails the
    // comparison and does not end the program.
    QCOMPARE(h.messages.value(1), SAVE_ERROR);
    QVERIFY2(h.details.value(1).contains("No such file or directory"), qPrintable(h.details.value(1)));
}

// "pal FILE" shows FILE's palette at start: the real program's window, rendered offscreen.
void pal_test::file_on_the_command_line()
{
    QString pal = qEnvironmentVariable("PAL_BINARY");
    if (pal.isEmpty())
        QSKIP("PAL_BINARY is set by CTest");
    QTemporaryDir dir;
    // 16 bytes fill just the first row of slots, so the second row still shows colour 0 and the
    // picture proves both that the file was read and how much of it there was.
    QVERIFY(write_file(dir.filePath("red.pal"), filled(16, 0x16)));
    QProcess run;
    // With --grab the program writes a picture of its window and ends by itself, so the exit code
    // can be waited for.
    run.start(pal, {"--grab", dir.filePath("shot.png"), dir.filePath("red.pal")});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    QImage shot(dir.filePath("shot.png"));
    QVERIFY(!shot.isNull());
    harness h; // the same layout, to find the slots in the picture
    h.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // The place of the slot is taken from the window made here and scaled by the ratio of the two
    // widths, so a picture grabbed at another pixel ratio is still read at the right spot.
    auto at_slot = [&](int i) {
        QPoint p = h.window.slot(i)->mapTo(&h.window, h.window.slot(i)->rect().center()) * shot.width()
                   / h.window.width();
        return shot.pixel(p) & 0xFFFFFF;
    };
    QCOMPARE(at_slot(0), NES_COLOURS[0x16]);
    QCOMPARE(at_slot(15), NES_COLOURS[0x16]);
    QCOMPARE(at_slot(16), NES_COLOURS[0x00]);
}

void pal_test::menus_show_shortcuts()
{
    harness h;
    // The index 2 is left out because it is the separator, which has no shortcut.
    QList<QAction*> items = h.window.file_menu()->actions();
    QCOMPARE(items[0]->shortcut(), QKeySequence("Ctrl+O"));
    QCOMPARE(items[1]->shortcut(), QKeySequence("Ctrl+S"));
    QCOMPARE(items[3]->shortcut(), QKeySequence("Ctrl+Q"));
    QCOMPARE(h.window.view_menu()->actions()[0]->text(), QString("Tile Preview"));
    QCOMPARE(h.window.view_menu()->actions()[0]->shortcut(), QKeySequence("Ctrl+T"));
}

// Supplies main(): it creates the application object the widgets need and runs the slots of
// pal_test. The include below is needed because the class with Q_OBJECT is declared in a source
// file and not in a header.
QTEST_MAIN(pal_test)
#include "pal_test.moc"
