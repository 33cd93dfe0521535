/*
 * Asks the user for one value in a modal dialog, and tells what kind of input came last and
 * whether a key would edit text. The constructor builds every editor at once and hides most of
 * them; the setters fill in texts and limits, and then one of the Get methods shows its editor,
 * runs the dialog and reads the result. ValueKind, set by that method, steers the checking in
 * OnTextValueChanged while the user types. Both button handlers record a result and close, and
 * RunAccepted turns that into yes or no. CInput works apart from the dialog, as a filter on the
 * application object.
 */
#include "gui/InputDialog.h"

#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include <memory>

namespace {

enum : int
{
    INITIAL_WIDTH = 219,
    INITIAL_HEIGHT = 171,
    LINE_EDIT_EXTRA_HEIGHT = 8,
    COMBO_EXTRA_HEIGHT = 12,
    SIZE_HINT_EXTRA_WIDTH = 55,
    SIZE_HINT_LINE_HEIGHTS = 9,
    MULTI_LINE_MIN_HEIGHT = 70,
    // The largest 32-bit signed number, used to lift the one-character limit again after GetChar.
    UNLIMITED_LENGTH = 2147483647,
};

// A frame without a border, used only to group widgets so that they can be laid out, shown and
// hidden together.
QFrame *PlainFrame(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

} // namespace

// Serves both the check while typing and the final reading, so the two agree on what a number is.
// On failure *value keeps its old content; the pointer must not be null.
bool InputDialog_ParseUInt(const QString &text, U32 *value)
{
    bool ok = false;
    // Base 0 lets the prefix choose the base: "16" is 16, "0x10" is 16 and "010" is 8. Blanks at
    // both ends are ignored.
    const qulonglong number = text.trimmed().toULongLong(&ok, 0);
    // Parsing in 64 bits lets 4294967296 be read and then refused here, instead of being cut to 32
    // bits. Empty text fails through ok.
    if (!ok || number > 0xFFFFFFFFull)
        return false;
    *value = static_cast<U32>(number);
    return true;
}

// Builds two stacked parts, the input area and the button row, then hides the optional widgets,
// sizes the dialog and connects the signals last.
CInputDialog::CInputDialog(QWidget *parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("InputDialog"));
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);
    setAutoFillBackground(true);
    setModal(true);
    setWindowTitle(QStringLiteral("Input"));

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(4);
    outer->setContentsMargins(0, 0, 0, 0);

    frameOuter = PlainFrame(this, "frameOuter");
    auto *outerLayout = new QVBoxLayout(frameOuter);
    outerLayout->setSpacing(5);
    outerLayout->setContentsMargins(7, 7, 7, 7);

    groupBox = new QGroupBox(QStringLiteral("GroupBox"), frameOuter);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *groupLayout = new QVBoxLayout(groupBox);
    groupLayout->setSpacing(2);
    // Keeps the style's top margin, which the other three fixed margins do not follow.
    const QMargins defaults = groupLayout->contentsMargins();
    groupLayout->setContentsMargins(6, defaults.top(), 6, 9);

    label = new QLabel(QStringLiteral("TextLabel"), groupBox);
    label->setObjectName(QStringLiteral("label"));
    groupLayout->addWidget(label);

    frame = PlainFrame(groupBox, "frame");
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // The line edit, the range pair and the combo box share one row, since ShowOnly leaves at most
    // one of them visible.
    lineEdit = new QLineEdit(frame);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    frameLayout->addWidget(lineEdit);
    frameMinMax = PlainFrame(frame, "frameMinMax");
    auto *minMaxLayout = new QHBoxLayout(frameMinMax);
    minMaxLayout->setContentsMargins(0, 0, 0, 0);
    lineEditMin = new QLineEdit(frameMinMax);
    lineEditMin->setObjectName(QStringLiteral("lineEditMin"));
    labelMax = new QLabel(QStringLiteral("to"), frameMinMax);
    labelMax->setObjectName(QStringLiteral("labelMax"));
    lineEditMax = new QLineEdit(frameMinMax);
    lineEditMax->setObjectName(QStringLiteral("lineEditMax"));
    minMaxLayout->addWidget(lineEditMin);
    minMaxLayout->addWidget(labelMax);
    minMaxLayout->addWidget(lineEditMax);
    frameLayout->addWidget(frameMinMax);
    comboBox = new QComboBox(frame);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    comboBox->setMinimumWidth(19);
    frameLayout->addWidget(comboBox);
    groupLayout->addWidget(frame);

    frameTextEdit = PlainFrame(groupBox, "frameTextEdit");
    auto *textLayout = new QVBoxLayout(frameTextEdit);
    textLayout->setSpacing(0);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textEdit = new QPlainTextEdit(frameTextEdit);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setMinimumHeight(20);
    textEdit->setAutoFillBackground(true);
    textEdit->setFrameShape(QFrame::NoFrame);
    // No scroll bars, as sizeHint measures the text and sizes the dialog from it.
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next widget instead of putting a tab character into the text.
    textEdit->setTabChangesFocus(true);
    // Giving the text area the window's colour in all three states makes it look like a label when
    // it shows information; GetMultiLineText replaces this with white.
    QPalette palette = textEdit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    textEdit->setPalette(palette);
    textEdit->setTabStopDistance(2 * QFontMetrics(GUI_GetFont(FONT_APP)).horizontalAdvance(QLatin1Char('0')));
    textLayout->addWidget(textEdit);
    groupLayout->addWidget(frameTextEdit);

    outerLayout->addWidget(groupBox);
    checkBox = new QCheckBox(QStringLiteral("CheckBox"), frameOuter);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    outerLayout->addWidget(checkBox);
    outer->addWidget(frameOuter);
    // Takes up spare height, so that a taller dialog does not stretch the input area or the
    // buttons.
    outer->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    frameButtons = PlainFrame(this, "frameButtons");
    auto *buttonsLayout = new QHBoxLayout(frameButtons);
    const QMargins buttonDefaults = buttonsLayout->contentsMargins();
    buttonsLayout->setContentsMargins(buttonDefaults.left(), 0, buttonDefaults.right(), 9);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, frameButtons);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonsLayout->addWidget(buttonBox);
    outer->addWidget(frameButtons);

    setTabOrder(lineEdit, comboBox);
    setTabOrder(comboBox, buttonBox);
    setTabOrder(buttonBox, checkBox);

    // The line edit stays as the default editor; the rest appears only when a setter or a Get
    // method asks for it.
    frameTextEdit->hide();
    checkBox->hide();
    label->hide();
    comboBox->hide();
    frameMinMax->hide();

    GUI_InitDialogStyle(this);
    AdjustSize();
    move(GetShowPosition());

    connect(textEdit, &QPlainTextEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    connect(lineEdit, &QLineEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    // Qt calls slots in the order of connection, so TextValueChanged goes out after
    // OnTextValueChanged has dealt with the new text.
    connect(lineEdit, &QLineEdit::textChanged, this, &CInputDialog::TextValueChanged);
    // Return in any of the three line edits takes the same path as the OK button.
    for (QLineEdit *edit : {lineEdit, lineEditMin, lineEditMax})
        connect(edit, &QLineEdit::returnPressed, this, &CInputDialog::OnAcceptButtonClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CInputDialog::OnAcceptButtonClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CInputDialog::OnRejectButtonClicked);
}

// Accepts a menu command's text as it is: "&Find..." becomes "Find".
void CInputDialog::SetTitle(const QString &text)
{
    QString title = text;
    title.remove(QLatin1Char('&'));
    title.remove(QStringLiteral("..."));
    setWindowTitle(title);
}

void CInputDialog::SetGroupTitle(const QString &text)
{
    groupBox->setTitle(text);
    groupBox->setVisible(!text.isEmpty());
}

// Uses the same text widget as GetMultiLineText, which clears it and makes it writable. The text
// also influences the dialog's size through sizeHint.
void CInputDialog::SetInfoText(const QString &text)
{
    textEdit->setPlainText(text);
    textEdit->setReadOnly(true);
    frameTextEdit->setVisible(!text.isEmpty());
}

void CInputDialog::SetCheckBoxText(const QString &text)
{
    checkBox->setText(text);
    checkBox->setVisible(!text.isEmpty());
}

// Only stores the limit; it takes effect at the next text change. Zero or less means no limit.
void CInputDialog::SetMaxChars(int maxChars)
{
    MaxChars = maxChars;
}

void CInputDialog::SetOkButtonText(const QString &text)
{
    if (QPushButton *ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setText(text);
}

// Six significant digits are kept: 0.25 stays "0.25", while 1234567 becomes "1.23457e+06" and is
// read back by GetRange as 1234570.
void CInputDialog::SetRange(double first, double second)
{
    lineEditMin->setText(QString::number(first, 'g', 6));
    lineEditMax->setText(QString::number(second, 'g', 6));
}

// Takes one of the four editors listed below; any other pointer would hide them all. The casts
// give the list a single element type.
void CInputDialog::ShowOnly(QWidget *shown)
{
    for (QWidget *editor : {static_cast<QWidget *>(lineEdit), static_cast<QWidget *>(comboBox),
                            static_cast<QWidget *>(frameMinMax), static_cast<QWidget *>(frameTextEdit)})
        editor->setVisible(editor == shown);
}

// Sizes and places the dialog anew, because the setters and ShowOnly may have changed its content,
// then blocks in exec(). Every result other than RESULT_ACCEPTED counts as a refusal.
bool CInputDialog::RunAccepted()
{
    AdjustSize();
    move(GetShowPosition());
    exec();
    return GetResult() == RESULT_ACCEPTED;
}

// Text set beforehand is offered selected, so that typing replaces it. An empty return can mean a
// refusal or an accepted empty field.
QString CInputDialog::GetText()
{
    ValueKind = VALUE_KIND_TEXT;
    ShowOnly(lineEdit);
    if (!lineEdit->text().isEmpty())
        lineEdit->selectAll();
    return RunAccepted() ? lineEdit->text() : QString();
}

// Returns one UTF-16 unit, or 0 when the dialog was refused or the field left empty.
ushort CInputDialog::GetChar()
{
    ValueKind = VALUE_KIND_TEXT;
    ShowOnly(lineEdit);
    if (!lineEdit->text().isEmpty())
        lineEdit->selectAll();
    // Also cuts text that is already there: "abc" becomes "a". The limit is lifted after the run,
    // so that the same dialog can ask for longer text later.
    lineEdit->setMaxLength(1);
    const bool accepted = RunAccepted();
    lineEdit->setMaxLength(UNLIMITED_LENGTH);
    const QString text = lineEdit->text();
    return accepted && !text.isEmpty() ? text.at(0).unicode() : 0;
}

// Starts empty on each call, so earlier text is not offered again, and turns the information area
// into a framed, writable editor.
QString CInputDialog::GetMultiLineText()
{
    ValueKind = VALUE_KIND_TEXT;
    ShowOnly(frameTextEdit);
    textEdit->setReadOnly(false);
    textEdit->clear();
    textEdit->setStyleSheet(QStringLiteral("background: white"));
    textEdit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    textEdit->setMinimumHeight(MULTI_LINE_MIN_HEIGHT);
    textEdit->setFocus();
    return RunAccepted() ? textEdit->toPlainText() : QString();
}

// The 64-bit return type holds the full U32 range. NO_UINT stands for a refused dialog, and 0 is
// returned for accepted text that is not a valid number.
I64 CInputDialog::GetUInt()
{
    ValueKind = VALUE_KIND_UNSIGNED;
    ShowOnly(lineEdit);
    if (!lineEdit->text().isEmpty())
        lineEdit->selectAll();
    if (!RunAccepted())
        return NO_UINT;
    U32 value = 0;
    return InputDialog_ParseUInt(lineEdit->text(), &value) ? static_cast<I64>(value) : 0;
}

QString CInputDialog::GetComboText()
{
    ValueKind = VALUE_KIND_TEXT;
    ShowOnly(comboBox);
    comboBox->setFocus();
    return RunAccepted() ? comboBox->currentText() : QString();
}

// Returns the two numbers in the order of their fields, without comparing them. {0, 0} stands for
// a refusal and for a field that does not parse, so it cannot be told from an entered pair of
// zeros.
std::pair<double, double> CInputDialog::GetRange()
{
    ValueKind = VALUE_KIND_UNSIGNED;
    ShowOnly(frameMinMax);
    if (!RunAccepted())
        return {0, 0};
    bool firstOk = false;
    bool secondOk = false;
    const double first = lineEditMin->text().toDouble(&firstOk);
    const double second = lineEditMax->text().toDouble(&secondOk);
    if (!firstOk || !secondOk)
        return {0, 0};
    return {first, second};
}

void CInputDialog::OnTextValueChanged()
{
    // Asks whether the line edit would show if the dialog did, so the choice is also right for
    // changes made before the dialog is on screen.
    const bool useLine = lineEdit->isVisibleTo(this);
    QString text = useLine ? lineEdit->text() : textEdit->toPlainText();
    // For numbers only the OK button follows the text; the character limit below does not apply.
    if (ValueKind == VALUE_KIND_UNSIGNED) {
        U32 value = 0;
        if (QPushButton *ok = buttonBox->button(QDialogButtonBox::Ok))
            ok->setEnabled(InputDialog_ParseUInt(text, &value));
        return;
    }
    if (MaxChars <= 0)
        return;
    if (text.size() > MaxChars) {
        text.truncate(MaxChars);
        // setPlainText would emit textChanged and enter this method again; the blocker holds that
        // back until the end of the block.
        const QSignalBlocker blocker(textEdit);
        textEdit->setPlainText(text);
        // Replacing the text puts the cursor at the start. Moving it to the end of the first
        // paragraph lets typing go on where it was when the text is a single line.
        QTextCursor cursor = textEdit->textCursor();
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::EndOfBlock);
        textEdit->setTextCursor(cursor);
    }
    // Counts after the cut, so the first number does not exceed the second: 90 characters with a
    // limit of 80 give "80/80 characters".
    label->setText(QString::number(text.size()) + QLatin1Char('/') + QString::number(MaxChars) +
                   QStringLiteral(" characters"));
}

// The result is stored before close(), so that whatever runs during closing already finds it.
void CInputDialog::OnAcceptButtonClicked()
{
    ResultOverride = RESULT_ACCEPTED;
    close();
}

void CInputDialog::OnRejectButtonClicked()
{
    ResultOverride = RESULT_REJECTED;
    close();
}

// Repeats the sizing and placing at the moment of showing, which also covers a dialog shown
// without RunAccepted.
void CInputDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    AdjustSize();
    move(GetShowPosition());
}

