/*
 * Collects small helpers for the windows: texts for keys and screens, wheel forwarding, preference
 * checks and the shared backtrace selection. The backtrace part reads through callbacks registered
 * with GUI_SetBacktraceSources; until they are set, no trace address is found.
 * GUI_SetBacktracePosition turns a position into an address, and the selected flag is kept apart
 * from it. Wheel remainder, selection and init flag are single values shared by all callers.
 */
#include "gui/GuiUtils.h"

#include "foundation/SysVars.h"

#include <QApplication>
#include <QKeySequence>
#include <QRect>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>

namespace {

const int kWheelNotch = 120;

// Carries partial wheel turns from one call to the next, whatever the target, until they make a
// full notch.
int wheelAccumulator = 0;
GUI_BACKTRACE_SOURCES backtraceSources;
GUI_BACKTRACE_SELECTION backtraceSelection;

// Trace entries from this value on are markers, not addresses.
const U64 kFirstTraceMarker = 0xFFFFFFF0u;

} // namespace

// Each modifier is put in front of the text so far, so they read Ctrl, Shift, Alt whatever the
// order of the flags: Ctrl and Alt with F give "Ctrl+Alt+F". Portable text does not vary with the
// user's language.
QString GUI_KeyToText(int key, Qt::KeyboardModifiers modifiers)
{
    QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    if (modifiers & Qt::AltModifier)
        text.prepend(QStringLiteral("Alt+"));
    if (modifiers & Qt::ShiftModifier)
        text.prepend(QStringLiteral("Shift+"));
    if (modifiers & Qt::ControlModifier)
        text.prepend(QStringLiteral("Ctrl+"));
    return text;
}

// QRect's right and bottom are the last pixels inside, so a 1920x1080 screen at the origin reads
// "0,0,1919,1079".
QString GUI_RectToText(const QRect &rect)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.left())
        .arg(rect.top())
        .arg(rect.right())
        .arg(rect.bottom());
}

QString GUI_GetDesktopInfoText()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    QString text = QStringLiteral("Desktop Screen Info:\n");
    text += QStringLiteral("PrimaryScreen:\t\t%1\n").arg(screens.indexOf(primary));
    // The siblings include the screen itself, hence more than one.
    const bool virtualDesktop = primary && primary->virtualSiblings().size() > 1;
    text += QStringLiteral("VirtualDesktop:\t\t%1\n").arg(virtualDesktop ? 1 : 0);
    if (primary) {
        text += QStringLiteral("AvailableGeometry:\t") + GUI_RectToText(primary->availableGeometry()) +
                QStringLiteral("\n");
        text += QStringLiteral("ScreenGeometry:\t\t") + GUI_RectToText(primary->geometry()) +
                QStringLiteral("\n");
    }
    text += QStringLiteral("Screens:\n");
    for (QScreen *screen : screens) {
        text += QStringLiteral("AvailableGeometry:\t") + GUI_RectToText(screen->availableGeometry()) +
                QStringLiteral("\n");
        text +=
            QStringLiteral("ScreenGeometry:\t\t") + GUI_RectToText(screen->geometry()) + QStringLiteral("\n");
    }
    return text;
}

void GUI_ForwardWheelEvent(QWheelEvent *event, QWidget *target)
{
    if (!event || !target)
        return;
    const int delta = event->angleDelta().y();
    if (delta >= kWheelNotch) {
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(target, &copy);
        return;
    }
    // Small steps add up: three deltas of 40 reach 120 and send one event. Its angle delta is 1 or
    // -1, a direction rather than a distance, and whatever exceeds the notch is dropped.
    wheelAccumulator += delta;
    if (wheelAccumulator < kWheelNotch && wheelAccumulator > -kWheelNotch)
        return;
    const int step = wheelAccumulator > 0 ? 1 : -1;
    wheelAccumulator = 0;
    QWheelEvent notch(event->position(), event->globalPosition(), QPoint(), QPoint(0, step), event->buttons(),
                      event->modifiers(), event->phase(), event->inverted());
    QApplication::sendEvent(target, &notch);
}

// Without the preference row or its value, saving counts as disabled. With flags 5, bits 1 and 4
// are disabled and bit 2 is not; all ones disables everything, even for a bit argument of 0.
bool IsSessionSaveDisabled(int bit)
{
    const SYS_VAR *row = SysVar_GetRow(PREF_SESSION_SAVE_FLAGS);
    if (!row || !row->Value)
        return true;
    const U32 flags = static_cast<U32>(SysVar_GetValue(row));
    return flags == 0xFFFFFFFFu || (flags & static_cast<U32>(bit)) != 0;
}

void GUI_SetBacktraceSources(const GUI_BACKTRACE_SOURCES &sources)
{
    backtraceSources = sources;
}

// Asks for entry 0 only to learn whether there is one; the address itself is not used.
bool GUI_HasBacktraceHistory()
{
    U64 first = 0;
    return backtraceSources.GetTraceAddress && backtraceSources.GetTraceAddress(0, &first);
}

// Refers to the live selection, so its contents change with the next call that sets a position.
const GUI_BACKTRACE_SELECTION &GUI_GetBacktraceSelection()
{
    return backtraceSelection;
}

// Position 0 is the current PC, n above 0 is trace entry n - 1, and a negative one has no address.
// The address is first set to all ones and invalid, so each early return leaves a defined state.
void GUI_SetBacktracePosition(I64 position)
{
    GUI_BACKTRACE_SELECTION &s = backtraceSelection;
    s.Position = position;
    s.Address = static_cast<U64>(-1);
    s.AddressValid = false;
    if (position < 0)
        return;
    U64 address = 0;
    if (position == 0) {
        // The PC counts as known even when neither value is valid (the address stays all ones).
        s.AddressValid = true;
        // The recorded PC is asked only if the current one is unavailable.
        if ((backtraceSources.GetCurrentPC && backtraceSources.GetCurrentPC(&address)) ||
            (backtraceSources.GetRecordedPC && backtraceSources.GetRecordedPC(&address)))
            s.Address = address;
        return;
    }
    // Markers are refused like a failed read: the position is kept, but the address stays invalid.
    if (backtraceSources.GetTraceAddress && backtraceSources.GetTraceAddress(U64(position - 1), &address) &&
        address < kFirstTraceMarker) {
        s.Address = address;
        s.AddressValid = true;
    }
}

void GUI_SetBacktracePositionSelected(bool selected)
{
    backtraceSelection.PositionSelected = selected;
}

// Position and address stay as they were; only the selected flag goes, which also ends trace sync.
void GUI_ClearBacktraceSelection()
{
    backtraceSelection.PositionSelected = false;
}

// Needs both a selected position and a nonzero preference; a missing row counts as off.
bool GUI_IsTraceSyncActive()
{
    const SYS_VAR *row = SysVar_GetRow(PREF_TRACE_SYNC_WITH_CODE);
    return backtraceSelection.PositionSelected && row && row->Value && SysVar_GetValue(row) != 0;
}

namespace {
bool guiInitComplete = false; // GUI thread only
} // namespace

bool GUI_IsInitComplete()
{
    return guiInitComplete;
}

void GUI_SetInitComplete(bool complete)
{
    guiInitComplete = complete;
}
