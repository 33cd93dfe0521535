#pragma once

// What the export dialogs share: the "Output File" group with its path box and file button, the
// OK and Cancel buttons, the default path of an export and the overwrite question.

#include <QString>

class QDialogButtonBox;
class QFrame;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

struct EXPORT_FILE_ROW
{
    QFrame *Frame = nullptr;       // "frameFile", a sunken panel
    QLineEdit *Edit = nullptr;     // "editBoxFile", frameless
    QToolButton *Button = nullptr; // "buttonSelectFile"
    QDialogButtonBox *Buttons = nullptr;
};

// Appends the "Output File" group (object name "groupBox"; `topMargin` < 0 keeps the style's),
// a stretch and the OK and Cancel box "buttonBox" to the dialog's layout.
EXPORT_FILE_ROW ExportDialog_AddFileAndButtons(QWidget *dialog, QVBoxLayout *layout, int topMargin);
// The default folder (the project's, else home), "/" and `prefix`, today's date, "." and
// `extension`; the bare name when that path is not valid.
QString ExportDialog_DefaultPath(const QString &prefix, const QString &extension);
// Whether a dialog may write `path`: a new file, or an existing one the user agreed to replace.
bool ExportDialog_MayWrite(const QString &path);