// Heights come from the current application font on each call, so a font change is picked up the
// next time the dialog is shown.
void CInputDialog::AdjustSize()
{
    const int lineHeight = GUI_GetLineHeight(FONT_APP);
    lineEdit->setMinimumHeight(lineHeight + LINE_EDIT_EXTRA_HEIGHT);
    comboBox->setMinimumHeight(lineHeight + COMBO_EXTRA_HEIGHT);
    EqualizeButtonWidths();
    resize(sizeHint());
}

// Needs two passes, since the widest button is known only after all were measured: hints of 60 and
// 75 give both a minimum of 75. The hint does not depend on the minimum set here, so a shorter
// text can make the buttons narrower again.
void CInputDialog::EqualizeButtonWidths()
{
    int widest = 0;
    for (QAbstractButton *button : buttonBox->buttons())
        widest = std::max(widest, button->sizeHint().width());
    for (QAbstractButton *button : buttonBox->buttons())
        button->setMinimumWidth(widest);
}

// Takes the larger width and the larger height of the information text and the title, then adds
// fixed room for the other widgets. With a union of 200 by 15 and a line height of 15 the result
// is 255 by 150.
QSize CInputDialog::sizeHint() const
{
    const QFontMetrics metrics(textEdit->font());
    const QRect box(0, 0, 999, 999);
    // The added word reserves room beside the title, so that a long title is not cut off by the
    // title bar's buttons.
    const QRect united = metrics.boundingRect(box, 0, textEdit->toPlainText())
                             .united(metrics.boundingRect(box, 0, windowTitle() + QStringLiteral("BUTTONS")));
    if (!united.isValid())
        return CDialog::sizeHint();
    return {united.width() + SIZE_HINT_EXTRA_WIDTH,
            united.height() + SIZE_HINT_LINE_HEIGHTS * GUI_GetLineHeight(FONT_APP)};
}

