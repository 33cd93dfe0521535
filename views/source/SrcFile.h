#pragma once

// The record of one source file of the program, or of one document the user opened: what the
// program model knows of the file (number, code range, size and counts), what the file system
// says (present, path, name, kind) and the state of the document in the source window (text,
// tab, scroll and cursor position, line endings, modification). A value record: copies take
// every field. GUI thread only (the tool tip and the document query are GUI objects).

#include "foundation/Types.h"
#include "views/source/SourceDocumentText.h"

#include <QList>
#include <QPoint>
#include <QString>

// Line-ending formats found when a document is loaded (EolFormat).
enum SRCFILE_EOL_FORMAT : int
{
    SRCFILE_EOL_CRLF = 0,
    SRCFILE_EOL_LF = 1,
    SRCFILE_EOL_FEW_LINES = 2, // fewer than ten line feeds: saved with LF
    SRCFILE_EOL_MIXED = 3,
};

// The line count of a path's document in the source window; 0 when it has no tab there. The
// source window, which sits above this record, registers it; without one every answer is 0.
typedef int (*SRCFILE_DOC_LINE_COUNT_QUERY)(const QString &path);
void SrcFile_SetDocLineCountQuery(SRCFILE_DOC_LINE_COUNT_QUERY query);

class CSrcFile
{
public:
    // The number of a path that is no source file of the program. File numbers are 32-bit
    // hashes: only 0 and this value mean "no file".
    static constexpr U32 NO_FILE_NO = ~U32(0);

    U32 FileNo = 0;
    int LineCount = 0;
    int TextHash = 0;
    U64 AddrStart = ~U64(0);
    U64 AddrEnd = ~U64(0); // start + size, all ones when that sum wraps
    U64 CodeSize = 0;
    U64 InstCount = 0;
    U32 CodeLineCount = 0;
    int EolFormat = SRCFILE_EOL_CRLF;
    int SliderPos = 0;
    int TabIndex = -1;
    QList<int> LineOffsets; // -1, then the offset of every line feed of the loaded text
    QPoint CursorPos;
    QString TypeText;
    QString Ext;
    QString Text;
    QString Name;
    QString DisplayName;
    QString Path;
    QString CleanPath;
    QString SymbolText;
    QString ScopeText;
    QString Codec;
    SRCDOC_ENCODING Encoding; // how the text was stored: saving writes it back the same way
    bool Present = false;
    bool Modified = false;
    bool External = false; // no code, and not a header file

    CSrcFile() = default;
    explicit CSrcFile(const QString &path);

    bool HasCode() const { return AddrStart != AddrEnd; }
    // "compiled", "included" or "missing": the state of the file as a document.
    QString GetDocStatusText() const;
    // "compiled", "external" or "included": the state of the file in the program's file list.
    QString GetListStatusText() const;
    // The line count of this path's document in the source window (0 without a tab).
    int GetDocLineCount() const;
    // Fills the application's tool-tip window with the file's rows and returns an empty text;
    // callers show the window themselves.
    QString GetToolTip() const;
    // The tool tip's rows, as the window gets them.
    void GetToolTipRows(QStringList *names, QStringList *values) const;

    // ---- The record's "OpenDocument" line of the user file (SrcFileUserLine.cpp)
    // Items: 0 "OpenDocument" (the name), 1 "FilePath" (the path), 2 "Line" (the slider position).
    enum USER_LINE_ITEM : int
    {
        ITEM_OPEN_DOCUMENT = 0,
        ITEM_FILE_PATH = 1,
        ITEM_LINE = 2,
        ITEM_COUNT = 3,
    };
    static QString GetItemName(int index);
    static int GetItemIndex(const QString &name);
    // The item's value as written: texts quoted, numbers in decimal; empty when not set.
    QString GetItemValue(int index) const;
    // Applies one item read from a line; false for an item that sets nothing.
    bool SetItemValue(const QString &name, const QString &value);
    // "OpenDocument="name", FilePath="path", Line=n". Inside the quotes "%" and the double
    // quote are written as %25 and %22, so that any path (with "," or "=" too) reads back.
    QString ToUserLine() const;
    // Reads a line that begins with "OpenDocument"; the number of items applied (0 for any
    // other line).
    int ParseUserLine(const QString &line);
};
