#pragma once

class CDevice;

// Whether the target is halted, for a thread that must not wait for a device pass (the GUI
// thread deciding whether a step key or a command may go ahead). When the device thread holds
// its lock it is talking to the target and the engine's own halt state is the answer;
// otherwise the target is asked as CDevice::IsTargetHalted does (at most one round trip).
bool Device_IsTargetHaltedNoWait(CDevice &device);
