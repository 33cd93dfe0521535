// The hex editor's commands that move bytes between target memory and the clipboard or a file:
// the four copies, paste, fill, load and save. Fill, load and save log the console command
// that repeats them once they succeeded.

#include "views/memory/HexEditor.h"

#include "foundation/TextUtil.h"
#include "gui/ModalResponder.h"
#include "views/memory/MemDialog.h"
#include "views/memory/MemoryRangeText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>

#include <memory>

namespace {

// Moves bytes between the target and the clipboard or a file in a few shared steps. Copies take
// the current selection, either as raw bytes from ReadRange or as laid-out lines from
// SelectionLines, and hand a finished QMimeData to PutOnClipboard. Fill, load and save take a
// range from a dialog, pass it through CheckTransferRange and only then allocate buffers or touch
// the target. Fill, load and paste end in WriteTargetMemory, which can finish at once or leave the
// write queued. The command of a queued fill or load waits in m_WritesToLog until OnWriteDone has
// counted all its bytes or ForgetLoggedWrites drops it.
const char MIME_TEXT[] = "text/plain";
// The binary copy sets this type alone, without a text form. That is how a later paste recognises
// raw bytes and writes them without asking.
const char MIME_BINARY[] = "application/octet-stream";

// The wait cursor for the life of the object.
class CWaitCursor
{
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so one set needs exactly one restore. A copied object
    // would restore twice and take away a cursor set by someone else.
    CWaitCursor(const CWaitCursor &) = delete;
    CWaitCursor &operator=(const CWaitCursor &) = delete;
};

// Lower-case digits without padding: 255 becomes 0xff and 0 becomes 0x0.
QString Hex(U64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// A path as a string argument of a console command. The command language has no escapes: a
// double quote or a line break would end the string and let the rest of the name be read as
// more commands, so such a path cannot be written as a command at all (empty result).
QString PathArgument(const QString &path)
{
    if (path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('\n')) ||
        path.contains(QLatin1Char('\r')))
        return QString();
    return Util::Quote(path);
}

} // namespace

// ---- Reading the selection

void CHexEditor::GetSelectionOrPage(U64 *address, U64 *count) const
{
    // The selection may have been dragged upwards, so Anchor can be the higher end and the smaller
    // of the two is the start. Length 0 means no selection, and then the page on display is the
    // range. Callers still test the count for 0 before they give it to a dialog.
    if (m_Selection.Length != 0) {
        *address = std::min(m_Selection.Anchor, m_Selection.End);
        *count = m_Selection.Length;
        return;
    }
    *address = m_View.BaseAddr;
    *count = BytesPerPage();
}

// True only when no byte of the range is marked absent or failed. On return data has count bytes
// whatever the outcome, zero where the host wrote nothing, so callers that need real memory
// contents must look at the result and not at the size.
bool CHexEditor::ReadRange(U64 address, U64 count, QByteArray *data) const
{
    *data = QByteArray(qsizetype(count), '\0');
    // Starting with every byte marked absent makes a byte the host does not report count as
    // unread. Starting with zeros would leave that to whatever state 0 stands for.
    QByteArray states(qsizetype(count), static_cast<char>(HEX_BYTE_ABSENT));
    // An empty range succeeds with empty data; a host without a read callback fails any other
    // range.
    if (count == 0 || !m_Host.ReadMem)
        return count == 0;
    m_Host.ReadMem(m_Host.Context, MakeRequest(address, count), reinterpret_cast<U8 *>(data->data()),
                   reinterpret_cast<U8 *>(states.data()));
    return !states.contains(char(HEX_BYTE_ABSENT)) && !states.contains(char(HEX_BYTE_READ_FAILED));
}

// Empty when nothing is selected or the selection is above the transfer limit. The two callers
// treat both cases as nothing to copy, so the limit also keeps a huge selection from being
// allocated.
QByteArray CHexEditor::ReadSelectionBytes() const
{
    QByteArray data;
    if (m_Selection.Length != 0 && m_Selection.Length <= HEX_TRANSFER_MAX_BYTES)
        ReadRange(std::min(m_Selection.Anchor, m_Selection.End), m_Selection.Length, &data);
    return data;
}

