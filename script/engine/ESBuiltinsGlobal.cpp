// Built-ins Math and the global functions (eval, parseInt, parseFloat, isNaN, isFinite, load).
#include "script/engine/ESBuiltins.h"

#include "foundation/Log.h"
#include "foundation/ProjectFileGateway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A loaded script larger than this is refused: project scripts are outside input.
constexpr qint64 LOAD_MAX_BYTES = 16 * 1024 * 1024;

// The ids start at 1, so a memberId of 0 matches no case in ESNativeMath::Call and goes to the
// base class.
enum MathMember
{
    MATH_ABS = 1,
    MATH_ACOS,
    MATH_ASIN,
    MATH_ATAN,
    MATH_ATAN2,
    MATH_CEIL,
    MATH_COS,
    MATH_EXP,
    MATH_FLOOR,
    MATH_LOG,
    MATH_MAX,
    MATH_MIN,
    MATH_POW,
    MATH_RANDOM,
    MATH_ROUND,
    MATH_SIN,
    MATH_SQRT,
    MATH_TAN,
};

enum GlobalMember
{
    GLOBAL_EVAL = 1,
    GLOBAL_PARSEINT,
    GLOBAL_PARSEFLOAT,
    GLOBAL_ISNAN,
    GLOBAL_ISFINITE,
    GLOBAL_LOAD
};

// Converts the whole trimmed text or gives undefined; it does not stop at the first foreign
// character, so "12px" is undefined. The prefix picks the base: "0x1F" is 31, "010" is 8 and "10"
// is 10. The value builds up in a double, so long input loses precision instead of overflowing.
ESValue ParseIntText(const QString &text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        t = t.mid(1);
    }
    int radix = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        radix = 16;
        // The size test keeps a lone "0" decimal; without it the digit would be cut off as a
        // prefix and nothing would be left.
        t = t.mid(2);
    } else if (t.size() > 1 && t[0] == QLatin1Char('0')) {
        radix = 8;
        t = t.mid(1);
    }
    // Reached for empty input, a lone sign and "0x" without digits.
    if (t.isEmpty())
        return ESValue();
    double v = 0;
    for (QChar c : t) {
        int d = -1;
        char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            d = u - '0';
        if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        // Letters get values from 10 to 15 above, and this test rejects them in bases 8 and 10. It
        // also rejects 8 and 9 after a leading zero, so "08" is undefined.
        if (d < 0 || d >= radix)
            return ESValue();
        // For "0x1F" v goes from 1 to 1 * 16 + 15 = 31.
        v = v * radix + d;
    }
    return ESValue::Number(negative ? -v : v);
}

} // namespace

