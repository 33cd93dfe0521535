/*
 * Shows the explanation of a target exception above a read-only tree of the registers it names. A
 * record is copied and split into title, text and register names; the names become node paths in a
 * register model, and a proxy filters the tree down to those paths. The model shares the tree of
 * the first register window, so it is renewed before names are looked up for a new record or a
 * show. Values are read only while the dialog is visible. Window geometry and column layout are
 * loaded while the dialog is built and saved when it is destroyed.
 */
#include "mainwindow/TargetExceptionDialog.h"

#include "foundation/Registry.h"
#include "gui/DialogHelpers.h"
#include "gui/FilterHeaderView.h"
#include "gui/Fonts.h"
#include "gui/TreeView.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterTree.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Names the settings group as well as the dialog and header objects: with another name, a saved
// layout is no longer found.
const char *const DIALOG_NAME = "TargetExceptionDialog";
const char *const KEY_GEOMETRY = "geometry";
const char *const KEY_HEADER_GEOMETRY = "headerGeometry";

CRegistry SettingsGroup()
{
    return CRegistry({QStringLiteral("AppData"), QLatin1String(DIALOG_NAME)});
}

// Every row of the proxy below `parent`, parents before their children.
void CollectRows(const QAbstractItemModel *model, const QModelIndex &parent, QModelIndexList *rows)
{
    // Children hang below the name column's index, so the recursion passes that index on. A group
    // G with a child G.x, followed by H, gives G, G.x, H.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, CRegistersDataModel::COLUMN_NAME, parent);
        rows->append(index);
        CollectRows(model, index, rows);
    }
}

// The dialog GetInstance made; cleared by Qt when its parent, the main window, deletes it.
QPointer<CTargetExceptionDialog> g_Instance;

// A read-only model on the register set of the first register window, its tree shared; without
// a register window, an empty set.
CRegistersDataModel *MakeRegisterModel(QAbstractItemView *view)
{
    const CRegisterWindow *first = CRegisterWindow::GetFirst();
    const CRegistersDataModel *source = first ? first->GetRegistersModel() : nullptr;
    auto *model = source ? new CRegistersDataModel(view, *source) : new CRegistersDataModel(view);
    model->ReadOnly = 1;
    return model;
}

// Decodes a fixed-size field as UTF-8. The capacity must be the size of the array itself, because
// strnlen stops there when no 0 comes first: a 100-byte title without a 0 gives 100 bytes, one
// with a 0 at index 4 gives 4.
QString FieldText(const char *field, size_t capacity)
{
    return QString::fromUtf8(field, qsizetype(strnlen(field, capacity)));
}

} // namespace

CTargetExceptionDialog *CTargetExceptionDialog::GetInstance()
{
    if (!g_Instance)
        g_Instance = new CTargetExceptionDialog(GUI_GetMainWindow());
    return g_Instance;
}

// Never creates the dialog. The result is null before the first GetInstance and again after the
// main window has deleted the dialog.
CTargetExceptionDialog *CTargetExceptionDialog::GetExisting()
{
    return g_Instance;
}