// The selected lines as painted, one text per line: the hex column or the text column.
QStringList CHexEditor::SelectionLines(bool hexColumn) const
{
    QStringList lines;
    const U32 bpl = BytesPerLine();
    // A view too narrow for one byte a line shows no lines to copy.
    if (bpl == 0 || m_Selection.Length == 0)
        return lines;
    const int hexStart = HexLayout_HexStart(m_Layout);
    const int hexWidth = HexLayout_HexWidth(m_Layout);
    const int textStart = HexLayout_TextStart(m_Layout);
    // Walks whole lines, from the start of the first selected line to the end of the last. Bytes
    // outside the selection are therefore still in the result, and the Format methods cut them
    // off.
    for (U64 line = m_Selection.FirstLineStart; line <= m_Selection.LastLineEnd; line += bpl) {
        // The buffers are made anew for each line, so a line the host cannot read shows as absent
        // and does not repeat the bytes of the line before.
        QByteArray data(qsizetype(bpl), '\0');
        QByteArray states(qsizetype(bpl), static_cast<char>(HEX_BYTE_ABSENT));
        if (m_Host.ReadMem)
            m_Host.ReadMem(m_Host.Context, MakeRequest(line, bpl), reinterpret_cast<U8 *>(data.data()),
                           reinterpret_cast<U8 *>(states.data()));
        const QString text = HexLayout_BuildLine(
            m_Layout, line, reinterpret_cast<const U8 *>(data.constData()),
            reinterpret_cast<const U8 *>(states.constData()), [](U64) { return 0; }, nullptr);
        // Text copies take one character per byte, hence the width bpl; the hex column has its own
        // width from the layout.
        lines.append(hexColumn ? text.mid(hexStart, hexWidth) : text.mid(textStart, int(bpl)));
        // Leaves before line += bpl can wrap. With 16 bytes a line, the line at 0xfffffffffffffff0
        // is the last one possible; one step more would give 0, still below LastLineEnd, and the
        // loop would start over. The second test caps the line count near the transfer limit, with
        // one line to spare for a selection that begins in mid-line.
        if (line > ~U64(0) - bpl || lines.size() > int(HEX_TRANSFER_MAX_BYTES / bpl))
            break;
    }
    return lines;
}

// Joins the selected lines and trims the first and last to the selected items. The ends are
// widened to whole items, because half an item could not be read back by ParseHexCopyText.
QString CHexEditor::FormatSelectionHex() const
{
    QStringList lines = SelectionLines(true);
    if (lines.isEmpty())
        return QString();
    const U64 lo = std::min(m_Selection.Anchor, m_Selection.End);
    const U64 hi = std::max(m_Selection.Anchor, m_Selection.End);
    const int hexStart = HexLayout_HexStart(m_Layout);
    const U64 firstItem = AlignToItem(lo);
    const U64 lastItem = AlignToItem(hi);
    // The lines in hand begin at the hex column, not at the address, so hexStart is taken off the
    // layout's column.
    const int firstColumn =
        HexLayout_HexColumnOf(m_Layout, firstItem + U64(HexLayout_ByteInItem(m_Layout, firstItem)), 0) -
        hexStart;
    // Last digit of the last item: an item of 4 bytes has 8 digits, so its last column is its
    // first plus 7.
    const int lastColumn =
        HexLayout_HexColumnOf(m_Layout, lastItem + U64(HexLayout_ByteInItem(m_Layout, lastItem)), 0) -
        hexStart + 2 * m_Layout.ItemSize - 1;
    // The end is cut before the front. When the selection lies in a single line, first() and
    // last() are the same string, and cutting the front first would shift the columns that
    // lastColumn counts.
    lines.last() = lines.last().left(lastColumn + 1);
    lines.first() = lines.first().mid(firstColumn);
    return lines.join(QLatin1Char('\n'));
}

