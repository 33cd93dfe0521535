/*
 * Fills a frameless popup with the open documents and lets the keyboard pick one. The document
 * slots add and remove list entries, each keeping its full path under PATH_ROLE, and that path is
 * what identifies a document. A change of the current row refills the header and footer labels
 * through OnCurrentRowChanged. Releasing Ctrl emits DocumentSelected and closes, while Escape and
 * loss of activation close without a choice.
 */
#include "gui/DocTabWidget.h"

#include "foundation/FileKinds.h"
#include "foundation/VFile.h"
#include "gui/Pixmaps.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

constexpr int kFormWidth = 546;
constexpr int kFormHeight = 349;
// The left and right margins take 9 + 9 = 18 pixels of a label's line, which kLabelInset has to
// cover.
constexpr int kPanelMargin = 9;
constexpr int kLabelInset = 20; // the labels' text stays this much narrower than the list

// A borderless panel with one vertical layout of the given margins.
QFrame *MakePanel(QWidget *parent, const char *name, const char *layoutName, int margin, QVBoxLayout **layout)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    *layout = new QVBoxLayout(frame);
    (*layout)->setObjectName(QLatin1String(layoutName));
    (*layout)->setSpacing(0);
    (*layout)->setContentsMargins(margin, margin, margin, margin);
    return frame;
}

QLabel *MakeLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

CDocTabWidget::CDocTabWidget(QWidget *parent) : CDockablePopup(parent)
{
    setObjectName(QStringLiteral("DocTabWidget"));
    setWindowTitle(QStringLiteral("Find Function"));
    resize(kFormWidth, kFormHeight);
    // Replaces the Qt::Popup type set by the base constructor. As a window of its own the panel is
    // activated and deactivated normally, which the closing in eventFilter relies on.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *outer = new QFrame(this);
    outer->setObjectName(QStringLiteral("FrameOuter"));
    outer->setFrameShape(QFrame::Box);
    outer->setFrameShadow(QFrame::Plain);
    layout->addWidget(outer);
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    outerLayout->setSpacing(0);
    outerLayout->setContentsMargins(0, 0, 0, 0);

    QVBoxLayout *headerLayout = nullptr;
    QFrame *header = MakePanel(outer, "FrameHeader", "verticalLayout_3", kPanelMargin, &headerLayout);
    m_LabelFileName = MakeLabel(header, "labelFileName");
    headerLayout->addWidget(m_LabelFileName);
    outerLayout->addWidget(header);

    m_List = new QListWidget(outer);
    m_List->setObjectName(QStringLiteral("listWidget"));
    m_List->setFrameShape(QFrame::NoFrame);
    m_List->setUniformItemSizes(true);
    // Keys belong to the popup: Ctrl+Tab moves the selection, Escape closes.
    m_List->setFocusPolicy(Qt::NoFocus);
    outerLayout->addWidget(m_List, 1);

    QVBoxLayout *footerLayout = nullptr;
    QFrame *footer = MakePanel(outer, "frameFooter", "verticalLayout_4", kPanelMargin, &footerLayout);
    m_LabelFileType = MakeLabel(footer, "labelFileType");
    m_LabelDirPath = MakeLabel(footer, "labelDirPath");
    footerLayout->addWidget(m_LabelFileType);
    footerLayout->addWidget(m_LabelDirPath);
    outerLayout->addWidget(footer);

    // Connected once the three labels exist, because the slot writes to all of them.
    connect(m_List, &QListWidget::currentRowChanged, this, &CDocTabWidget::OnCurrentRowChanged);
    setFocusPolicy(Qt::StrongFocus);
}

// The row shows only the file name, so equal names from two folders look alike and PATH_ROLE tells
// them apart. Entries already present are not checked here.
void CDocTabWidget::AddDocument(const QString &filePath, bool atTop)
{
    auto *item =
        new QListWidgetItem(GUI_GetFileIcon(VFile::GetExtension(filePath)), VFile::GetFileName(filePath));
    item->setData(PATH_ROLE, filePath);
    if (atTop)
        m_List->insertItem(0, item);
    else
        m_List->addItem(item);
}

