// The hex editor's fill, load and save dialog and its clipboard and memory-file commands over
// the fake host: the dialog's linked fields, the copy texts against Python's struct, paste,
// fill, load and save with the commands they log.

#include "HexEditorFixture.h"

#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "views/memory/MemDialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Runs a Python snippet; its standard output. The oracle of the copy texts.
QString Python(const QString &code)
{
    // Empty output counts as a failure here, so a snippet has to print something. The snippets
    // below print with end='', which lets their output be compared with the clipboard text without
    // trimming a newline.
    const std::string out = RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), code});
    EXPECT_FALSE(out.empty()) << "python3 failed: " << code.toStdString();
    return QString::fromStdString(out);
}

// Passing the bytes as hex digits keeps quotes, backslashes and control characters out of the
// Python source: the bytes 34 12 become bytes.fromhex('3412').
QString PyBytes(const QByteArray &bytes)
{
    return QStringLiteral("bytes.fromhex('%1')").arg(QString::fromLatin1(bytes.toHex()));
}

// ---- The dialog

class MemDialogTest : public ::testing::Test
{
protected:
    // One host serves all dialogs of a test, so a setting stored through one dialog can be read by
    // the test and by the next dialog.
    CFakeHexHost m_Host;
    HEX_EDITOR_HOST_API Api() const { return m_Host.Api(false); }
};

TEST_F(MemDialogTest, StartEndAndSizeFollowEachOther)
{
    // AddrBytes sets how many digits the computed end shows: 4 address bytes give 8 digits, 2 give
    // 4 and 8 give 16. The texts are hexadecimal without a 0x prefix, as they are typed.
    struct RANGE_CASE
    {
        int AddrBytes;
        const char *Start;
        const char *Size;
        const char *ExpectedEnd;
    };
    // The end is inclusive, start + size - 1: 0x20000000 with size 0x100 ends at 0x200000FF.
    // 0xFFFFFF01 with 0x100 would end at 0x100000000, which four bytes cannot hold, so the end
    // stays empty instead of wrapping to 0. Size 0 shows the start itself as the end, not start -
    // 1.
    const RANGE_CASE cases[] = {
        {4, "20000000", "100", "200000FF"},
        // A range that ends exactly at the highest address shows its end.
        {4, "FFFFFF00", "100", "FFFFFFFF"},
        {4, "FFFFFF01", "100", ""},
        {4, "20000000", "0", "20000000"},
        {2, "FF00", "100", "FFFF"},
        {8, "FFFFFFFFFFFFFF00", "100", "FFFFFFFFFFFFFFFF"},
        {8, "20000000", "10", "000000002000000F"},
    };
    // The address width is a constructor argument, so each case gets its own dialog. The second
    // argument is null here, so these dialogs work out their fields without a host.
    for (const RANGE_CASE &c : cases) {
        CMemDialog dialog(nullptr, nullptr, c.AddrBytes);
        dialog.SetMode(CMemDialog::MEMDLG_FILL);
        // The start is typed first and the size last, so the end that is checked follows from the
        // size edit. Key clicks are used because QLineEdit emits textEdited for them but not for
        // setText.
        dialog.StartEdit()->clear();
        QTest::keyClicks(dialog.StartEdit(), QLatin1String(c.Start));
        dialog.SizeEdit()->clear();
        QTest::keyClicks(dialog.SizeEdit(), QLatin1String(c.Size));
        EXPECT_EQ(dialog.EndEdit()->text(), QLatin1String(c.ExpectedEnd)) << c.Start << " + " << c.Size;
    }
}

