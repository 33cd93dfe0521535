/*
 * Turns the probe settings XML into a PROBE_SETTINGS value, and that value into summary texts, a
 * mask of changed groups and lists of probe commands. It also works in the other direction,
 * building a device element and swapping an element into existing settings text. The functions
 * share no state: each parses or prints its own document and passes results by value, except
 * ProbeSettings_ReplaceElement, which rewrites the caller's string on success. Text crosses to and
 * from XML as Latin-1.
 */
#include "dialogs/ProbeSettings.h"

#include "dialogs/SettingsElement.h"
#include "foundation/ScriptConstants.h"

#include <rapidxml/rapidxml_print.hpp>

#include <iterator>
#include <string>

namespace {

// Marker put into Speed when adaptive clocking is on, in place of a frequency from the text.
constexpr I32 ADAPTIVE_SPEED_HZ = 0xFFFF;

// The element's text, trimmed; a device name loses its quotes, a host name only an enclosing pair
// (a quote inside it is the user's and is refused where it cannot be written, not dropped).
QString ElementText(const XML_NODE *root, const char *name, bool allQuotes)
{
    const XML_NODE *node = root ? Xml_FindNode(root, name) : nullptr;
    if (!node)
        return QString();
    // The length is passed explicitly because rapidxml strings need not end in a zero.
    QString text = QString::fromLatin1(node->value(), qsizetype(node->value_size())).trimmed();
    // With allQuotes, every quote goes. Otherwise one enclosing pair is removed, so "a"b" becomes
    // a"b. The length test keeps a single quote character from counting as both ends of a pair.
    if (allQuotes)
        text.remove(QLatin1Char('"'));
    else if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    // Trimmed a second time, since blanks may have stood inside the quotes.
    return text.trimmed();
}

QString InterfaceName(I32 targetIF)
{
    return QString::fromLatin1(Const_GetTargetInterfaceName(U32(targetIF)));
}

// A deep copy of a node into another document (rapidxml's clone keeps the source's strings).
XML_NODE *CopyInto(CXmlDocument *document, const XML_NODE *source)
{
    // Carries over the name, the text and the element children. The sizes are given because
    // neither string has to be zero-terminated.
    const QByteArray name(source->name(), qsizetype(source->name_size()));
    const QByteArray value(source->value(), qsizetype(source->value_size()));
    // A parsed leaf keeps its text both as value and as a data child: only element children count.
    bool hasElements = false;
    for (const XML_NODE *child = source->first_node(); child; child = child->next_sibling())
        hasElements = hasElements || child->type() == rapidxml::node_element;
    XML_NODE *copy =
        CXmlDocument::AllocateNode(document, name.constData(), hasElements ? nullptr : value.constData());
    if (!copy)
        return nullptr;
    // Recurses into the element children only. A child that cannot be allocated is left out, while
    // the rest of the copy goes on.
    for (const XML_NODE *child = source->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        if (XML_NODE *inner = CopyInto(document, child))
            copy->append_node(inner);
    }
    return copy;
}

} // namespace

// Empty text, a parse error or a document without a root gives a default-constructed
// PROBE_SETTINGS, with no sign of the failure to the caller.
PROBE_SETTINGS ProbeSettings_Read(const QString &settingsText)
{
    PROBE_SETTINGS settings;
    CXmlDocument document;
    const QByteArray bytes = settingsText.toLatin1();
    if (bytes.isEmpty() || CXmlDocument::Parse(&document, bytes.constData(), size_t(bytes.size())) != 0)
        return settings;
    const XML_NODE *root = document.Doc().first_node();
    if (!root)
        return settings;
    // Looks up a numeric element by name and hands on the default for it. ConnectMode and TargetIF
    // default to 1, the others to 0.
    auto number = [root](const char *name, U64 defaultValue) {
        return Xml_GetNumber(Xml_FindNode(root, name), defaultValue);
    };
    settings.ConnectMode = I32(number("ConnectMode", 1));
    settings.UseSerialNo = I32(number("UseSerialNo", 0));
    settings.USBSerialNo = U32(number("USBSerialNo", 0));
    settings.CoreIndex = I32(number("CoreIndex", 0));
    settings.Endian = I32(number("Endian", 0));
    settings.TargetIF = I32(number("TargetIF", 1));
    settings.DRPre = I32(number("DRPre", 0));
    settings.IRPre = I32(number("IRPre", 0));
    settings.MultipleTargets = number("MultipleTargets", 0) != 0;
    settings.UseAdaptive = number("UseAdaptive", 0) != 0;
    settings.UseMaxSpeed = number("UseMaxSpeed", 0) != 0;
    // The text holds the speed in thousands, so 4000 becomes 4000000. The product is formed in 64
    // bits and then narrowed; values up to 2147483 fit.
    settings.Speed = I32(number("Speed", 0) * 1000);
    // The flags override the number just read. Adaptive is tested first, so with both flags set
    // Speed is 65535; with maximum speed alone it is 0.
    if (settings.UseAdaptive)
        settings.Speed = ADAPTIVE_SPEED_HZ;
    else if (settings.UseMaxSpeed)
        settings.Speed = 0;
    settings.HostName = ElementText(root, "HostName", false);
    settings.DeviceName = ElementText(root, "DeviceName", true);
    return settings;
}

