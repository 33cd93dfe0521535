#pragma once

#include <QDialog>
#include <QString>

class CUserFile;
class QKeyEvent;

// The base of most dialogs: one Escape behaviour, a result that tells a closing by Escape
// apart from a rejection, the signal with which an export dialog announces the file it
// wrote, and the hooks through which a dialog keeps its state in the user file.
class CDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int
    {
        RESULT_NOT_SET = -1,
        RESULT_REJECTED = 0,
        RESULT_ACCEPTED = 1,
        RESULT_ESCAPE = 2,
    };

    explicit CDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Receives the user file after the main window has read it; the default ignores it.
    virtual void ConfigureUser(CUserFile &userFile);
    // The dialog's own user-file lines, separated by "\n"; the default has none.
    virtual QString GetUserConfigStr();
    // ResultOverride when set, else the platform dialog's result. Callers compare with 1.
    virtual int GetResult();

    // Runs the dialog modally; a test's modal responder (gui/ModalResponder.h) answers it.
    int exec() override;

signals:
    void FileExported(QString FilePath);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Each showing starts without a result of its own, so that a dialog that is shown again
    // does not report how its previous showing ended.
    void showEvent(QShowEvent *event) override;

    int ResultOverride = RESULT_NOT_SET;
};
