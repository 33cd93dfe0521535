/*
 * Keeps two optional fonts per table entry, the one in use and the saved one, and falls back to a
 * default taken from another entry. GUI_GetFont and GUI_GetDefaultFont call each other along that
 * chain until they reach the base font, and the results are cached. Because one entry can feed
 * several others, each setter empties the caches of all entries. Loading parses text descriptions
 * and passes them through GUI_SetFont, while saving writes the saved fonts alone. Weights travel
 * in these descriptions through style codes, which MapScale converts to and from the font system's
 * scale.
 */
#include "gui/Fonts.h"

#include "foundation/NumberParse.h"
#include "foundation/Registry.h"
#include "foundation/TextUtil.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>
#include <optional>

namespace {

// Indexed directly by font id, so the rows must stay in the order of GUI_FONT_ID. Short names
// repeat, and GUI_FindFontId takes the first row that fits: "Text" gives 0 and "Value" gives 1.
const FONT_INFO fontTable[GUI_FONT_COUNT] = {
    {0, "FONT_APP", "Text", "Default text font"},
    {1, "FONT_APP_MONO", "Value", "Default mono-spaced text font"},
    {2, "FONT_ASM_CODE", "Text",
     "Assembly code font as used by the disassembly and instruction trace windows"},
    {3, "FONT_CONSOLE", "Text", "Console window font"},
    {4, "FONT_EXEC_CNT_ASM", "Execution Counters", "Execution counters font"},
    {5, "FONT_EXEC_CNT_SRC", "Execution Counters", "Execution counters font"},
    {6, "FONT_ITEM_NAME", "Text", "Table text font"},
    {7, "FONT_ITEM_VALUE", "Value", "Table value text font"},
    {8, "FONT_LINE_NUMBERS", "Line Numbers", "Line number font"},
    {9, "FONT_SRC_CODE", "Text", "Source code font as used by the source viewer"},
    {10, "FONT_TABLE_HEADER", "Text", "Table header font"},
};

// The entry whose font in use is an entry's default; -1 for the base font. Entry 1 is the
// mono-spaced variant of its source.
const int defaultSource[GUI_FONT_COUNT] = {
    -1,       FONT_APP,      FONT_APP_MONO, FONT_APP,      FONT_ASM_CODE, FONT_SRC_CODE,
    FONT_APP, FONT_APP_MONO, FONT_SRC_CODE, FONT_APP_MONO, FONT_ITEM_NAME};

// Compared as whole names, ignoring case; a family missing here is replaced by the system's fixed
// font in GUI_MakeMonoFont.
const char *const monoFamilies[] = {
    "Fixed",           "Liberation Mono",  "Monospace",     "Nimbus Mono",    "Nimbus Mono L",
    "Terminal",        "Ubuntu Mono",      "UM Typewriter", "Terminus",       "ProFont",
    "Lucida Console",  "Letter Gothic",    "HyperFont",     "FixedSys",       "Everson Mono",
    "Droid Sans Mono", "Dejavu Sans Mono", "Courier",       "Courier New",    "Courier 10 Pitch",
    "Consolas",        "Andale Mono",      "FreeMono",      "TlwgTypewriter", "Menlo",
    "Monaco",
};

// The font system's weights (100..900) beside the style-code weights.
struct WEIGHT_POINT
{
    int QtWeight;
    int Code;
};
// Both columns must rise strictly from row to row: MapScale searches either one in order and
// divides by the distance between neighbours.
const WEIGHT_POINT weightScale[] = {
    {QFont::Thin, 0},
    {QFont::ExtraLight, 12},
    {QFont::Light, FONT_WEIGHT_LIGHT},
    {QFont::Normal, FONT_WEIGHT_NORMAL},
    {QFont::Medium, 57},
    {QFont::DemiBold, FONT_WEIGHT_DEMIBOLD},
    {QFont::Bold, FONT_WEIGHT_BOLD},
    {QFont::ExtraBold, 81},
    {QFont::Black, FONT_WEIGHT_BLACK},
};

// Table state (GUI thread only).
std::optional<QFont> userFonts[GUI_FONT_COUNT];  // present while the font in use differs from the default
// Left alone by changes made without the save flag, which is how GUI_GetFont can still return it
// with fromSaved.
std::optional<QFont> savedFonts[GUI_FONT_COUNT]; // what is written to the settings store
// Each default depends on the fonts of other entries, so one change anywhere makes the whole array
// stale.
std::optional<QFont> defaultCache[GUI_FONT_COUNT];
std::unique_ptr<QFontMetrics> metricsCache[GUI_FONT_COUNT];
int averageCharWidth = -1; // of FONT_ITEM_NAME; -1 until computed

// Upper limit for a size that GUI_ParseFontDescription accepts; GUI_SetFont does not check it.
const int kMaxPointSize = 59;

bool IsFontId(int fontId)
{
    return fontId >= 0 && fontId < GUI_FONT_COUNT;
}

CRegistry FontsRegistry()
{
    return CRegistry({QStringLiteral("AppData"), QStringLiteral("Preferences"), QStringLiteral("Fonts")});
}

// Linear between the neighbouring points of the scale.
int MapScale(int value, bool fromQt)
{
    const int count = int(std::size(weightScale));
    auto from = [fromQt](const WEIGHT_POINT &p) { return fromQt ? p.QtWeight : p.Code; };
    auto to = [fromQt](const WEIGHT_POINT &p) { return fromQt ? p.Code : p.QtWeight; };
    // Values below the scale take its first point, and the final return gives those above it the
    // last: a Qt weight of 950 becomes 87.
    if (value <= from(weightScale[0]))
        return to(weightScale[0]);
    for (int i = 1; i < count; ++i) {
        const WEIGHT_POINT &low = weightScale[i - 1];
        const WEIGHT_POINT &high = weightScale[i];
        if (value <= from(high)) {
            const int span = from(high) - from(low);
            // Adding half the span rounds to the nearest value. Qt weight 450 lies between 400
            // (50) and 500 (57): 50 + (50 * 7 + 50) / 100 = 54. Backwards, code 60 lies between 57
            // (500) and 63 (600): 500 + (3 * 100 + 3) / 6 = 550.
            return to(low) + ((value - from(low)) * (to(high) - to(low)) + span / 2) / span;
        }
    }
    return to(weightScale[count - 1]);
}

} // namespace

