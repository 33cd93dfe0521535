/*
 * Adds column queries to Qt's horizontal header and keeps its layout as text. GetUserConfigStr
 * turns the present sorting, order and widths into one line and stores all column titles beside
 * it. ConfigureUser takes a line back into m_Saved if it belongs to this header, and
 * ApplyUserConfig then puts m_Saved on the sections. Titles are looked up in the model while the
 * line is parsed, so the model's columns must exist before ConfigureUser is called.
 */
#include "gui/TableHeader.h"

#include "foundation/Registry.h"
#include "foundation/TextUtil.h"
#include "gui/Fonts.h"
#include "gui/Window.h"

#include <QTreeView>

namespace {

// Item kinds of the user-file line, in the order their keys are tried.
enum HEADER_ITEM_KINDS : int
{
    ITEM_NAME = 0,
    ITEM_SORT_COL = 1,
    ITEM_SORT_ORDER = 2,
    ITEM_VISIBLE_COUNT = 3, // never written; has no key
    ITEM_VISIBLE_COLS = 4,
    ITEM_COL_WIDTHS = 5,
};
// Indexed by the item kinds above, so the order of both lists and ITEM_KIND_COUNT must be kept in
// step. FindItemKind skips the null entry.
const char *const ITEM_KEYS[] = {"TableHeader", "SortCol", "SortOrder", nullptr, "VisibleCols", "ColWidths"};
constexpr int ITEM_KIND_COUNT = 6;

const char *const CODE_PROFILE_HEADER = "Code Profile";

// Returns the kind whose key the item starts with, or -1. Only the start is compared and case
// counts, so a new key must not begin with one that stands before it.
int FindItemKind(const QString &item)
{
    for (int kind = 0; kind < ITEM_KIND_COUNT; ++kind) {
        if (ITEM_KEYS[kind] && item.startsWith(QLatin1String(ITEM_KEYS[kind])))
            return kind;
    }
    return -1;
}

// The line up to a comment ("//", else "$$") that stands outside double quotes: a title may
// hold either text.
QString CutComment(const QString &line)
{
    // Returns the first marker outside quotes, or -1. In TableHeader="a//b" // note the slashes
    // between the quotes are passed over and the later pair is found.
    auto cutAt = [&](const QString &marker) {
        bool quoted = false;
        for (int i = 0; i + marker.size() <= line.size(); ++i) {
            if (line.at(i) == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && line.mid(i, marker.size()) == marker)
                return i;
        }
        return -1;
    };
    int cut = cutAt(QStringLiteral("//"));
    if (cut < 0)
        cut = cutAt(QStringLiteral("$$"));
    return cut < 0 ? line : line.left(cut);
}

// Splits at "," outside double quotes (empty parts kept).
QStringList SplitItems(const QString &line)
{
    QStringList items;
    QString current;
    bool quoted = false;
    // Quotes switch the state but stay in the part, since values are unquoted later. A="x,y",
    // B="z" gives two parts, the second with a leading blank that the caller trims.
    for (const QChar c : line) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            items.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    items.append(current);
    return items;
}

} // namespace

CTableHeader::CTableHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setDefaultSectionSize(DEFAULT_SECTION_SIZE);
    setSortIndicatorShown(true);
    setSortIndicator(0, Qt::AscendingOrder);
    setStretchLastSection(true);
    UpdateFont(this);
}

void CTableHeader::updateGeometries()
{
    // A header outside its view (moved above a filter bar) has two owners of its width while a
    // dock animates: its frame's layout and the view's own header placement. Run nested, each
    // resize answered the other's until the stack ran out.
    if (m_InGeometryUpdate) {
        m_GeometryUpdateMissed = true;
        return;
    }
    m_InGeometryUpdate = true;
    // The flag is cleared before each pass and so speaks for that pass alone. If the third pass
    // raises it again the loop still ends, which bounds two owners that keep answering each other.
    for (int pass = 0; pass < MAX_GEOMETRY_PASSES; ++pass) {
        m_GeometryUpdateMissed = false;
        QHeaderView::updateGeometries();
        if (!m_GeometryUpdateMissed)
            break;
    }
    m_InGeometryUpdate = false;
}

