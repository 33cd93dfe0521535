// Built-in Date: a time value is local wall-clock milliseconds counted from Julian day 0; there
// are no time zones, so every UTC member equals its local twin.
#include "script/engine/ESBuiltins.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

// A time value is day * MS_PER_DAY plus the milliseconds since midnight. DayOf and TimeInDay split
// it on this constant, and the setters and Construct join the two parts with it again.
constexpr double MS_PER_DAY = 86400000.0;
// In days this is 8.64e15 / 86400000 = 100000000, measured in either direction from Julian day 0.
constexpr double TIME_CLIP_LIMIT = 8.64e15;

// The values are the memberId that ESNativeDate::Call switches on. Construct compares with a
// literal 0, so DATE_CTOR has to stay 0. Call hands an id above DATE_TOUTCSTRING to the base
// class, so a new member belongs before that last entry.
enum DateMember
{
    DATE_CTOR = 0,
    DATE_TOSTRING,
    DATE_TODATESTRING,
    DATE_TOTIMESTRING,
    DATE_TOLOCALESTRING,
    DATE_TOLOCALEDATESTRING,
    DATE_TOLOCALETIMESTRING,
    DATE_VALUEOF,
    DATE_GETTIME,
    DATE_GETFULLYEAR,
    DATE_GETUTCFULLYEAR,
    DATE_GETMONTH,
    DATE_GETUTCMONTH,
    DATE_GETDATE,
    DATE_GETUTCDATE,
    DATE_GETDAY,
    DATE_GETUTCDAY,
    DATE_GETHOURS,
    DATE_GETUTCHOURS,
    DATE_GETMINUTES,
    DATE_GETUTCMINUTES,
    DATE_GETSECONDS,
    DATE_GETUTCSECONDS,
    DATE_GETMILLISECONDS,
    DATE_GETUTCMILLISECONDS,
    DATE_GETTIMEZONEOFFSET,
    DATE_SETTIME,
    DATE_SETMILLISECONDS,
    DATE_SETUTCMILLISECONDS,
    DATE_SETSECONDS,
    DATE_SETUTCSECONDS,
    DATE_SETMINUTES,
    DATE_SETUTCMINUTES,
    DATE_SETHOURS,
    DATE_SETUTCHOURS,
    DATE_SETDATE,
    DATE_SETUTCDATE,
    DATE_SETMONTH,
    DATE_SETUTCMONTH,
    DATE_SETFULLYEAR,
    DATE_SETUTCFULLYEAR,
    DATE_TOUTCSTRING,
};

// The setters and Construct send their results through here before storing them, so a finite value
// beyond the limit becomes NaN and reads back as an invalid date.
double TimeClip(double t)
{
    if (std::isnan(t) || std::isinf(t))
        return t;
    if (std::fabs(t) > TIME_CLIP_LIMIT)
        return std::numeric_limits<double>::quiet_NaN();
    // Adding positive zero turns -0 into +0 and leaves other values as they are.
    return t + 0.0;
}

// The floor puts a time before day 0 into the day it falls in: t = -1 gives day -1, where
// truncation would give day 0.
double DayOf(double t)
{
    return std::floor(t / MS_PER_DAY);
}

// fmod takes the sign of t, so a negative remainder is lifted by one day: t = -1 gives 86399999.
// This matches DayOf, so that day and remainder add up to t again: -86400000 + 86399999 = -1.
double TimeInDay(double t)
{
    double m = std::fmod(t, MS_PER_DAY);
    return m < 0 ? m + MS_PER_DAY : m;
}

// No part is held to its usual range: 90 minutes count as 5400000 ms and so spill into the hours.
// A NaN part makes the whole result NaN.
double MakeTime(double h, double m, double s, double ms)
{
    return std::floor(h) * 3600000.0 + std::floor(m) * 60000.0 + std::floor(s) * 1000.0 + std::floor(ms);
}

