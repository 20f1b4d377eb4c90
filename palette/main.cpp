// main.cpp - starts pal; "--grab FILE" renders the window into a PNG file instead of running it.
#include <QApplication>
#include <QStringList>

#include "logo.h"
#include "main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("pal");
    QApplication::setWindowIcon(logo_icon());
    main_window window;
    window.show();
    QStringList args = QApplication::arguments();
    qsizetype grab = args.indexOf("--grab");
    if (grab > 0 && grab + 1 < args.size()) {
        QApplication::processEvents();
        return window.grab().save(args[grab + 1], "PNG") ? 0 : 1;
    }
    return QApplication::exec();
}