// Static, so it also serves headers of other classes. The height is fixed from the font, for
// example a line height of 16 plus 7 gives 23, so it must be called again when the font changes.
void CTableHeader::UpdateFont(QHeaderView *header)
{
    if (!header)
        return;
    header->setFont(GUI_GetFont(FONT_TABLE_HEADER));
    header->setFixedHeight(GUI_GetLineHeight(FONT_TABLE_HEADER) + HEIGHT_EXTRA);
}

// The flag is true to hide, as in Qt's setSectionHidden, while the signal carries true for
// visible. The signal is sent even when the state did not change.
void CTableHeader::SetSectionVisible(int logical, bool hidden)
{
    setSectionHidden(logical, hidden);
    emit SectionVisibilityChanged(logical, !hidden);
}

// True enables the column and removes its entry. Disabling hides nothing at once: it keeps the
// column out when a saved list is parsed.
void CTableHeader::SetColumnDisabled(int logical, bool enable)
{
    if (enable)
        m_DisabledColumns.remove(logical);
    else
        m_DisabledColumns.insert(logical, true);
}

// Counts visible sections from the left, starting at 0. With the sections standing as 2, 0, 1 and
// section 0 hidden, n = 1 gives section 1 and n = 2 gives -1.
int CTableHeader::GetVisibleLogicalIndex(int n) const
{
    int visible = 0;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        if (visible == n)
            return logical;
        ++visible;
    }
    return -1;
}

// The reverse of GetVisibleLogicalIndex for a visible section: the visual index less the hidden
// sections up to it. In the order 2, 0, 1 with section 0 hidden, section 1 gives 2 - 1 = 1. An
// unknown section gives -1.
int CTableHeader::GetVisiblePos(int logical) const
{
    const int visual = visualIndex(logical);
    int hidden = 0;
    for (int v = 0; v <= visual && v < count(); ++v) {
        if (isSectionHidden(logicalIndex(v)))
            ++hidden;
    }
    return visual - hidden;
}

// The caller's array must have room for MAX_COLUMNS entries; the result is how many were written,
// in the order on the screen.
int CTableHeader::GetVisibleColumns(int *columns) const
{
    int n = 0;
    // Without tracking, hiding and moving are ignored and the columns are listed in logical order.
    if (!m_TrackVisibleColumns) {
        for (; n < count() && n < TABLE_HEADER_LAYOUT::MAX_COLUMNS; ++n)
            columns[n] = n;
        return n;
    }
    for (int visual = 0; visual < count() && n < TABLE_HEADER_LAYOUT::MAX_COLUMNS; ++visual) {
        const int logical = logicalIndex(visual);
        if (!isSectionHidden(logical))
            columns[n++] = logical;
    }
    return n;
}

// Saving and looking up both use this title, so a change of wording makes lines already saved miss
// the column. Empty without a model.
QString CTableHeader::GetSectionTitle(int logical) const
{
    if (!model())
        return QString();
    const QString title = model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    if (title == QLatin1String("Function") && GetName() == QLatin1String(CODE_PROFILE_HEADER))
        return QStringLiteral("File / Function");
    return title;
}

// Compares exactly and with case. Of several sections with one title the lowest logical index
// wins; -1 means none.
int CTableHeader::FindSection(const QString &title) const
{
    for (int logical = 0; logical < count(); ++logical) {
        if (GetSectionTitle(logical) == title)
            return logical;
    }
    return -1;
}

// The nearest window above names the header, so two headers in one window need SetUseOwnName and
// object names of their own to keep their layouts apart.
QString CTableHeader::GetName() const
{
    if (!m_UseOwnName) {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *window = qobject_cast<CWindow *>(w))
                return window->GetName();
        }
    }
    return objectName();
}