QString CHexEditor::FormatSelectionText() const
{
    QStringList lines = SelectionLines(false);
    if (lines.isEmpty())
        return QString();
    const U64 lo = std::min(m_Selection.Anchor, m_Selection.End);
    const U64 hi = std::max(m_Selection.Anchor, m_Selection.End);
    const U32 bpl = BytesPerLine();
    // One byte is one character here, so offsets within the line serve as columns. With a line at
    // 0x100 and a selection from 0x103 to 0x105, left(6) and then mid(3) leave the characters of
    // bytes 3 to 5. As in the hex form, the end has to be cut first.
    lines.last() = lines.last().left(int((hi - HexLayout_LineStartOf(m_Layout, hi)) % bpl) + 1);
    lines.first() = lines.first().mid(int((lo - m_Selection.FirstLineStart) % bpl));
    return lines.join(QLatin1Char('\n'));
}

// Needs an item size of 1 to 8: the size is a divisor, and a larger item would not fit the 64-bit
// value. OnActionCopyIntListTriggered checks this before the call.
QString CHexEditor::FormatCInitializer(const QByteArray &bytes) const
{
    const int itemSize = m_Layout.ItemSize;
    // Whole items only; bytes left over at the end that do not fill an item are dropped.
    const qsizetype n = bytes.size() / itemSize;
    // Items per line; a view too narrow for one item a line keeps them all on one line.
    const qsizetype k = BytesPerLine() / U32(itemSize);
    QString text;
    for (qsizetype i = 0; i < n; ++i) {
        U64 value = 0;
        for (int b = itemSize - 1; b >= 0; --b)
            value = (value << 8) | U8(bytes[i * itemSize + b]);
        // Only the digits go through toUpper, so the prefix stays a small x: a 2-byte item of
        // value 171 gives 0x00AB.
        text += QStringLiteral("0x") +
                QStringLiteral("%1").arg(value, 2 * itemSize, 16, QLatin1Char('0')).toUpper();
        // A full line ends in a comma even after the last item, which C allows in an initializer.
        // With 3 items a line, 4 items give three on the first line and the fourth alone on the
        // next, without a comma.
        if (k != 0 && (i + 1) % k == 0)
            text += QStringLiteral(",\n");
        else if (i != n - 1)
            text += QStringLiteral(", ");
    }
    return text;
}

// ---- Copies

void CHexEditor::PutOnClipboard(QMimeData *mime, const QString &format)
{
    // Takes over mime: the clipboard owns it after setMimeData, and it is deleted here when there
    // is no clipboard. Callers must not use or free it afterwards.
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard) {
        delete mime;
        return;
    }
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    Log(QStringLiteral("Memory selection copied to the clipboard (format=%1)").arg(format), HEX_LOG_INFO);
}

// Shared by the Copy and Copy Hex actions. The result is plain text in the form that
// ParseHexCopyText turns back into bytes.
void CHexEditor::CopySelectionHex()
{
    auto *mime = new QMimeData();
    mime->setText(FormatSelectionHex());
    PutOnClipboard(mime, QStringLiteral("hex"));
}

void CHexEditor::OnActionCopyTriggered()
{
    CopySelectionHex();
}

void CHexEditor::OnActionCopyHexTriggered()
{
    CopySelectionHex();
}

void CHexEditor::OnActionCopyTextTriggered()
{
    auto *mime = new QMimeData();
    // The line breaks come from the view's width and are not in memory, so the characters are
    // joined into one run.
    mime->setText(FormatSelectionText().remove(QLatin1Char('\n')));
    PutOnClipboard(mime, QStringLiteral("text"));
}

void CHexEditor::OnActionCopyBinaryTriggered()
{
    const QByteArray bytes = ReadSelectionBytes();
    if (bytes.isEmpty()) {
        Log(QStringLiteral("Copy action could not be performed: no data to copy"), HEX_LOG_WARNING);
        return;
    }
    auto *mime = new QMimeData();
    mime->setData(QLatin1String(MIME_BINARY), bytes);
    PutOnClipboard(mime, QStringLiteral("binary"));
}

void CHexEditor::OnActionCopyIntListTriggered()
{
    const QByteArray bytes = ReadSelectionBytes();
    if (bytes.isEmpty()) {
        Log(QStringLiteral("Copy action could not be performed: no data to copy"), HEX_LOG_WARNING);
        return;
    }
    // Guards the division and the 64-bit value in FormatCInitializer.
    if (m_Layout.ItemSize < 1 || m_Layout.ItemSize > 8) {
        Log(QStringLiteral("Copy action could not performed: invalid item size"), HEX_LOG_WARNING);
        return;
    }
    auto *mime = new QMimeData();
    mime->setData(QLatin1String(MIME_TEXT), FormatCInitializer(bytes).toLatin1());
    PutOnClipboard(mime, QStringLiteral("hex as C initializer"));
}

