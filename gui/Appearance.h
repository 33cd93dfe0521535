#pragma once

#include <QString>

// The colour and font tables as a whole: reset to the defaults, load the user's saved
// choices from the settings store, and save them back. The main window loads them while it
// is built and saves them when the application is about to quit. GUI thread only.

// Every font entry, then every colour entry, back to its default; no backtrace position selected.
void GUI_ResetAppearance();
// Reset, then the saved colours and fonts from AppData/Preferences/Colors and .../Fonts.
void GUI_LoadAppearance();
// The saved colours, then the saved fonts, into the settings store; a saved value equal to
// the default removes its key.
void GUI_SaveAppearance();

// Environment variable of the tests: changes applied after loading, as "KEY=value" items
// separated by ";" (a colour text for COLOR_ keys, a font description for FONT_ keys); an
// item that begins with "+" is also saved, the others count for this run only.
#define GUI_TEST_APPEARANCE_VARIABLE "TELVO_TEST_APPEARANCE"
// Applies such a list; unknown keys and bad values are skipped.
void GUI_ApplyAppearanceChanges(const QString &changes);