// Julian day of (year, month from 0, day); months outside 0..11 roll into the neighbouring years
// and days beyond the month into the following ones, as the constructor needs.
double MakeDayRolling(double y, double m, double d)
{
    if (!std::isfinite(y) || !std::isfinite(m) || !std::isfinite(d))
        return std::numeric_limits<double>::quiet_NaN();
    y = std::trunc(y);
    m = std::trunc(m);
    d = std::trunc(d);
    // The floor takes negative months back a year: month -1 gives floor(-1 / 12) = -1 and, after
    // the correction below, -1 + 12 = 11, December of the year before. Month 14 of 2020 gives year
    // 2021 and month 2, which is March.
    double ym = y + std::floor(m / 12);
    double mn = std::fmod(m, 12);
    if (mn < 0)
        mn += 12;
    // Keeps ym within the range of int, since the cast below is undefined for a double that does
    // not fit.
    if (std::fabs(ym) > 1e6)
        return std::numeric_limits<double>::quiet_NaN();
    // QDate counts months from 1 and has no year 0, so a year that comes out as 0 is invalid and
    // ends as NaN.
    QDate first(int(ym), int(mn) + 1, 1);
    if (!first.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    // The day is added as a plain number, which is what lets it roll: day 0 is the last day of the
    // month before, and day 32 of January is 1 February.
    return double(first.toJulianDay()) + d - 1;
}

// Julian day of a calendar date that must exist as given (the setters' rule).
double MakeDayStrict(double y, double m, double d)
{
    if (!std::isfinite(y) || !std::isfinite(m) || !std::isfinite(d))
        return std::numeric_limits<double>::quiet_NaN();
    // Bounds the three values before they are cast to int.
    if (std::fabs(y) > 1e6 || std::fabs(m) > 1e6 || std::fabs(d) > 1e6)
        return std::numeric_limits<double>::quiet_NaN();
    // QDate does the checking: month 12 becomes 13 and is refused, and so is 30 February.
    QDate date(int(std::trunc(y)), int(std::trunc(m)) + 1, int(std::trunc(d)));
    if (!date.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return double(date.toJulianDay());
}

double NowTimeValue()
{
    // One reading supplies both the date and the time. Two readings around midnight could pair the
    // old date with the new time.
    QDateTime now = QDateTime::currentDateTime();
    QTime t = now.time();
    return double(now.date().toJulianDay()) * MS_PER_DAY + double(t.msecsSinceStartOfDay());
}

// A time value split into its fields. The QDate counts months from 1, while the script side counts
// them from 0.
struct CALENDAR
{
    QDate date;
    int hour, minute, second, ms;
};

// Returns false for a value that is not finite, leaving *out untouched, and for a day QDate cannot
// represent. The caller must not show the fields in either case.
bool CalendarOf(double t, CALENDAR *out)
{
    if (!std::isfinite(t))
        return false;
    out->date = QDate::fromJulianDay(qint64(DayOf(t)));
    double m = TimeInDay(t);
    // The quotients count whole units since midnight and the remainders drop the larger units: m =
    // 3723004 gives hour 1, minute 62 % 60 = 2, second 3723 % 60 = 3 and ms 4.
    out->hour = int(std::floor(m / 3600000.0)) % 24;
    out->minute = int(std::floor(m / 60000.0)) % 60;
    out->second = int(std::floor(m / 1000.0)) % 60;
    out->ms = int(std::fmod(m, 1000.0));
    return out->date.isValid();
}

} // namespace

// Dispatches on the function's memberId. Getters and texts read the split time value; setters
// build a new value from the current fields and the arguments, keep it in the object's primitive
// and return it.
ESValue ESNativeDate::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    const int id = fn->memberId;
    if (id == DATE_CTOR || id > DATE_TOUTCSTRING)
        return ESClass::Call(ctx, fn, thisObj, argc, args);
    // Answered before the receiver is looked at, so it works without a Date object.
    if (id == DATE_GETTIMEZONEOFFSET)
        return ESValue::Number(0);
    if (!thisObj)
        thisObj = ctx.global();
    if (id == DATE_SETTIME) {
        double t = TimeClip(ctx.ToNumber(args[0]));
        thisObj->primitive = ESValue::Number(t);
        return thisObj->primitive;
    }
    if (thisObj->cls != ctx.clsDate)
        ctx.ThrowTypeError(QStringLiteral("Date object required"));
    const double w = thisObj->primitive.kind == ESV_NUMBER ? thisObj->primitive.u.number : 0;
    // Zeroed first because CalendarOf leaves it untouched for NaN, and dt below is built from it
    // in that case too.
    CALENDAR cal{};
    const bool valid = CalendarOf(w, &cal);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Swaps in NaN when the date is invalid, so the getters below need no check of their own.
    auto field = [&](int v) { return ESValue::Number(valid ? double(v) : nan); };
    auto text = [&](const QString &s) {
        return ESBuiltins_Text(ctx, valid ? s : QStringLiteral("Invalid Date"));
    };
    // Returns the clipped value as stored, which may be NaN although t was finite.
    auto store = [&](double t) {
        thisObj->primitive = ESValue::Number(TimeClip(t));
        return thisObj->primitive;
    };
    // An argument the script gave, else the current field.
    auto given = [&](int i, double current) { return i < argc ? ctx.ToNumber(args[i]) : current; };
    QDateTime dt(cal.date, QTime(cal.hour, cal.minute, cal.second, cal.ms));
    switch (id) {
    case DATE_TOSTRING:
    case DATE_TOLOCALESTRING:
    case DATE_TOUTCSTRING:
        return text(dt.toString(Qt::TextDate));
    case DATE_TODATESTRING:
    case DATE_TOLOCALEDATESTRING:
        return text(cal.date.toString(Qt::TextDate));
    case DATE_TOTIMESTRING:
    case DATE_TOLOCALETIMESTRING:
        return text(dt.time().toString(Qt::TextDate));
    case DATE_VALUEOF:
    case DATE_GETTIME:
        return ESValue::Number(thisObj->primitive.kind == ESV_NUMBER ? w : nan);
    case DATE_GETFULLYEAR:
    case DATE_GETUTCFULLYEAR:
        return field(cal.date.year());
    case DATE_GETMONTH:
    case DATE_GETUTCMONTH:
        return field(cal.date.month() - 1);
    case DATE_GETDATE:
    case DATE_GETUTCDATE:
        return field(cal.date.day());
    case DATE_GETDAY:
    case DATE_GETUTCDAY:
        // Qt numbers Monday 1 to Sunday 7; the remainder makes Sunday 0 and keeps the other days.
        return field(cal.date.dayOfWeek() % 7);
    case DATE_GETHOURS:
    case DATE_GETUTCHOURS:
        return field(cal.hour);
    case DATE_GETMINUTES:
    case DATE_GETUTCMINUTES:
        return field(cal.minute);
    case DATE_GETSECONDS:
    case DATE_GETUTCSECONDS:
        return field(cal.second);
    case DATE_GETMILLISECONDS:
    case DATE_GETUTCMILLISECONDS:
        return field(cal.ms);
    case DATE_SETMILLISECONDS:
    case DATE_SETUTCMILLISECONDS:
    case DATE_SETSECONDS:
    case DATE_SETUTCSECONDS:
    case DATE_SETMINUTES:
    case DATE_SETUTCMINUTES:
    case DATE_SETHOURS:
    case DATE_SETUTCHOURS: {
        // The clock fields of the old value are the defaults for arguments the script left out.
        double tod = TimeInDay(w);
        double h = std::fmod(std::floor(tod / 3600000.0), 24), mi = std::fmod(std::floor(tod / 60000.0), 60),
               s = std::fmod(std::floor(tod / 1000.0), 60), ms = std::fmod(tod, 1000.0);
        switch (id) {
        case DATE_SETMILLISECONDS:
        case DATE_SETUTCMILLISECONDS:
            ms = given(0, ms);
            break;
        case DATE_SETSECONDS:
        case DATE_SETUTCSECONDS:
            s = given(0, s);
            ms = given(1, ms);
            break;
        case DATE_SETMINUTES:
        case DATE_SETUTCMINUTES:
            mi = given(0, mi);
            s = given(1, s);
            ms = given(2, ms);
            break;
        // Stands for the two hour setters, the remaining labels of the outer case.
        default:
            h = given(0, h);
            mi = given(1, mi);
            s = given(2, s);
            ms = given(3, ms);
            break;
        }
        // Parts out of range roll on: setMinutes(90) at 10:00 gives 10 h + 90 min = 11:30, and
        // setHours(25) lands on 01:00 of the next day. When w is NaN, DayOf(w) is NaN as well and
        // the date stays invalid.
        return store(MakeTime(h, mi, s, ms) + DayOf(w) * MS_PER_DAY);
    }
    case DATE_SETDATE:
    case DATE_SETUTCDATE:
    case DATE_SETMONTH:
    case DATE_SETUTCMONTH:
    case DATE_SETFULLYEAR:
    case DATE_SETUTCFULLYEAR: {
        double y = valid ? cal.date.year() : nan, m = valid ? cal.date.month() - 1 : nan,
               d = valid ? cal.date.day() : nan;
        if (id == DATE_SETDATE || id == DATE_SETUTCDATE) {
            d = given(0, d);
        } else if (id == DATE_SETMONTH || id == DATE_SETUTCMONTH) {
            m = given(0, m);
            d = given(1, d);
        } else {
            y = given(0, y);
            m = given(1, m);
            d = given(2, d);
        }
        // Unlike clock fields, the date has to exist: setMonth(1) on 31 January asks for 31
        // February, MakeDayStrict gives NaN and the object becomes an invalid date.
        return store(TimeInDay(w) + MakeDayStrict(y, m, d) * MS_PER_DAY);
    }
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

ESObject *ESNativeDate::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        return ESClass::Construct(ctx, fn, argc, args);
    double t;
    if (argc == 0) {
        t = NowTimeValue();
    } else if (argc == 1) {
        ESValue v = ctx.ToPrimitive(args[0], ES_HINT_NONE);
        if (v.IsString()) {
            // TextDate is the layout that toString writes in Call, so its output reads back, to
            // the second. ISO text is the second attempt.
            QDateTime parsed = QDateTime::fromString(v.Text(), Qt::TextDate);
            if (!parsed.isValid())
                parsed = QDateTime::fromString(v.Text(), Qt::ISODateWithMs);
            // date() and time() are the fields as written in the text, so a zone or offset in ISO
            // text shifts nothing.
            t = parsed.isValid()
                    ? double(parsed.date().toJulianDay()) * MS_PER_DAY + parsed.time().msecsSinceStartOfDay()
                    : std::numeric_limits<double>::quiet_NaN();
        } else {
            t = ctx.ToNumber(v);
        }
    } else {
        // Defaults for missing arguments: the day is 1, the rest 0. Arguments after the seventh
        // are neither used nor converted.
        double f[7] = {0, 0, 1, 0, 0, 0, 0};
        for (int i = 0; i < argc && i < 7; ++i)
            f[i] = ctx.ToNumber(args[i]);
        double y = f[0];
        // Years 0 to 99 mean 1900 to 1999. Truncation comes first, so 99.9 is 1999 while 100 stays
        // the year 100.
        if (std::isfinite(y) && std::trunc(y) >= 0 && std::trunc(y) <= 99)
            y = 1900 + std::trunc(y);
        t = MakeDayRolling(y, f[1], f[2]) * MS_PER_DAY + MakeTime(f[3], f[4], f[5], f[6]);
    }
    return ctx.AllocObjectWithValue(ctx.datePrototype(), ctx.clsDate, ESValue::Number(TimeClip(t)));
}

void ESBuiltins_SetupDate(ESContext &ctx)
{
    ESObject *dp = ctx.datePrototype();
    // Call reads a primitive that is not a number as 0, a real time value; a stored NaN is an
    // invalid date instead.
    dp->primitive = ESValue::Number(std::numeric_limits<double>::quiet_NaN());
    ESBuiltins_DefineConstructor(ctx, "Date", 1, ctx.clsDate, dp);
    dp->Append(ctx.nLength, ES_ATTR_DONTENUM, ESValue::Number(7));
    // Ties the script names to the DateMember ids that Call switches on; a new member needs a row
    // here as well as a case there.
    static const ESFunctionSpec members[] = {
        {"toString", 0, DATE_TOSTRING},
        {"toDateString", 0, DATE_TODATESTRING},
        {"toTimeString", 0, DATE_TOTIMESTRING},
        {"toLocaleString", 0, DATE_TOLOCALESTRING},
        {"toLocaleDateString", 0, DATE_TOLOCALEDATESTRING},
        {"toLocaleTimeString", 0, DATE_TOLOCALETIMESTRING},
        {"valueOf", 0, DATE_VALUEOF},
        {"getTime", 0, DATE_GETTIME},
        {"getFullYear", 0, DATE_GETFULLYEAR},
        {"getUTCFullYear", 0, DATE_GETUTCFULLYEAR},
        {"getMonth", 0, DATE_GETMONTH},
        {"getUTCMonth", 0, DATE_GETUTCMONTH},
        {"getDate", 0, DATE_GETDATE},
        {"getUTCDate", 0, DATE_GETUTCDATE},
        {"getDay", 0, DATE_GETDAY},
        {"getUTCDay", 0, DATE_GETUTCDAY},
        {"getHours", 0, DATE_GETHOURS},
        {"getUTCHours", 0, DATE_GETUTCHOURS},
        {"getMinutes", 0, DATE_GETMINUTES},
        {"getUTCMinutes", 0, DATE_GETUTCMINUTES},
        {"getSeconds", 0, DATE_GETSECONDS},
        {"getUTCSeconds", 0, DATE_GETUTCSECONDS},
        {"getMilliseconds", 0, DATE_GETMILLISECONDS},
        {"getUTCMilliseconds", 0, DATE_GETUTCMILLISECONDS},
        {"getTimezoneOffset", 0, DATE_GETTIMEZONEOFFSET},
        {"setTime", 1, DATE_SETTIME},
        {"setMilliseconds", 1, DATE_SETMILLISECONDS},
        {"setUTCMilliseconds", 1, DATE_SETUTCMILLISECONDS},
        {"setSeconds", 2, DATE_SETSECONDS},
        {"setUTCSeconds", 2, DATE_SETUTCSECONDS},
        {"setMinutes", 2, DATE_SETMINUTES},
        {"setUTCMinutes", 3, DATE_SETUTCMINUTES},
        {"setHours", 4, DATE_SETHOURS},
        {"setUTCHours", 4, DATE_SETUTCHOURS},
        {"setDate", 1, DATE_SETDATE},
        {"setUTCDate", 1, DATE_SETUTCDATE},
        {"setMonth", 2, DATE_SETMONTH},
        {"setUTCMonth", 2, DATE_SETUTCMONTH},
        {"setFullYear", 3, DATE_SETFULLYEAR},
        {"setUTCFullYear", 3, DATE_SETUTCFULLYEAR},
        {"toUTCString", 0, DATE_TOUTCSTRING},
    };
    ESBuiltins_DefineMembers(ctx, dp, QStringLiteral("Date.prototype."), ctx.clsDate, members,
                             std::size(members));
}
