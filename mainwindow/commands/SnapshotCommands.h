#pragma once

// The Snapshot.* commands that name what the next debug snapshot keeps (a register, a 32-bit
// value), read a value out of the snapshot's target data and write one back into the target.
// The handlers are CMainWindow slots (SnapshotCommands.cpp). GUI thread only.

// Fills the snapshot's target data items that have no bytes yet from the target, as saving a
// snapshot does: registers through the device data manager, memory ranges likewise. The number
// of items left without bytes.
int SnapshotCommands_Capture();

// Installs the snapshot engine's host callbacks and the program version (the main window's
// construction), and removes them (the application is about to quit).
void SnapshotCommands_InstallEngine();
void SnapshotCommands_RemoveEngine();
