/*
 * Lets the user enter an expression and see its value in an embedded watch window, with earlier
 * expressions offered in the combo box. A picked item, the Return key and the showing of the
 * dialog all lead to SetExpression, which updates the history and refills the watch with that one
 * expression. Window size, column widths and history are read at the end of the constructor and
 * written back by the destructor.
 */
#include "views/data/QuickWatchDialog.h"

#include "foundation/Registry.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/TreeView.h"
#include "views/data/WatchWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The stored settings are found by these names; renaming one loses the value saved under the old
// name.
const QLatin1String KEY_EXPRESSIONS("Expressions");
const QLatin1String KEY_WIDTH("Width");
const QLatin1String KEY_HEIGHT("Height");
const QLatin1String KEY_COLUMN_SIZES("ColumnSizes");
// Room beside the expression's text in its column: the cell's margins and the item's icon.
constexpr int EXPRESSION_COLUMN_PADDING = 28;

} // namespace

CQuickWatchDialog::CQuickWatchDialog(QWidget *parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("QuickWatchDialog"));
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/eye-lightning.png")));
    setWindowTitle(tr("Quick Watch"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(9, 9, 9, 9);
    m_LabelExpression = new QLabel(tr("Expression:"), this);
    m_LabelExpression->setObjectName(QStringLiteral("labelExpression"));
    m_ComboBox = new QComboBox(this);
    m_ComboBox->setObjectName(QStringLiteral("comboBoxExpression"));
    m_ComboBox->setEditable(true);
    // QComboBox ignores items added beyond this count, so SetExpression makes room before it adds
    // one.
    m_ComboBox->setMaxCount(MAX_HISTORY);
    // Entered texts are added by SetExpression, in its order.
    m_ComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_LabelValue = new QLabel(tr("Value:"), this);
    m_LabelValue->setObjectName(QStringLiteral("labelValue"));
    m_Frame = new QFrame(this);
    m_Frame->setObjectName(QStringLiteral("frameQuickWatch"));
    m_Frame->setFocusPolicy(Qt::StrongFocus);
    m_Frame->setFrameShape(QFrame::Panel);
    m_Frame->setFrameShadow(QFrame::Sunken);
    auto *buttons = new QFrame(this);
    buttons->setObjectName(QStringLiteral("frameButtons"));
    buttons->setFrameShape(QFrame::NoFrame);
    buttons->setFrameShadow(QFrame::Raised);
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setSpacing(0);
    buttonLayout->setContentsMargins(0, 6, 0, 0);
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ButtonClose = new QPushButton(tr("Close"), buttons);
    m_ButtonClose->setObjectName(QStringLiteral("buttonClose"));
    buttonLayout->addWidget(m_ButtonClose);
    layout->addWidget(m_LabelExpression);
    layout->addWidget(m_ComboBox);
    layout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    layout->addWidget(m_LabelValue);
    layout->addWidget(m_Frame, 1);
    layout->addWidget(buttons);
    GUI_InitDialogStyle(this);

    // Starts without a parent; the frame's layout adopts it below. The destructor still deletes it
    // explicitly, ahead of the frame.
    m_Watch = new CWatchWindow(nullptr, 0);
    m_Watch->SetName(m_Frame->objectName());
    // The expression is edited in the combo box only, because a name changed in the watch would
    // not reach the history.
    m_Watch->GetWatchModel()->SetNameEditable(false);
    m_Watch->ShowColumn(CSymbolsDataModel::COL_REFRESH, false, false);
    // Right-clicking the value offers only the display formats.
    auto *formats = new CPopupMenu(m_Watch);
    m_Watch->AddDisplayFormatMenus(QPoint(), formats);
    m_Watch->SetPresetContextMenu(formats);
    auto *frameLayout = new QHBoxLayout(m_Frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_Watch);
    // Focus given to the frame passes on to the watch, which lets the tab order below name the
    // frame.
    m_Frame->setFocusProxy(m_Watch);
    for (int column = 0; column < CSymbolsDataModel::COLUMN_COUNT; ++column)
        m_Watch->GetView()->resizeColumnToContents(column);
    // The value and location columns start with room for a set number of digits in the value font;
    // RestoreSettings may replace these widths.
    const int digit = GUI_GetTextWidth(FONT_ITEM_VALUE, QStringLiteral("0"));
    m_Watch->GetView()->setColumnWidth(CSymbolsDataModel::COL_VALUE, VALUE_COLUMN_DIGITS * digit);
    m_Watch->GetView()->setColumnWidth(CSymbolsDataModel::COL_LOCATION, LOCATION_COLUMN_DIGITS * digit);

    setTabOrder(m_ComboBox, m_Frame);
    setTabOrder(m_Frame, m_ButtonClose);
    setTabOrder(m_ButtonClose, m_ComboBox);
    connect(m_ButtonClose, &QPushButton::clicked, this, &CQuickWatchDialog::OnButtonCloseClicked);
    // textActivated reports only the user's choices, so the setCurrentIndex call in SetExpression
    // does not lead back here.
    connect(m_ComboBox, &QComboBox::textActivated, this, &CQuickWatchDialog::OnExpressionChanged);
    // Needed besides textActivated: with NoInsert, Return on a text that is not in the list
    // activates no item.
    connect(m_ComboBox->lineEdit(), &QLineEdit::returnPressed, this, &CQuickWatchDialog::OnExpressionChanged);
    m_Watch->GetView()->viewport()->installEventFilter(this);
    RestoreSettings();
}

CQuickWatchDialog::~CQuickWatchDialog()
{
    // Has to come before the delete, since the column widths are read from the watch's header.
    SaveSettings();
    // Keeps events of the viewport being destroyed from reaching eventFilter, which uses m_Watch.
    m_Watch->GetView()->viewport()->removeEventFilter(this);
    delete m_Watch;
    m_Watch = nullptr;
}

void CQuickWatchDialog::RestoreSettings()
{
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    const QStringList expressions = registry.GetValue(KEY_EXPRESSIONS, QStringList()).toStringList();
    const int width = registry.GetValue(KEY_WIDTH, 0).toInt();
    const int height = registry.GetValue(KEY_HEIGHT, 0).toInt();
    const QVariantList columns = registry.GetValue(KEY_COLUMN_SIZES, QVariantList()).toList();
    // Missing values read as 0, so without a stored size the default one stays.
    if (width > 0 && height > 0)
        resize(width, height);
    QHeaderView *header = m_Watch->GetView()->header();
    // Stops at the shorter of the two, so a list saved with a different number of columns does no
    // harm.
    for (int column = 0; column < columns.size() && column < header->count(); ++column) {
        const int size = columns.at(column).toInt();
        // A hidden column has a section size of 0 and is saved so; it is skipped here.
        if (size > 0)
            header->resizeSection(column, size);
    }
    m_ComboBox->addItems(expressions.mid(0, MAX_HISTORY));
}

void CQuickWatchDialog::SaveSettings()
{
    QStringList expressions;
    const QString current = m_ComboBox->currentText();
    // The current text goes first, which makes it the one selected after the next restore. A
    // history of a, b, c with c current is stored as c, a, b.
    if (!current.isEmpty())
        expressions << current;
    for (int i = 0; i < m_ComboBox->count(); ++i)
        if (!expressions.contains(m_ComboBox->itemText(i)))
            expressions << m_ComboBox->itemText(i);
    QVariantList columns;
    QHeaderView *header = m_Watch->GetView()->header();
    for (int column = 0; column < header->count(); ++column)
        columns << header->sectionSize(column);
    CRegistry registry({QStringLiteral("AppData"), objectName()});
    // A current text that is not in the history can make the list one entry too long, so it is cut
    // to the limit.
    registry.SetValue(KEY_EXPRESSIONS, expressions.mid(0, MAX_HISTORY));
    registry.SetValue(KEY_WIDTH, width());
    registry.SetValue(KEY_HEIGHT, height());
    registry.SetValue(KEY_COLUMN_SIZES, columns);
}

void CQuickWatchDialog::SetExpression(const QString &text)
{
    const QString expression = text.trimmed();
    // Case matters: foo and Foo are two entries. A known expression is selected where it stands
    // and not moved.
    int found = m_ComboBox->findText(expression, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found < 0 && !expression.isEmpty()) {
        // A full history gives up its oldest entry for the new one.
        if (m_ComboBox->count() >= MAX_HISTORY)
            m_ComboBox->removeItem(m_ComboBox->count() - 1);
        m_ComboBox->addItem(expression);
        found = m_ComboBox->count() - 1;
    }
    if (found >= 0)
        m_ComboBox->setCurrentIndex(found);
    // Cleared for an empty text as well, so that the previous expression's value does not stay
    // visible.
    m_Watch->Clear();
    m_Watch->AddExpression(expression);
    m_Watch->ExpandTopLevelItems();
    m_Watch->GetSymbolsModel()->ResetValues();
    m_Watch->UpdateVisibleItems();
    // Sized to its contents while the view was still empty, the expression column would be a
    // sliver (also when saved so): it grows to show the expression, never shrinks a width the
    // user chose.
    // The rows are laid out later: the text's own width, past the branch indicator, counts too.
    CTreeView *view = m_Watch->GetView();
    // Example: a text of 100 pixels with an indentation of 20 needs 100 + 20 + 28 = 148.
    const int textWidth =
        view->fontMetrics().horizontalAdvance(expression) + view->indentation() + EXPRESSION_COLUMN_PADDING;
    // The widest of text, laid out rows and header counts. The cast is needed because QTreeView
    // makes its sizeHintForColumn protected, while the base class has it public.
    const int needed = std::max(
        {textWidth, static_cast<QAbstractItemView *>(view)->sizeHintForColumn(CSymbolsDataModel::COL_NAME),
         view->header()->sectionSizeHint(CSymbolsDataModel::COL_NAME)});
    if (view->columnWidth(CSymbolsDataModel::COL_NAME) < needed)
        view->setColumnWidth(CSymbolsDataModel::COL_NAME, needed);
}

void CQuickWatchDialog::OnButtonCloseClicked()
{
    accept();
}

void CQuickWatchDialog::OnExpressionChanged()
{
    SetExpression(m_ComboBox->currentText());
}

void CQuickWatchDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // Lets pending events run for a limited time before the expression is measured and shown. User
    // input is held back so that no key or click arrives half way.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, SHOW_EVENTS_MS);
    SetExpression(m_ComboBox->currentText());
    // With the text selected and focused, typing replaces the old expression at once.
    m_ComboBox->lineEdit()->selectAll();
    m_ComboBox->setFocus();
    GUI_CenterOnParent(this);
}

bool CQuickWatchDialog::eventFilter(QObject *source, QEvent *event)
{
    // The key press is only observed: the event still goes to the base class, whose answer decides
    // whether it is consumed.
    if (m_Watch && source == m_Watch->GetView()->viewport() && event->type() == QEvent::KeyPress)
        m_Watch->UpdateVisibleItems();
    return CDialog::eventFilter(source, event);
}