// The order at the end matters: InitRegisterView needs the filter header and may restore a saved
// size, ShowRegisters needs the model, the proxy and the label, and SizeParts measures the text at
// the width that results.
CTargetExceptionDialog::CTargetExceptionDialog(QWidget *parent, const QString &title,
                                               const QString &description, const QStringList &registers)
    : QDialog(parent)
{
    setObjectName(QLatin1String(DIALOG_NAME));
    // The user may look at the program while the explanation stays open.
    setModal(false);
    // The size for a first run; LoadSettings replaces it when a geometry has been saved.
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Target Exception") : title);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_Splitter = new QSplitter(Qt::Vertical, this);
    m_Splitter->setObjectName(QStringLiteral("splitter"));
    m_Splitter->setChildrenCollapsible(false);
    layout->addWidget(m_Splitter, 1);

    // The plug-in's text is shown as it came: plain, read-only, never interpreted as markup.
    m_Description = new QPlainTextEdit(m_Splitter);
    m_Description->setObjectName(QStringLiteral("textEdit"));
    m_Description->setReadOnly(true);
    m_Description->setUndoRedoEnabled(false);
    m_Description->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_Description->document()->setDocumentMargin(DESCRIPTION_MARGIN);
    m_Description->setPlainText(description);

    auto *bottom = new QFrame(m_Splitter);
    bottom->setObjectName(QStringLiteral("frameBottom"));
    bottom->setFrameShape(QFrame::NoFrame);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setSpacing(6);
    bottomLayout->setContentsMargins(0, 2, 0, 0);
    m_RegistersLabel = new QLabel(QStringLiteral("Exception Registers:"), bottom);
    m_RegistersLabel->setObjectName(QStringLiteral("labelExceptionRegs"));
    m_RegistersLabel->setMargin(2);
    bottomLayout->addWidget(m_RegistersLabel);
    auto *frameRegs = new QFrame(bottom);
    frameRegs->setObjectName(QStringLiteral("frameRegs"));
    frameRegs->setFrameShape(QFrame::StyledPanel);
    frameRegs->setFrameShadow(QFrame::Sunken);
    auto *regsLayout = new QVBoxLayout(frameRegs);
    regsLayout->setSpacing(0);
    regsLayout->setContentsMargins(0, 0, 0, 0);
    m_FilterHeader = new CFilterHeaderView(frameRegs);
    m_FilterHeader->setObjectName(QStringLiteral("filterHeader"));
    regsLayout->addWidget(m_FilterHeader);
    bottomLayout->addWidget(frameRegs, 1);
    // When the dialog grows, the extra height goes to the registers and the explanation keeps its
    // own.
    m_Splitter->setStretchFactor(0, 0);
    m_Splitter->setStretchFactor(1, 1);

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("widget"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    m_Mute = new QCheckBox(QStringLiteral("Do not show again for this session"), row);
    m_Mute->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
    rowLayout->addWidget(m_Mute);
    rowLayout->addStretch(1);
    layout->addWidget(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // Accepting only hides the dialog, so its contents and the mute choice are still there for the
    // next exception.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    InitRegisterView();
    ShowRegisters(registers);
    SizeParts(description);
}

// Refills the dialog; null leaves it as it was. The Valid field is copied but not tested here, so
// the caller decides whether there is something to show.
void CTargetExceptionDialog::SetExceptionInfo(const TARGET_EXCEPTION_INFO *info)
{
    if (!info)
        return;
    m_Info = *info;
    // Comes before ShowRegisters, which looks the names up in the current model.
    TakeRegisterSet();
    const QString title = FieldText(info->Title, sizeof info->Title);
    const QString description = FieldText(info->Description, sizeof info->Description);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Target Exception") : title);
    m_Description->setPlainText(description);
    // An empty field splits into one empty string, which ShowRegisters skips.
    ShowRegisters(FieldText(info->Registers, sizeof info->Registers).split(QLatin1Char(',')));
    SizeParts(description);
}

CTargetExceptionDialog::~CTargetExceptionDialog()
{
    // Saved while the model is still attached: once the view has no model, the header has no
    // columns whose layout could be stored.
    SaveSettings();
    // The proxy and the model are children of the view: the view lets go of them first, then
    // the proxy of its source, so that nothing refers to a model being destroyed.
    m_View->setModel(nullptr);
    delete m_Proxy;
    delete m_Model;
}

// Builds the view, the model and the proxy. The layout is loaded last because the header can
// restore column widths only when the proxy has given it its columns.
void CTargetExceptionDialog::InitRegisterView()
{
    m_View = new CTreeView(m_FilterHeader, false);
    m_Model = MakeRegisterModel(m_View);
    const CRegisterWindow *first = CRegisterWindow::GetFirst();
    m_Source = first ? first->GetRegistersModel() : nullptr;
    m_Proxy = new CRegisterProxyModel(m_View, m_Model);
    m_Proxy->SetFilteredItems({}, true);
    m_View->setSortingEnabled(false);
    m_View->setModel(m_Proxy);
    QHeaderView *header = m_View->header();
    header->setObjectName(QLatin1String(DIALOG_NAME));
    m_View->setColumnHidden(CRegistersDataModel::COLUMN_AUTO, true);
    m_View->setCurrentIndex(m_Proxy->index(0, 0));
    // The values are shown, never edited here.
    m_Model->setHeaderData(CRegistersDataModel::COLUMN_VALUE, Qt::Horizontal, false, Qt::EditRole);
    m_FilterHeader->SetFilterBarWanted(false);
    m_FilterHeader->SetTotalValueBarWanted(false);
    m_FilterHeader->SetTreeView(m_View);
    m_FilterHeader->setFocusProxy(m_View->viewport());
    LoadSettings();
}

void CTargetExceptionDialog::TakeRegisterSet()
{
    const CRegisterWindow *first = CRegisterWindow::GetFirst();
    CRegistersDataModel *source = first ? first->GetRegistersModel() : nullptr;
    // Nothing to do if the source is unchanged. Two nulls are not enough: when the register
    // window's model is destroyed, m_Source turns null by itself while m_Model still holds the old
    // rows, so it must also be empty to be kept.
    if (source == m_Source.data() && (source || m_Model->rowCount() == 0))
        return;
    // A new source resets the proxy, and the header forgets its columns with it.
    QHeaderView *header = m_View->header();
    const QByteArray columns = header->saveState();
    CRegistersDataModel *previous = m_Model;
    m_Model = MakeRegisterModel(m_View);
    // The new model does not know the setting InitRegisterView made on the first one, so it is
    // made again.
    m_Model->setHeaderData(CRegistersDataModel::COLUMN_VALUE, Qt::Horizontal, false, Qt::EditRole);
    m_Source = source;
    // The proxy moves to the new model before the old one is deleted, so it never points at a
    // destroyed source.
    m_Proxy->setSourceModel(m_Model);
    delete previous;
    header->restoreState(columns);
}

// Turns names into node paths and filters the tree by them. If the set has R0 and PC, the entries
// "R0", " pc", "" and "R0" show R0 and PC: blanks are trimmed, the empty entry is skipped and the
// repeat is dropped.
void CTargetExceptionDialog::ShowRegisters(const QStringList &registers)
{
    // A name is looked up as the plug-in spelt it first, then without regard to case; a dotted
    // path finds its node the same way. Each register is shown once, in the plug-in's order.
    m_Requested = registers;
    m_ShownPaths.clear();
    for (const QString &entry : m_Requested) {
        const QString name = entry.trimmed();
        if (name.isEmpty())
            continue;
        const REGISTER_NODE *node = m_Model->FindNodeByName(name, REGISTER_CASE_EXACT);
        if (!node)
            node = m_Model->FindNodeByName(name, REGISTER_CASE_IGNORE);
        // A name unknown to the register set is passed over; the other registers still appear.
        if (!node)
            continue;
        const QString path = m_Model->GetNodePath(node);
        if (!m_ShownPaths.contains(path))
            m_ShownPaths.append(path);
    }
    m_Proxy->SetFilteredItems(m_ShownPaths, true);
    m_View->expandAll();
    QHeaderView *header = m_View->header();
    // Only a name column too narrow to read is reset: at 20 pixels it becomes 200 and the columns
    // after it 100, while at 27 or more the user's widths stay.
    if (header->sectionSize(CRegistersDataModel::COLUMN_NAME) < NARROW_COLUMN) {
        header->resizeSection(CRegistersDataModel::COLUMN_NAME, NAME_COLUMN_WIDTH);
        for (int column = CRegistersDataModel::COLUMN_NAME + 1; column < header->count(); ++column)
            header->resizeSection(column, OTHER_COLUMN_WIDTH);
    }
    m_RegistersLabel->setVisible(!m_ShownPaths.isEmpty());
    // A hidden dialog reads nothing from the register model; showEvent calls this method again and
    // the values are read then.
    if (isVisible())
        RefreshRegisterValues();
}

void CTargetExceptionDialog::SizeParts(const QString &description)
{
    // The explanation gets the height it needs at the dialog's width; the registers the rest.
    const QFontMetrics metrics(GUI_GetFont(FONT_APP));
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, width(), DESCRIPTION_MAX_HEIGHT), Qt::TextWordWrap, description);
    // With a dialog height of 600, a text 60 pixels high gets 100 and the registers 500. A text of
    // 620 would leave -60, which qMax turns into 0; as the parts cannot collapse, the registers
    // then keep their minimum height.
    const int textHeight = needed.height() + DESCRIPTION_EXTRA;
    m_Splitter->setSizes({textHeight, qMax(0, height() - textHeight)});
}