QString CDocTabWidget::GetCurrentPath() const
{
    const QListWidgetItem *item = m_List->currentItem();
    return item ? item->data(PATH_ROLE).toString() : QString();
}

QStringList CDocTabWidget::GetPaths() const
{
    QStringList paths;
    for (int row = 0; row < m_List->count(); ++row)
        paths.append(m_List->item(row)->data(PATH_ROLE).toString());
    return paths;
}

void CDocTabWidget::Clear()
{
    m_List->clear();
}

void CDocTabWidget::OnDocumentOpened(const QString &FilePath)
{
    AddDocument(FilePath, false);
}

void CDocTabWidget::OnDocumentClosed(const QString &FilePath)
{
    // Exactly this path: another letter case names another file here.
    for (int row = 0; row < m_List->count(); ++row) {
        if (m_List->item(row)->data(PATH_ROLE).toString() == FilePath) {
            // takeItem detaches the row and passes ownership to the caller, so the entry must be
            // deleted here.
            delete m_List->takeItem(row);
            return;
        }
    }
}

// Dropping the old entry first moves the document instead of listing it twice: with a, b, c
// listed, activating c gives c, a, b. A path not yet listed is simply added on top.
void CDocTabWidget::OnActiveDocumentChanged(const QString &FilePath)
{
    OnDocumentClosed(FilePath);
    AddDocument(FilePath, true);
}

void CDocTabWidget::OnCurrentRowChanged(int)
{
    const QString path = GetCurrentPath();
    const QFontMetrics metrics(font());
    // Text is measured with the popup's own font, so the labels must keep that font for the
    // shortening to fit. Eliding on the left preserves the end of a long path.
    const int width = m_List->width() - kLabelInset;
    auto elided = [&](const QString &text) { return metrics.elidedText(text, Qt::ElideLeft, width); };
    m_LabelDirPath->setText(path.isEmpty() ? QString() : elided(VFile::GetDirPath(path) + QLatin1Char('/')));
    m_LabelFileType->setText(elided(VFile::GetKindDescription(VFile::GetExtension(path))));
    m_LabelFileName->setText(elided(VFile::GetFileName(path)));
}

void CDocTabWidget::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const int count = m_List->count();
    if (event->key() == Qt::Key_Escape) {
        close();
    } else if (event->key() == Qt::Key_Tab && ctrl) {
        // No selection is row -1, so the first press selects row 0. The last row wraps: with 3
        // entries, 2 + 1 >= 3 gives 0.
        if (count > 0)
            m_List->setCurrentRow(m_List->currentRow() + 1 >= count ? 0 : m_List->currentRow() + 1);
    } else if (event->key() == Qt::Key_Backtab && ctrl) {
        // Qt reports Shift+Tab as Key_Backtab. Row 0 and the -1 of no selection both lead to the
        // last row.
        if (count > 0)
            m_List->setCurrentRow(m_List->currentRow() <= 0 ? count - 1 : m_List->currentRow() - 1);
    } else {
        CDockablePopup::keyPressEvent(event);
    }
}

void CDocTabWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Control) {
        CDockablePopup::keyReleaseEvent(event);
        return;
    }
    // Without a selection the signal carries an empty path, so receivers must expect one.
    emit DocumentSelected(GetCurrentPath());
    close();
}

bool CDocTabWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees other windows' events too, so only the popup's
    // own deactivation may count.
    if (watched == this && event->type() == QEvent::WindowDeactivate && isVisible())
        close();
    return CDockablePopup::eventFilter(watched, event);
}

void CDocTabWidget::showEvent(QShowEvent *event)
{
    CDockablePopup::showEvent(event);
    if (QWidget *anchor = GetAnchorWidget()) {
        // Centred on the anchor; right and bottom are the last pixels, halves rounded down.
        const QRect area(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        // With an 800 x 600 anchor at (100, 50) and a 546 x 349 popup, x is (100 + 899) / 2 - 273
        // = 226 and y is (50 + 649) / 2 - 174 = 175.
        move((area.left() + area.right()) / 2 - width() / 2, (area.top() + area.bottom()) / 2 - height() / 2);
    }
    activateWindow();
    setFocus();
}
