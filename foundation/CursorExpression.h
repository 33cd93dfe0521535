#pragma once

#include <QString>

// Text queries at a cursor in source text: the dotted or scoped name, the C
// expression (member and index chain) under the cursor and the brace that closes
// a block. ASCII letters, digits and "_" are identifier characters.
namespace Util {

// Index of the "}" that closes a block opened just before `position`; -1 when
// there is none or the position lies outside 0..length.
int FindClosingBrace(const QString &text, int position);
// The name around the position: leftwards over identifier characters, "." and
// ":", rightwards over identifier characters only.
QString GetScopedWordAt(const QString &text, int position, int *start, int *length);
// The C expression around the position: a chain of names joined by "->", "." or
// "::" with index expressions, cut behind the member the cursor is on, or at the
// closing "]" when the cursor is inside an index. Start and length 0 when none.
QString GetExpressionAt(const QString &text, int position, int *start, int *length);
// In the stretch of expression characters that ends at the position there are
// more "[" than "]".
bool IsInsideBrackets(const QString &text, int position);

} // namespace Util
