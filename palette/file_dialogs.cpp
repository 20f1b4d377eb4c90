// file_dialogs.cpp - filter lists and the default file dialog of pal.
#include "file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

// A description that already names its pattern in parentheses is kept as it stands;
// several patterns "a;b" become Qt's "a b"; a description without its pattern is dropped.
QString dialog_filter(const QString& pairs)
{
    QStringList fields = pairs.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString& description = fields[i];
        QString patterns = fields[i + 1];
        patterns.replace(u';', u' ');
        if (patterns.isEmpty())
            continue;
        if (description.contains(u'(' + patterns + u')'))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + u')';
    }
    return filters.join(u";;");
}

QString run_file_dialog(QWidget* parent, const file_request& request)
{
    QFileDialog dialog(parent, request.title, QString(), request.filter);
    dialog.setAcceptMode(request.saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.selectFile(request.initial_name);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
