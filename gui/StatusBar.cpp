/*
 * Keeps the text and progress state of a single shared status bar apart from the widgets that show
 * it. Most setters store a value and start a single-shot timer; its timeout copies the stored
 * state into the widgets in one pass, so bursts of changes cost one refresh. Progress runs begin
 * and end through the same state, and an end takes effect on the next refresh. The free functions
 * at the bottom forward to the shared instance.
 */
#include "gui/StatusBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {

CStatusBar *statusBar = nullptr;

const int kWindowStatusMinWidth = 20;
// Pixels that GetWindowActionTextWidth holds back in addition to the connection panel's width.
const int kConnectionReserve = 200;

QFrame *SunkenPanel(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// A sunken panel holding one label with its sample text, added to the status bar's row.
QLabel *LabelPanel(QWidget *container, QHBoxLayout *row, QFrame **frame, const char *frameName,
                   const char *labelName, const QString &sampleText)
{
    *frame = SunkenPanel(container, frameName);
    auto *panelLayout = new QHBoxLayout(*frame);
    panelLayout->setContentsMargins(8, 0, 8, 0);
    auto *label = new QLabel(sampleText, *frame);
    label->setObjectName(QLatin1String(labelName));
    panelLayout->addWidget(label);
    row->addWidget(*frame);
    return label;
}

void SetTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

// The parent counts only on the call that creates the bar; later calls ignore it and return the
// existing one.
CStatusBar *CStatusBar::GetInstance(QWidget *parent)
{
    if (!statusBar)
        statusBar = new CStatusBar(parent);
    return statusBar;
}

CStatusBar::CStatusBar(QWidget *parent) : QStatusBar(parent)
{
    // Must come before any refresh, because UpdateWidgets dereferences the widgets created here.
    BuildForm();
    setContentsMargins(0, 0, 0, 0);
    RefreshTimer.setSingleShot(true);
    RefreshTimer.setInterval(REFRESH_DELAY_MS);
    connect(&RefreshTimer, &QTimer::timeout, this, &CStatusBar::OnTimerTimeout);
    connect(this, &QStatusBar::messageChanged, this, &CStatusBar::OnTempStatusMsgChanged);
    RefreshTimer.start();
}

CStatusBar::~CStatusBar()
{
    // After this the next GetInstance call creates a new bar instead of returning a dangling
    // pointer.
    if (statusBar == this)
        statusBar = nullptr;
}

// All panels sit in one container, so OnTempStatusMsgChanged has a single widget to show again.
// Qt's parent ownership deletes the whole tree with the bar.
void CStatusBar::BuildForm()
{
    container = new QWidget(this);
    container->setObjectName(QStringLiteral("StatusBar"));
    auto *layout = new QHBoxLayout(container);
    layout->setObjectName(QStringLiteral("horizontalLayout_5"));
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);

    frameStatus = SunkenPanel(container, "frameStatus");
    frameStatus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *statusLayout = new QHBoxLayout(frameStatus);
    statusLayout->setSpacing(6);
    statusLayout->setContentsMargins(4, 0, 2, 0);
    labelStatus = new QLabel(QStringLiteral("Opening Data File..."), frameStatus);
    labelStatus->setObjectName(QStringLiteral("labelStatus"));
    statusLayout->addWidget(labelStatus);
    frameProgressBar = new QFrame(frameStatus);
    frameProgressBar->setObjectName(QStringLiteral("frameProgressBar"));
    frameProgressBar->setFrameShape(QFrame::NoFrame);
    auto *progressLayout = new QHBoxLayout(frameProgressBar);
    progressLayout->setContentsMargins(0, 2, 0, 3);
    progressBar = new QProgressBar(frameProgressBar);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setStyleSheet(QStringLiteral("border:0px;background-color:transparent"));
    progressBar->setValue(100);
    progressBar->setFormat(QStringLiteral("%p%"));
    progressBar->setTextVisible(false);
    progressLayout->addWidget(progressBar);
    statusLayout->addWidget(frameProgressBar);
    layout->addWidget(frameStatus);

    labelWindowStatus = LabelPanel(container, layout, &frameCursorInfo, "frameCursorInfo",
                                   "labelWindowStatus", QStringLiteral("Ln 100  Ch 100"));
    labelConnectionInfo = LabelPanel(container, layout, &frameConnectionInfo, "frameConnectionInfo",
                                     "labelConnectionInfo", QStringLiteral("Connected"));

    container->setMinimumHeight(container->fontMetrics().height() + 3);
    container->setAutoFillBackground(true); // covers the status bar's own drawing of a tip
    addWidget(container, 1);
}

void CStatusBar::StartTimer()
{
    // A running timer is not restarted, so a steady stream of updates cannot keep postponing the
    // refresh.
    if (!RefreshTimer.isActive())
        RefreshTimer.start();
}

