/*
 * Decodes one bytecode instruction at a time into a readable line and reports where the next one
 * starts. The opcode byte goes through a lookup that gives its name, the kind of its operand and
 * whether an argument count follows; that form fixes both the printed text and the instruction's
 * length of one, three or five bytes. Operands are then resolved against the unit's constants and
 * variable table, the context's interned names or the live global object. A listing of a whole
 * unit starts at 0 and feeds each answer back in as the next position until it reaches the size of
 * the unit.
 */
#include "script/engine/ESDumpCode.h"

#include "script/engine/ESOpcodes.h"

#include <cstdio>

namespace {

// How an instruction's operands read.
enum DUMP_OPERANDS
{
    DUMP_NONE,      // the name only
    DUMP_NUMBER,    // N: a constant of the unit
    DUMP_NAME,      // S: an interned name
    DUMP_GLOBAL,    // G: a slot of the global object
    DUMP_PARAMETER, // A: a parameter slot
    DUMP_LOCAL,     // L: a local slot
    DUMP_COUNT,     // C: a count
    DUMP_JUMP,      // J: a target position
    DUMP_NOTHING,   // an opcode that lists nothing after its offset
    DUMP_UNKNOWN    // no such opcode: lists nothing at all
};

// Decides the length as well as the text: no operand means one byte, an operand three, an operand
// with a count five.
struct DUMP_FORM
{
    // Points at a string literal, so the form can be returned by value and kept without owning
    // anything.
    const char *Name;
    DUMP_OPERANDS Operands;
    bool WithCount; // a second operand, the argument count of a call
};

// Maps an opcode byte to its form. The operand kind given here also sets how many bytes the caller
// skips, so a wrong kind for one opcode misplaces every instruction listed after it.
DUMP_FORM FormOf(int op)
{
    // Entries stand in opcode order, since they are picked by distance from OP_ADD; BINARY_X must
    // keep the same order.
    static const char *const BINARY[] = {"ADD",   "SUB",    "MUL", "DIV", "MOD", "BITAND",
                                         "BITOR", "BITXOR", "SHL", "SHR", "USHR"};
    static const char *const BINARY_X[] = {"ADDX",   "SUBX",    "MULX", "DIVX", "MODX", "BITANDX",
                                           "BITORX", "BITXORX", "SHLX", "SHRX", "USHRX"};
    // The binary operators come in pairs, the plain form first and its X form one above, hence the
    // + 1 to take in USHRX. OP_ADD + 3 gives i = 1 with an odd remainder, so SUBX. The eleven
    // entries per table require OP_USHR to be OP_ADD + 20.
    if (op >= OP_ADD && op <= OP_USHR + 1) {
        const int i = (op - OP_ADD) / 2;
        return {(op - OP_ADD) % 2 ? BINARY_X[i] : BINARY[i], DUMP_NONE, false};
    }
    switch (op) {
    case OP_NUM:
        return {"NUM", DUMP_NUMBER, false};
    case OP_NUM_0:
        return {"NUM_0", DUMP_NONE, false};
    case OP_NUM_1:
        return {"NUM_1", DUMP_NONE, false};
    case OP_NUM_2:
        return {"NUM_2", DUMP_NONE, false};
    case OP_NUM_3:
        return {"NUM_3", DUMP_NONE, false};
    case OP_NUM_4:
        return {"NUM_4", DUMP_NONE, false};
    case OP_NUM_M1:
        return {"NUM_M1", DUMP_NONE, false};
    case OP_NULL:
        return {"NULL", DUMP_NONE, false};
    case OP_TRUE:
        return {"TRUE", DUMP_NONE, false};
    case OP_FALSE:
        return {"FALSE", DUMP_NONE, false};
    case OP_UNDEFINED:
        return {"UNDEFINED", DUMP_NONE, false};
    case OP_THIS:
        return {"THIS", DUMP_NONE, false};
    case OP_STR:
        return {"STR", DUMP_NAME, false};
    case OP_NEW:
        return {"NEW", DUMP_NONE, false};
    case OP_NEWA:
        return {"NEWA", DUMP_COUNT, false};
    case OP_DROP:
        return {"DROP", DUMP_NONE, false};
    case OP_DUP:
        return {"DUP", DUMP_NONE, false};
    case OP_VOID:
        return {"VOID", DUMP_NONE, false};
    case OP_TYPEOF:
        return {"TYPEOF", DUMP_NONE, false};
    case OP_ENUM:
        return {"ENUM", DUMP_NONE, false};
    case OP_NEXT:
        return {"NEXT", DUMP_JUMP, false};
    case OP_CLOSURE:
        return {"CLOSURE", DUMP_COUNT, false};
    case OP_MKARRAY:
        return {"MKARRAY", DUMP_COUNT, false};
    case OP_NEWOBJ:
        return {"NEWOBJ", DUMP_NONE, false};
    case OP_WITH:
        return {"WITH", DUMP_NONE, false};
    case OP_ENDWITH:
        return {"ENDWITH", DUMP_NONE, false};
    case OP_INITF:
        return {"INITF", DUMP_NAME, false};
    case OP_CALLW:
        return {"CALLW", DUMP_NAME, true};
    case OP_CALLF:
        return {"CALLF", DUMP_NAME, true};
    case OP_CALLG:
        return {"CALLG", DUMP_GLOBAL, true};
    case OP_CALLA:
        return {"CALLA", DUMP_PARAMETER, true};
    case OP_CALLAM:
        return {"CALLAM", DUMP_PARAMETER, true};
    case OP_CALLL:
        return {"CALLL", DUMP_LOCAL, true};
    case OP_CALLLM:
        return {"CALLLM", DUMP_LOCAL, true};
    // The argument count is the first operand here, with no name or slot before it, so WithCount
    // stays false and the instruction takes three bytes, not five.
    case OP_CALLX:
        return {"CALLX", DUMP_COUNT, false};
    case OP_GETW:
        return {"GETW", DUMP_NAME, false};
    case OP_GETF:
        return {"GETF", DUMP_NAME, false};
    case OP_GETG:
        return {"GETG", DUMP_GLOBAL, false};
    case OP_GETA:
        return {"GETA", DUMP_PARAMETER, false};
    case OP_GETL:
        return {"GETL", DUMP_LOCAL, false};
    case OP_GETAM:
        return {"GETAM", DUMP_PARAMETER, false};
    case OP_GETLM:
        return {"GETLM", DUMP_LOCAL, false};
    case OP_GETX:
        return {"GETX", DUMP_NONE, false};
    case OP_PUTW:
        return {"PUTW", DUMP_NAME, false};
    case OP_PUTF:
        return {"PUTF", DUMP_NAME, false};
    case OP_PUTG:
        return {"PUTG", DUMP_GLOBAL, false};
    case OP_PUTA:
        return {"PUTA", DUMP_PARAMETER, false};
    case OP_PUTL:
        return {"PUTL", DUMP_LOCAL, false};
    case OP_PUTAM:
        return {"PUTAM", DUMP_PARAMETER, false};
    case OP_PUTLM:
        return {"PUTLM", DUMP_LOCAL, false};
    case OP_PUTX:
        return {"PUTX", DUMP_NONE, false};
    // INC is addressed as the value just below OP_INCG, and DEC likewise below OP_DECG. Another
    // case with that same value would not compile.
    case OP_INCG - 1:
        return {"INC", DUMP_NONE, false};
    case OP_INCG:
        return {"INCG", DUMP_GLOBAL, false};
    case OP_INCA:
        return {"INCA", DUMP_PARAMETER, false};
    case OP_INCL:
        return {"INCL", DUMP_LOCAL, false};
    case OP_INCAM:
        return {"INCAM", DUMP_PARAMETER, false};
    case OP_INCLM:
        return {"INCLM", DUMP_LOCAL, false};
    case OP_DECG - 1:
        return {"DEC", DUMP_NONE, false};
    case OP_DECG:
        return {"DECG", DUMP_GLOBAL, false};
    case OP_DECA:
        return {"DECA", DUMP_PARAMETER, false};
    case OP_DECL:
        return {"DECL", DUMP_LOCAL, false};
    case OP_DECAM:
        return {"DECAM", DUMP_PARAMETER, false};
    case OP_DECLM:
        return {"DECLM", DUMP_LOCAL, false};
    case OP_PREINCX:
        return {"PREINCX", DUMP_NONE, false};
    case OP_POSTINCX:
        return {"POSTINCX", DUMP_NONE, false};
    case OP_PREDECX:
        return {"PREDECX", DUMP_NONE, false};
    case OP_POSTDECX:
        return {"POSTDECX", DUMP_NONE, false};
    case OP_DELETEW:
        return {"DELETEW", DUMP_NAME, false};
    case OP_DELETEX:
        return {"DELETEX", DUMP_NONE, false};
    case OP_LT:
        return {"LT", DUMP_NONE, false};
    case OP_LE:
        return {"LE", DUMP_NONE, false};
    case OP_EQ:
        return {"EQ", DUMP_NONE, false};
    case OP_NE:
        return {"NE", DUMP_NONE, false};
    case OP_IDENTITY:
        return {"IDENTITY", DUMP_NONE, false};
    case OP_NIDENTITY:
        return {"", DUMP_NOTHING, false};
    case OP_LOGNOT:
        return {"LOGNOT", DUMP_NONE, false};
    case OP_BITNOT:
        return {"BITNOT", DUMP_NONE, false};
    case OP_POS:
        return {"POS", DUMP_NONE, false};
    case OP_NEG:
        return {"NEG", DUMP_NONE, false};
    case OP_LOGAND:
        return {"LOGAND", DUMP_JUMP, false};
    case OP_LOGOR:
        return {"LOGOR", DUMP_JUMP, false};
    case OP_J:
        return {"J", DUMP_JUMP, false};
    case OP_JT:
        return {"JT", DUMP_JUMP, false};
    case OP_JF:
        return {"JF", DUMP_JUMP, false};
    case OP_JT_DROP:
        return {"JT_DROP", DUMP_JUMP, false};
    case OP_JLT:
        return {"JLT", DUMP_JUMP, false};
    case OP_RET:
        return {"RET", DUMP_NONE, false};
    case OP_RETU:
        return {"RETU", DUMP_NONE, false};
    // The opcodes of exceptions and member updates, beyond the original set.
    case OP_THROW:
        return {"THROW", DUMP_NONE, false};
    case OP_TRY:
        return {"TRY", DUMP_JUMP, false};
    case OP_ENDTRY:
        return {"ENDTRY", DUMP_NONE, false};
    case OP_CATCHSCOPE:
        return {"CATCHSCOPE", DUMP_NAME, false};
    case OP_PREINCP:
        return {"PREINCP", DUMP_NONE, false};
    case OP_POSTINCP:
        return {"POSTINCP", DUMP_NONE, false};
    case OP_PREDECP:
        return {"PREDECP", DUMP_NONE, false};
    case OP_POSTDECP:
        return {"POSTDECP", DUMP_NONE, false};
    case OP_CALLV:
        return {"CALLV", DUMP_COUNT, false};
    default:
        return {"", DUMP_UNKNOWN, false};
    }
}

// Null arrives for an index outside the table looked up or for a deleted property's hole, and is
// shown as a placeholder.
QString NameText(const ESName *name)
{
    return name ? name->text : QStringLiteral("(null)");
}

// `index` counts over the whole variable table, parameters included; anything outside it yields
// the placeholder instead of a read past the end.
QString VariableText(const ESCode &code, int index)
{
    return index >= 0 && size_t(index) < code.variables.size() ? NameText(code.variables[size_t(index)].name)
                                                               : QStringLiteral("(null)");
}

} // namespace

