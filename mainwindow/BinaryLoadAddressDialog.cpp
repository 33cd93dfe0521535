/*
 * Shows a modal form with a binary file's path, its size in hex and an editable start address, and
 * turns the answer into a result code and a number. One parser serves twice: on each edit it just
 * judges the text to enable or disable OK, and after acceptance it parses again and writes the
 * caller's address. On cancel the address stays untouched.
 */
#include "mainwindow/BinaryLoadAddressDialog.h"

#include "gui/ModalResponder.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

enum : int
{
    HEX_BASE = 16,
};

// Surrounding blanks and a leading 0x or 0X are dropped first, so " 0x1F " gives 31. Empty text or
// a value beyond 64 bits fails and leaves `*address` as it was; a null `address` just tests the
// text.
bool ParseHexAddress(const QString &text, U64 *address)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const U64 value = digits.toULongLong(&ok, HEX_BASE);
    if (ok && address)
        *address = value;
    return ok;
}

} // namespace

int AskBinaryLoadAddress(const QString &filePath, QWidget *parent, U64 *address)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("BinaryLoadAddressDialog"));
    dialog.setWindowTitle(QStringLiteral("Load Binary File"));
    auto *layout = new QFormLayout(&dialog);
    auto *file = new QLabel(filePath, &dialog);
    file->setTextFormat(Qt::PlainText);
    layout->addRow(QStringLiteral("File:"), file);
    // toUpper applies to the number alone, so 255 bytes show as 0xFF with a lower-case x.
    layout->addRow(
        QStringLiteral("Size:"),
        new QLabel(QStringLiteral("0x") + QString::number(QFileInfo(filePath).size(), HEX_BASE).toUpper(),
                   &dialog));
    auto *start = new QLineEdit(QStringLiteral("0"), &dialog);
    start->setObjectName(QStringLiteral("editStartAddress"));
    layout->addRow(QStringLiteral("Start address:"), start);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(start, &QLineEdit::textChanged, &dialog, [buttons](const QString &text) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(ParseHexAddress(text, nullptr));
    });
    const int result = GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); });
    if (result != QDialog::Accepted || !ParseHexAddress(start->text(), address))
        return BINARY_ADDRESS_DIALOG_CANCELED;
    return BINARY_ADDRESS_DIALOG_OK;
}