int CStatusBar::GetProgressValue() const
{
    return progressBar->value();
}

// With a bar 1000 wide and a connection panel of 120, the result is 1000 - 120 - 200 = 680. A
// narrow bar can give a negative result: 300 wide yields -20.
int CStatusBar::GetWindowActionTextWidth() const
{
    return width() - frameConnectionInfo->width() - kConnectionReserve;
}

void CStatusBar::SetStatusMessage(const QString &Message)
{
    if (Message == StatusMessage)
        return;
    StatusMessage = Message;
    StartTimer();
}

void CStatusBar::SetProgressMessage(const QString &Message)
{
    ProgressMessage = Message;
    StartTimer();
}

void CStatusBar::SetConnectionInfo(const QString &Info)
{
    ConnectionInfo = Info;
    StartTimer();
}

void CStatusBar::SetActiveWindowStatus(const QString &Text)
{
    WindowStatus = Text;
    StartTimer();
}

void CStatusBar::SetProgressValue(int Value)
{
    ProgressValue = Value;
    StartTimer();
}

void CStatusBar::StartProgress(int Minimum, int Maximum, bool StartDelayed)
{
    ProgressMinimum = Minimum;
    ProgressMaximum = Maximum;
    ProgressValue = Minimum;
    Canceled = false;
    ProgressShown = true;
    // Drops an end still waiting for its refresh; otherwise that refresh would hide the bar of the
    // run starting now.
    EndRequested = false;
    if (StartDelayed)
        StartTimer();
    else
        OnTimerTimeout();
}

// The bar stays visible until the next refresh, so a run started before then takes it over without
// a flicker.
void CStatusBar::EndProgress()
{
    Canceled = false;
    EndRequested = true;
    StartTimer();
}

// Only raises a flag; nothing here stops the work. StartProgress and EndProgress both lower it, so
// it has to be read before the run is ended.
void CStatusBar::OnButtonCancelClicked()
{
    Canceled = true;
}

void CStatusBar::SetFont(const QFont &Font)
{
    setFont(Font);
    // The search is recursive, so labels nested in the panels get the font too.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setFont(Font);
}

void CStatusBar::OnTempStatusMsgChanged(const QString &Message)
{
    // The tip is shown in the status label. The status bar's own message is kept (not
    // cleared), so that the empty message which ends a tip still arrives here; the bar
    // hides its normal widgets while it has a message, so they are shown again over it.
    TemporaryMessage = Message;
    container->show();
    StartTimer();
}

void CStatusBar::OnTimerTimeout()
{
    // Handled before UpdateWidgets so that this same refresh already hides the bar.
    if (EndRequested) {
        ProgressShown = false;
        EndRequested = false;
    }
    UpdateWidgets();
}

void CStatusBar::UpdateWidgets()
{
    frameProgressBar->setVisible(ProgressShown);
    progressBar->setVisible(ProgressShown);
    // Progress text wins over a tip, and a tip over the lasting status. With status "Ready", tip
    // "Save" and progress "Reading", the label shows "Reading" during the run, "Save" after it and
    // "Ready" once the tip ends.
    QString status = StatusMessage;
    if (ProgressShown && !ProgressMessage.isEmpty())
        status = ProgressMessage;
    else if (!TemporaryMessage.isEmpty())
        status = TemporaryMessage;
    SetTextIfChanged(labelStatus, status);
    SetTextIfChanged(labelConnectionInfo, ConnectionInfo);
    if (labelWindowStatus->text() != WindowStatus) {
        labelWindowStatus->setText(WindowStatus);
        labelWindowStatus->setMinimumWidth(kWindowStatusMinWidth);
    }
    // The range goes first because QProgressBar ignores a value outside its current range: with 0
    // to 100 still set, a value of 300 for a run of 0 to 500 would be dropped.
    if (progressBar->minimum() != ProgressMinimum || progressBar->maximum() != ProgressMaximum)
        progressBar->setRange(ProgressMinimum, ProgressMaximum);
    if (progressBar->value() != ProgressValue)
        progressBar->setValue(ProgressValue);
}

void StatusBarProgressStart(int Minimum, int Maximum, const QString &Message)
{
    CStatusBar *bar = CStatusBar::GetInstance();
    // Stored before the start, so a refresh made inside StartProgress already shows this message.
    bar->SetProgressMessage(Message);
    bar->StartProgress(Minimum, Maximum);
}

// Stores the value only; the bar moves at the next refresh, and the timer behind it fires only
// while events are processed.
void StatusBarProgressSetValue(int Value)
{
    CStatusBar::GetInstance()->SetProgressValue(Value);
}

void StatusBarProgressEnd()
{
    CStatusBar::GetInstance()->EndProgress();
}
