#include "mainwindow/ScriptRunningBar.h"

#include "commands/script/ScriptHost.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

namespace {

CScriptRunningBar *s_Bar = nullptr;

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

CScriptRunningBar::CScriptRunningBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("scriptRunningBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    m_Label = new QLabel(QStringLiteral("Script running"), this);
    m_AbortButton = new QPushButton(QStringLiteral("Abort"), this);
    m_AbortButton->setObjectName(QStringLiteral("scriptAbortButton"));
    layout->addWidget(m_Label);
    layout->addWidget(m_AbortButton);
    hide();
    m_NoticeTimer.setSingleShot(true);
    m_NoticeTimer.setTimerType(Qt::PreciseTimer); // never before its time
    m_NoticeTimer.setInterval(PROJSCRIPT_RUNNING_NOTICE_MS);
    connect(&m_NoticeTimer, &QTimer::timeout, this, [this] {
        m_AbortButton->setEnabled(true);
        show();
    });
    connect(m_AbortButton, &QPushButton::clicked, this, &CScriptRunningBar::OnAbortClicked);
    s_Bar = this;
    PROJSCRIPT_RUN_HOOKS hooks;
    hooks.Begin = &CScriptRunningBar::OnCallBegin;
    hooks.Pump = &CScriptRunningBar::OnPump;
    hooks.End = &CScriptRunningBar::OnCallEnd;
    ProjScript_SetRunHooks(hooks);
}

CScriptRunningBar::~CScriptRunningBar()
{
    if (s_Bar != this)
        return;
    s_Bar = nullptr;
    ProjScript_SetRunHooks(PROJSCRIPT_RUN_HOOKS());
    if (m_PumpDepth > 0)
        qApp->removeEventFilter(this);
}

CScriptRunningBar *CScriptRunningBar::GetInstance()
{
    return s_Bar;
}

void CScriptRunningBar::OnCallBegin()
{
    if (s_Bar)
        s_Bar->m_NoticeTimer.start();
}

void CScriptRunningBar::OnPump(int maxMs)
{
    CScriptRunningBar *bar = s_Bar;
    if (!bar)
        return;
    // Filters installed last run first: this one sees the input before the main window's.
    if (bar->m_PumpDepth++ == 0)
        qApp->installEventFilter(bar);
    QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
    // The bar may have gone with its window inside the pump.
    if (s_Bar == bar && --bar->m_PumpDepth == 0)
        qApp->removeEventFilter(bar);
}

void CScriptRunningBar::OnCallEnd()
{
    if (!s_Bar)
        return;
    s_Bar->m_NoticeTimer.stop();
    s_Bar->hide();
}

void CScriptRunningBar::OnAbortClicked()
{
    // Only a flag: the script stops at its next statement, once this click has returned.
    m_AbortButton->setEnabled(false);
    ProjScript_AbortCall();
}

bool CScriptRunningBar::eventFilter(QObject *watched, QEvent *event)
{
    if (!IsUserInput(event->type()))
        return false;
    // A window hands its input on to its widgets, which are looked at one by one.
    if (qobject_cast<QWindow *>(watched))
        return false;
    const QWidget *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return true; // shortcuts and actions would run commands inside the script
    if (widget == this || isAncestorOf(widget))
        return false;
    // A dialog opened meanwhile (the question whether to save at a close) must be answerable.
    const QWidget *modal = QApplication::activeModalWidget();
    return !(modal && (widget->window() == modal));
}