// `line` must not be null and loses its former content. For a position inside the unit the answer
// is greater than `position`, so a loop over the unit ends; a position outside it answers the size
// with an empty line.
int ESDumpCode(ESContext &ctx, const ESCode &code, int position, QString *line)
{
    const int size = int(code.bytes.size());
    line->clear();
    if (position < 0 || position >= size)
        return size;
    const int op = code.bytes[size_t(position)];
    const DUMP_FORM form = FormOf(op);
    // Returning before the offset is written leaves the line empty, which the printing overload
    // takes as nothing to print.
    if (form.Operands == DUMP_UNKNOWN)
        return position + 1;
    *line = QString::asprintf("%04x:  ", unsigned(position));
    if (form.Operands == DUMP_NOTHING)
        return position + 1;
    const QString name = QString::fromLatin1(form.Name);
    if (form.Operands == DUMP_NONE) {
        *line += name;
        return position + 1;
    }
    const int operandBytes = form.WithCount ? 4 : 2;
    // Covers every operand read below, the count's bytes included. In a unit of 12 bytes, a NUM at
    // 10 would need bytes 10 to 12, so 13 > 12 and it is cut off; with 13 bytes it just fits.
    if (position + 1 + operandBytes > size) {
        *line += name + QStringLiteral("\t<cut off>");
        return size;
    }
    // Operands are stored high byte first: 0x01 0x2C reads as 300. The result lies between 0 and
    // 65535, so the casts to size_t below cannot wrap.
    const int operand = (int(code.bytes[size_t(position) + 1]) << 8) | int(code.bytes[size_t(position) + 2]);
    switch (form.Operands) {
    // OP_NUM is the only opcode of this kind, so its name is spelled in the format. An index past
    // the constants prints 0, and %g keeps six significant digits: 1234567 shows as 1.23457e+06.
    case DUMP_NUMBER:
        *line += QString::asprintf(
            "NUM\t%g", size_t(operand) < code.numbers.size() ? code.numbers[size_t(operand)] : 0.0);
        break;
    case DUMP_NAME:
        *line += name + QLatin1Char('\t') + NameText(ctx.NameAt(uint32_t(operand)));
        break;
    // The operand is a position in the global object's property list, which keeps holes so that
    // positions stay valid. The index is printed too, so a slot whose name is gone can still be
    // told apart, as in "(null) [idx=5]".
    case DUMP_GLOBAL: {
        const std::vector<ESProperty> &globals = ctx.global()->properties;
        const ESName *slot = size_t(operand) < globals.size() ? globals[size_t(operand)].name : nullptr;
        *line += name + QLatin1Char('\t') + NameText(slot) + QStringLiteral(" [idx=%1]").arg(operand);
        break;
    }
    case DUMP_PARAMETER:
        *line += name + QLatin1Char('\t') + VariableText(code, operand);
        break;
    // With two parameters, local operand 1 reads variables[3], the second local.
    case DUMP_LOCAL:
        // Local operands count from the first local; the variable table starts with the parameters.
        *line += name + QLatin1Char('\t') + VariableText(code, code.paramCount + operand);
        break;
    case DUMP_COUNT:
        *line += name + QStringLiteral("\t#%1").arg(operand);
        break;
    // The target is absolute and printed in the same hexadecimal form as the offset that opens
    // each line, so the two can be matched by eye.
    case DUMP_JUMP:
        *line += name + QString::asprintf("\t%04x", unsigned(operand));
        break;
    // The kinds without an operand have already returned above.
    default:
        break;
    }
    // The count follows the first operand, also high byte first, and ends the line: a call through
    // global slot 3 with two arguments closes with "[idx=3], #2".
    if (form.WithCount) {
        const int count =
            (int(code.bytes[size_t(position) + 3]) << 8) | int(code.bytes[size_t(position) + 4]);
        *line += QStringLiteral(", #%1").arg(count);
    }
    // A CALLF at position 10 occupies bytes 10 to 14 and answers 15; a GETF there answers 13.
    return position + 1 + operandBytes;
}

int ESDumpCode(ESContext &ctx, const ESCode &code, int position)
{
    QString line;
    const int next = ESDumpCode(ctx, code, position, &line);
    // Unknown opcodes and positions outside the unit print no blank line, yet the answer still
    // moves the caller on.
    if (!line.isEmpty()) {
        // The temporary UTF-8 buffer lives until the end of this statement, which is as long as
        // fputs needs it.
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        // Flushing after each line keeps it from being lost in the buffer if the process dies
        // while running the instruction just listed.
        std::fflush(stdout);
    }
    return next;
}
