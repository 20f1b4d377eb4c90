// main.cpp - starts pal with the palette file named on the command line, if any; "--grab FILE" renders
// the window into a PNG file instead of running it.
#include <QApplication>
#include <QCommandLineParser>

#include "logo.h"
#include "main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("pal");
    QApplication::setApplicationVersion("2.0");
    QApplication::setDesktopFileName("nes-pal");
    QApplication::setWindowIcon(logo_icon());
    QCommandLineParser options;
    options.setApplicationDescription("Palette editor for NES programs: 32 entries saved as a 32-byte file.");
    options.addHelpOption();
    options.addVersionOption();
    QCommandLineOption grab("grab", "Render the window into the PNG file FILE and end.", "FILE");
    options.addOption(grab);
    options.addPositionalArgument("FILE", "Palette file to open at start, as File, Load Palette would.", "[FILE]");
    options.process(app);

    main_window window;
    window.show();
    if (!options.positionalArguments().isEmpty())
        window.load_file(options.positionalArguments().first());
    if (options.isSet(grab)) {
        QApplication::processEvents();
        return window.grab().save(options.value(grab), "PNG") ? 0 : 1;
    }
    return QApplication::exec();
}