const FONT_INFO *GUI_GetFontInfo(int fontId)
{
    return IsFontId(fontId) ? &fontTable[fontId] : nullptr;
}

int GUI_WeightToCode(int qtWeight)
{
    return MapScale(qtWeight, true);
}

int GUI_CodeToWeight(int weightCode)
{
    return MapScale(weightCode, false);
}

// QFontInfo reports the font actually matched, so a family that is not installed comes back under
// the name of its substitute.
QFont GUI_ResolveFont(const QFont &font)
{
    const QFontInfo info(font);
    QFont resolved(info.family(), info.pointSize(), info.weight(), info.italic());
    return resolved;
}

// Built on the first call, so the QApplication has to exist by then. GUI_SetFont asks for the
// default of FONT_APP before it calls QApplication::setFont, which means the base font is taken
// from the application font as it was before that change.
const QFont &GUI_GetBaseFont()
{
    // No style name is forced: the font system's style names ("Regular", "Book") differ
    // per family, and a name it does not know would override the weight.
    static const QFont baseFont = [] {
        QFont font = GUI_ResolveFont(QApplication::font());
        font.setPointSize(8);
        return font;
    }();
    return baseFont;
}

bool GUI_IsMonoFamily(const QFont &font)
{
    const QString family = font.family();
    for (const char *name : monoFamilies) {
        if (family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QFont GUI_MakeMonoFont(const QFont &font)
{
    if (GUI_IsMonoFamily(font))
        return font;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports a point size of -1; the system font then keeps its own size.
    if (font.pointSize() > 0)
        mono.setPointSize(font.pointSize());
    mono.setWeight(font.weight());
    mono.setItalic(font.italic());
    mono.setStyleHint(QFont::TypeWriter);
    return mono;
}

QFont GUI_GetDefaultFont(int fontId)
{
    if (!IsFontId(fontId))
        return QFont();
    // Follows the chain on demand: FONT_LINE_NUMBERS asks FONT_SRC_CODE, which asks FONT_APP_MONO,
    // then FONT_APP, then the base font. Any entry on the way that has a user font ends the walk.
    // The sources must never form a loop, or this recursion would not end.
    if (!defaultCache[fontId]) {
        const int source = defaultSource[fontId];
        if (source < 0)
            defaultCache[fontId] = GUI_GetBaseFont();
        else if (fontId == FONT_APP_MONO)
            defaultCache[fontId] = GUI_MakeMonoFont(GUI_GetFont(source));
        else
            defaultCache[fontId] = GUI_GetFont(source);
    }
    return *defaultCache[fontId];
}

QFont GUI_GetFont(int fontId, bool fromSaved)
{
    if (!IsFontId(fontId))
        return QFont();
    // The flag selects the entry's own font only; the fallback is built from the fonts in use of
    // the other entries, not from their saved ones.
    const std::optional<QFont> &own = fromSaved ? savedFonts[fontId] : userFonts[fontId];
    return own ? *own : GUI_GetDefaultFont(fontId);
}

bool GUI_IsFontSaved(int fontId)
{
    return IsFontId(fontId) && savedFonts[fontId].has_value();
}

// Compares again instead of trusting that a user font is present, because the default can move
// after the font was stored. If FONT_ITEM_NAME has its own font and FONT_APP is later set to the
// same one, the entry no longer counts as modified.
bool GUI_IsFontModified(int fontId)
{
    return IsFontId(fontId) && userFonts[fontId] &&
           GUI_FontsDiffer(*userFonts[fontId], GUI_GetDefaultFont(fontId));
}

// Works on the matched fonts, so two requests for different families that end up with the same
// installed one count as equal.
bool GUI_FontsDiffer(const QFont &a, const QFont &b)
{
    const QFontInfo ia(a);
    const QFontInfo ib(b);
    return ia.family() != ib.family() || ia.pointSize() != ib.pointSize() || ia.weight() != ib.weight() ||
           ia.italic() != ib.italic();
}

// Pointers handed out by GUI_GetFontMetrics end here; fetch them again after any font change.
void GUI_ClearFontCaches()
{
    for (int id = 0; id < GUI_FONT_COUNT; ++id) {
        defaultCache[id].reset();
        metricsCache[id].reset();
    }
    averageCharWidth = -1;
}

// Frees the metrics alone and keeps the defaults and the average width. The next
// GUI_GetFontMetrics call builds them anew.
void GUI_ReleaseFontCaches()
{
    for (std::unique_ptr<QFontMetrics> &metrics : metricsCache)
        metrics.reset();
}

void GUI_ResetFont(int fontId, bool save)
{
    if (!IsFontId(fontId))
        return;
    // Without the flag the saved font stays, and GUI_SaveFonts will still write it.
    if (save)
        savedFonts[fontId].reset();
    userFonts[fontId].reset();
    // Every default built on this entry changes with it.
    GUI_ClearFontCaches();
}

void GUI_SetFont(int fontId, const QFont &font, bool save)
{
    if (!IsFontId(fontId))
        return;
    // Storing only real differences keeps the entry following its source. Choosing the default
    // with save also drops the saved font, so GUI_SaveFonts later removes the key.
    if (GUI_FontsDiffer(font, GUI_GetDefaultFont(fontId))) {
        userFonts[fontId] = font;
        if (save)
            savedFonts[fontId] = font;
    } else {
        GUI_ResetFont(fontId, save);
    }
    GUI_ClearFontCaches();
    if (fontId == FONT_APP)
        QApplication::setFont(font);
}

// The pointer belongs to the cache and is valid until the caches are next cleared or released,
// which each font change does.
const QFontMetrics *GUI_GetFontMetrics(int fontId)
{
    if (!IsFontId(fontId))
        return nullptr;
    if (!metricsCache[fontId])
        metricsCache[fontId] = std::make_unique<QFontMetrics>(GUI_GetFont(fontId));
    return metricsCache[fontId].get();
}

int GUI_GetTextWidth(int fontId, const QString &text)
{
    const QFontMetrics *metrics = GUI_GetFontMetrics(fontId);
    return metrics ? metrics->horizontalAdvance(text) : 0;
}

int GUI_GetLineHeight(int fontId)
{
    const QFontMetrics *metrics = GUI_GetFontMetrics(fontId);
    // Line spacing is height plus leading, so a font with negative leading would otherwise get
    // rows lower than its height.
    return metrics ? qMax(metrics->height(), metrics->lineSpacing()) : 0;
}

// Weights the width of each letter a to z, in both cases, by its frequency, then adds 3 percent
// and cuts off the fraction: a mean of 6.9 gives 7.107, so 7. The result, even 0, is kept until
// GUI_ClearFontCaches sets it back to -1.
int GUI_GetAverageCharWidth()
{
    if (averageCharWidth >= 0)
        return averageCharWidth;
    const QFontMetrics *metrics = GUI_GetFontMetrics(FONT_ITEM_NAME);
    const QHash<QChar, float> &frequencies = Util::GetLetterFrequencies();
    float sum = 0.0f;
    float total = 0.0f;
    for (char letter = 'a'; metrics && letter <= 'z'; ++letter) {
        const float frequency = frequencies.value(QLatin1Char(letter), 0.0f);
        for (const QChar c : {QChar(QLatin1Char(letter)).toUpper(), QChar(QLatin1Char(letter))}) {
            sum += float(metrics->horizontalAdvance(c)) * frequency;
            total += frequency;
        }
    }
    // The total is 0 when no letter has a frequency; the test avoids dividing by it.
    averageCharWidth = total > 0.0f ? int(sum * 1.03f / total) : 0;
    return averageCharWidth;
}

// Draws a black "I" centred on a white square as wide as the digit 0 and counts the dark pixels
// along the middle row. The result is at least 1, even when the row holds no dark pixel.
int GUI_GetStrokeWidth(const QFont &font)
{
    const int size = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    if (size <= 0)
        return 1;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painting before the pixels are read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("I"));
    }
    int count = 0;
    const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(size / 2));
    for (int x = 0; x < size; ++x) {
        // The factors add up to 32, so the shift by 5 brings the sum back to 0..255. A grey of 90
        // counts as stroke, while a paler edge pixel of 128 does not.
        const int luminance = (11 * qRed(row[x]) + 16 * qGreen(row[x]) + 5 * qBlue(row[x])) >> 5;
        if (luminance < 100)
            ++count;
    }
    return count > 0 ? count : 1;
}

