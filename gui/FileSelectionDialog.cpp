/*
 * Asks the user for a library file through a modal dialog. AskForFile drives it: it builds the
 * dialog, runs it and hands back the field's text. Two copies of the path exist: the edit field
 * holds the current choice, and FilePath holds the last confirmed one, which is loaded from the
 * registry on construction and overwritten on OK. Cancel therefore leaves the remembered path as
 * it was.
 */
#include "gui/FileSelectionDialog.h"

#include "foundation/FileKinds.h"
#include "foundation/Registry.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"
#include "gui/ModalResponder.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char *const kLastPathKey = "LastInputFilePath";

// A name with a slash or a colon is taken as a full path or resource, so ":/x.png" passes
// unchanged while "pencil.png" becomes ":/Resources/Icons/pencil.png".
QString IconPath(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return name;
    return QStringLiteral(":/Resources/Icons/") + name;
}

} // namespace

CFileSelectionDialog::CFileSelectionDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    // Must come first: it creates the widgets connected below and sets the object name that
    // LoadLastPath uses in its settings path.
    BuildForm();
    GUI_InitDialogStyle(this);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CFileSelectionDialog::OnButtonSelectFileClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CFileSelectionDialog::OnAcceptButtonClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CFileSelectionDialog::OnRejectButtonClicked);
    LoadLastPath();
    // The field starts with the remembered path, so OK without browsing confirms that path again.
    editBoxFile->setText(FilePath);
}

void CFileSelectionDialog::BuildForm()
{
    // Also part of the settings path in LoadLastPath and SaveLastPath: renaming it loses the
    // remembered path.
    setObjectName(QStringLiteral("FileSelectionDialog"));
    resize(329, 104);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/magnifier-medium-left.png")));
    setModal(true);
    setWindowTitle(QStringLiteral("About Telvo"));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(7);
    layout->setContentsMargins(9, 9, 6, 7);

    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Sunken);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(9);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    label = new QLabel(QStringLiteral("A message here"), frame);
    label->setObjectName(QStringLiteral("label"));
    frameLayout->addWidget(label);

    frameFileOuter = new QFrame(frame);
    frameFileOuter->setObjectName(QStringLiteral("frameFileOuter"));
    auto *outerLayout = new QGridLayout(frameFileOuter);
    outerLayout->setContentsMargins(0, 0, 0, 0);

    frameFile = new QFrame(frameFileOuter);
    frameFile->setObjectName(QStringLiteral("frameFile"));
    frameFile->setFrameShape(QFrame::StyledPanel);
    frameFile->setFrameShadow(QFrame::Sunken);
    frameFile->setLineWidth(1);
    auto *fileLayout = new QHBoxLayout(frameFile);
    fileLayout->setSpacing(0);
    fileLayout->setContentsMargins(0, 0, 0, 0);

    editBoxFile = new QLineEdit(frameFile);
    editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    // Typing is blocked, so after construction the text changes only through
    // OnButtonSelectFileClicked.
    editBoxFile->setReadOnly(true);
    editBoxFile->setFrame(false);
    editBoxFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fileLayout->addWidget(editBoxFile);

    buttonSelectFile = new QToolButton(frameFile);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setToolTip(QStringLiteral("Choose via Dialog"));
    buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
    buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    fileLayout->addWidget(buttonSelectFile);

    outerLayout->addWidget(frameFile, 1, 0, 1, 2);
    frameLayout->addWidget(frameFileOuter);
    layout->addWidget(frame);

    layout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
}

QString CFileSelectionDialog::GetFilePath() const
{
    return editBoxFile->text();
}

void CFileSelectionDialog::SetMessage(const QString &message)
{
    label->setText(message);
}

QString CFileSelectionDialog::GetLibraryFilter()
{
    // Two semicolons separate the entries in a Qt filter string.
    return QStringLiteral(" Library Files (*.") + VFile::GetLibraryExtension() + QStringLiteral(")") +
           QStringLiteral(";;") + VFile::GetAllFilesFilter();
}

void CFileSelectionDialog::OnButtonSelectFileClicked()
{
    // Starts where the last confirmed path lies, not where an unconfirmed choice does.
    const QString dir = VFile::GetDirPath(FilePath);
    const QString path =
        GUI_GetOpenFileName(parentWidget(), this, QStringLiteral("Open File"), dir, GetLibraryFilter());
    // An empty result keeps the path already shown.
    if (!path.isEmpty())
        editBoxFile->setText(path);
}

void CFileSelectionDialog::OnAcceptButtonClicked()
{
    // FilePath has to be updated before SaveLastPath, which writes that member and not the field.
    // An empty field is stored too.
    FilePath = editBoxFile->text();
    SaveLastPath();
    accept();
}

void CFileSelectionDialog::OnRejectButtonClicked()
{
    reject();
}

int CFileSelectionDialog::exec()
{
    // The lambda names QDialog::exec explicitly; a plain exec() would call this override again and
    // recurse.
    return GUI_ExecModal(this, [this] { return QDialog::exec(); });
}

void CFileSelectionDialog::LoadLastPath()
{
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    // Without a stored value FilePath becomes empty, and so does the field.
    FilePath = registry.GetValue(QLatin1String(kLastPathKey), QString()).toString();
}

void CFileSelectionDialog::SaveLastPath()
{
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    registry.SetValue(QLatin1String(kLastPathKey), FilePath);
}

bool CFileSelectionDialog::AskForFile(QWidget *parent, const QString &title, const QString &message,
                                      const QString &iconName, QString *path)
{
    CFileSelectionDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.SetMessage(message);
    // With no icon name the icon set in BuildForm stays.
    if (!iconName.isEmpty())
        dialog.setWindowIcon(QIcon(IconPath(iconName)));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString chosen = dialog.GetFilePath();
    // OK on an empty field closes the dialog as accepted, but the caller is told that nothing was
    // chosen and *path stays untouched.
    if (chosen.isEmpty())
        return false;
    // path may be null when the caller needs only the yes or no.
    if (path)
        *path = chosen;
    return true;
}

bool CFileSelectionDialog::AskForFileOnMainWindow(const QString &title, const QString &message,
                                                  const QString &iconName, QString *path)
{
    return AskForFile(GUI_GetMainWindow(), title, message, iconName, path);
}
