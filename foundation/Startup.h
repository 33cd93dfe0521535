#pragma once

class QCoreApplication;

// The program's start-up and shutdown. The order is fixed: the log reads the parsed
// command line, the main window reads the prepared messages and the settings, the
// console depends on the debug option. The objects of the layers above the foundation
// (the GUI application object, the device data manager, the main window, the
// application console) are made through functions the executable registers here.
struct APP_STARTUP_HOOKS
{
    // The Qt application object (a QApplication), its drag start distance set to 30 pixels.
    QCoreApplication *(*CreateApplication)(int &argc, char **argv) = nullptr;
    // Font 0 of the font table set to the base font, without saving it.
    void (*SetBaseFont)() = nullptr;
    void (*CreateDeviceDataManager)() = nullptr;
    // False when the main window could not be created.
    bool (*CreateMainWindow)() = nullptr;
    // The application console object; with `openTextConsole` its text console is opened.
    void (*CreateAppConsole)(bool openTextConsole) = nullptr;
    void (*ShowMainWindow)() = nullptr;
    void (*DeleteMainWindow)() = nullptr;
};

// Environment variable of the tests: quit the event loop that many milliseconds after it started.
#define APP_TEST_QUIT_AFTER_MS_VARIABLE "TELVO_TEST_QUIT_AFTER_MS"
// Environment variable of the tests: console lines (one per line of the value) that the main
// window types into its console once, after the start-up project announced its program file
// (ProgramFileOpened), so that a whole-program run can start a debug session unattended.
#define APP_TEST_COMMANDS_VARIABLE "TELVO_TEST_COMMANDS"
// Environment variable of the tests: "1" answers the question whether to trust a project's
// folder with No, without showing it. It can only decline: nothing outside the settings store
// grants trust.
#define APP_TEST_DECLINE_TRUST_VARIABLE "TELVO_TEST_DECLINE_TRUST"

// Environment variable of the tests: how the welcome screen is answered, without a user: "escape"
// (the Escape key), "close" (the title bar's close) or "recent N" (entry N, from 1, of its recent
// projects' menu).
#define APP_TEST_WELCOME_ANSWER_VARIABLE "TELVO_TEST_WELCOME_ANSWER"

namespace App {

void SetStartupHooks(const APP_STARTUP_HOOKS &hooks);

// Starts the program, runs the event loop and shuts down; returns the loop's exit code.
// The settings are written back only on this orderly return.
int RunProgram(int &argc, char **argv);

} // namespace App
