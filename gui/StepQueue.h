#pragma once

// Whether a step waits in the device's queue. A waiting step brings its own halt and the
// update that follows it, so the windows read nothing from the target meanwhile: what they
// read now would be the state before the step. False when there is no device. Any thread.
bool GUI_IsStepQueued();
