/*
 * Maps a token class to its colour with one switch. It holds no state: the preference is looked up
 * on each call, so a caller that keeps a colour must ask again after a change.
 */
#include "gui/SyntaxHighlighter.h"

#include "foundation/LineTokenizer.h"
#include "gui/Colors.h"

QColor CSyntaxHighlighter::GetTokenColor(int type)
{
    // Any int may be passed, as a class without a case ends in the default branch.
    switch (type) {
    case Util::TOKEN_COMMENT:
        return GUI_GetColor(COLOR_SYNTAX_COMMENT);
    case Util::TOKEN_STRING:
        return GUI_GetColor(COLOR_SYNTAX_STRING);
    case Util::TOKEN_KEYWORD:
        return GUI_GetColor(COLOR_SYNTAX_KEYWORD);
    case Util::TOKEN_DIRECTIVE:
        return GUI_GetColor(COLOR_SYNTAX_DIRECTIVE);
    case Util::TOKEN_DISASM_MNEMONIC:
        return GUI_GetColor(COLOR_SYNTAX_MNEMONIC);
    case Util::TOKEN_DISASM_SYMBOL:
        return GUI_GetColor(COLOR_SYNTAX_LABEL);
    case Util::TOKEN_DISASM_IMMEDIATE:
        return GUI_GetColor(COLOR_SYNTAX_IMMEDIATE);
    case Util::TOKEN_DISASM_REGISTER:
        return GUI_GetColor(COLOR_SYNTAX_REGISTER);
    default: // plain text and other words
        return GUI_GetTextColor(true);
    }
}