QString CTableHeader::GetUserConfigStr() const
{
    const QString name = GetName();
    QStringList items;
    items.append(QStringLiteral("TableHeader=") + Util::Quote(name));
    const QString sortTitle = GetSectionTitle(sortIndicatorSection());
    items.append(QStringLiteral("SortCol=") +
                 Util::Quote(sortTitle.isEmpty() ? QStringLiteral("None") : sortTitle));
    items.append(QStringLiteral("SortOrder=") + Util::Quote(sortIndicatorOrder() == Qt::AscendingOrder
                                                                ? QStringLiteral("ASCENDING")
                                                                : QStringLiteral("DESCENDING")));
    int columns[TABLE_HEADER_LAYOUT::MAX_COLUMNS];
    const int n = GetVisibleColumns(columns);
    QStringList titles;
    QStringList widths;
    // Both lists run over the same columns, so the i-th width belongs to the i-th title, as in
    // VisibleCols=["Name";"Value"], ColWidths=[120;80].
    for (int i = 0; i < n; ++i) {
        titles.append(Util::Quote(GetSectionTitle(columns[i])));
        widths.append(QString::number(sectionSize(columns[i])));
    }
    items.append(QStringLiteral("VisibleCols=[") + titles.join(QLatin1Char(';')) + QLatin1Char(']'));
    items.append(QStringLiteral("ColWidths=[") + widths.join(QLatin1Char(';')) + QLatin1Char(']'));

    QStringList allTitles;
    for (int logical = 0; logical < count(); ++logical)
        allTitles.append(GetSectionTitle(logical));
    // Hidden columns are stored as well, so that ApplyUserConfig can tell a column the user hid
    // from one added later.
    CRegistry registry(QStringList{QStringLiteral("AppData"), name});
    registry.SetValue(QStringLiteral("ColNames"), allTitles);
    return items.join(QStringLiteral(", "));
}

// Turns the text behind the equals sign into numbers: a name hash, a section, 0 or 1, or a list.
// On an empty result ConfigureUser passes over the item and its default stays.
QList<int> CTableHeader::ParseValues(int kind, const QString &value) const
{
    QList<int> values;
    switch (kind) {
    case ITEM_NAME:
        values.append(static_cast<int>(Util::HashString(Util::Unquote(value))));
        break;
    case ITEM_SORT_COL: {
        const int section = FindSection(Util::Unquote(value));
        if (section >= 0)
            values.append(section);
        break;
    }
    case ITEM_SORT_ORDER:
        // DESCENDING does not contain the searched word, as an E stands where the A would be, so
        // it gives 1.
        values.append(Util::Unquote(value).contains(QLatin1String("ASCENDING"), Qt::CaseInsensitive) ? 0 : 1);
        break;
    case ITEM_VISIBLE_COLS:
    case ITEM_COL_WIDTHS: {
        QString list = value;
        list.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        const QStringList parts = list.split(QLatin1Char(';'));
        // This limit keeps the copying loops in ConfigureUser inside their fixed arrays; they
        // check no bound themselves.
        for (int i = 0; i < parts.size() && i < TABLE_HEADER_LAYOUT::MAX_COLUMNS; ++i) {
            const QString part = Util::Unquote(parts.at(i).trimmed());
            if (kind == ITEM_VISIBLE_COLS) {
                const int section = FindSection(part);
                if (section >= 0 && !m_DisabledColumns.value(section, false))
                    values.append(section);
            } else {
                bool ok = false;
                const int width = part.toInt(&ok);
                if (ok)
                    values.append(qMax(width, int(MIN_WIDTH)));
            }
        }
        break;
    }
    default:
        break;
    }
    return values;
}