// ---- Paste

// The bytes of a text in the hex copy form: items of 2, 4, 8 or 16 digits (all of one length)
// separated by blanks and lines, each item in the target's byte order; false for any other text.
bool CHexEditor::ParseHexCopyText(const QString &text, QByteArray *bytes) const
{
    // Static, so the pattern is compiled once and not on every paste.
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    const QStringList items = text.split(separators, Qt::SkipEmptyParts);
    if (items.isEmpty())
        return false;
    // The first item sets the length for all. 16 digits are the most that fit the 64-bit value
    // parsed below.
    const qsizetype digits = items.first().size();
    if (digits != 2 && digits != 4 && digits != 8 && digits != 16)
        return false;
    bytes->clear();
    for (const QString &item : items) {
        bool ok = false;
        const U64 value = item.toULongLong(&ok, 16);
        // A failure here can leave bytes half filled, so the output counts only when the result is
        // true.
        if (!ok || item.size() != digits)
            return false;
        const int size = int(digits / 2);
        for (int i = 0; i < size; ++i) {
            // Shift that brings the i-th byte in memory order down to the low 8 bits. For the item
            // 12345678 a little-endian target gets shifts 0, 8, 16, 24 and so 78 56 34 12; a
            // big-endian one gets 24, 16, 8, 0 and so 12 34 56 78.
            const int shift = 8 * (m_Layout.BigEndian ? size - 1 - i : i);
            bytes->append(char((value >> shift) & 0xFF));
        }
    }
    return true;
}

bool CHexEditor::ConfirmTextPaste(qsizetype count)
{
    QMessageBox box(QMessageBox::Question, tr("Paste"),
                    tr("The clipboard holds text, not the editor's hexadecimal copy. Write its %1 bytes as "
                       "characters?")
                        .arg(count),
                    QMessageBox::Yes | QMessageBox::No, this);
    // With No as the default, a stray Enter leaves the target's memory alone.
    box.setDefaultButton(QMessageBox::No);
    return GUI_ExecModal(&box, [&box] { return box.exec(); }) == QMessageBox::Yes;
}

void CHexEditor::PasteBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Refused as a whole; a paste is not cut down to the limit.
    if (U64(bytes.size()) > HEX_TRANSFER_MAX_BYTES) {
        Log(QStringLiteral("Cannot paste clipboard contents: %1 bytes exceed the limit of %2 bytes")
                .arg(bytes.size())
                .arg(HEX_TRANSFER_MAX_BYTES),
            HEX_LOG_WARNING);
        return;
    }
    // In the hex column the caret can stand inside an item, and the paste then begins at that
    // item's first byte. In the text column it begins at the very byte under the caret.
    const U64 address = m_CaretInText ? m_Caret.Address : AlignToItem(m_Caret.Address);
    const CWaitCursor wait;
    WriteTargetMemory(address, U64(bytes.size()), reinterpret_cast<const U8 *>(bytes.constData()));
}

void CHexEditor::PasteFromClipboard()
{
    const QClipboard *clipboard = QApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime)
        return;
    // Text is looked at before binary, so a clipboard that offers both is pasted as text. Empty
    // text ends the paste without a message.
    if (mime->hasFormat(QLatin1String(MIME_TEXT))) {
        // The undecoded bytes are kept next to the parsed ones: if the text is no hex copy, these
        // are what gets written, and their number is what the question shows.
        const QByteArray raw = mime->data(QLatin1String(MIME_TEXT));
        QByteArray bytes;
        // Copy then paste at the same place writes the same bytes, not the characters of the dump.
        if (ParseHexCopyText(QString::fromUtf8(raw), &bytes))
            PasteBytes(bytes);
        else if (!raw.isEmpty() && ConfirmTextPaste(raw.size()))
            PasteBytes(raw);
        return;
    }
    if (mime->hasFormat(QLatin1String(MIME_BINARY))) {
        PasteBytes(mime->data(QLatin1String(MIME_BINARY)));
        return;
    }
    Log(QStringLiteral("Cannot paste clipboard contents: unsupported content type"), HEX_LOG_WARNING);
}