// Bold (700) maps to 75 and gives 300, or 301 in italic; a normal upright font gives 200.
int GUI_FontStyleCode(const QFont &font)
{
    const QFontInfo info(font);
    return GUI_WeightToCode(info.weight()) * 4 + (info.italic() ? 1 : 0);
}

int GUI_GetFontStyleCode(int fontId)
{
    return IsFontId(fontId) ? GUI_FontStyleCode(GUI_GetFont(fontId)) : 0;
}

int GUI_StyleCodeFromName(const QString &name)
{
    auto has = [&name](const char *word) { return name.contains(QLatin1String(word), Qt::CaseInsensitive); };
    int weight = FONT_WEIGHT_NORMAL;
    // The order matters because the words are searched inside the name: "DemiBold" contains "Bold"
    // and becomes 75, not 63. "Medium Italic" gives 63 * 4 + 1 = 253, and a name with none of the
    // words counts as normal, 200.
    if (has("Bold") || has("Black") || has("Dark"))
        weight = FONT_WEIGHT_BOLD;
    else if (has("Medium"))
        weight = FONT_WEIGHT_DEMIBOLD;
    else if (has("Light"))
        weight = FONT_WEIGHT_LIGHT;
    const int italic = has("Italic") || has("Oblique") ? 1 : 0;
    return weight * 4 + italic;
}

