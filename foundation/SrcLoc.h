#pragma once

#include "foundation/Types.h"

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
};

// A position in a source file of the program model, passed by value.
class CSrcLoc
{
public:
    I32 FileNo = 0; // program-model file number; 0 or -1 when none
    I32 Line = 0;   // 1-based; 0 when none
    I32 Column = 0; // 1-based; 0 when none
    I32 Status = 0;

    CSrcLoc() = default;
    CSrcLoc(I32 fileNo, I32 line, I32 column = 0) : FileNo(fileNo), Line(line), Column(column) {}

    bool IsValid() const { return Line != 0 && FileNo != 0 && FileNo != -1; }

    bool operator==(const CSrcLoc &other) const = default;

    // Registers the document provider (null removes it); the caller keeps it alive
    // until it is removed again.
    static void SetDocProvider(ISrcDocProvider *provider);

    // The text of the location's file; empty when no provider is registered or it
    // does not know the file.
    static QString GetDocText(const CSrcLoc &loc, bool load);

    // Character offset of the location's line and column in its document text
    // (line 1, column 1 is 0; clamped to the text's last character), or -1 when the
    // text has fewer lines than the location's line.
    static int GetTextOffset(const CSrcLoc &loc);

    // The same within a given text.
    static int GetTextOffset(const QString &text, I32 line, I32 column);
};