ESValue ESNativeMath::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    // A lambda, so the argument is converted just for the members that use it; max, min and random
    // do not go through it.
    auto x = [&]() { return ctx.ToNumber(args[0]); };
    switch (fn->memberId) {
    case MATH_ABS: {
        double v = x();
        // -0 is not below 0, so it needs the second test to come out as +0. NaN fails both tests
        // and is returned as it is.
        return ESValue::Number(v < 0 ? -v : (v == 0 ? 0.0 : v));
    }
    case MATH_ACOS:
        return ESValue::Number(std::acos(x()));
    case MATH_ASIN:
        return ESValue::Number(std::asin(x()));
    case MATH_ATAN:
        return ESValue::Number(std::atan(x()));
    case MATH_ATAN2: {
        // Converted in a statement of its own, because C++ does not fix the order in which call
        // arguments are evaluated and a conversion may run script code.
        double y = ctx.ToNumber(args[0]);
        return ESValue::Number(std::atan2(y, ctx.ToNumber(args[1])));
    }
    case MATH_CEIL:
        return ESValue::Number(std::ceil(x()));
    case MATH_COS:
        return ESValue::Number(std::cos(x()));
    case MATH_EXP:
        return ESValue::Number(std::exp(x()));
    case MATH_FLOOR:
        return ESValue::Number(std::floor(x()));
    case MATH_LOG:
        return ESValue::Number(std::log(x()));
    case MATH_MAX:
    case MATH_MIN: {
        bool isMax = fn->memberId == MATH_MAX;
        // The start value is the result for an empty argument list: -Infinity for max and Infinity
        // for min.
        double r = isMax ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        for (int i = 0; i < argc; ++i) {
            double v = ctx.ToNumber(args[i]);
            // One NaN decides the result, and the arguments after it are not converted.
            if (std::isnan(v))
                return ESValue::Number(v);
            // 0 and -0 compare equal, so the sign decides here: max prefers +0 and min prefers -0.
            // For max(-0, 0), r becomes -0 through the branch below and then +0 here.
            if (v == r && v == 0) {
                if (isMax && !std::signbit(v))
                    r = v;
                if (!isMax && std::signbit(v))
                    r = v;
            } else if (isMax ? v > r : v < r) {
                r = v;
            }
        }
        return ESValue::Number(r);
    }
    case MATH_POW:
        return ESValue::Number(std::pow(ctx.ToNumber(args[0]), ctx.ToNumber(args[1])));
    case MATH_RANDOM:
        // The C library's generator with the same seed in every context: every run gives the
        // same sequence.
        return ESValue::Number(double(rand_r(ctx.randomSeed()) & 0x7FFF) / 32768.0);
    case MATH_ROUND: {
        double v = x();
        if (std::isnan(v) || std::isinf(v))
            return ESValue::Number(v);
        // From -0.5 up to 0 the result is negative zero; the formula below would give +0, for
        // example floor(-0.3 + 0.5) = 0.
        if ((v == 0 && std::signbit(v)) || (v >= -0.5 && v < 0))
            return ESValue::Number(-0.0);
        // Halves go up: 2.5 gives 3 and -2.5 gives floor(-2) = -2.
        return ESValue::Number(std::floor(v + 0.5));
    }
    case MATH_SIN:
        return ESValue::Number(std::sin(x()));
    case MATH_SQRT:
        return ESValue::Number(std::sqrt(x()));
    case MATH_TAN:
        return ESValue::Number(std::tan(x()));
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

void ESBuiltins_SetupMath(ESContext &ctx)
{
    ESObject *math = ctx.NewPlainObject();
    ctx.PutProperty(ctx.global(), ctx.InternName(QStringLiteral("Math")), ESValue::Object(math));
    static const ESFunctionSpec members[] = {
        {"abs", 1, MATH_ABS},   {"acos", 1, MATH_ACOS},     {"asin", 1, MATH_ASIN},
        {"atan", 1, MATH_ATAN}, {"atan2", 2, MATH_ATAN2},   {"ceil", 1, MATH_CEIL},
        {"cos", 1, MATH_COS},   {"exp", 1, MATH_EXP},       {"floor", 1, MATH_FLOOR},
        {"log", 1, MATH_LOG},   {"max", 0, MATH_MAX},       {"min", 0, MATH_MIN},
        {"pow", 2, MATH_POW},   {"random", 0, MATH_RANDOM}, {"round", 1, MATH_ROUND},
        {"sin", 1, MATH_SIN},   {"sqrt", 1, MATH_SQRT},     {"tan", 1, MATH_TAN},
    };
    ESBuiltins_DefineMembers(ctx, math, QStringLiteral("Math."), ctx.clsMath, members, std::size(members));
    // Derived with the C library where there is a formula. The logarithms of e use the change of
    // base, so LOG2E is 1 / ln 2.
    const std::pair<const char *, double> constants[] = {
        {"E", std::exp(1.0)},         {"LN10", std::log(10.0)},       {"LN2", std::log(2.0)},
        {"LOG2E", 1 / std::log(2.0)}, {"LOG10E", 1 / std::log(10.0)}, {"PI", 3.141592653589793},
        {"SQRT1_2", std::sqrt(0.5)},  {"SQRT2", std::sqrt(2.0)},
    };
    for (const auto &[name, value] : constants)
        math->Append(ctx.InternName(QString::fromLatin1(name)), ES_ATTR_DONTENUM, ESValue::Number(value));
}

// Dispatches the global functions on memberId. eval and load both run more script through
// EvaluateNested, but they treat its errors differently: eval turns a script exception into
// undefined, while load lets it pass to the caller.
ESValue ESNativeGlobal::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    switch (fn->memberId) {
    case GLOBAL_EVAL: {
        ESValue v = args[0];
        if (v.kind == ESV_OBJECT) {
            ESObject *o = v.u.object;
            // Unwraps String, Number and Boolean objects, so eval(new String("1+1")) evaluates the
            // text and eval of a Number object returns its plain number.
            if (o->cls == ctx.clsString || o->cls == ctx.clsNumber || o->cls == ctx.clsBoolean)
                v = o->primitive;
        }
        // A value that is not text is handed back without being evaluated.
        if (!v.IsString())
            return v;
        try {
            return ctx.EvaluateNested(QString(), v.Text());
        } catch (ESException &) {
            // eval reports failure of the evaluated text as undefined.
            return ESValue();
        }
    }
    case GLOBAL_PARSEINT:
        return ParseIntText(ctx.ToString(args[0]));
    case GLOBAL_PARSEFLOAT: {
        QString t = ctx.ToString(args[0]).trimmed();
        // Hexadecimal text gives undefined here, whereas parseInt accepts it.
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            return ESValue();
        double d = ESContext::TextToNumber(t);
        // TextToNumber reports failure as NaN, so the literal text "NaN" has to be told apart: it
        // returns the number NaN, and other text that fails returns undefined.
        if (std::isnan(d) && t != QLatin1String("NaN"))
            return ESValue();
        return ESValue::Number(d);
    }
    case GLOBAL_ISNAN:
        return ESValue::Boolean(std::isnan(ctx.ToNumber(args[0])));
    case GLOBAL_ISFINITE: {
        double d = ctx.ToNumber(args[0]);
        return ESValue::Boolean(!std::isnan(d) && !std::isinf(d));
    }
    case GLOBAL_LOAD: {
        const QString given = ctx.ToString(args[0]);
        // A relative path belongs to the folder of the script that loads it.
        QString base =
            ctx.fileName().isEmpty() ? QDir::currentPath() : QFileInfo(ctx.fileName()).absolutePath();
        // An absolute argument replaces base altogether, as absoluteFilePath does; cleanPath then
        // folds "." and ".." out of the path.
        QString path = QDir::cleanPath(QDir(base).absoluteFilePath(given));
        QFile file;
        QString resolved;
        // While a project the user has not trusted is open, a script reads only files below its
        // own folder, opened with no link followed: what it runs is what lies beside it, never a
        // file a link in a received folder points at.
        if (FileGateway_IsRestricted() && !FileGateway_GetProjectFolder().isEmpty()) {
            // base is the boundary for the open as well as the start of a relative path, so the
            // file has to lie below the folder of the loading script.
            GATEWAY_OPEN opened = FileGateway_OpenInFolder(base, path, GATEWAY_READ);
            if (opened.Result != GATEWAY_OK) {
                LOG_Info(QStringLiteral("load: %1 not read: %2")
                             .arg(path, FileGateway_ResultText(opened.Result, opened.SystemError)));
                return ESValue::Boolean(false);
            }
            // The descriptor stays with opened until QFile has accepted it. Released earlier, it
            // would have no owner if the open failed.
            const int fd = opened.Fd.Get();
            if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                LOG_Info(QStringLiteral("load: %1 cannot be read").arg(path));
                return ESValue::Boolean(false);
            }
            opened.Fd.Release(); // the file owns it now
            resolved = path;
        } else {
            QFileInfo info(path);
            // canonicalFilePath follows links and is empty for a path that does not exist, so one
            // test covers a missing file, and isFile turns folders away.
            resolved = info.canonicalFilePath();
            if (resolved.isEmpty() || !info.isFile()) {
                LOG_Info(QStringLiteral("load: %1 not found").arg(path));
                return ESValue::Boolean(false);
            }
            file.setFileName(resolved);
            if (!file.open(QIODevice::ReadOnly)) {
                LOG_Info(QStringLiteral("load: %1 cannot be read").arg(resolved));
                return ESValue::Boolean(false);
            }
        }
        // Measured on the opened file and before reading, so an oversized file is not pulled into
        // memory. This raises a script error, while a file that cannot be opened makes load return
        // false.
        if (file.size() > LOAD_MAX_BYTES)
            ctx.ThrowRangeError(
                QStringLiteral("load: %1 is larger than %2 bytes").arg(resolved).arg(LOAD_MAX_BYTES));
        const QString text = QString::fromUtf8(file.readAll());
        // Closed before the text runs, so a chain of scripts loading one another does not hold the
        // files open.
        file.close();
        LOG_Info(QStringLiteral("load: %1").arg(resolved));
        // The path goes along with the text, which gives the nested script a name of its own. An
        // exception it raises is not caught here, so true means it ran to the end.
        ctx.EvaluateNested(resolved, text);
        return ESValue::Boolean(true);
    }
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

void ESBuiltins_SetupGlobals(ESContext &ctx)
{
    ESObject *g = ctx.global();
    // NaN, Infinity and undefined are not keywords of the compiler; scripts find them as
    // properties of the global object, so they have to exist before a script reads them.
    g->Append(ctx.InternName(QStringLiteral("NaN")), ES_ATTR_DONTENUM,
              ESValue::Number(std::numeric_limits<double>::quiet_NaN()));
    g->Append(ctx.InternName(QStringLiteral("Infinity")), ES_ATTR_DONTENUM,
              ESValue::Number(std::numeric_limits<double>::infinity()));
    g->Append(ctx.InternName(QStringLiteral("undefined")), ES_ATTR_DONTENUM, ESValue());
    // Ties the global function names to the ids that ESNativeGlobal::Call switches on.
    static const ESFunctionSpec members[] = {
        {"eval", 1, GLOBAL_EVAL},   {"parseInt", 2, GLOBAL_PARSEINT}, {"parseFloat", 1, GLOBAL_PARSEFLOAT},
        {"isNaN", 1, GLOBAL_ISNAN}, {"isFinite", 1, GLOBAL_ISFINITE}, {"load", 1, GLOBAL_LOAD},
    };
    ESBuiltins_DefineMembers(ctx, g, QString(), ctx.clsGlobal, members, std::size(members));
}