TEST_F(MemDialogTest, EndGivesTheSizeAndAStartWithoutSizeHasNoEnd)
{
    const HEX_EDITOR_HOST_API api = Api();
    CMemDialog dialog(nullptr, &api, 4);
    dialog.SetMode(CMemDialog::MEMDLG_SAVE);
    // From this start the typed end 0x2000001F gives 0x2000001F - 0x20000000 + 1 = 0x20 bytes. A
    // size computed from the end is padded to eight digits, unlike the one set by SetSize further
    // down.
    dialog.SetStartAddress(0x20000000);
    QTest::keyClicks(dialog.EndEdit(), QStringLiteral("2000001F"));
    EXPECT_EQ(dialog.SizeEdit()->text(), QStringLiteral("00000020"));
    // The new end 0x1000 lies below the start 0x20000000. No size can describe that, so the size
    // field has to become empty rather than show a wrapped difference.
    dialog.EndEdit()->clear();
    QTest::keyClicks(dialog.EndEdit(), QStringLiteral("1000"));
    EXPECT_TRUE(dialog.SizeEdit()->text().isEmpty());
    // The order matters: with size 0 already present, typing a start leaves the end empty, while
    // typing size 0 after the start shows the start as the end, as in the table of the test above.
    dialog.SetSize(0);
    dialog.StartEdit()->clear();
    QTest::keyClicks(dialog.StartEdit(), QStringLiteral("30000000"));
    EXPECT_TRUE(dialog.EndEdit()->text().isEmpty());
    // SetSize takes a number and shows it in hexadecimal without padding, so 256 appears as 100.
    dialog.SetSize(256);
    EXPECT_EQ(dialog.SizeEdit()->text(), QStringLiteral("100"));
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Memory Data"));
}

