/*
 * Builds the about dialog and checks its text, its font sizes and how its button closes it. Two
 * tests create the dialog directly, call Init and read the text widget without showing a window.
 * The last one opens it modally, which blocks the caller, so a hook installed beforehand has to
 * operate the button.
 */
#include "gui/AboutDialog.h"
#include "common/ModalAnswers.h"
#include "gui/Fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The point size of the first text fragment that equals `text`; -1 when none.
qreal PointSizeOf(QTextDocument *document, const QString &text)
{
    // A fragment is a run of text with one format, so an exact match also proves that the text is
    // formatted apart from its neighbours.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() == text)
                return it.fragment().charFormat().font().pointSizeF();
        }
    }
    return -1;
}

TEST(AboutDialogTest, ShowsVersionAndTheProgramFilesDateAndTime)
{
    CAboutDialog dialog;
    dialog.Init();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Telvo"));
    const QString text = dialog.findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
    // The program file's time as the file system reports it (this file system keeps no
    // birth time, so it is the modification time).
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // The same program file gives the expected date on any file system: birth time where it is
    // kept, otherwise the modification time.
    const QDateTime built = program.birthTime().isValid() ? program.birthTime() : program.lastModified();
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList expected = {
        QStringLiteral("Telvo (x64) "),
        QStringLiteral("The Vorta Debugger"),
        QString(),
        QStringLiteral("V3.22e"),
        QString(),
        QStringLiteral("Compiled on:"),
        QString(),
        built.toString(QStringLiteral("yyyy-MM-dd")),
        built.toString(QStringLiteral("hh:mm:ss")),
        QString(),
        QStringLiteral("Software for debugging "),
        QStringLiteral("Arm and RISC-V "),
        QStringLiteral("applications"),
    };
    // Must stop the test, since the loop below indexes lines up to the expected count. Further
    // lines after these are allowed.
    ASSERT_GE(lines.size(), expected.size()) << text.toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

TEST(AboutDialogTest, TheNameIsTwoPointsLargerThanTheBody)
{
    // Two body sizes show that the name's size follows the application font: 8 gives 10, and 12
    // gives 14.
    for (int size : {8, 12}) {
        // The application font is shared by all tests, so it is saved here and restored at the end
        // of each pass.
        const QFont saved = QApplication::font();
        QFont font = saved;
        font.setPointSize(size);
        QApplication::setFont(font);
        CAboutDialog dialog;
        dialog.Init();
        QTextDocument *document = dialog.findChild<QTextEdit *>(QStringLiteral("textEdit"))->document();
        EXPECT_EQ(PointSizeOf(document, QStringLiteral("Telvo")), size + 2);
        EXPECT_EQ(PointSizeOf(document, QStringLiteral("The Vorta Debugger")), size);
        EXPECT_EQ(PointSizeOf(document, QStringLiteral("V3.22e")), size);
        QApplication::setFont(saved);
    }
}

TEST(AboutDialogTest, TheButtonClosesOnRelease)
{
    // Has to exist before ShowAbout, which does not return until the dialog is closed.
    CModalAnswers answers;
    // Starts as true so that the final check also fails if the hook never reaches the button
    // press.
    bool closedOnPress = true;
    answers.OnDialog = [&closedOnPress](QDialog *dialog) {
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("buttonClose"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("  OK  "));
        // Press and release are sent separately so that the dialog's visibility can be read in
        // between; a single click would hide which of them closed it.
        QTest::mousePress(button, Qt::LeftButton);
        closedOnPress = !dialog->isVisible();
        QTest::mouseRelease(button, Qt::LeftButton);
    };
    CAboutDialog::ShowAbout();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_FALSE(closedOnPress);
}

} // namespace
