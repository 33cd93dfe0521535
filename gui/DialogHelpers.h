#pragma once

#include <QString>

class QWidget;

// Small services every dialog uses.

// The top-level widget whose object name is "MainWindow"; null when there is none.
QWidget *GUI_GetMainWindow();

// A dialog's look: title bar with a close button only, the application font on the widget
// and its children. Does nothing for null.
void GUI_InitDialogStyle(QWidget *widget);

// Runs the platform's file-open dialog and activates `windowToActivate` afterwards (when
// given). An empty text when the user cancels.
QString GUI_GetOpenFileName(QWidget *parent, QWidget *windowToActivate, const QString &caption,
                            const QString &dir, const QString &filter);