TEST_F(MemDialogTest, FirstUseProposesDataBinAndLoadTakesTheFilesSize)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kilo.bin"));
    {
        // The inner scope closes the file, which flushes its 1024 bytes to disk before a dialog
        // asks for its size.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(1024, 'k'));
    }
    const HEX_EDITOR_HOST_API api = Api();
    {
        // This dialog runs while no path is stored yet, which is the only time the proposal in the
        // home folder can be seen. The stored path is added after it is gone.
        CMemDialog dialog(nullptr, &api, 4);
        dialog.SetMode(CMemDialog::MEMDLG_SAVE);
        EXPECT_EQ(dialog.GetGenericValue(), QDir::homePath() + QStringLiteral("/data.bin"));
    }
    // The setting has to be in place before the dialog is built, as the file's size is expected
    // right after SetMode. 1024 bytes show as 400 in hexadecimal, and the size field is locked
    // because the file decides the length.
    m_Host.Settings.insert(QStringLiteral("_MemDialog/DefaultDirOpen"), file);
    CMemDialog dialog(nullptr, &api, 4);
    dialog.SetMode(CMemDialog::MEMDLG_LOAD);
    EXPECT_EQ(dialog.SizeEdit()->text(), QStringLiteral("400"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_FALSE(dialog.SizeEdit()->isEnabled());
    // The path is typed over the existing one, so the check for an existing file has to follow the
    // edits. The name missing.bin was not created in the folder, and that alone must turn the
    // button off.
    dialog.ValueEdit()->setFocus();
    dialog.ValueEdit()->clear();
    QTest::keyClicks(dialog.ValueEdit(), dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
}

TEST_F(MemDialogTest, CancelStillStoresTheRange)
{
    const HEX_EDITOR_HOST_API api = Api();
    {
        CMemDialog dialog(nullptr, &api, 4);
        dialog.SetMode(CMemDialog::MEMDLG_FILL);
        dialog.SetStartAddress(0x20000100);
        dialog.SetSize(0x40);
        // The click goes through the button box, so the dialog closes on the same route as for a
        // user and reports Rejected.
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // The settings are read after the dialog has been destroyed, when everything it stores on
    // closing is in the host.
    EXPECT_EQ(m_Host.Settings.value(QStringLiteral("_MemDialog/Base Address")).toULongLong(), 0x20000100u);
    EXPECT_EQ(m_Host.Settings.value(QStringLiteral("_MemDialog/Size")).toULongLong(), 0x40u);
    // A new dialog on the same host takes over the range from the settings alone; neither a mode
    // nor a setter is called on it.
    CMemDialog again(nullptr, &api, 4);
    EXPECT_EQ(again.GetStartAddress(), 0x20000100u);
    EXPECT_EQ(again.GetSize(), 0x40u);
}

// ---- Clipboard

class HexEditorMemoryFilesTest : public HexEditorFixture
{
protected:
    // Puts test data straight into the fake memory. The cast to U8 matters where char is signed: a
    // byte such as 0xBC would otherwise be a negative number.
    void SetBytes(U64 address, const QByteArray &bytes)
    {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            m_Host.SetByte(address + U64(i), U8(bytes[i]));
    }
    // Reads the fake memory back byte by byte, which gives the expected file contents in the save
    // test without using the editor's own read path.
    QByteArray HostBytes(U64 address, qsizetype count) const
    {
        QByteArray bytes;
        for (qsizetype i = 0; i < count; ++i)
            bytes.append(char(m_Host.Byte(address + U64(i))));
        return bytes;
    }
    QString ClipboardText() const { return QApplication::clipboard()->text(); }
    // Log lines start with their level, "1: " for information and "2: " for errors. Only level 1
    // is returned, with the three prefix characters cut off, so a refused command gives an empty
    // list here although it did log an error.
    QStringList InfoLines() const
    {
        QStringList lines;
        for (const QString &line : m_Host.LogLines())
            if (line.startsWith(QStringLiteral("1: ")))
                lines.append(line.mid(3));
        return lines;
    }
};

TEST_F(HexEditorMemoryFilesTest, CopiesOfTwoByteItemsInBothByteOrders)
{
    // Read as two-byte items these are 1234 5678 9ABC with the low byte first and 3412 7856 BC9A
    // with the high byte first, so a wrong order shows in every item.
    const QByteArray bytes = QByteArray::fromHex("34127856bc9a");
    SetBytes(0x1000, bytes);
    for (bool bigEndian : {false, true}) {
        const QString order = bigEndian ? QStringLiteral(">") : QStringLiteral("<");
        MakeEditor(false, 4, 2);
        m_Editor->SetBigEndian(bigEndian);
        m_Editor->SetBaseAddress(0x1000);
        m_Editor->SetSelection(0x1000, 6);
        m_Editor->Action(CHexEditor::ACTION_COPY_HEX)->trigger();
        // The hexadecimal copy follows the byte order of the view, so the order sign goes into the
        // struct format: '<3H' or '>3H'.
        const QString hex =
            Python(QStringLiteral("import struct; print(' '.join('%04X' % v for v in struct.unpack('") +
                   order + QStringLiteral("3H', ") + PyBytes(bytes) + QStringLiteral(")), end='')"));
        EXPECT_EQ(ClipboardText(), hex) << bigEndian;
        m_Editor->Action(CHexEditor::ACTION_COPY_INT_LIST)->trigger();
        // The initializer reads items least significant byte first, whatever the target's order.
        const QString init = Python(
            QStringLiteral("import struct; print(', '.join('0x%04X' % v for v in struct.unpack('<3H', ") +
            PyBytes(bytes) + QStringLiteral(")), end='')"));
        EXPECT_EQ(ClipboardText(), init) << bigEndian;
        m_Editor->Action(CHexEditor::ACTION_COPY_BINARY)->trigger();
        // The binary copy carries the memory bytes as they lie in memory, so the expected value is
        // the same in both passes.
        EXPECT_EQ(QApplication::clipboard()->mimeData()->data(QStringLiteral("application/octet-stream")),
                  bytes);
        // The editor is dropped before the next pass builds another one, so no selection or byte
        // order carries over.
        m_Editor.reset();
    }
    // The host's records are not cleared between the passes, so each line can be there more than
    // once; the checks ask only whether it is present.
    EXPECT_TRUE(
        InfoLines().contains(QStringLiteral("Memory selection copied to the clipboard (format=hex)")));
    EXPECT_TRUE(InfoLines().contains(
        QStringLiteral("Memory selection copied to the clipboard (format=hex as C initializer)")));
    EXPECT_TRUE(
        InfoLines().contains(QStringLiteral("Memory selection copied to the clipboard (format=binary)")));
}

TEST_F(HexEditorMemoryFilesTest, SixteenItemsMakeWholeLinesAndTextCopiesOneCharacterPerByte)
{
    QByteArray bytes;
    // The formula gives codes from 0x21 to 0x7A, all printable. Byte 3 is then replaced by the
    // control code 1, the one byte that has to come out as a dot in the text copy.
    for (int i = 0; i < 64; ++i)
        bytes.append(char(0x21 + (i * 7) % 90));
    bytes[3] = '\x01';
    SetBytes(0x2000, bytes);
    MakeEditor(false, 4, 2);
    m_Editor->SetBaseAddress(0x2000);
    // The line width depends on the view's size, so the test asks for it instead of assuming one.
    // Two lines take 2 * bpl bytes, so the 64 bytes of test data are enough for widths up to 32.
    const U32 bpl = m_Editor->BytesPerLine();
    ASSERT_GE(bpl, 4u);
    const int items = int(bpl); // two lines' worth of 2-byte items
    m_Editor->SetSelection(0x2000, U64(2 * items));
    m_Editor->Action(CHexEditor::ACTION_COPY_INT_LIST)->trigger();
    // Here k is the number of items in a line. With 16 bytes per line there are 16 items and k is
    // 8: items 8 and 16 are followed by a comma and a line break, the others by a comma and a
    // space. A full last line therefore also ends in a comma and a line break.
    const QString init =
        Python(QStringLiteral("import struct\nv = struct.unpack('<") + QString::number(items) +
               QStringLiteral("H', ") + PyBytes(bytes.left(2 * items)) + QStringLiteral(")\nk = ") +
               QString::number(bpl / 2) +
               QStringLiteral("\nprint(''.join('0x%04X' % x + (',\\n' if (i + 1) % k == 0 else "
                              "(', ' if i != len(v) - 1 else '')) for i, x in enumerate(v)), end='')"));
    EXPECT_EQ(ClipboardText(), init);
    EXPECT_TRUE(ClipboardText().endsWith(QStringLiteral(",\n")));
    // The selection starts at an odd address and has an odd length although the view shows
    // two-byte items, so the text copy must not round to items. It covers bytes 1 to 9, which
    // include the control code at byte 3.
    m_Editor->SetSelection(0x2001, 9);
    m_Editor->Action(CHexEditor::ACTION_COPY_TEXT)->trigger();
    const QString text =
        Python(QStringLiteral("b = ") + PyBytes(bytes) +
               QStringLiteral("\nprint(''.join(chr(c) if 32 <= c < 127 else '.' for c in b[1:10]), "
                              "end='')"));
    EXPECT_EQ(ClipboardText(), text);
}

TEST_F(HexEditorMemoryFilesTest, AViewWithoutBytesPerLineCopiesAtOnce)
{
    MakeEditor(false, 4, 2);
    m_Editor->SetBaseAddress(0x2000);
    m_Editor->SetSelection(0x2000, 8);
    // A view 20 characters wide has no room for a line of bytes. The events are processed so that
    // the resize arrives before Relayout works out the line width, and the assertion makes sure
    // that it is really 0.
    m_Editor->resize(20 * m_Editor->CharWidth(), 260);
    QApplication::processEvents();
    m_Editor->Relayout();
    ASSERT_EQ(m_Editor->BytesPerLine(), 0u);
    // With 0 bytes per line, a loop that advances by lines would stand still. The hexadecimal copy
    // has to return with an empty text, while the initializer list still gives its items without
    // line breaks.
    m_Editor->Action(CHexEditor::ACTION_COPY_HEX)->trigger();
    EXPECT_TRUE(ClipboardText().isEmpty());
    m_Editor->Action(CHexEditor::ACTION_COPY_INT_LIST)->trigger();
    // All items on one line (the fake memory holds each address's low byte).
    EXPECT_EQ(ClipboardText(), QStringLiteral("0x0100, 0x0302, 0x0504, 0x0706"));
}

TEST_F(HexEditorMemoryFilesTest, CopyThenPasteWritesTheSameBytes)
{
    const QByteArray bytes = QByteArray::fromHex("34127856bc9a0011");
    SetBytes(0x1000, bytes);
    for (bool bigEndian : {false, true}) {
        MakeEditor(false, 4, 2);
        m_Editor->SetBigEndian(bigEndian);
        m_Editor->SetBaseAddress(0x1000);
        m_Editor->SetSelection(0x1000, 8);
        m_Editor->Action(CHexEditor::ACTION_COPY)->trigger();
        // The records are cleared between copy and paste, so the single write counted below can
        // only come from the paste.
        m_Host.ClearRecords();
        // The caret stands on the second byte of a two-byte item. The paste has to start at
        // 0x1000, the first byte of that item; starting at 0x1001 would shift the data by one
        // byte.
        m_Editor->SetCaret(0x1001, 0);
        m_Editor->Action(CHexEditor::ACTION_PASTE)->trigger();
        ASSERT_EQ(m_Host.Writes().size(), 1) << bigEndian;
        EXPECT_EQ(m_Host.Writes()[0].Address, 0x1000u);
        // The copied text depends on the byte order, and pasting has to undo it in the same order.
        // With the high byte first, the first item is copied as 3412 and has to be written as 34
        // 12 again.
        EXPECT_EQ(m_Host.Writes()[0].Data.toHex(), bytes.toHex()) << bigEndian;
        m_Editor.reset();
    }
}

TEST_F(HexEditorMemoryFilesTest, OtherTextIsPastedOnlyAfterAskingWithItsByteCount)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x1000);
    m_Editor->SetCaret(0x1004, 0);
    // The exclamation mark is no hexadecimal digit, so this text cannot be read as items. It can
    // only be pasted as its three characters 41 42 21.
    QApplication::clipboard()->setText(QStringLiteral("AB!"));
    for (bool yes : {false, true}) {
        CModalAnswers answers;
        QString asked;
        // The answer is prepared before the action is triggered, because the question is answered
        // while the paste is still running. An ASSERT in this lambda leaves only the lambda, not
        // the test.
        answers.OnDialog = [&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            ASSERT_NE(box, nullptr);
            asked = box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        };
        m_Host.ClearRecords();
        m_Editor->Action(CHexEditor::ACTION_PASTE)->trigger();
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_TRUE(asked.contains(QStringLiteral("3 bytes"))) << asked.toStdString();
        if (yes) {
            ASSERT_EQ(m_Host.Writes().size(), 1);
            EXPECT_EQ(m_Host.Writes()[0].Data, QByteArray("AB!"));
            EXPECT_EQ(m_Host.Writes()[0].Address, 0x1004u);
        } else {
            EXPECT_TRUE(m_Host.Writes().isEmpty());
        }
    }
    // The clipboard takes ownership of the QMimeData object, so the test does not delete it. The
    // data offers an image and no text, which is refused with an error line and without any write.
    auto *image = new QMimeData();
    image->setData(QStringLiteral("image/png"), QByteArray("png"));
    QApplication::clipboard()->setMimeData(image);
    m_Host.ClearRecords();
    m_Editor->Action(CHexEditor::ACTION_PASTE)->trigger();
    EXPECT_TRUE(m_Host.Writes().isEmpty());
    EXPECT_EQ(m_Host.LogLines(),
              QStringList{QStringLiteral("2: Cannot paste clipboard contents: unsupported content type")});
}

// ---- Fill, load, save

TEST_F(HexEditorMemoryFilesTest, FillWritesAndLogsTheValueWrittenOnlyWhenItWorked)
{
    MakeEditor(false);
    struct FILL_CASE
    {
        U64 Start;
        // Kept in 64 bits so that a case can ask for a size above 4 GiB.
        U64 Size;
        const char *Value;
        // The result the fake host gives for the write: 0 means it worked, a negative value that
        // it failed. In the failing case the write is still attempted, but no command may be
        // logged.
        I64 WriteResult;
        const char *Zone;
        int ExpectedByte;        // -1: nothing written
        const char *ExpectedLog; // empty: no command logged
    };
    // Of a value that is too large only the low byte is used, so 1ff writes and logs 0xff; text
    // that is no number gives 0. The size 0x100000010 cut to 32 bits would pass as 0x10, so it
    // must be refused. 0xFFFFFFF0 + 0x20 would run beyond the 32-bit space.
    const FILL_CASE cases[] = {
        {0x20000000, 0x100, "A5", 0, "", 0xA5, "Target.FillMemory (0x20000000, 0x100, 0xa5);"},
        {0x20000000, 0x10, "1ff", 0, "", 0xFF, "Target.FillMemory (0x20000000, 0x10, 0xff);"},
        {0x20000000, 0x10, "zz", 0, "", 0x00, "Target.FillMemory (0x20000000, 0x10, 0x0);"},
        {0x20000000, 0x10, "5A", 0, "RAM", 0x5A, "Target.FillMemory (0x20000000, 0x10, 0x5a, \"RAM\");"},
        {0x20000000, 0x10, "77", -1, "", 0x77, ""},
        {0x20000000, 0x100000010, "11", 0, "", -1, ""},
        {0xFFFFFFF0, 0x20, "11", 0, "", -1, ""},
        {0x20000000, 0, "11", 0, "", -1, ""},
    };
    for (const FILL_CASE &c : cases) {
        m_Host.ClearRecords();
        m_Host.SetWriteResult(c.WriteResult);
        // The zone is set for each case, also when empty, so that RAM from one case does not
        // appear in the command of the next.
        m_Editor->SetMemZone(QLatin1String(c.Zone));
        m_Editor->FillMemory(c.Start, c.Size, QLatin1String(c.Value));
        if (c.ExpectedByte < 0) {
            EXPECT_TRUE(m_Host.Writes().isEmpty()) << c.Size;
            ASSERT_FALSE(m_Host.LogLines().isEmpty()) << c.Size;
            EXPECT_TRUE(m_Host.LogLines().last().startsWith(QStringLiteral("2: Fill refused"))) << c.Size;
        } else {
            ASSERT_EQ(m_Host.Writes().size(), 1) << c.Value;
            // The whole range goes out as one write of exactly Size bytes, also in the case where
            // the host then reports a failure.
            EXPECT_EQ(m_Host.Writes()[0].Data, QByteArray(qsizetype(c.Size), char(c.ExpectedByte)))
                << c.Value;
        }
        EXPECT_EQ(InfoLines(), *c.ExpectedLog ? QStringList{QLatin1String(c.ExpectedLog)} : QStringList())
            << c.Value;
    }
    m_Host.SetWriteResult(0);
}

TEST_F(HexEditorMemoryFilesTest, AQueuedFillLogsWhenTheHostReportsItDone)
{
    MakeEditor(false);
    // A queued write has been accepted but not finished. The fill has to hold its command back
    // until the host reports the same address and size as done.
    m_Host.SetWriteResult(HEX_WRITE_QUEUED);
    m_Editor->FillMemory(0x20000000, 0x20, QStringLiteral("3C"));
    EXPECT_TRUE(InfoLines().isEmpty());
    m_Editor->OnWriteDone(0x20000000, 0x20);
    EXPECT_EQ(InfoLines(), QStringList{QStringLiteral("Target.FillMemory (0x20000000, 0x20, 0x3c);")});
    m_Host.ClearRecords();
    m_Editor->FillMemory(0x20000000, 0x20, QStringLiteral("3D"));
    // A failed write discards the command that was waiting for it. The later report of success for
    // the same range must then find nothing to log.
    m_Editor->OnWriteFailed(0x20000000, 0x20);
    m_Editor->OnWriteDone(0x20000000, 0x20);
    EXPECT_TRUE(InfoLines().isEmpty());
    m_Host.SetWriteResult(0);
}

TEST_F(HexEditorMemoryFilesTest, LoadWritesExactlyTheFilesBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.bin"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromHex("0102030405"));
    }
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x3000);
    m_Editor->SetCaret(0x3010, 0);
    // The dialog still shows the size of a longer file used before; the path is typed.
    m_Host.Settings.insert(QStringLiteral("Memory 1_MemDialog/Size"), QVariant::fromValue(U64(0x100)));
    CModalAnswers answers;
    // The handler acts as the user in the running dialog: it replaces the path and accepts. The
    // stored size 0x100 must not count then, since the file has only five bytes.
    answers.OnDialog = [&](QDialog *dialog) {
        auto *memDialog = qobject_cast<CMemDialog *>(dialog);
        ASSERT_NE(memDialog, nullptr);
        memDialog->ValueEdit()->setFocus();
        memDialog->ValueEdit()->clear();
        QTest::keyClicks(memDialog->ValueEdit(), path);
        memDialog->OkButton()->click();
    };
    m_Editor->Action(CHexEditor::ACTION_LOAD)->trigger();
    ASSERT_EQ(answers.DialogsShown, 1);
    ASSERT_EQ(m_Host.Writes().size(), 1);
    // The load starts at the caret, 0x3010, and not at the base address 0x3000 of the view.
    EXPECT_EQ(m_Host.Writes()[0].Address, 0x3010u);
    EXPECT_EQ(m_Host.Writes()[0].Data.toHex(), QByteArray("0102030405"));
    EXPECT_EQ(InfoLines(), QStringList{QStringLiteral("Target.LoadMemory (\"%1\", 0x3010);").arg(path)});
    m_Host.ClearRecords();
    // This call bypasses the dialog, which would not accept a missing file, and checks the error
    // path of loading itself: one error line and no write.
    m_Editor->LoadMemoryFromFile(0x3000, dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_TRUE(m_Host.Writes().isEmpty());
    ASSERT_EQ(m_Host.LogLines().size(), 1);
    EXPECT_TRUE(m_Host.LogLines()[0].startsWith(QStringLiteral("2: could not open file for reading")));
}

