#pragma once

// What the expression fuzz test and the expression fuzz benchmark share: the expression
// fixture's initial data as saved memory, and random texts over its names, operators, casts
// and brackets, long and deep ones included.

#include "expr/Expression.h"

#include <QFile>
#include <QString>

#include <cstring>
#include <random>
#include <vector>

namespace ExprFuzz {

// The allocated sections of an ELF32 little-endian file as saved memory: what the program
// holds before it runs (.bss as zeros). Empty when the file cannot be read.
inline EXPR_MEM_BLOCKS InitialImage(const QString &path)
{
    EXPR_MEM_BLOCKS blocks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return blocks;
    const QByteArray elf = file.readAll();
    const auto u32 = [&elf](qsizetype at) {
        U32 value = 0;
        if (at >= 0 && at + 4 <= elf.size())
            std::memcpy(&value, elf.constData() + at, 4);
        return value;
    };
    const auto u16 = [&elf](qsizetype at) {
        U16 value = 0;
        if (at >= 0 && at + 2 <= elf.size())
            std::memcpy(&value, elf.constData() + at, 2);
        return value;
    };
    constexpr U32 kProgBits = 1;
    constexpr U32 kNoBits = 8;
    constexpr U32 kAlloc = 2;
    const U32 sectionTable = u32(0x20);
    const U16 entrySize = u16(0x2E);
    const U16 count = u16(0x30);
    for (U16 i = 0; i < count; ++i) {
        const qsizetype header = qsizetype(sectionTable) + qsizetype(i) * entrySize;
        const U32 type = u32(header + 4);
        const U32 flags = u32(header + 8);
        const U32 address = u32(header + 12);
        const U32 offset = u32(header + 16);
        const U32 size = u32(header + 20);
        if ((flags & kAlloc) == 0 || size == 0 || (type != kProgBits && type != kNoBits))
            continue;
        blocks.Ranges.append({address, size});
        blocks.Data += type == kNoBits ? QByteArray(qsizetype(size), '\0') : elf.mid(offset, size);
    }
    blocks.MaxValueSize = 64;
    return blocks;
}

// Random texts of the fixture's names, numbers, casts, operators and brackets.
class CTextGenerator
{
public:
    explicit CTextGenerator(unsigned seed) : m_Random(seed) {}

    // A text of `pieces` pieces.
    QString Text(int pieces)
    {
        QString text;
        for (int p = 0; p < pieces; ++p)
            text += Piece();
        return text;
    }
    // A text of at least `length` characters.
    QString TextOfLength(qsizetype length)
    {
        QString text;
        while (text.size() < length)
            text += Piece();
        return text;
    }
    // A text of at least `length` characters that evaluates: valid operands of the fixture
    // joined by operators that cannot fail (no division, no shift) into a balanced tree, so
    // that its depth stays far below the evaluator's limit however long it is.
    QString EvaluableTextOfLength(qsizetype length)
    {
        static const char *const kOperands[] = {
            "g_s32",        "g_u8",       "(int)g_char",     "g_schar",       "g_bits.neg",   "g_bits.wide",
            "g_grid[1][2]", "*g_grid[2]", "g_cube[1][0][2]", "NEG_A",         "POS_BIG",      "g_sm",
            "g_tiny",       "1",          "0x7FFFFFFF",      "4294967295",    "sizeof(int)",  "(u8_t)g_s32",
            "(level_t)-7",  "g_double",   "g_ldouble",       "g_pair_ptr->b", "g_holder.p.a", "(char)200",
            "-g_u16",       "~g_u8",      "!g_s32",          "g_int_ptr[1]",
        };
        static const char *const kOperators[] = {"+",  "-",  "*", "&",  "|",  "^",
                                                 "==", "!=", "<", ">=", "&&", "||"};
        std::uniform_int_distribution<int> operand(0, int(std::size(kOperands)) - 1);
        std::uniform_int_distribution<int> op(0, int(std::size(kOperators)) - 1);
        // Integer operators only between integers: a double operand of & is refused.
        std::vector<QString> terms;
        qsizetype total = 0;
        while (total < length) {
            QString term = QString::fromLatin1(kOperands[operand(m_Random)]);
            if (term.startsWith(QLatin1String("g_double")) || term.startsWith(QLatin1String("g_ldouble")))
                term = QStringLiteral("(int)") + term;
            total += term.size() + 5; // with the blanks that keep "- -x" two operators
            terms.push_back(term);
        }
        while (terms.size() > 1) {
            std::vector<QString> joined;
            for (size_t i = 0; i + 1 < terms.size(); i += 2)
                joined.push_back(QLatin1Char('(') + terms[i] + QLatin1Char(' ') +
                                 QString::fromLatin1(kOperators[op(m_Random)]) + QLatin1Char(' ') +
                                 terms[i + 1] + QLatin1Char(')'));
            if (terms.size() % 2 != 0)
                joined.push_back(terms.back());
            terms = std::move(joined);
        }
        return terms.front();
    }
    // `body` inside `depth` pairs of parentheses.
    static QString Nested(const QString &body, int depth)
    {
        return QStringLiteral("(").repeated(depth) + body + QStringLiteral(")").repeated(depth);
    }
    int PieceCount(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_Random); }

private:
    QString Piece()
    {
        static const char *const kPieces[] = {
            "g_s32",
            "g_u8",
            "g_char",
            "g_schar",
            "g_bits.neg",
            "g_bits",
            "g_ldouble",
            "g_double",
            "g_dnan",
            "g_dhuge",
            "g_grid",
            "g_grid[1]",
            "g_cube",
            "g_ops",
            "g_op",
            "g_pair_ptr",
            "g_holder",
            "NEG_A",
            "POS_BIG",
            "g_sm",
            "g_tiny",
            "0",
            "1",
            "-1",
            "0x7FFFFFFF",
            "4294967295",
            "1.5",
            "0.0",
            "(int)",
            "(char)",
            "(unsigned)",
            "(u8_t)",
            "(level_t)",
            "(struct pair *)",
            "(enum sign_mix)",
            "(long double)",
            "(double)",
            "(void *)",
            "sizeof",
            "sizeof(int)",
            "(",
            ")",
            "[",
            "]",
            "+",
            "-",
            "*",
            "/",
            "%",
            "<<",
            ">>",
            "<",
            ">",
            "==",
            "!=",
            "&",
            "|",
            "^",
            "&&",
            "||",
            "!",
            "~",
            ".",
            "->",
            "::",
            "a",
            "b",
            " ",
            "expr_program.c::g_s32",
            "add_op",
            "expr_locals::l_char",
        };
        std::uniform_int_distribution<int> piece(0, int(std::size(kPieces)) - 1);
        return QString::fromLatin1(kPieces[piece(m_Random)]);
    }

    std::mt19937 m_Random;
};

} // namespace ExprFuzz