QString ProbeSettings_HostSummary(const PROBE_SETTINGS &settings)
{
    // Serial number 123 gives "USB: SN=123" if UseSerialNo is set and plain "USB" if not. A mode
    // other than 1 or 2 yields an empty string.
    if (settings.ConnectMode == 1)
        return settings.UseSerialNo ? QStringLiteral("USB: SN=%1").arg(settings.USBSerialNo)
                                    : QStringLiteral("USB");
    if (settings.ConnectMode == 2)
        return QStringLiteral("TCP/IP: ") + settings.HostName;
    return QString();
}

QString ProbeSettings_TargetInterfaceSummary(const PROBE_SETTINGS &settings)
{
    QString text = InterfaceName(settings.TargetIF) + QStringLiteral(": ");
    if (settings.UseMaxSpeed)
        text += QStringLiteral("auto speed");
    else if (settings.UseAdaptive)
        text += QStringLiteral("adaptive speed");
    else
        text += QString::fromLatin1(Const_GetSpeedText(settings.Speed, true));
    // The scan chain values appear if several targets are configured or if either value is not
    // zero, for example ", DRPre=1, IRPre=4".
    if (settings.MultipleTargets || settings.DRPre != 0 || settings.IRPre != 0)
        text += QStringLiteral(", DRPre=%1, IRPre=%2").arg(settings.DRPre).arg(settings.IRPre);
    return text;
}

QString ProbeSettings_DeviceSummary(const PROBE_SETTINGS &settings)
{
    QString text = settings.DeviceName;
    // Defaults are left unsaid: core 0 and endian 0 add nothing. Core 1 with a nonzero Endian
    // appends ", Core #1, Big Endian" to the name.
    if (settings.CoreIndex != 0)
        text += QStringLiteral(", Core #%1").arg(settings.CoreIndex);
    if (settings.Endian != 0)
        text += QStringLiteral(", Big Endian");
    return text;
}

// Compares field by field and sets one bit per group, so several groups can be reported at once
// and equal settings give PROBE_GROUP_NONE. Fields count even when inactive: a different
// USBSerialNo marks the host group although UseSerialNo is off.
int ProbeSettings_ChangedGroups(const PROBE_SETTINGS &a, const PROBE_SETTINGS &b)
{
    int groups = PROBE_GROUP_NONE;
    if (a.DeviceName != b.DeviceName || a.Endian != b.Endian || a.CoreIndex != b.CoreIndex)
        groups |= PROBE_GROUP_DEVICE;
    if (a.TargetIF != b.TargetIF || a.Speed != b.Speed || a.UseAdaptive != b.UseAdaptive ||
        a.UseMaxSpeed != b.UseMaxSpeed || a.MultipleTargets != b.MultipleTargets || a.DRPre != b.DRPre ||
        a.IRPre != b.IRPre)
        groups |= PROBE_GROUP_TARGET_IF;
    if (a.USBSerialNo != b.USBSerialNo || a.ConnectMode != b.ConnectMode || a.UseSerialNo != b.UseSerialNo ||
        a.HostName != b.HostName)
        groups |= PROBE_GROUP_HOST_IF;
    return groups;
}

QList<PROBE_COMMAND> ProbeSettings_DeviceCommands(const PROBE_SETTINGS &settings)
{
    QList<PROBE_COMMAND> commands;
    // Only what differs from the default yields a command; an empty name with endian 0 gives an
    // empty list.
    if (!settings.DeviceName.isEmpty())
        commands.append({PROBE_ACTION_SET_DEVICE, {settings.DeviceName}});
    if (settings.Endian != 0)
        commands.append({PROBE_ACTION_SET_ENDIANESS, {QString::number(settings.Endian)}});
    return commands;
}

