#pragma once

#include "device/common/DeviceTypes.h"
#include "foundation/Types.h"

struct DEVICE_JOB;

// The TargetToGUI ring: everything the engine tells the GUI thread (processed jobs, log
// lines, progress, requests) travels as a small event through one process-wide ring that
// the event worker drains on the GUI thread. Texts travel in a ring of text buffers beside it.

enum TARGET_TO_GUI_EVENT_TYPES : int
{
    TTG_NONE = 0,
    TTG_JOB_PROCESSED = 1,
    TTG_EVAL_BP_CONDITION = 2,
    TTG_CONFIG_PARAM_CHANGED = 3,
    TTG_HW_CAPABILITY_CHANGED = 4,
    TTG_CONNECTION_LOST = 5,
    TTG_ABOUT_TO_DISCONNECT = 6,
    TTG_ABOUT_TO_RESUME = 7,
    TTG_ABOUT_TO_STEP = 8,
    TTG_ENDIANESS_CHANGED = 9,
    TTG_LOG_MSG = 11,
    TTG_SET_STATUS_MSG = 12,
    TTG_SET_PROGRESS_MSG = 13,
    TTG_START_PROGRESS = 14,
    TTG_END_PROGRESS = 15,
    TTG_SET_PROGRESS_VALUE = 16,
    TTG_SEMIHOSTING_REQUEST = 17,
};

struct TARGET_TO_GUI_EVENT
{
    int EventType; // 0 = free slot
    U64 Param1;
    U64 Param2;
};
static_assert(sizeof(TARGET_TO_GUI_EVENT) == 24);

enum : int
{
    TTG_RING_SIZE = 10000,
    TTG_TEXT_RING_SIZE = 1000,
    TTG_TEXT_MAX_LENGTH = 1000, // characters a text keeps; its buffer holds one more byte
    TTG_TEXT_BUFFER_SIZE = TTG_TEXT_MAX_LENGTH + 1,
    TTG_QUEUE_FULL_WARN_INTERVAL_MS = 1000, // at most one queue-full warning in this time
};

// Forgets when the queue-full warning was last given (tests).
void TargetToGUI_ResetQueueFullWarning();

// Whether events of this type carry a text (Param1 is then a text-buffer index).
bool TargetToGUI_IsTextEvent(int eventType);

// Appends one event: 0, or -1 when the ring is full (the event is dropped with a warning)
// or the type is 0 or a text event.
// Starts the worker's timer when it is idle.
int TargetToGUI_Post(int eventType, U64 param1, U64 param2);
// Appends a text event: the text (cut to 1,000 characters) goes into a text buffer that
// stays reserved until the event has been taken out. -1 when either ring is full.
int TargetToGUI_PostText(int eventType, const char *text, U64 param2);
// Takes the oldest event out; an all-zero event when the ring is empty. For a text event
// the text is copied to `textOut` (TTG_TEXT_BUFFER_SIZE bytes, may be null) and its buffer freed.
void TargetToGUI_Pop(TARGET_TO_GUI_EVENT *out, char *textOut);
// Copies the event `offset` places after the oldest one; 0 when there is none there, else 1.
int TargetToGUI_Peek(int offset, TARGET_TO_GUI_EVENT *out);
// Number of undelivered events.
int TargetToGUI_Count();
// Takes out every processed-job event whose job lies in [begin, end) and hands each job
// address to `release` (after the ring's lock is given up). Used when a device goes away.
typedef void (*TTG_JOB_RELEASE)(DEVICE_JOB *job, void *context);
int TargetToGUI_DropJobEvents(const void *begin, const void *end, TTG_JOB_RELEASE release, void *context);

// The notifications of the engine, in event order.
void NotifyJobProcessed(DEVICE_JOB *job);
void NotifyEvalBPCondition(U64 pc);
void NotifyConfigParamChanged(int paramId, U64 value);
void NotifyHWCapabilityChanged(int index, int value);
void NotifyConnectionLost();
void NotifyAboutToDisconnect();
void NotifyAboutToResume(int resumeMode);
void NotifyAboutToStep();
void NotifyEndianessChanged(int dataEndian, int codeEndian);
void NotifyLogMsg(const char *text, MSG_FLAGS flags);
void NotifySetStatusMsg(const char *text);
void NotifySetProgressMsg(const char *text);
void NotifyStartProgress(int minimum, int maximum);
void NotifyEndProgress();
void NotifySetProgressValue(int value);
void NotifySemihostingRequest(U64 a, U64 b);

// The worker that drains the ring registers itself here (null when it goes away).
class CDeviceEventWorker;
void TargetToGUI_SetWorker(CDeviceEventWorker *worker);
// The worker found the ring empty and stops its timer: the next post starts it again.
// Returns true when events arrived meanwhile and the caller must keep its timer running.
bool TargetToGUI_WorkerGoesIdle();