void CHexEditor::OnActionPasteTriggered()
{
    if (IsEnabledForInput())
        PasteFromClipboard();
}

// ---- Ranges and paths of the file commands

bool CHexEditor::CheckTransferRange(const QString &what, U64 address, U64 size)
{
    // Has to come first, since size - 1 below would wrap for 0.
    if (size == 0) {
        Log(QStringLiteral("%1 refused: the size is 0").arg(what), HEX_LOG_WARNING);
        return false;
    }
    // Compares by subtraction, because address + size could overflow. With a top address of
    // 0xffffffff, 0x10 bytes from 0xfffffff0 pass (0xf is not above 0xf) and 0x11 bytes are
    // refused.
    if (address > m_Layout.MaxAddress || size - 1 > m_Layout.MaxAddress - address) {
        Log(QStringLiteral("%1 refused: %2 bytes from %3 pass the end of the address space")
                .arg(what, Hex(size), Hex(address)),
            HEX_LOG_WARNING);
        return false;
    }
    // Callers allocate a buffer of this size next, so the limit must hold before they go on.
    if (size > HEX_TRANSFER_MAX_BYTES) {
        Log(QStringLiteral("%1 refused: %2 bytes exceed the limit of %3 bytes")
                .arg(what, Hex(size), Hex(HEX_TRANSFER_MAX_BYTES)),
            HEX_LOG_WARNING);
        return false;
    }
    return true;
}

// Gives an absolute, cleaned path, so the logged command names the same file whatever the working
// directory is when it is repeated. An empty result means there is no usable name, and load and
// save both test for it.
QString CHexEditor::ResolvePath(const QString &path) const
{
    QString expanded = m_Host.ExpandPath ? m_Host.ExpandPath(m_Host.Context, path) : path;
    if (expanded.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(expanded).absoluteFilePath());
}

// Brings its own leading comma and blank, so callers append it straight after the last argument:
// nothing for no zone, or for a zone named Z1 the text , "Z1" before the closing bracket.
QString CHexEditor::ZoneArgument() const
{
    return m_MemZone.isEmpty() ? QString() : QStringLiteral(", \"") + m_MemZone + QLatin1Char('"');
}

void CHexEditor::LogCommand(const QString &command)
{
    Log(command, HEX_LOG_INFO);
}

void CHexEditor::LogCommandAfterWrite(int writeResult, U64 address, U64 count, const QString &command)
{
    if (writeResult < 0)
        return; // reported by the write; a failed write repeats nothing
    // Not on the target yet. The command is kept with its range and a count of 0 bytes done, and
    // OnWriteDone logs it later.
    if (writeResult == HEX_WRITE_QUEUED) {
        m_WritesToLog.append(HEX_LOGGED_WRITE{address, count, 0, command});
        return;
    }
    LogCommand(command);
}

// Credits a finished piece to every waiting command whose range holds the piece's start. A fill of
// 0x300 bytes that completes in pieces of 0x100 is logged at the third piece, when Done reaches
// Count.
void CHexEditor::OnWriteDone(U64 address, U64 count)
{
    for (qsizetype i = 0; i < m_WritesToLog.size();) {
        HEX_LOGGED_WRITE &write = m_WritesToLog[i];
        // The subtraction cannot wrap after the first test, whereas write.Address + write.Count
        // could at the top of the address space.
        if (address >= write.Address && address - write.Address < write.Count) {
            write.Done += count;
            if (write.Done >= write.Count) {
                // Copied out because write refers to the list element that removeAt destroys.
                const QString command = write.Command;
                m_WritesToLog.removeAt(i);
                LogCommand(command);
                // The next entry has moved to index i, so i must not advance.
                continue;
            }
        }
        ++i;
    }
}