QList<PROBE_COMMAND> ProbeSettings_TargetInterfaceCommands(const PROBE_SETTINGS &settings)
{
    QList<PROBE_COMMAND> commands;
    commands.append({PROBE_ACTION_SET_TARGET_IF, {InterfaceName(settings.TargetIF)}});
    commands.append(
        {PROBE_ACTION_SET_TIF_SPEED, {QString::fromLatin1(Const_GetSpeedText(settings.Speed, true))}});
    // The interface and speed commands are always present, in this order. The JTAG command follows
    // only for multiple targets, whatever DRPre and IRPre contain.
    if (settings.MultipleTargets)
        commands.append({PROBE_ACTION_SET_JTAG_CONFIG,
                         {QString::number(settings.DRPre), QString::number(settings.IRPre)}});
    return commands;
}

QList<PROBE_COMMAND> ProbeSettings_HostCommands(const PROBE_SETTINGS &settings)
{
    // The command has two arguments in every case. USB without a chosen serial number passes an
    // empty second one; a mode that is neither 1 nor 2 passes an empty first one together with the
    // host name.
    if (settings.ConnectMode == 1)
        return {{PROBE_ACTION_SET_HOST_IF,
                 {QStringLiteral("USB"),
                  settings.UseSerialNo ? QString::number(settings.USBSerialNo) : QString()}}};
    return {{PROBE_ACTION_SET_HOST_IF,
             {settings.ConnectMode == 2 ? QStringLiteral("IP") : QString(), settings.HostName}}};
}

// Replaces the element named like the fragment's root, or adds it if there is none. The caller's
// string is assigned only at the very end, so a false result leaves it unchanged.
bool ProbeSettings_ReplaceElement(QString *settingsText, const QString &fragment)
{
    CXmlDocument document;
    const QByteArray bytes = settingsText->toLatin1();
    if (bytes.isEmpty() || CXmlDocument::Parse(&document, bytes.constData(), size_t(bytes.size())) != 0)
        return false;
    XML_NODE *root = document.Doc().first_node();
    CXmlDocument part;
    const QByteArray partBytes = fragment.toLatin1();
    if (!root || partBytes.isEmpty() ||
        CXmlDocument::Parse(&part, partBytes.constData(), size_t(partBytes.size())) != 0)
        return false;
    const XML_NODE *replacement = part.Doc().first_node();
    if (!replacement)
        return false;
    // The replacement belongs to the other document, whose memory goes away with it, so a copy
    // owned by the target document is inserted instead.
    XML_NODE *copy = CopyInto(&document, replacement);
    if (!copy)
        return false;
    const std::string name(replacement->name(), replacement->name_size());
    if (XML_NODE *old = Xml_FindNode(root, name.c_str())) {
        // Inserting before the old node and then removing that node keeps the element's place
        // among its siblings. The reverse order would lose the position to insert at.
        old->parent()->insert_node(old, copy);
        old->parent()->remove_node(old);
    } else {
        root->append_node(copy);
    }
    std::string text;
    rapidxml::print(std::back_inserter(text), document.Doc());
    QByteArray printed = QByteArray::fromStdString(text);
    // rapidxml prints quotes in text as entities. They are turned back into plain quotes, which
    // XML permits in element text.
    printed.replace("&quot;", "\"");
    *settingsText = QString::fromLatin1(printed);
    return true;
}

QString ProbeSettings_DeviceElement(const QString &deviceName, int coreIndex, int endian)
{
    CXmlDocument document;
    XML_NODE *element = CXmlDocument::AllocateNode(&document, "TargetDevice", nullptr);
    if (!element)
        return QString();
    // A name with a space is written in quotes, so My Device becomes "My Device". ElementText
    // strips them again on reading.
    const QString name =
        deviceName.contains(QLatin1Char(' ')) ? QLatin1Char('"') + deviceName + QLatin1Char('"') : deviceName;
    SettingsElement_Append(&document, element, "CoreIndex", SettingsElement_Hex(U32(coreIndex)));
    SettingsElement_Append(&document, element, "Endian", SettingsElement_Hex(U32(endian)));
    SettingsElement_Append(&document, element, "DeviceName", name.toLatin1());
    std::string text;
    // Prints just this element, without a document around it, which is the fragment form
    // ProbeSettings_ReplaceElement takes. If the element could not be allocated, an empty string
    // was returned above.
    rapidxml::print(std::back_inserter(text), *element);
    return QString::fromLatin1(QByteArray::fromStdString(text).replace("&quot;", "\""));
}
