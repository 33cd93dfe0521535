/*
 * Answers questions about a script's text without parsing it fully. A one-pass state machine
 * blanks comments and literals in a copy of equal length, the body of OnProjectLoad is located in
 * that copy, and a regular expression then looks for calls. The call test does no blanking itself,
 * so its input should already be blanked.
 */
#include "mainwindow/ProjectScriptText.h"

#include "commands/project/ProjectPatch.h"

#include <QRegularExpression>

namespace {

enum SCAN_STATES : int
{
    SCAN_CODE,
    SCAN_LINE_COMMENT,
    SCAN_BLOCK_COMMENT,
    SCAN_STRING,
    SCAN_CHAR,
};

} // namespace

QString ProjectScript_BlankCommentsAndStrings(const QString &text)
{
    QString out = text;
    SCAN_STATES state = SCAN_CODE;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        switch (state) {
        case SCAN_CODE:
            if (c == u'/' && next == u'/') {
                state = SCAN_LINE_COMMENT;
                out[i] = out[i + 1] = u' ';
                ++i;
            } else if (c == u'/' && next == u'*') {
                state = SCAN_BLOCK_COMMENT;
                out[i] = out[i + 1] = u' ';
                ++i;
            } else if (c == u'"') {
                // The quotes themselves stay in the output; just what lies between them is
                // blanked.
                state = SCAN_STRING;
            } else if (c == u'\'') {
                state = SCAN_CHAR;
            }
            break;
        case SCAN_LINE_COMMENT:
            if (c == u'\n')
                state = SCAN_CODE;
            else
                out[i] = u' ';
            break;
        case SCAN_BLOCK_COMMENT:
            if (c == u'*' && next == u'/') {
                out[i] = out[i + 1] = u' ';
                ++i;
                state = SCAN_CODE;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case SCAN_STRING:
        case SCAN_CHAR: {
            const QChar quote = state == SCAN_STRING ? u'"' : u'\'';
            // Skipping the escaped character keeps \" from ending the string. An escaped line
            // break stays in the output and the literal continues on the next line.
            if (c == u'\\' && i + 1 < n) {
                out[i] = u' ';
                if (next != u'\n')
                    out[i + 1] = u' ';
                ++i;
            } else if (c == quote || c == u'\n') {
                state = SCAN_CODE; // an unterminated literal ends with its line
            } else {
                out[i] = u' ';
            }
            break;
        }
        }
    }
    return out;
}

QString ProjectScript_OnProjectLoadCode(const QString &scriptText)
{
    const QString code = ProjectScript_BlankCommentsAndStrings(scriptText);
    int start = 0;
    int end = 0;
    // A failed search or a reversed range yields an empty string, so callers find no calls in it.
    if (ProjPatch_FindOnProjectLoad(code, &start, &end) != PROJPATCH_OK || end < start)
        return QString();
    return code.mid(start, end - start);
}

bool ProjectScript_CallsCommand(const QString &code, const QString &commandName)
{
    // For "A.B", the text "A.B (" matches, while "xA.B(" and "C.A.B(" do not. Escaping makes the
    // dot in the name literal.
    const QRegularExpression call(QStringLiteral("(?<![A-Za-z0-9_.])") +
                                  QRegularExpression::escape(commandName) + QStringLiteral("\\s*\\("));
    return call.match(code).hasMatch();
}
