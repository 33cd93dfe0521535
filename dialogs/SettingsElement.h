#pragma once

#include "foundation/Types.h"
#include "foundation/XmlDocument.h"

#include <QPoint>
#include <QString>

class QDialogButtonBox;
class QObject;
class QWidget;

// The XML elements through which the probe and target settings dialogs read and return their
// part of the probe settings text, and the small services those dialogs share. GUI thread only.

// A printed element never exceeds this many bytes (with its terminating NUL).
constexpr int SETTINGS_ELEMENT_CAPACITY = 1024;

// "0x" and upper-case hexadecimal digits, at least one.
QByteArray SettingsElement_Hex(U64 value);

// Parses a whole settings document into `document` and returns the element `name` below its
// root element (depth-first, case-sensitive); null when the text does not parse or has none.
XML_NODE *SettingsElement_Find(CXmlDocument *document, const QString &settingsText, const char *name);

// Appends a child element with a text value (copied into the document).
void SettingsElement_Append(CXmlDocument *document, XML_NODE *parent, const char *name,
                            const QByteArray &value);

// The element printed one element a line, children indented by one tab, with double quotes left
// as they are. Empty when the text would not fit SETTINGS_ELEMENT_CAPACITY bytes.
QString SettingsElement_Print(const XML_NODE *element);

// The first button box among the object's descendants (never the object itself); null when none.
QDialogButtonBox *FindDialogButtonBox(QObject *object);

// Where a dialog opens: centred on the active window (or on the mouse cursor when there is
// none), less the title bar's height, and `extraLeft` pixels further left.
QPoint GetDialogPopupPos(const QWidget *dialog, int extraLeft = 0);
