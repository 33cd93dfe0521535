#pragma once
// Shared helpers of the script engine tests: contexts with an instruction budget or an injected
// clock, the serializer both engines share, the conformance file reader, and node as the oracle.

#include "script/engine/ESEngine.h"

#include "common/ChildProcess.h"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>

namespace ScriptTest {

// A context whose ContinueExecution allows a fixed number of steps (0: no limit).
class CBudgetContext : public ESContext
{
public:
    explicit CBudgetContext(uint64_t budget = 0) : m_Budget(budget) {}
    bool ContinueExecution() override { return m_Budget == 0 || ++m_Steps <= m_Budget; }
    void Reset(uint64_t budget)
    {
        m_Budget = budget;
        m_Steps = 0;
    }
    uint64_t steps() const { return m_Steps; }

private:
    uint64_t m_Budget;
    uint64_t m_Steps = 0;
};

// A context that stops once its clock has run for the limit; the clock is injected.
class CClockContext : public ESContext
{
public:
    CClockContext(std::function<int64_t()> clock, int64_t limitMs)
        : m_Clock(std::move(clock)), m_Limit(limitMs)
    {}
    void Start() { m_Start = m_Clock(); }
    bool ContinueExecution() override { return m_Clock() - m_Start < m_Limit; }

private:
    std::function<int64_t()> m_Clock;
    int64_t m_Limit;
    int64_t m_Start = 0;
};

// Owns a context with its global environment set up.
template <class T = CBudgetContext> struct ScopedContext
{
    std::unique_ptr<T> ctx;
    template <class... A>
    explicit ScopedContext(A &&...args) : ctx(std::make_unique<T>(std::forward<A>(args)...))
    {
        ESContext::InitEnvironment(ctx.get());
    }
    T *operator->() { return ctx.get(); }
    T &operator*() { return *ctx; }
};

inline QString DataPath(const QString &name)
{
    return QStringLiteral(TELVO_TEST_DATA_DIR "/data/") + name;
}

inline QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The serialized completion of a text: the serializer of data/serializer.js for a value,
// "ERR:name:message" or "THROW:value" for an exception, "HANG" for a run stopped by the budget,
// "FATAL:message" for an internal error.
inline QString RunSerialized(ESContext &ctx, const QString &source)
{
    static const QString serializer = ReadText(DataPath(QStringLiteral("serializer.js")));
    ESCompletion setup = ctx.Evaluate(QStringLiteral("serializer.js"), serializer);
    if (setup.type != ES_COMPLETION_NORMAL)
        return QStringLiteral("SETUP FAILED");
    try {
        ESCompletion c = ctx.Evaluate(QStringLiteral("row.js"), source);
        ESObject *g = ctx.global();
        if (c.type == ES_COMPLETION_THROW) {
            if (c.value.IsObject()) {
                QString msg = ctx.ToString(ctx.GetProperty(c.value.u.object, ctx.nMessage));
                if (msg == QLatin1String("script execution stopped"))
                    return QStringLiteral("HANG");
            }
            ESValue f = ctx.GetProperty(g, ctx.InternName(QStringLiteral("__serThrown")));
            return ctx.ToString(ctx.CallFunction(f.u.object, g, 1, &c.value));
        }
        ESValue f = ctx.GetProperty(g, ctx.InternName(QStringLiteral("__ser")));
        return ctx.ToString(ctx.CallFunction(f.u.object, g, 1, &c.value));
    } catch (const ESFatalError &e) {
        return QStringLiteral("FATAL:") + e.message;
    }
}

struct CONFORMANCE_ROW
{
    QString Id, Group, Oracle, Source, Expected;
};

inline std::vector<CONFORMANCE_ROW> ReadConformanceRows()
{
    std::vector<CONFORMANCE_ROW> rows;
    const QStringList lines = ReadText(DataPath(QStringLiteral("conformance.txt"))).split(QLatin1Char('\n'));
    CONFORMANCE_ROW cur;
    QStringList body;
    bool open = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("== "))) {
            const QStringList f = line.mid(3).split(QLatin1Char('|'));
            cur = CONFORMANCE_ROW{};
            cur.Id = f.value(0).trimmed();
            cur.Group = f.value(1).trimmed();
            cur.Oracle = f.value(2).trimmed();
            body.clear();
            open = true;
        } else if (line.startsWith(QLatin1String("-> ")) && open) {
            cur.Source = body.join(QLatin1Char('\n'));
            cur.Expected = line.mid(3);
            rows.push_back(cur);
            open = false;
        } else if (open) {
            body << line;
        }
    }
    return rows;
}

// Runs node (required: scripts/setup installs it) on a program text; answers its standard output.
inline QString RunNode(const QString &program, int timeoutMs = 20000)
{
    telvo_test::ChildResult r = telvo_test::runChild({"node", "-e", program.toStdString()}, timeoutMs);
    if (!r.started || r.exitCode != 0)
        return QStringLiteral("NODE FAILED: ") + QString::fromStdString(r.err);
    return QString::fromStdString(r.out);
}

} // namespace ScriptTest