// Centres the dialog on the active window, or on the mouse pointer when the application has none
// active.
QPoint CInputDialog::GetShowPosition() const
{
    QPoint anchor = QCursor::pos();
    if (QWidget *active = QApplication::activeWindow()) {
        const QRect r = active->geometry();
        anchor = QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
        if (active->parentWidget())
            anchor = active->parentWidget()->mapToGlobal(anchor);
    }
    // height() does not include the title bar, so the dialog is moved up by that much. A centre at
    // y = 249, a height of 100 and a title bar of 20 give 249 - 50 - 20 = 179.
    const int titleHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return {anchor.x() - width() / 2, anchor.y() - height() / 2 - titleHeight};
}

// ---- CInput

CInput *CInput::GetInstance()
{
    // Created at the first call and kept for the rest of the run. That call has to come after the
    // application object exists: the filter is installed only then, and later calls do not try
    // again.
    static CInput *instance = nullptr;
    if (!instance) {
        instance = new CInput();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(instance);
    }
    return instance;
}

// Sees the events of the application's objects before they do and only takes note of the kind.
// Other events, such as mouse moves, leave the last kind as it was.
bool CInput::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        LastInputKind = INPUT_MOUSE;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        LastInputKind = INPUT_KEY;
        break;
    case QEvent::Wheel:
        LastInputKind = INPUT_WHEEL;
        break;
    default:
        break;
    }
    // False lets the event go on to its receiver; true would swallow the application's input.
    return false;
}