// Knows four names only, so a weight sent through a description comes back as normal or bold: 57
// gives code 228, "Bold", which is read as 300.
QString GUI_StyleNameFromCode(int code)
{
    // Codes from 204 on (weight above 50) read as bold.
    const int firstBoldCode = 204;
    if (code & 1)
        return code < firstBoldCode ? QStringLiteral("Italic") : QStringLiteral("Bold Italic");
    return code >= firstBoldCode ? QStringLiteral("Bold") : QStringLiteral("Normal");
}

QString GUI_FormatFontDescription(const QString &family, int pointSize, const QString &styleName)
{
    return family + QStringLiteral(",  ") + QString::number(pointSize) + QStringLiteral("pt,  ") + styleName;
}

QString GUI_DescribeFont(const QFont &font)
{
    const QFontInfo info(font);
    return GUI_FormatFontDescription(info.family(), info.pointSize(),
                                     GUI_StyleNameFromCode(GUI_FontStyleCode(font)));
}

QString GUI_GetFontDescription(int fontId)
{
    return IsFontId(fontId) ? GUI_DescribeFont(GUI_GetFont(fontId)) : QString();
}

// Takes family, size and style apart at the commas, which rules out a family name that contains
// one. The text Courier New, 10pt, Bold Italic gives size 10 and code 301, so weight 75 (700 for
// Qt) and italic. With three parts a font is returned even if the size is bad; callers must look
// at *ok.
QFont GUI_ParseFontDescription(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return QFont();
    for (QString &part : parts)
        part = part.trimmed().remove(QLatin1Char('"'));
    const QString family = parts[0];
    bool sizeOk = false;
    const uint size = QString(parts[1]).remove(QStringLiteral("pt")).trimmed().toUInt(&sizeOk, 10);
    // The cap keeps a huge unsigned number from turning negative as an int; 1000 still fails the
    // range test below.
    const int pointSize = sizeOk ? int(qMin(size, 1000u)) : 0;
    const int code = GUI_StyleCodeFromName(parts[2]);
    QFont font(family);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setWeight(QFont::Weight(GUI_CodeToWeight(code / 4)));
    font.setItalic((code & 3) != 0);
    if (ok)
        *ok = pointSize >= 1 && pointSize <= kMaxPointSize;
    return font;
}

