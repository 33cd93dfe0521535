// The process-wide table of computed-value programs and the stack machine that runs them.

#include "program/reader/handles/LocProgram.h"

#include <QHash>
#include <QMutex>

#include <utility>

namespace {

// Pushes and pops of each operation: how deep the stack must be, and how it changes.
struct STEP_SHAPE
{
    // Values that must already lie on the stack before the step runs.
    int Needs;
    // Net growth of the stack: a binary operation takes two values and leaves one, so -1.
    int Change;
};

// Returns false for an unknown operation and leaves the shape unset; ElfLocProgram_IsValid relies
// on this to refuse such programs.
bool ShapeOf(U32 op, STEP_SHAPE *shape)
{
    switch (op) {
    case ELF_LOC_STEP_CONST:
    case ELF_LOC_STEP_REGISTER:
    case ELF_LOC_STEP_ENTRY_VALUE:
        *shape = {0, 1};
        return true;
    case ELF_LOC_STEP_DUP:
        *shape = {1, 1};
        return true;
    case ELF_LOC_STEP_OVER:
        *shape = {2, 1};
        return true;
    case ELF_LOC_STEP_DROP:
        *shape = {1, -1};
        return true;
    case ELF_LOC_STEP_SWAP:
        *shape = {2, 0};
        return true;
    case ELF_LOC_STEP_PLUS_CONST:
    case ELF_LOC_STEP_NEG:
    case ELF_LOC_STEP_NOT:
        *shape = {1, 0};
        return true;
    default:
        // The two-operand operations are recognised by range, so their codes must stay contiguous
        // from ADD to SHRA, with no operation of another shape between them.
        if (op >= ELF_LOC_STEP_ADD && op <= ELF_LOC_STEP_SHRA) {
            *shape = {2, -1};
            return true;
        }
        return false;
    }
}

// Packs each step into 16 bytes: operation in the high half of the first word, register in the low
// half, then the operand. Operation 2 on register 5 gives 0x0000000200000005. Fields an operation
// ignores count too, so programs differing only there get separate numbers.
QByteArray KeyOf(const std::vector<ELF_LOC_STEP> &steps)
{
    QByteArray key;
    key.reserve(qsizetype(steps.size() * 16));
    for (const ELF_LOC_STEP &step : steps) {
        const U64 words[2] = {(U64(step.Op) << 32) | step.Register, U64(step.Operand)};
        key.append(reinterpret_cast<const char *>(words), sizeof(words));
    }
    return key;
}

// The table: Programs[number - 1] holds the steps of `number`; Lock guards both containers.
struct PROGRAM_TABLE
{
    QMutex Lock;
    // Only ever appended to, so a number once given out keeps its meaning.
    std::vector<std::vector<ELF_LOC_STEP>> Programs;
    QHash<QByteArray, U64> Numbers;
};

PROGRAM_TABLE &Table()
{
    static PROGRAM_TABLE table;
    return table;
}

// Cuts a value to the address size; a size other than 4 is treated as 8 bytes.
U64 Wrap(U64 value, U32 addressBytes)
{
    return addressBytes == 4 ? value & 0xFFFFFFFFull : value;
}

// Reads a wrapped value as signed: with 4-byte addresses 0xFFFFFFFF becomes -1.
I64 Signed(U64 value, U32 addressBytes)
{
    return addressBytes == 4 ? I64(I32(U32(value))) : I64(value);
}

} // namespace

// Simulates the stack depth alone. CONST, CONST, ADD goes 1, 2, 1 and passes; CONST, ADD fails
// because ADD needs two. Values left under the top are allowed, since the result is the top one.
bool ElfLocProgram_IsValid(const std::vector<ELF_LOC_STEP> &steps)
{
    if (steps.empty() || steps.size() > size_t(ELF_LOC_PROGRAM_MAX_STEPS))
        return false;
    int depth = 0;
    for (const ELF_LOC_STEP &step : steps) {
        STEP_SHAPE shape{};
        if (!ShapeOf(step.Op, &shape) || depth < shape.Needs)
            return false;
        depth += shape.Change;
    }
    return depth >= 1;
}

// Equal step lists share one number. 0 means the program was refused or the table is full.
U64 ElfLocProgram_Intern(const std::vector<ELF_LOC_STEP> &steps)
{
    if (!ElfLocProgram_IsValid(steps))
        return 0;
    const QByteArray key = KeyOf(steps);
    PROGRAM_TABLE &table = Table();
    QMutexLocker locker(&table.Lock);
    const auto found = table.Numbers.constFind(key);
    if (found != table.Numbers.constEnd())
        return found.value();
    // Tested after the lookup, so a known program still gets its number when the table is full.
    if (table.Programs.size() >= size_t(ELF_LOC_PROGRAM_MAX_COUNT))
        return 0;
    table.Programs.push_back(steps);
    // Taken after the push, so numbers start at 1 and 0 stays free for failure.
    const U64 number = U64(table.Programs.size());
    table.Numbers.insert(key, number);
    return number;
}