// Drops the waiting commands whose range overlaps the given one, so that they are never logged.
void CHexEditor::ForgetLoggedWrites(U64 address, U64 count)
{
    // Inclusive ends let a range reach the top address without wrapping to 0. A count of 0 is
    // treated as the single address.
    const U64 last = count == 0 ? address : address + count - 1;
    for (qsizetype i = 0; i < m_WritesToLog.size();) {
        const HEX_LOGGED_WRITE &write = m_WritesToLog.at(i);
        // Count is at least 1 here, since fill and load pass CheckTransferRange before their write
        // can be queued.
        const U64 writeLast = write.Address + write.Count - 1;
        // A write over 0x100 to 0x1ff is dropped by a range that starts at 0x1ff and kept by one
        // that starts at 0x200.
        if (address <= writeLast && write.Address <= last)
            m_WritesToLog.removeAt(i);
        else
            ++i;
    }
}

// ---- Fill

void CHexEditor::FillMemory(U64 start, U64 size, const QString &valueText)
{
    // Text that is not hexadecimal, or a value above 32 bits, fills with 0.
    U64 value = 0;
    if (!MemText_ParseHex(valueText.trimmed(), &value) || value > 0xFFFFFFFFu)
        value = 0;
    if (!CheckTransferRange(QStringLiteral("Fill"), start, size))
        return;
    // Memory is filled with the low byte alone, so 0x1234 fills with 0x34. The logged command
    // carries this byte and not the text typed.
    const U8 byte = U8(value & 0xFF);
    const QByteArray buffer(qsizetype(size), static_cast<char>(byte));
    const CWaitCursor wait;
    const int result = WriteTargetMemory(start, size, reinterpret_cast<const U8 *>(buffer.constData()));
    LogCommandAfterWrite(result, start, size,
                         QStringLiteral("Target.FillMemory (%1, %2, %3%4);")
                             .arg(Hex(start), Hex(size), Hex(byte), ZoneArgument()));
}

void CHexEditor::OnActionFillTriggered()
{
    if (!IsEnabledForInput())
        return;
    U64 address = 0;
    U64 count = 0;
    GetSelectionOrPage(&address, &count);
    CMemDialog dialog(this, &m_Host, m_Layout.AddrBytes);
    dialog.SetMode(CMemDialog::MEMDLG_FILL);
    // Without a range the dialog keeps its own start values.
    if (count != 0) {
        dialog.SetStartAddress(address);
        dialog.SetSize(count);
    }
    if (GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); }) != QDialog::Accepted)
        return;
    FillMemory(dialog.GetStartAddress(), dialog.GetSize(), dialog.GetGenericValue());
}

// ---- Load

void CHexEditor::LoadMemoryFromFile(U64 start, const QString &path)
{
    const QString resolved = ResolvePath(path);
    QFile file(resolved);
    // The isFile test turns away directories and missing paths before the open.
    if (resolved.isEmpty() || !QFileInfo(resolved).isFile() || !file.open(QIODevice::ReadOnly)) {
        Log(QStringLiteral("could not open file for reading: \"%1\"")
                .arg(resolved.isEmpty() ? path : resolved),
            HEX_LOG_WARNING);
        return;
    }
    // Exactly the file's bytes are written, whatever size the dialog showed.
    if (!CheckTransferRange(QStringLiteral("Load"), start, U64(file.size())))
        return;
    // Read only after the size check, so an oversized file is refused without being brought into
    // memory.
    const QByteArray contents = file.readAll();
    // A short read stops here, before any part of the file reaches the target.
    if (contents.size() != file.size()) {
        Log(QStringLiteral("could not open file for reading: \"%1\"").arg(resolved), HEX_LOG_WARNING);
        return;
    }
    const CWaitCursor wait;
    const int result =
        WriteTargetMemory(start, U64(contents.size()), reinterpret_cast<const U8 *>(contents.constData()));
    // The write has already been done or queued at this point. A name that cannot be quoted costs
    // the log entry and not the load, and the warning is left out when the write itself failed.
    const QString argument = PathArgument(resolved);
    if (argument.isEmpty()) {
        if (result >= 0)
            Log(QStringLiteral(
                    "the load cannot be written as a command: the file name holds a double quote or a line "
                    "break"),
                HEX_LOG_WARNING);
        return;
    }
    LogCommandAfterWrite(
        result, start, U64(contents.size()),
        QStringLiteral("Target.LoadMemory (%1, %2%3);").arg(argument, Hex(start), ZoneArgument()));
}

