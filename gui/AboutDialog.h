#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

// The Help menu's About window: the logo, the product name, the version, the date and
// time of the build (the program file's) and a short description, and a close button.
class CAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Builds the form and fills the about text.
    void Init();
    // The about text as shown (rich text).
    QString GetAboutHtml() const;

    // Runs the dialog modally on the main window and deletes it.
    static void ShowAbout();

    // Runs the dialog modally; a test's modal responder (gui/ModalResponder.h) answers it.
    int exec() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();

    QLabel *labelLogo = nullptr;
    QTextEdit *textEdit = nullptr;
    QPushButton *buttonClose = nullptr;
};
