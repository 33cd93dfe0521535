#pragma once

#include <QPalette>
#include <QString>

class QColor;
class QDialog;
class QFont;
class QToolBar;
class QWidget;

// Small services every dialog and widget uses. GUI thread only; each does nothing for null.

// The top-level widget whose object name is "MainWindow"; null when there is none.
QWidget *GUI_GetMainWindow();
// The widget itself or its nearest ancestor that is a dialog; null when none.
QDialog *GUI_FindParentDialog(QWidget *widget);

// A dialog's look: title bar with a close button only, the application font on the widget
// and its children, the grid-line colour for its tables.
void GUI_InitDialogStyle(QWidget *widget);
void GUI_SetFontRecursive(QWidget *widget, const QFont &font);
void GUI_SetBackgroundColor(QWidget *widget, const QColor &color);
void GUI_SetBackgroundRole(QWidget *widget, QPalette::ColorRole role);
// Keeps the size and puts the widget's centre on the centre of its parent's frame (integer halves).
void GUI_CenterOnParent(QWidget *widget);
// The same on another widget's geometry.
void GUI_CenterOnWidget(QWidget *widget, QWidget *other);
// Fixed height 26; actions with menus open them on press.
void GUI_InitToolBar(QToolBar *toolBar);

// Runs the platform's file-open dialog and activates `windowToActivate` afterwards when it
// is not the dialog's parent. An empty text when the user cancels. A test's modal responder
// (gui/ModalResponder.h) answers in place of the dialog.
QString GUI_GetOpenFileName(QWidget *parent, QWidget *windowToActivate, const QString &caption,
                            const QString &dir, const QString &filter);
// The same with the save-file dialog; with noOverwritePrompt the caller asks itself.
QString GUI_GetSaveFileName(QWidget *parent, QWidget *windowToActivate, const QString &caption,
                            const QString &dir, const QString &filter, bool noOverwritePrompt);