void CHexEditor::OnActionLoadTriggered()
{
    if (!IsEnabledForInput())
        return;
    // Same start as a paste: the item's first byte, or the exact byte when the caret is in the
    // text column.
    const U64 start = m_CaretInText ? m_Caret.Address : AlignToItem(m_Caret.Address);
    CMemDialog dialog(this, &m_Host, m_Layout.AddrBytes);
    dialog.SetStartAddress(start);
    dialog.SetMode(CMemDialog::MEMDLG_LOAD);
    if (GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); }) != QDialog::Accepted)
        return;
    LoadMemoryFromFile(dialog.GetStartAddress(), dialog.GetGenericValue());
}

// ---- Save

bool CHexEditor::OpenForWrite(QFile &file)
{
    const QFileInfo info(file.fileName());
    // Creates the missing folders, parents included.
    if (!info.dir().exists() && !QDir().mkpath(info.absolutePath()))
        return false;
    // Opening empties an existing file, so the data to save must be in hand before this call.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

// The order protects an existing file: range check, question and target read all come before
// WriteMemoryFile opens it, so a refusal or a failed read leaves its old contents in place.
void CHexEditor::SaveMemoryToFile(U64 start, U64 size, const QString &path, bool askFirst)
{
    const QString resolved = ResolvePath(path);
    if (resolved.isEmpty()) {
        Log(QStringLiteral("could not open file for writing: no file name"), HEX_LOG_WARNING);
        return;
    }
    if (!CheckTransferRange(QStringLiteral("Save"), start, size))
        return;
    // The question names the file that will be written, not the text typed.
    if (askFirst && m_Host.ConfirmOverwrite && m_Host.ConfirmOverwrite(m_Host.Context, resolved) < 1)
        return;
    // Set after the question, so the user answers it with the normal cursor.
    const CWaitCursor wait;
    QByteArray data;
    // A save is all or nothing: one unreadable byte refuses the whole range, so no file holds
    // zeros that look like memory.
    if (!ReadRange(start, size, &data)) {
        Log(QStringLiteral("failed to save memory data: not all bytes were sucessfully read from the target"),
            HEX_LOG_WARNING);
        return;
    }
    WriteMemoryFile(start, data, resolved);
}

void CHexEditor::WriteMemoryFile(U64 start, const QByteArray &data, const QString &resolved)
{
    QFile file(resolved);
    // A write that takes fewer bytes than given counts as a failure and logs no command.
    if (!OpenForWrite(file) || file.write(data) != data.size()) {
        Log(QStringLiteral("could not open file for writing: \"%1\"").arg(resolved), HEX_LOG_WARNING);
        return;
    }
    // Closing flushes the buffered data before the command is logged.
    file.close();
    const QString argument = PathArgument(resolved);
    if (argument.isEmpty()) {
        Log(QStringLiteral(
                "the save cannot be written as a command: the file name holds a double quote or a line "
                "break"),
            HEX_LOG_WARNING);
        return;
    }
    LogCommand(QStringLiteral("Target.SaveMemory (%1, %2, %3%4);")
                   .arg(argument, Hex(start), Hex(U64(data.size())), ZoneArgument()));
}

void CHexEditor::OnActionSaveTriggered()
{
    if (!IsEnabledForInput())
        return;
    U64 address = 0;
    U64 count = 0;
    GetSelectionOrPage(&address, &count);
    CMemDialog dialog(this, &m_Host, m_Layout.AddrBytes);
    dialog.SetMode(CMemDialog::MEMDLG_SAVE);
    if (count != 0) {
        dialog.SetStartAddress(address);
        dialog.SetSize(count);
    }
    if (GUI_ExecModal(&dialog, [&dialog] { return dialog.exec(); }) != QDialog::Accepted)
        return;
    // The menu command asks before it overwrites; askFirst is there for callers that do not want
    // the question.
    SaveMemoryToFile(dialog.GetStartAddress(), dialog.GetSize(), dialog.GetGenericValue(), true);
}
