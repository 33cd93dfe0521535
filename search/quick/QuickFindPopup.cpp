// The quick-find popup: form, lists by mode, current row, accepting and cancelling, placement.

#include "search/quick/QuickFindPopup.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "gui/FindReplaceDialog.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/SourceWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// User commands the popup runs.
enum QUICK_FIND_COMMAND_IDS : int
{
    ID_SHOW_SOURCE = 162,
    ID_FIND_TEXT_IN_FILES = 29,
};

constexpr int LIST_ROWS_SHOWN = 10;

const char *const MODE_NAMES[] = {"Function", "Global Data", "Source File", "Text"};

CRegistry QuickFindSettings()
{
    return CRegistry({QStringLiteral("AppData"), QLatin1String(CQuickFindPopup::SETTINGS_GROUP)});
}

} // namespace

CQuickFindWidget *CQuickFindPopup::Make(int mode, QWidget *editor)
{
    if (s_Open)
        s_Open->close();
    auto *popup = new CQuickFindPopup(mode, editor);
    if (const CSourceWindow *source = CSourceWindow::FindInstance())
        popup->SetAnchorTextPos(source->GetCursorLineAndChar());
    return popup;
}

CQuickFindPopup::CQuickFindPopup(int mode, QWidget *anchor) : CDockablePopup(nullptr)
{
    s_Open = this;
    setObjectName(QStringLiteral("QuickFindWidget"));
    setWindowTitle(QStringLiteral("Find Function"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window rather than a popup: it is activated and deactivated like any window, so leaving
    // it for another window accepts or cancels the search.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    SetAnchor(anchor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto *titleBar = new QHBoxLayout;
    m_Title = new QLabel(this);
    m_Title->setObjectName(QStringLiteral("labelTitle"));
    titleBar->addWidget(m_Title);
    titleBar->addStretch();
    auto addTool = [this](QBoxLayout *into, const char *name, const char *tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(QLatin1String(tip));
        button->setAutoRaise(true);
        into->addWidget(button);
        return button;
    };
    QToolButton *modeButtons[] = {
        addTool(titleBar, "buttonFindFunc", "Find Function (Ctrl+M)"),
        addTool(titleBar, "buttonFindGlobalData", "Find Global Data (Ctrl+J)"),
        addTool(titleBar, "buttonFindSrcFile", "Find Source File (Ctrl+K)"),
        addTool(titleBar, "buttonFindText", "Find Text (Ctrl+F)"),
    };
    for (int i = 0; i < 4; ++i) {
        modeButtons[i]->setText(QString(QLatin1Char(MODE_NAMES[i][0])));
        connect(modeButtons[i], &QToolButton::pressed, this, [this, i] {
            if (m_Search.Mode != i) {
                m_Edit->clear();
                SetMode(i);
            }
        });
    }
    QToolButton *prev = addTool(titleBar, "buttonFindPrev", "Previous Match (Shift+F3)");
    QToolButton *next = addTool(titleBar, "buttonFindNext", "Next Match (F3)");
    prev->setArrowType(Qt::LeftArrow);
    next->setArrowType(Qt::RightArrow);
    connect(prev, &QToolButton::pressed, this, &CQuickFindPopup::OnButtonFindPrevPressed);
    connect(next, &QToolButton::pressed, this, &CQuickFindPopup::OnButtonFindNextPressed);
    layout->addLayout(titleBar);
    auto *editRow = new QHBoxLayout;
    m_Edit = new QLineEdit(this);
    m_Edit->setObjectName(QStringLiteral("lineEdit"));
    m_Edit->installEventFilter(this);
    setFocusProxy(m_Edit);
    editRow->addWidget(m_Edit);
    m_MatchInfo = new QLabel(this);
    m_MatchInfo->setObjectName(QStringLiteral("labelMatchInfo"));
    editRow->addWidget(m_MatchInfo);
    layout->addLayout(editRow);
    m_Options = new QWidget(this);
    m_Options->setObjectName(QStringLiteral("frameOptions"));
    auto *options = new QHBoxLayout(m_Options);
    options->setContentsMargins(2, 0, 0, 0);
    options->addStretch();
    auto addOption = [&](const char *name, const char *tip, const char *text) {
        QToolButton *button = addTool(options, name, tip);
        button->setText(QLatin1String(text));
        button->setCheckable(true);
        connect(button, &QToolButton::toggled, this, [this] { UpdateSearch(); });
        return button;
    };
    m_MatchCase = addOption("buttonMatchCase", "Match Case", "Aa");
    m_MatchWord = addOption("buttonMatchWord", "Match Whole Word", "W");
    m_UseRegexp = addOption("buttonUseRegexp", "Use Regular Expressions", "*");
    layout->addWidget(m_Options);
    m_List = new QListView(this);
    m_List->setObjectName(QStringLiteral("listView"));
    m_List->setFrameShape(QFrame::NoFrame);
    m_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_List->setUniformItemSizes(true);
    m_List->setTextElideMode(Qt::ElideNone);
    m_List->setFocusPolicy(Qt::NoFocus);
    m_List->setMinimumHeight(m_List->horizontalScrollBar()->sizeHint().height() +
                             5 * m_List->fontMetrics().lineSpacing());
    layout->addWidget(m_List);
    m_Source = new QStringListModel(this);
    m_Model = new CCompletionModel(&m_Search, this);
    m_Model->setSourceModel(m_Source);
    m_List->setModel(m_Model);
    connect(m_List->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateMatchPosition();
        EmitCurrentMatch();
        m_MatchInfo->setText(GetMatchInfo());
    });
    connect(m_List, &QListView::activated, this, [this] {
        if (isVisible())
            AcceptMatch();
    });
    connect(m_Edit, &QLineEdit::returnPressed, this, &CQuickFindPopup::AcceptMatch);
    connect(m_Edit, &QLineEdit::textChanged, this, [this] { UpdateSearch(); });
    if (CSourceWindow *source = CSourceWindow::FindInstance())
        connect(this, &CQuickFindPopup::MatchSelected, source, &CSourceWindow::SelectTextIn);
    LoadSettings();
    SetMode(mode);
    resize(std::max(DEFAULT_WIDTH, width()),
           minimumSizeHint().height() + LIST_ROWS_SHOWN * m_List->fontMetrics().lineSpacing());
    installEventFilter(this);
}

CQuickFindPopup::~CQuickFindPopup()
{
    SaveSettings();
    if (s_Open == this)
        s_Open = nullptr;
}

void CQuickFindPopup::LoadSettings()
{
    const CRegistry settings = QuickFindSettings();
    m_Anchor = settings.GetValue(QStringLiteral("Anchor"), int(QUICK_FIND_ANCHOR_TOP_RIGHT)).toInt();
    const QPointF offset = settings.GetValue(QStringLiteral("AnchorOffset"), QPointF(0, 0)).toPointF();
    m_AnchorOffset = QPointF(std::clamp(offset.x(), -1.0, 1.0), std::clamp(offset.y(), -1.0, 1.0));
    resize(settings.GetValue(QStringLiteral("Width"), DEFAULT_WIDTH).toInt(), height());
}

void CQuickFindPopup::SaveSettings() const
{
    CRegistry settings = QuickFindSettings();
    if (m_Search.Mode == QUICK_FIND_LIST_TEXT) {
        settings.SetValue(QStringLiteral("MatchCase"), m_MatchCase->isChecked());
        settings.SetValue(QStringLiteral("MatchWord"), m_MatchWord->isChecked());
        settings.SetValue(QStringLiteral("UseRegexp"), m_UseRegexp->isChecked());
    }
    settings.SetValue(QStringLiteral("AnchorOffset"), m_AnchorOffset);
    settings.SetValue(QStringLiteral("Anchor"), m_Anchor);
    settings.SetValue(QStringLiteral("Width"), width());
}

void CQuickFindPopup::SetMode(int mode)
{
    if (mode < QUICK_FIND_LIST_FUNCTION || mode > QUICK_FIND_LIST_TEXT)
        mode = QUICK_FIND_LIST_FUNCTION;
    SaveSettings();
    m_Search.Mode = mode;
    const bool text = mode == QUICK_FIND_LIST_TEXT;
    m_Options->setVisible(text);
    const QSignalBlocker blockCase(m_MatchCase), blockWord(m_MatchWord), blockRegexp(m_UseRegexp);
    const CRegistry settings = QuickFindSettings();
    m_MatchCase->setChecked(text && settings.GetValue(QStringLiteral("MatchCase"), 0).toInt() != 0);
    m_MatchWord->setChecked(text && settings.GetValue(QStringLiteral("MatchWord"), 0).toInt() != 0);
    m_UseRegexp->setChecked(text && settings.GetValue(QStringLiteral("UseRegexp"), 0).toInt() != 0);
    m_Title->setText(QStringLiteral("Find ") + QLatin1String(MODE_NAMES[mode]));
    setWindowTitle(m_Title->text());
    RebuildMatchList();
    UpdateSearch();
}

void CQuickFindPopup::SetOptions(const QUICK_FIND_OPTIONS &options)
{
    const QSignalBlocker blockCase(m_MatchCase), blockWord(m_MatchWord), blockRegexp(m_UseRegexp);
    m_MatchCase->setChecked(options.MatchCase);
    m_MatchWord->setChecked(options.MatchWord);
    m_UseRegexp->setChecked(options.UseRegexp);
    UpdateSearch();
}

QUICK_FIND_OPTIONS CQuickFindPopup::Options() const
{
    return {m_MatchCase->isChecked(), m_MatchWord->isChecked(), m_UseRegexp->isChecked()};
}

void CQuickFindPopup::SetDocument(U32 fileNo, const QStringList &lines)
{
    m_HasDocument = true;
    m_DocFileNo = fileNo;
    m_DocLines = lines;
    UpdateSearch();
}

U32 CQuickFindPopup::ActiveFileNo() const
{
    if (m_HasDocument)
        return m_DocFileNo;
    const CSourceWindow *source = CSourceWindow::FindInstance();
    return source ? source->GetActiveFile().FileNo : 0;
}

void CQuickFindPopup::SetCompletions(const QStringList &sourceFilePaths)
{
    m_Files = QuickFind_SourceFiles(sourceFilePaths);
    RebuildMatchList();
    UpdateSearch();
}

void CQuickFindPopup::SetText(const QString &text)
{
    const QSignalBlocker block(m_Edit);
    m_Edit->setText(text);
}

void CQuickFindPopup::ShowPopup()
{
    show();
    raise();
    activateWindow();
}

void CQuickFindPopup::RebuildMatchList()
{
    QStringList strings;
    switch (m_Search.Mode) {
    case QUICK_FIND_LIST_FUNCTION:
    case QUICK_FIND_LIST_GLOBAL_DATA: {
        const QList<ELF_SYM_HANDLE> symbols =
            m_Search.Mode == QUICK_FIND_LIST_FUNCTION ? ELF_GetFunctions() : ELF_GetGlobalVariables();
        QStringList names;
        for (ELF_SYM_HANDLE symbol : symbols)
            names.append(ELF_GetSymName(symbol));
        const QList<qsizetype> order = QuickFind_LowerCaseOrder(names);
        m_Symbols.clear();
        for (qsizetype index : order) {
            m_Symbols.append(symbols[index]);
            strings.append(ELF_GetSymDisplayName(symbols[index]));
        }
        break;
    }
    case QUICK_FIND_LIST_SOURCE_FILE:
        strings = m_Files.Names;
        break;
    default: {
        QStringList lines = m_DocLines;
        if (!m_HasDocument) {
            const CSourceWindow *source = CSourceWindow::FindInstance();
            lines = source ? source->GetDocTextLines(source->GetActiveFile().Path, false) : QStringList();
        }
        m_TextRows = QuickFind_BuildTextRows(lines, m_Search.Pattern);
        strings = m_TextRows.Strings;
        break;
    }
    }
    m_Source->setStringList(strings);
}

void CQuickFindPopup::UpdateSearch()
{
    m_Search.Pattern = QuickFind_BuildPattern(m_Edit->text(), Options());
    if (m_Search.Mode == QUICK_FIND_LIST_TEXT)
        RebuildMatchList();
    m_Model->Refresh();
    ChooseCurrentRow();
    UpdateMatchPosition();
    EmitCurrentMatch();
    m_MatchInfo->setText(GetMatchInfo());
}

void CQuickFindPopup::UpdateMatchPosition()
{
    const QModelIndex current = m_List->currentIndex();
    const int row = current.isValid() ? m_Model->mapToSource(current).row() : -1;
    const QStringList strings = m_Source->stringList();
    const int start = m_Search.Mode == QUICK_FIND_LIST_TEXT ? m_TextRows.MatchStarts.value(row) : 0;
    const QRegularExpressionMatch match = QuickFind_MatchFrom(m_Search.Pattern, strings.value(row), start);
    int column = match.hasMatch() ? int(match.capturedStart()) : -1;
    m_MatchLength = match.hasMatch() ? int(match.capturedLength()) : 0;
    if (m_Search.Mode != QUICK_FIND_LIST_TEXT) {
        m_MatchPos = QPoint(column, row);
        return;
    }
    const int line = QuickFind_LineOfRow(m_TextRows, row);
    if (line >= 0 && column >= 0)
        column += m_TextRows.Indents.value(line);
    m_MatchPos = QPoint(column, line);
}

void CQuickFindPopup::ChooseCurrentRow()
{
    const int rows = m_Model->rowCount();
    int chosen = rows > 0 ? 0 : -1;
    if (m_Search.Mode == QUICK_FIND_LIST_TEXT) {
        // The first match at or after where the editor's cursor stood.
        for (int row = 0; row < rows; ++row) {
            const int sourceRow = m_Model->mapToSource(m_Model->index(row, 0)).row();
            const int line = QuickFind_LineOfRow(m_TextRows, sourceRow);
            const QRegularExpressionMatch match =
                QuickFind_MatchFrom(m_Search.Pattern, m_TextRows.Strings.value(sourceRow),
                                    m_TextRows.MatchStarts.value(sourceRow));
            const int column =
                match.hasMatch() ? int(match.capturedStart()) + m_TextRows.Indents.value(line) : -1;
            if (line > m_AnchorTextPos.y() ||
                (line == m_AnchorTextPos.y() && column >= m_AnchorTextPos.x())) {
                chosen = row;
                break;
            }
        }
    }
    const QSignalBlocker block(m_List->selectionModel());
    m_List->setCurrentIndex(chosen >= 0 ? m_Model->index(chosen, 0) : QModelIndex());
    if (chosen >= 0 && m_Search.Mode == QUICK_FIND_LIST_TEXT)
        m_List->scrollTo(m_Model->index(chosen, 0), QAbstractItemView::PositionAtTop);
}

void CQuickFindPopup::EmitCurrentMatch()
{
    if (m_Search.Mode != QUICK_FIND_LIST_TEXT || !isVisible())
        return;
    if (m_MatchLength > 0 && m_MatchPos.y() >= 0)
        emit MatchSelected(ActiveFileNo(), m_MatchPos, m_MatchLength);
    else
        emit MatchSelected(ActiveFileNo(), m_AnchorTextPos, 0);
}

QString CQuickFindPopup::GetMatchInfo() const
{
    const int rows = m_Model->rowCount();
    if (rows == 0)
        return QStringLiteral("No Matches");
    return QStringLiteral("%1 of %2").arg(m_List->currentIndex().row() + 1).arg(rows);
}

void CQuickFindPopup::OnButtonFindNextPressed()
{
    const int rows = m_Model->rowCount();
    const QModelIndex current = m_List->currentIndex();
    if (!current.isValid() || rows == 0)
        return;
    m_List->setCurrentIndex(m_Model->index(current.row() + 1 < rows ? current.row() + 1 : 0, 0));
}

void CQuickFindPopup::OnButtonFindPrevPressed()
{
    const int rows = m_Model->rowCount();
    const QModelIndex current = m_List->currentIndex();
    if (!current.isValid() || rows == 0)
        return;
    m_List->setCurrentIndex(m_Model->index(current.row() > 0 ? current.row() - 1 : rows - 1, 0));
}

void CQuickFindPopup::AcceptMatch()
{
    const int row = m_MatchPos.y();
    switch (m_Search.Mode) {
    case QUICK_FIND_LIST_FUNCTION:
    case QUICK_FIND_LIST_GLOBAL_DATA: {
        m_Closing = true;
        close();
        if (row < 0 || row >= m_Symbols.size())
            return;
        const ELF_SYM_HANDLE symbol = m_Symbols[row];
        const QString name = ELF_GetSymQualifiedName(symbol, false);
        if (ELF_LocateSymSource(symbol).IsValid())
            ACTION_Exec(ID_SHOW_SOURCE, name);
        else
            LOG_Info(QStringLiteral("Show.Source (\"%1\"): no source info").arg(name));
        return;
    }
    case QUICK_FIND_LIST_SOURCE_FILE: {
        const QString path = m_Files.Paths.value(row);
        if (path.isEmpty())
            return;
        m_Closing = true;
        close();
        ACTION_Exec(ACTION_ID_FILE_OPEN, path);
        return;
    }
    default:
        // The find dialog takes the text as typed with its options, so its next search finds the
        // same matches as this list.
        if (CFindReplaceDialog *dialog = CFindReplaceDialog::GetInstance()) {
            const QUICK_FIND_OPTIONS options = Options();
            dialog->SetSearchOptions(options.MatchCase, options.MatchWord, options.UseRegexp);
            dialog->SetSearchText(m_Edit->text());
            dialog->SetLookIn(CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT);
        }
        m_Closing = true;
        close();
        return;
    }
}

void CQuickFindPopup::CancelSearch()
{
    const U32 fileNo = ActiveFileNo();
    const QPoint anchor = m_AnchorTextPos;
    m_Closing = true;
    // Closing deletes the popup later; the signal still goes out from a live object.
    close();
    emit MatchSelected(fileNo, anchor, 0);
}

void CQuickFindPopup::StoreAnchor()
{
    QWidget *anchor = GetAnchorWidget();
    if (!anchor)
        return;
    const QRect frame(anchor->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
    m_Anchor = QuickFind_NearestAnchor(frame, anchor->rect(), &m_AnchorOffset);
}

void CQuickFindPopup::PlaceAtAnchor()
{
    QWidget *anchor = GetAnchorWidget();
    if (!anchor)
        return;
    const QRect frame(QPoint(0, 0), frameGeometry().size());
    const QPoint local = QuickFind_AnchoredPos(frame, anchor->rect(), m_Anchor, m_AnchorOffset);
    MoveTo(anchor->mapToGlobal(local));
}

bool CQuickFindPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_Edit || watched == this)) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            CancelSearch();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QApplication::sendEvent(m_List, event);
            return true;
        case Qt::Key_F3:
            if (key->modifiers() & Qt::ShiftModifier)
                OnButtonFindPrevPressed();
            else
                OnButtonFindNextPressed();
            return true;
        default:
            break;
        }
    }
    if (watched == this) {
        switch (event->type()) {
        case QEvent::Show:
            UpdateSearch();
            m_Edit->selectAll();
            m_Edit->setFocus();
            PlaceAtAnchor();
            break;
        case QEvent::Hide:
            StoreAnchor();
            break;
        case QEvent::WindowDeactivate:
            if (!m_Closing) {
                if (m_Search.Mode == QUICK_FIND_LIST_TEXT)
                    AcceptMatch();
                else
                    CancelSearch();
            }
            break;
        default:
            break;
        }
    }
    return CDockablePopup::eventFilter(watched, event);
}
