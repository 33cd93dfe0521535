// The short text of a data location: the first piece's kind with its register,
// offset or address.

#include "program/model/queries/LocationText.h"

#include "foundation/NumberFormat.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/SymNameBuilders.h"

#include <cstdio>

namespace {

enum
{
    LOCATION_TEXT_SIZE = 2048,
};

QString AddressText(U64 address, bool plainHex)
{
    return Util::FormatHex(address, int(2 * Core::GetAddrSize()), !plainHex, plainHex, true);
}

// The register numbers of a piece are target numbers; one that does not fit 32 bits
// is shown by number like any unnamed register.
U32 RegisterNumber(U64 reg)
{
    return reg > 0xFFFFFFFFull ? 0xFFFFFFFFu : U32(reg);
}

// Memory reached through a pointer: the pointer's place in brackets once more,
// with the offset added to the pointer.
QString ThroughPointerText(const ELF_SYM_LOC_PIECE &piece, bool plainHex)
{
    QString pointer;
    if (piece.InnerKind == ELF_LOC_ENTRY_VALUE) {
        pointer = QString::fromUtf8(ELF_GetRegName(RegisterNumber(piece.InnerRegister))) +
                  QStringLiteral(" (on entry)");
    } else {
        ELF_SYM_LOC inner = ElfLoc_Empty();
        inner.Count = 1;
        inner.Pieces[0] = ElfLoc_InnerPiece(piece);
        pointer = ELF_GetLocationText(inner, plainHex);
    }
    QString text = QLatin1Char('[') + pointer + QLatin1Char(']');
    if (piece.Offset > 0)
        text += QStringLiteral(" + ") + QString::number(piece.Offset);
    else if (piece.Offset < 0)
        text += QStringLiteral(" - ") + QString::number(0ull - U64(piece.Offset));
    return text;
}

} // namespace

QString ELF_GetLocationText(const ELF_SYM_LOC &location, bool plainHex)
{
    const ELF_SYM_LOC_PIECE &piece = location.Pieces[0];
    const U32 kind = piece.Kind;
    if (kind == ELF_LOC_MEM_REGISTER_OFFSET && piece.InnerKind != ELF_LOC_REGISTER_OFFSET &&
        piece.InnerKind != ELF_LOC_NONE)
        return ThroughPointerText(piece, plainHex);
    const bool inner = kind == ELF_LOC_MEM_REGISTER_OFFSET;
    const I64 offset = inner ? piece.InnerOffset : piece.Offset;
    const U32 reg = inner ? RegisterNumber(piece.InnerRegister) : piece.Register;
    // The magnitude in 64 unsigned bits: the most negative offset has no positive twin.
    const unsigned long long magnitude = offset < 0 ? 0ull - U64(offset) : U64(offset);
    const char *sign = offset > 0 ? "+" : "-";

    if (kind == ELF_LOC_MEMORY)
        return QLatin1Char('[') + AddressText(piece.Address, plainHex) + QLatin1Char(']');
    if (kind == ELF_LOC_MEMORY_OFFSET) {
        QString text = QLatin1Char('[') + AddressText(piece.Address, plainHex) + QLatin1Char(']');
        if (magnitude != 0)
            text += QLatin1String(sign) + QString::number(magnitude);
        return text;
    }
    if (kind == ELF_LOC_NONE || kind > ELF_LOC_ENTRY_VALUE)
        return QStringLiteral("N/A");

    char text[LOCATION_TEXT_SIZE];
    const bool withOffset = magnitude != 0;
    switch (kind) {
    case ELF_LOC_CONST:
        std::snprintf(text, sizeof(text), "const");
        break;
    case ELF_LOC_REGISTER:
        std::snprintf(text, sizeof(text), "%s", ELF_GetRegName(reg));
        break;
    case ELF_LOC_REGISTER_OFFSET:
        if (withOffset)
            std::snprintf(text, sizeof(text), "%s %s %llu", ELF_GetRegName(reg), sign, magnitude);
        else
            std::snprintf(text, sizeof(text), "%s", ELF_GetRegName(reg));
        break;
    case ELF_LOC_MEM_REGISTER_OFFSET:
        if (withOffset)
            std::snprintf(text, sizeof(text), "[R%u] %s %llu", reg, sign, magnitude);
        else
            std::snprintf(text, sizeof(text), "[%s]", ELF_GetRegName(reg));
        break;
    case ELF_LOC_ENTRY_VALUE:
        std::snprintf(text, sizeof(text), "%s (on entry)", "?");
        break;
    default: {
        // Kinds 7 to 14: a named base, bare or in brackets, with the offset.
        struct BASE_FORM
        {
            const char *Name;
            bool Memory;
        };
        static const BASE_FORM forms[] = {
            {"SP", false}, {"BP", false}, {"CFA", false},          {"SP", true},
            {"BP", true},  {"CFA", true}, {"Parent value", false}, {"Parent loc", false},
        };
        const BASE_FORM &form = forms[kind - ELF_LOC_SP_OFFSET];
        if (form.Memory && withOffset)
            std::snprintf(text, sizeof(text), "[%s %s %llu]", form.Name, sign, magnitude);
        else if (form.Memory)
            std::snprintf(text, sizeof(text), "[%s]", form.Name);
        else if (withOffset)
            std::snprintf(text, sizeof(text), "%s %s %llu", form.Name, sign, magnitude);
        else
            std::snprintf(text, sizeof(text), "%s", form.Name);
        break;
    }
    }
    return QString::fromUtf8(text);
}
