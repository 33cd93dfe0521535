/*
 * Builds the lower part of an export dialog and answers two questions about its path: which name
 * to suggest and whether a chosen one may be written. The widgets are created with parents, so Qt
 * deletes them with the dialog and the returned row only borrows them. No signal is connected
 * here; the caller does that.
 */
#include "views/source/export/ExportDialogParts.h"

#include "foundation/AppEnv.h"
#include "foundation/VFile.h"
#include "gui/MessageBoxes.h"
#include "views/source/export/ExportDate.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

EXPORT_FILE_ROW ExportDialog_AddFileAndButtons(QWidget *dialog, QVBoxLayout *layout, int topMargin)
{
    EXPORT_FILE_ROW row;
    auto *group = new QGroupBox(QStringLiteral("Output File"), dialog);
    group->setObjectName(QStringLiteral("groupBox"));
    auto *groupLayout = new QVBoxLayout(group);
    // A negative value leaves the style's margins alone; 0 and up replaces just the top one.
    if (topMargin >= 0) {
        const QMargins margins = groupLayout->contentsMargins();
        groupLayout->setContentsMargins(margins.left(), topMargin, margins.right(), margins.bottom());
    }
    row.Frame = new QFrame(group);
    row.Frame->setObjectName(QStringLiteral("frameFile"));
    row.Frame->setFrameShape(QFrame::StyledPanel);
    row.Frame->setFrameShadow(QFrame::Sunken);
    auto *fileRow = new QHBoxLayout(row.Frame);
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->setSpacing(0);
    row.Edit = new QLineEdit(row.Frame);
    row.Edit->setObjectName(QStringLiteral("editBoxFile"));
    // The sunken frame draws one border around box and button together, so the box itself has
    // none.
    row.Edit->setFrame(false);
    row.Edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row.Button = new QToolButton(row.Frame);
    row.Button->setObjectName(QStringLiteral("buttonSelectFile"));
    row.Button->setText(QStringLiteral("..."));
    // The folder icon where the build has one; the text "..." otherwise.
    const QString folderIcon = QStringLiteral(":/Resources/Icons/folder-horizontal-open.png");
    if (QFile::exists(folderIcon))
        row.Button->setIcon(QIcon(folderIcon));
    fileRow->addWidget(row.Edit);
    fileRow->addWidget(row.Button);
    groupLayout->addWidget(row.Frame);
    layout->addWidget(group);
    // The stretch takes up spare height, which keeps the buttons at the bottom edge.
    layout->addStretch();
    row.Buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    row.Buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(row.Buttons);
    return row;
}

QString ExportDialog_DefaultPath(const QString &prefix, const QString &extension)
{
    const QString name = ExportDate_DefaultFileName(prefix, extension);
    const QString path = App::GetDefaultDir() + QLatin1Char('/') + name;
    return VFile::IsValidPath(path) ? path : name;
}

bool ExportDialog_MayWrite(const QString &path)
{
    // The order matters: an empty path or a new file replaces nothing and passes without a
    // question. For an existing file, any answer other than Yes refuses.
    return path.isEmpty() || !VFile::FileExists(path) ||
           MsgBox_ConfirmOverwrite(QFileInfo(path).fileName()) == MSGBOX_YES;
}
