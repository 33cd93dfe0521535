#pragma once

// The timeline's Code pane against call_nesting_oracle.py, for the whole-chain tests: the oracle
// rebuilds the call nesting from the execution log of a second QEMU running the same program with
// -icount shift=0, so it runs the same instructions as the QEMU telvo traced. The layout report
// lists the pane's innermost call at every analysed position, in runs of positions that show one
// call ("codepane first-last level=l function=f"; position 0 the PC at the halt, p the p-th newest
// traced instruction), and the trace store's size ("instrace stored=n").

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline const char *const CALL_NESTING_SCRIPT = TELVO_SOURCE_DIR "/tests/trace/call_nesting_oracle.py";

// One executed instruction as the oracle sees it: its function's name ("" outside every
// function) and its call level.
struct ORACLE_STEP
{
    uint64_t Pc;
    std::string Function;
    int64_t Level;
};

struct CODE_PANE_ROW
{
    int64_t Level;
    std::string Function;
};

// Instructions `skip` + 1 to `skip` + `count` that `elf` runs from reset, oldest first; an empty
// list with `error` set when the oracle fails.
inline std::vector<ORACLE_STEP> CallNestingOracle(const QString &elf, int64_t count, int64_t skip,
                                                  std::string *error)
{
    const telvo_test::ChildResult nesting = telvo_test::runChild(
        {"python3", CALL_NESTING_SCRIPT, elf.toStdString(), std::to_string(count), std::to_string(skip)},
        300000);
    std::vector<ORACLE_STEP> oracle;
    if (nesting.exitCode != 0) {
        *error = "call_nesting_oracle.py failed: " + nesting.err;
        return oracle;
    }
    std::map<uint64_t, std::string> functionNames;
    std::istringstream lines(nesting.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "FUNC") {
            uint64_t start = 0, end = 0;
            std::string name;
            fields >> std::hex >> start >> end >> name;
            functionNames[start] = name;
        } else if (kind == "P") {
            uint64_t pc = 0;
            std::string function;
            int64_t level = 0;
            fields >> std::hex >> pc >> function >> std::dec >> level;
            const std::string name =
                function == "-1" ? std::string() : functionNames[std::stoull(function, nullptr, 16)];
            oracle.push_back({pc, name, level});
        }
    }
    if (int64_t(oracle.size()) != count)
        *error = "the oracle gave " + std::to_string(oracle.size()) + " instructions, not " +
                 std::to_string(count);
    return oracle;
}

// The Code pane's calls by position, from the layout report's runs of positions that show one
// call ("codepane first-last level=l function=f"). The pane names functions as the debug
// information does ("rec(int)"), the oracle by symbol: the name is cut at the '('.
class CCodePane
{
public:
    explicit CCodePane(const QString &report)
    {
        static const QRegularExpression row(
            QStringLiteral("^codepane (\\d+)-(\\d+) level=(\\d+) function=(.+)$"));
        for (const QString &line : report.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("codepane ")))
                continue;
            const QRegularExpressionMatch match = row.match(line);
            if (!match.hasMatch())
                continue;
            const int64_t first = match.captured(1).toLongLong(), last = match.captured(2).toLongLong();
            m_Runs[first] = {last,
                             {match.captured(3).toLongLong(),
                              match.captured(4).section(QLatin1Char('('), 0, 0).toStdString()}};
            m_Count += last - first + 1;
        }
    }

    // How many positions show a call.
    int64_t PositionCount() const { return m_Count; }

    // The call shown at `position`; nullptr where the pane shows none.
    const CODE_PANE_ROW *At(int64_t position) const
    {
        auto run = m_Runs.upper_bound(position);
        if (run == m_Runs.begin())
            return nullptr;
        --run;
        return position <= run->second.Last ? &run->second.Row : nullptr;
    }

private:
    struct RUN
    {
        int64_t Last;
        CODE_PANE_ROW Row;
    };
    std::map<int64_t, RUN> m_Runs; // by the run's first position
    int64_t m_Count = 0;
};

// The trace store's size from the layout report; -1 when the report does not say.
inline int64_t StoredTraceInstructions(const QString &report)
{
    static const QRegularExpression row(QStringLiteral("^instrace stored=(\\d+)$"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = row.match(report);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Position p of the pane is the p-th newest instruction before the halt, the oracle's entry p
// from its end: each shows the oracle's function (code outside every function keeps the caller's
// call) at the oracle's level, both counted from the lowest level of the compared positions.
// Reports at most ten mismatches.
inline void ExpectCodePaneMatchesOracle(const CCodePane &pane, const std::vector<ORACLE_STEP> &oracle)
{
    const int64_t compared = std::min<int64_t>(pane.PositionCount() - 1, int64_t(oracle.size()));
    const auto expectedAt = [&oracle](int64_t p) -> const ORACLE_STEP & {
        return oracle[size_t(int64_t(oracle.size()) - p)];
    };
    int64_t lowestPane = INT64_MAX, lowestOracle = INT64_MAX;
    for (int64_t p = 1; p <= compared; ++p) {
        const CODE_PANE_ROW *shown = pane.At(p);
        ASSERT_TRUE(shown) << "no call at position " << p;
        lowestPane = std::min(lowestPane, shown->Level);
        lowestOracle = std::min(lowestOracle, expectedAt(p).Level);
    }
    int mismatches = 0;
    for (int64_t p = 1; p <= compared && mismatches < 10; ++p) {
        const ORACLE_STEP &expected = expectedAt(p);
        if (expected.Function.empty())
            continue;
        const CODE_PANE_ROW &shown = *pane.At(p);
        if (shown.Function != expected.Function ||
            shown.Level - lowestPane != expected.Level - lowestOracle) {
            ++mismatches;
            ADD_FAILURE() << "position " << p << " (pc " << std::hex << expected.Pc << std::dec << "): pane "
                          << shown.Function << " level " << shown.Level - lowestPane << ", oracle "
                          << expected.Function << " level " << expected.Level - lowestOracle;
        }
    }
}
