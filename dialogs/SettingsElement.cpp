/*
 * Turns probe settings text into XML elements and back for the settings dialogs, and helps them
 * find their buttons and screen position. To read, a dialog looks its element up in the parsed
 * document; to answer, it appends children to a new element and prints that. The nodes belong to
 * the caller's document, which must outlive them.
 */
#include "dialogs/SettingsElement.h"

#include <rapidxml/rapidxml_print.hpp>

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QStyle>
#include <QWidget>

#include <iterator>
#include <string>

QByteArray SettingsElement_Hex(U64 value)
{
    // Upper-casing covers the digits and not the prefix: 26 gives 0x1A.
    return "0x" + QByteArray::number(qulonglong(value), 16).toUpper();
}

XML_NODE *SettingsElement_Find(CXmlDocument *document, const QString &settingsText, const char *name)
{
    // The probe settings are an ASCII document; Latin-1 keeps every byte of a stray character.
    const QByteArray bytes = settingsText.toLatin1();
    if (bytes.isEmpty() || CXmlDocument::Parse(document, bytes.constData(), size_t(bytes.size())) != 0)
        return nullptr;
    XML_NODE *root = document->Doc().first_node();
    return root ? Xml_FindNode(root, name) : nullptr;
}

void SettingsElement_Append(CXmlDocument *document, XML_NODE *parent, const char *name,
                            const QByteArray &value)
{
    // A child that cannot be allocated is left out, and the caller is not told.
    if (XML_NODE *child = CXmlDocument::AllocateNode(document, name, value.constData()))
        parent->append_node(child);
}

QString SettingsElement_Print(const XML_NODE *element)
{
    if (!element)
        return QString();
    std::string text;
    rapidxml::print(std::back_inserter(text), *element);
    // The entity of a double quote goes back to the character, as the settings text writes it.
    QByteArray bytes = QByteArray::fromStdString(text);
    bytes.replace("&quot;", "\"");
    // The size excludes the terminating NUL, so 1023 bytes pass and 1024 do not. An oversized
    // element is dropped whole, never cut.
    if (bytes.size() >= SETTINGS_ELEMENT_CAPACITY)
        return QString();
    return QString::fromLatin1(bytes);
}

QDialogButtonBox *FindDialogButtonBox(QObject *object)
{
    return object ? object->findChild<QDialogButtonBox *>(QString(), Qt::FindChildrenRecursively) : nullptr;
}

QPoint GetDialogPopupPos(const QWidget *dialog, int extraLeft)
{
    QPoint centre = QCursor::pos();
    if (const QWidget *active = QApplication::activeWindow())
        centre = active->frameGeometry().center();
    const int titleBar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Centre (800, 500), a 368 by 245 dialog and a 30-pixel title bar give (616, 348).
    return QPoint(centre.x() - dialog->width() / 2 - extraLeft, centre.y() - dialog->height() / 2 - titleBar);
}