// A line of another header leaves m_Saved untouched, so one line can be offered to several
// headers. Once the name matches, the former layout is gone even if the line proves invalid.
bool CTableHeader::ConfigureUser(const QString &line)
{
    const QStringList items = SplitItems(CutComment(line));
    const QString first = items.value(0).trimmed();
    if (FindItemKind(first) != ITEM_NAME)
        return false;
    const QList<int> name = ParseValues(ITEM_NAME, first.mid(first.indexOf(QLatin1Char('=')) + 1));
    if (name.isEmpty() || static_cast<U32>(name.first()) != Util::HashString(Util::Unquote(GetName())))
        return false;
    m_Saved = TABLE_HEADER_LAYOUT();
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        const int kind = FindItemKind(item);
        const int eq = item.indexOf(QLatin1Char('='));
        if (kind < 0 || eq < 0)
            continue;
        const QList<int> values = ParseValues(kind, item.mid(eq + 1));
        // A column list in which no title was found is passed over too, so VisibleCount stays 0
        // and the line is refused at the end.
        if (values.isEmpty())
            continue;
        switch (kind) {
        case ITEM_NAME:
            m_Saved.NameHash = static_cast<U32>(values.first());
            break;
        case ITEM_SORT_COL:
            m_Saved.SortCol = values.first();
            break;
        case ITEM_SORT_ORDER:
            m_Saved.SortOrder = values.first();
            break;
        case ITEM_VISIBLE_COLS:
            // An untracked header takes its columns in logical order whatever the line lists, just
            // as GetVisibleColumns reports them when saving.
            if (m_TrackVisibleColumns) {
                m_Saved.VisibleCount = int(values.size());
                for (int i = 0; i < values.size(); ++i)
                    m_Saved.VisibleCols[i] = values.at(i);
            } else {
                m_Saved.VisibleCount = qMin(count(), int(TABLE_HEADER_LAYOUT::MAX_COLUMNS));
                for (int i = 0; i < m_Saved.VisibleCount; ++i)
                    m_Saved.VisibleCols[i] = i;
            }
            break;
        case ITEM_COL_WIDTHS:
            for (int i = 0; i < values.size(); ++i)
                m_Saved.ColWidths[i] = values.at(i);
            break;
        default:
            break;
        }
    }
    if (IsUserConfigValid())
        return true;
    m_Saved = TABLE_HEADER_LAYOUT();
    return false;
}

// Tests m_Saved against the present section count. That count can change between parsing and
// applying, so both steps call this.
bool CTableHeader::IsUserConfigValid() const
{
    if (m_Saved.VisibleCount < 1)
        return false;
    for (int i = 0; i < m_Saved.VisibleCount; ++i) {
        if (m_Saved.VisibleCols[i] < 0 || m_Saved.VisibleCols[i] >= count())
            return false;
    }
    return true;
}

void CTableHeader::ApplyUserConfig()
{
    if (!IsUserConfigValid())
        return;
    // Columns the saved layout does not know: added since, or titled "Auto" without a list.
    const QStringList saved = CRegistry(QStringList{QStringLiteral("AppData"), GetName()})
                                  .GetValue(QStringLiteral("ColNames"))
                                  .toStringList();
    QList<int> extra;
    for (int logical = 0; logical < count(); ++logical) {
        const QString title = GetSectionTitle(logical);
        if (saved.isEmpty() ? title == QLatin1String("Auto") : !saved.contains(title))
            extra.append(logical);
    }
    // True hides. Everything is hidden first so that just the saved and the extra columns remain;
    // listeners hear hidden and then visible for each of these.
    for (int logical = 0; logical < count(); ++logical)
        SetSectionVisible(logical, true);
    for (int i = 0; i < m_Saved.VisibleCount; ++i)
        SetSectionVisible(m_Saved.VisibleCols[i], false);
    for (int logical : extra)
        SetSectionVisible(logical, false);
    setSectionsMovable(true);
    for (int i = 0; i < m_Saved.VisibleCount; ++i)
        resizeSection(m_Saved.VisibleCols[i],
                      m_Saved.ColWidths[i] > 0 ? m_Saved.ColWidths[i] : int(DEFAULT_WIDTH));
    // The saved order, completed whatever its length: put each saved column into the slot of
    // the i-th visible section.
    for (int i = 0; i < m_Saved.VisibleCount; ++i) {
        // With sections 0, 1, 2, section 1 hidden and 2, 0 saved, step 0 moves section 2 before
        // section 0, giving 2, 0, 1, and step 1 finds section 0 in place. Slots are counted in
        // visible sections, so visibility must be settled before. Extra columns end up to the
        // right.
        const int slotLogical = GetVisibleLogicalIndex(i);
        const int logical = m_Saved.VisibleCols[i];
        if (slotLogical < 0 || slotLogical == logical)
            continue;
        moveSection(visualIndex(logical), visualIndex(slotLogical));
    }
    // The nearest tree view above decides whether the indicator shows; without one the present
    // setting stays.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *tree = qobject_cast<QTreeView *>(w)) {
            setSortIndicatorShown(tree->isSortingEnabled());
            break;
        }
    }
    // A changed indicator emits sortIndicatorChanged, on which a tree view with sorting enabled
    // sorts its rows.
    if (isSortIndicatorShown())
        setSortIndicator(m_Saved.SortCol, m_Saved.SortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}
