#pragma once

#include "foundation/Types.h"

#include <QString>
#include <Qt>

class QRect;
class QWheelEvent;
class QWidget;

// Text, input and session services of the windows. GUI thread only.

// The key in the portable key-sequence text, with "Ctrl+", "Shift+" and "Alt+" in that
// order in front; other modifiers are ignored.
QString GUI_KeyToText(int key, Qt::KeyboardModifiers modifiers);
// Left, top, right and bottom (inclusive corners) joined by ",".
QString GUI_RectToText(const QRect &rect);
// The screens' layout as lines for the debug log.
QString GUI_GetDesktopInfoText();

// Forwards wheel input so that fine-grained (touch-pad) deltas add up to one notch: a delta
// of 120 or more goes on unchanged; smaller ones accumulate until they reach +-120, which
// sends one event of delta +-1. Nothing for null.
void GUI_ForwardWheelEvent(QWheelEvent *event, QWidget *target);

// Bits of the preference that lists the kinds of session information not to save.
enum SESSION_SAVE_BITS : int
{
    SESSION_SAVE_NOTHING = 0x00, // no bit of its own: true only when nothing at all is saved
    SESSION_SAVE_WINDOW_LAYOUT = 0x01,
    SESSION_SAVE_TABLE_HEADERS = 0x02,
    SESSION_SAVE_OPEN_DOCUMENTS = 0x04,
    SESSION_SAVE_BREAKPOINTS = 0x08,
    SESSION_SAVE_EXPRESSIONS = 0x10,
    SESSION_SAVE_REGISTER_SELECTION = 0x20,
};
// True when the preference has no value, is all ones, or has the bit set.
bool IsSessionSaveDisabled(int bit);

// ---- The backtrace position shown in sync with the instruction trace

// What the selection asks of the device and of the trace store; the layers that own them
// register it at start-up. Each answers false when it has no such value.
struct GUI_BACKTRACE_SOURCES
{
    bool (*GetCurrentPC)(U64 *pc) = nullptr;  // the device's current PC, when valid
    bool (*GetRecordedPC)(U64 *pc) = nullptr; // the PC of its last execution-state update, when valid
    // Entry `index` (0 = first) of the instruction trace's address list; false beyond it.
    bool (*GetTraceAddress)(U64 index, U64 *address) = nullptr;
};
void GUI_SetBacktraceSources(const GUI_BACKTRACE_SOURCES &sources);

struct GUI_BACKTRACE_SELECTION
{
    I64 Position = -1;                  // 0 the current PC, n > 0 trace entry n, negative none
    U64 Address = static_cast<U64>(-1); // all ones: none
    bool AddressValid = false;
    bool PositionSelected = false; // set by the main window while a selection exists
};
const GUI_BACKTRACE_SELECTION &GUI_GetBacktraceSelection();
void GUI_SetBacktracePosition(I64 position);
void GUI_SetBacktracePositionSelected(bool selected);
// Whether the instruction trace holds a history to select a backtrace position in (its first
// entry exists).
bool GUI_HasBacktraceHistory();
// No position selected (the appearance reset).
void GUI_ClearBacktraceSelection();
// A selection exists and the preference to follow it is on.
bool GUI_IsTraceSyncActive();

// Set once the main window has connected all windows at its first showing; windows check it
// before work that needs the finished GUI.
bool GUI_IsInitComplete();
void GUI_SetInitComplete(bool complete);
