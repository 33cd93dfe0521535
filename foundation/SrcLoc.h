#pragma once

#include "foundation/Types.h"

#include <QMetaType>
#include <QString>

class CSrcLoc;

// Gives the foundation the text of a source document without depending on the
// source windows. The layer that owns the documents registers one instance.
class ISrcDocProvider
{
public:
    virtual ~ISrcDocProvider() = default;
    // The text of the location's file as the source window keeps it; with `load`
    // set, a program source not yet open is loaded first. Empty when unknown.
    virtual QString GetDocText(const CSrcLoc &loc, bool load) = 0;
    // The text of the location's line, without its line feed; empty when unknown. By default
    // cut from GetDocText without loading.
    virtual QString GetTextLine(const CSrcLoc &loc);
};

// Why a source location descriptor could not be read (CSrcLoc::Status).
enum SRCLOC_STATUS : I32
{
    SRCLOC_OK = 0,
    SRCLOC_NOT_A_DESCRIPTOR = 1, // no form of the descriptor gave a location
    SRCLOC_BAD_FILE = 2,         // the file part names no source file of the program
    SRCLOC_BAD_LINE = 3,         // the line part is no number
    SRCLOC_NO_LINE_AT_ADDR = 4,  // an address without source line information
    SRCLOC_NO_LINE_OF_SYMBOL = 5 // a symbol without source line information
};

// A position in a source file of the program model, passed by value.
//
// Descriptors that users and scripts type, tried in this order:
//   file:line[:column]  file is a number (taken unchecked) or a path or file name of
//                       the program; numbers read with C base prefixes (0x, 0);
//                       "::" and "#" both stand for "::" inside the file part
//   address             hexadecimal, with or without 0x: the line of that code, else
//                       the enclosing function's location
//   symbol              (only when asked for) the symbol's source location
// A symbol name wins over the same text read as an address ("add" is no 0xADD).
//
// File numbers are 32-bit hashes stored as I32: about half of them are negative, so
// only 0 and -1 mean "no file", and texts show them unsigned.
class CSrcLoc
{
public:
    I32 FileNo = 0; // program-model file number; 0 or -1 when none
    I32 Line = 0;   // 1-based; 0 when none
    I32 Column = 0; // 1-based; 0 when none
    I32 Status = 0; // SRCLOC_STATUS of a descriptor that could not be read

    CSrcLoc() = default;
    CSrcLoc(I32 fileNo, I32 line, I32 column = 0) : FileNo(fileNo), Line(line), Column(column) {}

    bool IsValid() const { return Line != 0 && FileNo != 0 && FileNo != -1; }

    bool operator==(const CSrcLoc &other) const = default;

    // The key of tables keyed by a source line: FileNo * 31 + Line + 22103 in
    // wrapping 32-bit arithmetic (the same as (FileNo + 713) * 31 + Line).
    static U32 GetLineKey(I32 fileNo, I32 line) { return U32(fileNo) * 31u + U32(line) + 22103u; }
    U32 GetLineKey() const { return GetLineKey(FileNo, Line); }

    // "FileNo: Line: Column", each unsigned decimal, whatever the validity; Parse
    // reads it back.
    QString ToNumString() const;

    // The catalogue text of Status 1 to 5; empty for any other status.
    QString GetErrorText() const;

    // Finds the file number of a file part that is not a number; 0 or -1 when none.
    typedef I32 (*FILE_LOOKUP)(const QString &file);

    // The file:line[:column] form alone. Gives the location with status 0, the
    // empty location with SRCLOC_BAD_LINE or SRCLOC_BAD_FILE, or the empty location
    // with status 0 when the text has no such shape. A line of 0 reads without error
    // but gives an invalid location. An unreadable column logs a warning and reads
    // as 0. A null lookup knows no file.
    static CSrcLoc ParseFileLine(const QString &text, FILE_LOOKUP lookup);

    // An unsigned 32-bit number with a C base prefix ("0x" hexadecimal, a leading
    // "0" octal, else decimal), white space around it ignored. False when the whole
    // text is not such a number or it does not fit 32 bits.
    static bool ReadNumber(const QString &text, U32 *value);
    // An unsigned 64-bit hexadecimal number, "0x" optional, white space around it
    // ignored. False when the whole text is not one or it does not fit 64 bits.
    static bool ReadHexNumber(const QString &text, U64 *value);

    // ---- Defined by the program layer (they ask the program model) ----

    // Reads a descriptor (forms above); the symbol form only with `allowSymbol`.
    // Gives a valid location with status 0, or the empty location with status 1 to 5.
    static CSrcLoc Parse(const QString &text, bool allowSymbol);
    // ParseFileLine with the program model's file lookup.
    static CSrcLoc ParseFileLine(const QString &text);
    // The address form: the location, else the empty location with status
    // SRCLOC_NO_LINE_AT_ADDR, or with status 0 when the text is no hexadecimal number.
    static CSrcLoc ParseAddress(const QString &text);
    // The symbol form: the location, else the empty location with status
    // SRCLOC_NO_LINE_OF_SYMBOL.
    static CSrcLoc ParseSymbol(const QString &text);
    // The path the program model records for FileNo; empty when unknown.
    QString GetFilePath() const;
    // "name:line" or "name:line:column" (the file name without its folders); empty
    // when the location is not valid or its file is unknown.
    QString ToString() const;

    // Registers the type for queued signals, also under the name "QSrcLoc".
    static void RegisterMetaType();

    // Registers the document provider (null removes it); the caller keeps it alive
    // until it is removed again.
    static void SetDocProvider(ISrcDocProvider *provider);

    // The text of the location's file; empty when no provider is registered or it
    // does not know the file.
    static QString GetDocText(const CSrcLoc &loc, bool load);

    // The text of the location's line as the document provider has it (the last line of a
    // text without a final line feed included); empty when there is none.
    static QString GetTextLine(const CSrcLoc &loc);

    // Character offset of the location's line and column in its document text
    // (line 1, column 1 is 0; clamped to the text's last character), or -1 when the
    // text has fewer lines than the location's line.
    static int GetTextOffset(const CSrcLoc &loc);

    // The same within a given text.
    static int GetTextOffset(const QString &text, I32 line, I32 column);
};

Q_DECLARE_METATYPE(CSrcLoc)