// Standard shortcuts that change the text. Copy and Select All are absent because they leave it
// unchanged.
QList<int> GetTextEditKeys()
{
    return {QKeySequence::Redo,
            QKeySequence::Undo,
            QKeySequence::Cut,
            QKeySequence::Paste,
            QKeySequence::Delete,
            QKeySequence::AddTab,
            QKeySequence::Replace,
            QKeySequence::DeleteStartOfWord,
            QKeySequence::DeleteEndOfWord,
            QKeySequence::DeleteEndOfLine,
            QKeySequence::InsertParagraphSeparator,
            QKeySequence::InsertLineSeparator};
}

// Compares the key with the platform's bindings for the standard edits first, then tries it out on
// a hidden editor.
bool IsTextEditKey(QKeyEvent *event)
{
    // Drops the other modifiers, such as the keypad flag, which would otherwise spoil the
    // comparison of the key texts.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const QString keyText = QKeySequence(QKeyCombination(held, static_cast<Qt::Key>(event->key())))
                                .toString(QKeySequence::PortableText);
    for (int standard : GetTextEditKeys())
        for (const QKeySequence &binding :
             QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(standard)))
            if (binding.toString(QKeySequence::PortableText) == keyText)
                return true;
    const bool ctrl = held & Qt::ControlModifier;
    const bool alt = held & Qt::AltModifier;
    // Ctrl alone or Alt alone makes a command, not a character. Both together go on to the probe,
    // because AltGr can arrive as Ctrl+Alt and does type characters.
    if (ctrl != alt)
        return false;
    // A probe editor tells whether the key inserts or removes text.
    static QPlainTextEdit *probe = nullptr;
    if (!probe)
        probe = new QPlainTextEdit();
    // Sets the text afresh, so that an earlier key leaves no trace and the document starts out
    // unmodified.
    probe->setPlainText(QStringLiteral("w1 w2 w3 \n w4 w5 \n w6"));
    QTextCursor cursor = probe->textCursor();
    cursor.movePosition(QTextCursor::Start);
    // One step in, the cursor has text on both sides: Backspace can remove "w" and Delete can
    // remove "1". At the very start Backspace would change nothing and be missed.
    cursor.movePosition(QTextCursor::Right);
    probe->setTextCursor(cursor);
    // A copy is sent, so the probe cannot alter the accepted state of the caller's event.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
    QCoreApplication::sendEvent(probe, &copy);
    // Typing a letter sets the flag; an arrow key only moves the cursor and leaves it false.
    return probe->document()->isModified();
}
