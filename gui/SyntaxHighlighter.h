#pragma once

// The colours of the tokenizer's classes (Util::TokenizeSourceLine) for every code view: the
// source editor, the disassembly view and the item delegate's coloured cells. GUI thread only.

#include <QColor>
#include <QObject>

class CSyntaxHighlighter : public QObject
{
    Q_OBJECT

public:
    // The current colour preference of a token class; plain text, other words and unknown
    // classes take the palette's text colour.
    static QColor GetTokenColor(int type);
};