// Tries the number first. One outside the table, such as 11, is then compared with the names and
// ends as -1.
int GUI_FindFontId(const QString &text)
{
    bool ok = false;
    const I64 number = Util::ParseInteger(text.trimmed(), 0, &ok);
    if (ok && number >= 0 && number < GUI_FONT_COUNT)
        return int(number);
    for (const FONT_INFO &row : fontTable) {
        if (text.compare(QLatin1String(row.Key), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String(row.ShortName), Qt::CaseInsensitive) == 0)
            return row.Id;
    }
    return -1;
}

// Drops the saved fonts as well, so a following GUI_SaveFonts removes all the font keys.
void GUI_ResetFonts()
{
    for (int id = 0; id < GUI_FONT_COUNT; ++id)
        GUI_ResetFont(id, true);
    GUI_ClearFontCaches();
}

void GUI_LoadFonts()
{
    CRegistry registry = FontsRegistry();
    for (const FONT_INFO &row : fontTable) {
        const QString key = QLatin1String(row.Key);
        // An entry without a key, or with a text that does not parse, keeps the fonts it has;
        // loading does not reset anything first.
        if (!registry.Contains(key))
            continue;
        // An unquoted description in the settings file reads back as a list of its parts.
        const QVariant value = registry.GetValue(key);
        const QString text = value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(QLatin1Char(','))
                                 : value.toString();
        bool ok = false;
        const QFont font = GUI_ParseFontDescription(text, &ok);
        if (ok)
            GUI_SetFont(row.Id, font, true);
    }
}

void GUI_SaveFonts()
{
    CRegistry registry = FontsRegistry();
    for (const FONT_INFO &row : fontTable) {
        const QString key = QLatin1String(row.Key);
        // The saved font is written, not the one in use: a change made for this run only
        // (font-size widgets, the command without its save flag) stays temporary.
        if (savedFonts[row.Id])
            registry.SetValue(key, GUI_DescribeFont(*savedFonts[row.Id]));
        else
            registry.RemoveKey(registry.GetFullKey(key));
    }
}
