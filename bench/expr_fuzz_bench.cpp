// Parsing and evaluating long and deep expression texts against the expression fixture's
// initial data: random texts of 64 KiB, the same inside 100,000 pairs of parentheses, and the
// shapes that once took quadratic time (tens of thousands of casts, template-like "<" runs,
// file-scoped names). Target: under a second for each text.

#include "common/ExprFuzzInputs.h"

#include "expr/Expression.h"
#include "program/model/ProgramModel.h"

#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

const QString kProgram = QStringLiteral(TELVO_TARGETS_DIR "/expr-program-cm3.elf");

// The fixture open for the whole run, and its image.
struct FIXTURE
{
    bool Open = false;
    EXPR_MEM_BLOCKS Image;
};

FIXTURE &Fixture()
{
    static FIXTURE fixture = [] {
        FIXTURE f;
        f.Open = QFileInfo::exists(kProgram) && ELF_Open(kProgram) == 0;
        if (f.Open)
            f.Image = ExprFuzz::InitialImage(kProgram);
        return f;
    }();
    return fixture;
}

QString TextOfShape(int shape)
{
    ExprFuzz::CTextGenerator generator(73);
    switch (shape) {
    case 0:
        return generator.TextOfLength(65536);
    case 1:
        return ExprFuzz::CTextGenerator::Nested(generator.TextOfLength(1000), 100000);
    case 2:
        return QStringLiteral("(").repeated(40000) + QStringLiteral("g_s32") +
               QStringLiteral(")").repeated(40000);
    case 3:
        return QStringLiteral("(int)").repeated(13000) + QStringLiteral("g_s32");
    case 4:
        return QStringLiteral("a<").repeated(32768) + QStringLiteral("1");
    case 5:
        return QStringLiteral("expr_program.c::g_s32+").repeated(2900) + QStringLiteral("1");
    case 6:
        return QStringLiteral("1+").repeated(32768) + QStringLiteral("1");
    case 7:
        return generator.EvaluableTextOfLength(65536);
    default:
        return ExprFuzz::CTextGenerator::Nested(generator.EvaluableTextOfLength(65536), 100000);
    }
}

const char *const kShapeNames[] = {
    "random 64 KiB",
    "random in 100,000 parentheses",
    "40,000 parentheses",
    "13,000 casts",
    "64 KiB of a<",
    "2,900 file-scoped names",
    "32,768 terms",
    "evaluable 64 KiB",
    "evaluable 64 KiB in 100,000 parentheses",
};

void BM_ParseAndEvaluate(benchmark::State &state)
{
    FIXTURE &fixture = Fixture();
    if (!fixture.Open) {
        state.SkipWithError("expr-program-cm3.elf is missing or does not open");
        return;
    }
    const int shape = int(state.range(0));
    const QString text = TextOfShape(shape);
    state.SetLabel(kShapeNames[shape]);
    int code = 0;
    for (auto _ : state) {
        CExpression expression(text);
        expression.SetMemBlocks(fixture.Image);
        code = expression.Evaluate(CSrcLoc());
        benchmark::DoNotOptimize(code);
    }
    state.counters["chars"] = double(text.size());
    state.counters["code"] = code;
}
BENCHMARK(BM_ParseAndEvaluate)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// Many short random texts, as the fuzz test feeds them.
void BM_ShortRandomTexts(benchmark::State &state)
{
    FIXTURE &fixture = Fixture();
    if (!fixture.Open) {
        state.SkipWithError("expr-program-cm3.elf is missing or does not open");
        return;
    }
    ExprFuzz::CTextGenerator generator(7);
    std::vector<QString> texts;
    for (int i = 0; i < 1000; ++i)
        texts.push_back(generator.Text(generator.PieceCount(1, 40)));
    for (auto _ : state) {
        for (const QString &text : texts) {
            CExpression expression(text);
            expression.SetMemBlocks(fixture.Image);
            benchmark::DoNotOptimize(expression.Evaluate(CSrcLoc()));
        }
    }
    state.SetItemsProcessed(state.iterations() * qsizetype(texts.size()));
}
BENCHMARK(BM_ShortRandomTexts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
