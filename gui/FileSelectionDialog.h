#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// Shows a message and a read-only path field whose only editor is the platform's file-open
// dialog for library files; returns the chosen path when the user confirms. The last
// confirmed path is kept in the settings store (AppData/FileSelectionDialog/LastInputFilePath)
// and the next choice starts in its folder.
class CFileSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CFileSelectionDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The path shown in the field.
    QString GetFilePath() const;
    void SetMessage(const QString &message);

    // Shows a dialog with the title, message and icon (a bare name is looked up among the
    // program's icons) on `parent`, modally. True with `*path` set when the user confirmed a
    // non-empty path.
    static bool AskForFile(QWidget *parent, const QString &title, const QString &message,
                           const QString &iconName, QString *path);

    // AskForFile on the main window, in the form the core plug-in host registers.
    static bool AskForFileOnMainWindow(const QString &title, const QString &message, const QString &iconName,
                                       QString *path);

    // The filter of the file-open dialog: library files first, then all files.
    static QString GetLibraryFilter();

public slots:
    void OnButtonSelectFileClicked();
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

    // Runs the dialog modally; a test's modal responder (gui/ModalResponder.h) answers it.
    int exec() override;

private:
    void BuildForm();
    void LoadLastPath();
    void SaveLastPath();

    QFrame *frame = nullptr;
    QLabel *label = nullptr;
    QFrame *frameFileOuter = nullptr;
    QFrame *frameFile = nullptr;
    QLineEdit *editBoxFile = nullptr;
    QToolButton *buttonSelectFile = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    QString FilePath; // the path last confirmed
};
