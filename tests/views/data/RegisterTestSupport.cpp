/*
 * Supplies the register tests with description files, captured reader messages, a temporary locale
 * and a text form of the register tree. Messages pass from the reader through a free function into
 * one list shared by the whole source file, so only one capture object may live at a time. The
 * text form comes from a recursive walk that turns each register into one line, sorted at the end.
 */
#include "RegisterTestSupport.h"

#include "views/data/RegisterReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

QStringList s_Messages;

void Collect(int level, const QString &text)
{
    // The level goes in first: a number holds no place marker, so percent signs in the text stay
    // as they are. Level 2 with "bad" gives "2:bad".
    s_Messages.append(QStringLiteral("%1:%2").arg(level).arg(text));
}

// Goes down through groups of whatever kind but stops at registers, whose fields end up in the
// register's own line.
void CollectRegisters(const REGISTER_NODE *node, QStringList *lines)
{
    for (const REGISTER_NODE *child : node->Children) {
        if (child->Kind == RN_REGISTER)
            lines->append(RegisterOracleLine(child));
        else if (child->Kind != RN_FIELD)
            CollectRegisters(child, lines);
    }
}

} // namespace

QString CDescriptionFiles::Write(const QString &name, const QByteArray &content)
{
    const QString path = m_Dir.filePath(name);
    // Opening a file does not create missing folders, and `name` may contain some.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

QString CDescriptionFiles::WriteSvd(const QString &name, const QByteArray &peripherals)
{
    return Write(name, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device><name>TEST</name><size>32</size>"
                       "<peripherals>" +
                           peripherals + "</peripherals></device>\n");
}

CReaderMessages::CReaderMessages()
{
    // Cleared before the observer is installed, so the list starts with this object's messages.
    s_Messages.clear();
    RegisterReader_SetMessageObserver(Collect);
}

CReaderMessages::~CReaderMessages()
{
    RegisterReader_SetMessageObserver(nullptr);
    s_Messages.clear();
}

QStringList CReaderMessages::Texts() const
{
    return s_Messages;
}

// Counts messages, not occurrences; `part` may also match the level prefix.
int CReaderMessages::Count(const QString &part) const
{
    int count = 0;
    for (const QString &text : s_Messages)
        count += text.contains(part) ? 1 : 0;
    return count;
}

CGermanLocale::CGermanLocale()
{
    const char *saved = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the returned string.
    m_Saved = saved ? saved : "C";
    m_Active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

CGermanLocale::~CGermanLocale()
{
    std::setlocale(LC_ALL, m_Saved.c_str());
}

QString RegisterOracleLine(const REGISTER_NODE *reg)
{
    bool valid = false;
    const U64 address = Register_GetNodeAddress(reg, &valid);
    QStringList masks;
    for (const REGISTER_NODE *field : reg->Children)
        masks.append(QString::number(field->Mask, 16));
    // A 32-bit register at 0x40000008 without fields gives its path, 40000008, 32 and "-",
    // separated by tabs.
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(Register_GetNodePath(reg), valid ? QString::number(address, 16) : QStringLiteral("-"))
        .arg(reg->Size)
        .arg(masks.isEmpty() ? QStringLiteral("-") : masks.join(QLatin1Char(',')));
}

QStringList PeripheralRegisterLines(const CRegistersDataModel &model)
{
    QStringList lines;
    for (const REGISTER_NODE *top : model.GetTopNodes())
        if (top->Kind == RN_PERIPHERALS)
            CollectRegisters(top, &lines);
    // Makes the result independent of the order in the tree.
    lines.sort();
    return lines;
}

const REGISTER_NODE *NodeAt(const CRegistersDataModel &model, const QString &path)
{
    // A display name may hold dots itself (a register named after its cluster, "RXD.PTR"): each
    // level takes the child whose name is followed by a dot or the end of the path.
    const QList<REGISTER_NODE *> *rows = &model.GetTopNodes();
    const REGISTER_NODE *found = nullptr;
    QString rest = path;
    while (!rest.isEmpty()) {
        found = nullptr;
        for (const REGISTER_NODE *node : *rows) {
            const QString name = Register_GetDisplayName(node);
            // The dot is looked up only when `rest` is longer than the name, so the index stays in
            // range.
            if (rest == name || (rest.startsWith(name) && rest.at(name.size()) == QLatin1Char('.'))) {
                // The longest name wins: "RXD.PTR" before a sibling "RXD".
                if (!found || name.size() > Register_GetDisplayName(found).size())
                    found = node;
            }
        }
        if (!found)
            return nullptr;
        // Skips the name and its dot: "RXD.PTR.F" leaves "F". After the last name the position
        // lies past the end, which gives an empty rest and ends the loop.
        rest = rest.mid(Register_GetDisplayName(found).size() + 1);
        rows = &found->Children;
    }
    return found;
}

QString RegisterTestSvdFile(const char *name)
{
    return QStringLiteral(TELVO_SOURCE_DIR "/tests/views/data/svd/") + QLatin1String(name);
}

QString CortexM3RegisterFile()
{
    return QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml/Cortex-M3.xml");
}
