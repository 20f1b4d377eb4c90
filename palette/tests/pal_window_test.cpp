// pal_window_test.cpp - pal in a real X window (run under Xvfb): shortcuts, the keyboard and the preview,
// with key presses sent through the window system's path so that shortcuts and focus work as for a user.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include "boxes.h"
#include "main_window.h"
#include "tile_preview.h"

// A window whose file dialog, message box and closing question are fields of this harness.
struct harness {
    main_window window{96};
    QString next_path;
    QStringList titles;   // dialogs asked, by title
    QStringList messages;
    int answer = QMessageBox::Cancel;
    int questions = 0;

    harness()
    {
        window.choose_file = [this](const file_request& request) {
            titles << request.title;
            return next_path;
        };
        window.show_message = [this](const QString& text, const QString&) { messages << text; };
        window.ask_unsaved = [this] {
            ++questions;
            return answer;
        };
    }
    bool shown()
    {
        window.show();
        return activate(&window);
    }
    // Brings `widget`'s window to the front and waits until the window system gives it the keyboard
    // (without a window manager that comes a little after Qt calls it active).
    static bool activate(QWidget* widget)
    {
        widget->activateWindow();
        return QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == widget->windowHandle(); });
    }
    // A key as the window system delivers it, to the active window.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWindow(), key, modifiers);
    }
    int focused_slot() const
    {
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (window.slot(i)->hasFocus())
                return i;
        return -1;
    }
    int focused_swatch() const
    {
        for (int k = 0; k < COLOUR_COUNT; ++k)
            if (window.swatch(k)->hasFocus())
                return k;
        return -1;
    }
};

static bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

static QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class pal_window_test : public QObject {
    Q_OBJECT
private slots:
    void shortcuts();
    void keyboard_puts_a_swatch_into_a_slot();
    void preview_follows_keyboard_edits();
};

// Ctrl+S saves, Ctrl+O loads, Ctrl+T opens the preview, Ctrl+Q asks about the changed palette, then
// ends, taking the preview with it.
void pal_window_test::shortcuts()
{
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("in.pal"), QByteArray(32, 0x21)));
    harness h;
    QVERIFY(h.shown());
    h.next_path = dir.filePath("out.pal");
    h.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(h.titles, QStringList{"Save Palette"});
    QCOMPARE(read_file(dir.filePath("out.pal")), QByteArray(32, 0));
    h.next_path = dir.filePath("in.pal");
    h.key(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(h.titles.last(), QString("Load Palette"));
    QCOMPARE(h.window.slot(31)->colour(), 0x21);
    h.key(Qt::Key_T, Qt::ControlModifier);
    QVERIFY(h.window.preview() != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == h.window.preview()->windowHandle(); }));
    QVERIFY(h.activate(&h.window));
    h.window.slot(5)->setFocus();
    h.window.swatch(0x30)->setFocus();
    h.key(Qt::Key_Return);                 // picks $30 and goes back to slot 5
    h.key(Qt::Key_Return);                 // puts it there: the palette has changed
    QCOMPARE(h.window.model().entry(5), 0x30);
    h.key(Qt::Key_Q, Qt::ControlModifier); // Cancel
    QCOMPARE(h.questions, 1);
    QVERIFY(h.window.isVisible());
    h.answer = QMessageBox::Discard;
    h.key(Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(h.questions, 2);
    QVERIFY(!h.window.isVisible());
    QVERIFY(!h.window.preview()->isVisible());
    QCOMPARE(h.messages, QStringList());
}

// Arrows move inside the slots and inside the swatches, Tab goes between them, Enter picks a swatch
// and Enter or Space puts it into a slot; the hex label follows the focused slot.
void pal_window_test::keyboard_puts_a_swatch_into_a_slot()
{
    harness h;
    QVERIFY(h.shown());
    QVERIFY(h.window.hex_label()->text().isEmpty()); // the first focus says nothing
    h.window.slot(0)->setFocus();
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Down);
    QCOMPARE(h.focused_slot(), 18);
    h.key(Qt::Key_Down); // no third row of slots
    QCOMPARE(h.focused_slot(), 18);
    QCOMPARE(h.window.info_label()->text(), QString("$3F12 entry 18, sprite palette 0, colour 2"));
    h.key(Qt::Key_Tab);
    QCOMPARE(h.focused_swatch(), 0);
    h.key(Qt::Key_Left); // the edge holds
    QCOMPARE(h.focused_swatch(), 0);
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Right);
    QCOMPARE(h.focused_swatch(), 0x21);
    h.key(Qt::Key_Return);
    QVERIFY(h.window.swatch(0x21)->picked());
    QCOMPARE(h.focused_slot(), 18);
    h.key(Qt::Key_Return);
    QCOMPARE(h.window.model().entry(18), 0x21);
    QCOMPARE(h.window.slot(18)->colour(), 0x21);
    QCOMPARE(h.window.hex_label()->text(), QString("21"));
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Space);
    QCOMPARE(h.window.model().entry(2), 0x21);
    h.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(h.focused_swatch(), 0x21);
    h.key(Qt::Key_Tab);
    QCOMPARE(h.focused_slot(), 2);
    QCOMPARE(h.window.model().entry(17), 0); // nothing else changed
}

// The preview in its own window: its controls answer the keyboard (Alt+P, arrows) and its tiles take a
// colour put into a slot with the keyboard at once.
void pal_window_test::preview_follows_keyboard_edits()
{
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("ones.chr"), QByteArray(8, char(0xFF)) + QByteArray(8, 0))); // colour 1
    harness h;
    QVERIFY(h.shown());
    h.key(Qt::Key_T, Qt::ControlModifier);
    tile_preview* preview = h.window.preview();
    QVERIFY(preview != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == preview->windowHandle(); }));
    QVERIFY(preview->open_path(dir.filePath("ones.chr")));
    h.key(Qt::Key_P, Qt::AltModifier);
    QVERIFY(preview->sub_palette_box()->hasFocus());
    h.key(Qt::Key_Down); // background palette 1: colour 1 is entry 5
    QCOMPARE(preview->sub_palette_box()->currentIndex(), 1);
    auto shown = [&] {
        QImage picture = preview->findChild<QLabel*>("tiles")->grab().toImage();
        return picture.pixel(2, 2) & 0xFFFFFF;
    };
    QCOMPARE(shown(), NES_COLOURS[0]);
    QVERIFY(h.activate(&h.window));
    h.window.swatch(0x2A)->setFocus();
    h.key(Qt::Key_Return);
    h.window.slot(5)->setFocus();
    h.key(Qt::Key_Return);
    QCOMPARE(shown(), NES_COLOURS[0x2A]);
}

QTEST_MAIN(pal_window_test)
#include "pal_window_test.moc"
