// file_dialogs.h - what pal asks of a file dialog, and the Qt dialog that answers by default.
#pragma once

#include <QString>

class QWidget;

// One question to the file dialog.
struct file_request {
    QString title;        // caption of the dialog: "Load Palette" or "Save Palette"
    QString filter;       // Qt filter list, "Desc (*.pal);;Desc (*.*)"
    QString initial_name; // file name offered at first: "Demo.pal"
    bool saving;          // a save dialog rather than an open dialog
    bool must_exist;      // only an existing file may be chosen
};

// Turns a list "desc|pattern|desc|pattern|" into Qt's "desc (pattern);;desc (pattern)".
QString dialog_filter(const QString& pairs);

// Shows a modal Qt file dialog for `request`; returns the chosen path, empty when cancelled.
QString run_file_dialog(QWidget* parent, const file_request& request);