void CTargetExceptionDialog::RefreshRegisterValues()
{
    QModelIndexList rows;
    // The rows are gathered before the first update, so the walk through the tree is over when
    // values start to change.
    CollectRows(m_Proxy, QModelIndex(), &rows);
    for (const QModelIndex &row : rows) {
        // The model understands only its own indexes, not those of the proxy.
        const QModelIndex source = m_Proxy->mapToSource(row);
        m_Model->InvalidateItem(source);
        m_Model->UpdateItem(source);
    }
}

void CTargetExceptionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QWidget *owner = parentWidget()) {
        const QRect area = owner->frameGeometry();
        // Centres the dialog on its owner, which overrides a restored position. An owner at
        // 100,100 sized 1000 x 800 has its centre at 599,499; an 800 x 600 dialog has 399,299, so
        // it moves to 200,200.
        move(area.center() - rect().center());
    }
    TakeRegisterSet();
    // Passes a copy because ShowRegisters assigns its argument to m_Requested and would otherwise
    // be given a reference to that same member.
    ShowRegisters(QStringList(m_Requested)); // reads the values: the dialog is visible now
}

QString CTargetExceptionDialog::GetDescription() const
{
    return m_Description->toPlainText();
}

// The choice lives in the check box alone and is not among the saved settings, so a newly made
// dialog starts unmuted.
bool CTargetExceptionDialog::IsMutedForSession() const
{
    return m_Mute->isChecked();
}

// A value that was never saved arrives as an empty array and is skipped, which leaves the initial
// size or the default columns in place.
void CTargetExceptionDialog::LoadSettings()
{
    const CRegistry group = SettingsGroup();
    const QByteArray geometry = group.GetValue(QLatin1String(KEY_GEOMETRY)).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray header = group.GetValue(QLatin1String(KEY_HEADER_GEOMETRY)).toByteArray();
    if (!header.isEmpty())
        m_View->header()->restoreState(header);
}

// Must write the same group and keys that LoadSettings reads, and needs the view with its model
// still attached.
void CTargetExceptionDialog::SaveSettings() const
{
    CRegistry group = SettingsGroup();
    group.SetValue(QLatin1String(KEY_GEOMETRY), saveGeometry());
    group.SetValue(QLatin1String(KEY_HEADER_GEOMETRY), m_View->header()->saveState());
}