// Returns a copy made under the lock, because a later push may move the stored vectors. An unknown
// number gives an empty list.
std::vector<ELF_LOC_STEP> ElfLocProgram_Steps(U64 number)
{
    PROGRAM_TABLE &table = Table();
    QMutexLocker locker(&table.Lock);
    if (number == 0 || number > U64(table.Programs.size()))
        return {};
    return table.Programs[size_t(number - 1)];
}

ELF_LOC_PROGRAM_STATUS ElfLocProgram_Run(U64 number, U32 addressBytes, const ELF_LOC_PROGRAM_INPUTS &inputs,
                                         U64 *value)
{
    // Working on a copy leaves the lock free while the reader callbacks run.
    const std::vector<ELF_LOC_STEP> steps = ElfLocProgram_Steps(number);
    // An unknown number fails here as an empty program. Passing this check is what lets the steps
    // below use the stack without testing its depth.
    if (!value || !ElfLocProgram_IsValid(steps))
        return ELF_LOC_PROGRAM_INVALID;
    const U32 bits = addressBytes == 4 ? 32 : 64;
    std::vector<U64> stack;
    stack.reserve(steps.size());
    for (const ELF_LOC_STEP &step : steps) {
        U64 read = 0;
        switch (step.Op) {
        case ELF_LOC_STEP_CONST:
            stack.push_back(Wrap(U64(step.Operand), addressBytes));
            continue;
        case ELF_LOC_STEP_REGISTER:
        case ELF_LOC_STEP_ENTRY_VALUE: {
            // A missing reader and a failing one both end the run as LOST, with the output
            // unwritten.
            const auto &reader =
                step.Op == ELF_LOC_STEP_REGISTER ? inputs.ReadRegister : inputs.ReadEntryValue;
            if (!reader || !reader(step.Register, &read))
                return ELF_LOC_PROGRAM_LOST;
            // Unsigned addition handles negative offsets: 0x1000 with operand -8 gives 0xFF8.
            stack.push_back(Wrap(read + U64(step.Operand), addressBytes));
            continue;
        }
        case ELF_LOC_STEP_PLUS_CONST:
            stack.back() = Wrap(stack.back() + U64(step.Operand), addressBytes);
            continue;
        case ELF_LOC_STEP_DUP:
            stack.push_back(stack.back());
            continue;
        case ELF_LOC_STEP_DROP:
            stack.pop_back();
            continue;
        case ELF_LOC_STEP_SWAP:
            std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
            continue;
        case ELF_LOC_STEP_OVER:
            stack.push_back(stack[stack.size() - 2]);
            continue;
        case ELF_LOC_STEP_NEG:
            stack.back() = Wrap(0 - stack.back(), addressBytes);
            continue;
        case ELF_LOC_STEP_NOT:
            stack.back() = Wrap(~stack.back(), addressBytes);
            continue;
        default:
            break;
        }
        // The top is the right operand: pushing 10, then 3, then SUB gives 7. The left one keeps
        // its slot, which the result overwrites.
        const U64 right = stack.back();
        stack.pop_back();
        const U64 left = stack.back();
        U64 result = 0;
        switch (step.Op) {
        case ELF_LOC_STEP_ADD:
            result = left + right;
            break;
        case ELF_LOC_STEP_SUB:
            result = left - right;
            break;
        case ELF_LOC_STEP_MUL:
            result = left * right;
            break;
        case ELF_LOC_STEP_DIV:
        case ELF_LOC_STEP_MOD: {
            // Division is signed and truncates toward zero: -7 by 2 gives -3, remainder -1.
            const I64 divisor = Signed(right, addressBytes);
            const I64 dividend = Signed(left, addressBytes);
            if (divisor == 0)
                return ELF_LOC_PROGRAM_INVALID;
            // The one quotient that does not fit wraps, as the target's division would.
            if (divisor == -1)
                result = step.Op == ELF_LOC_STEP_DIV ? 0 - U64(dividend) : 0;
            else
                result = step.Op == ELF_LOC_STEP_DIV ? U64(dividend / divisor) : U64(dividend % divisor);
            break;
        }
        case ELF_LOC_STEP_AND:
            result = left & right;
            break;
        case ELF_LOC_STEP_OR:
            result = left | right;
            break;
        case ELF_LOC_STEP_XOR:
            result = left ^ right;
            break;
        case ELF_LOC_STEP_SHL:
            // C++ leaves shifts by the full width or more undefined, so they are answered here
            // with 0.
            result = right >= bits ? 0 : left << right;
            break;
        case ELF_LOC_STEP_SHR:
            result = right >= bits ? 0 : left >> right;
            break;
        case ELF_LOC_STEP_SHRA: {
            const I64 signedLeft = Signed(left, addressBytes);
            // Large counts are clamped so that only copies of the sign remain: with 4-byte
            // addresses, 0x80000000 shifted by 40 shifts by 31 and gives 0xFFFFFFFF.
            result = U64(signedLeft >> (right >= bits ? bits - 1 : right));
            break;
        }
        default:
            return ELF_LOC_PROGRAM_INVALID;
        }
        stack.back() = Wrap(result, addressBytes);
    }
    *value = stack.back();
    return ELF_LOC_PROGRAM_VALUE;
}