TEST_F(HexEditorMemoryFilesTest, SaveAsksAboutTheExpandedPathAndWritesTheBytes)
{
    QTemporaryDir dir;
    m_Host.Macros.insert(QStringLiteral("ProjectDir"), dir.path());
    // The values are the low bytes of 13 * address. As 13 is odd, the 64 consecutive addresses get
    // 64 different values, so a shifted or repeated block would show in the file.
    for (U64 a = 0x4000; a < 0x4040; ++a)
        m_Host.SetByte(a, U8(a * 13));
    MakeEditor(false);
    const QString expanded = dir.filePath(QStringLiteral("x.bin"));
    m_Editor->SaveMemoryToFile(0x4000, 0x40, QStringLiteral("$(ProjectDir)/x.bin"), true);
    // The host has to be asked about the path with the macro replaced, as that is the file that
    // would be overwritten.
    EXPECT_EQ(m_Host.OverwriteAsked, QStringList{expanded});
    // The file against the fake memory, compared by cmp.
    const QString expected = dir.filePath(QStringLiteral("expected.bin"));
    {
        QFile out(expected);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(HostBytes(0x4000, 0x40));
    }
    EXPECT_FALSE(RunTool(QStringLiteral("cmp"), {expected, expanded}).empty()) << "files differ";
    EXPECT_EQ(InfoLines(),
              QStringList{QStringLiteral("Target.SaveMemory (\"%1\", 0x4000, 0x40);").arg(expanded)});

    // No to the question: nothing is written.
    m_Host.ClearRecords();
    m_Host.OverwriteAnswer = 0;
    // The first byte in memory was 0x00 and is now 0xEE, so a file written despite the answer
    // would differ from the one saved before.
    m_Host.SetByte(0x4000, 0xEE);
    m_Editor->SaveMemoryToFile(0x4000, 0x40, QStringLiteral("$(ProjectDir)/x.bin"), true);
    EXPECT_FALSE(RunTool(QStringLiteral("cmp"), {expected, expanded}).empty());
    EXPECT_TRUE(InfoLines().isEmpty());
    m_Host.OverwriteAnswer = 1;

    // A missing folder is made; a name with a double quote is written but logs no command.
    m_Host.ClearRecords();
    // Put between the quotes of a logged command, this name would close the string and the call
    // and add a second call. That is why the file is written but the command is left out of the
    // log.
    const QString quoted = dir.filePath(QStringLiteral("new/a\"); Util.Log(\"x.bin"));
    m_Editor->SaveMemoryToFile(0x4000, 0x10, quoted, true);
    EXPECT_TRUE(QFileInfo(quoted).isFile());
    EXPECT_TRUE(InfoLines().isEmpty());
    ASSERT_FALSE(m_Host.LogLines().isEmpty());
    EXPECT_TRUE(m_Host.LogLines().last().contains(QStringLiteral("double quote")));

    // An unreadable byte: no file.
    m_Host.ClearRecords();
    // Address 0x4008 lies in the middle of the 16 bytes to save. The bytes before it can be read,
    // yet no partial file may remain.
    m_Host.SetFailed(0x4008);
    const QString unread = dir.filePath(QStringLiteral("unread.bin"));
    m_Editor->SaveMemoryToFile(0x4000, 0x10, unread, true);
    EXPECT_FALSE(QFileInfo::exists(unread));
    EXPECT_EQ(m_Host.LogLines(),
              QStringList{QStringLiteral(
                  "2: failed to save memory data: not all bytes were sucessfully read from the target")});
}

} // namespace
