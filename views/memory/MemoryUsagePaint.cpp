// The memory-usage window's canvas: regions drawn plainly or supersampled by their height,
// clusters of tiny regions as one box with a count, labels and address labels, the selection
// frame and the rubber band; the region labels and the tool tips.

#include "views/memory/MemoryUsageWindow.h"

#include "device/common/MonotonicClock.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/ToolTip.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/BreakpointWindow.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMutexLocker>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The debug information's tag of a function.
constexpr U16 FUNCTION_TAG = 0x2E;
// Regions are drawn three times larger and scaled down when they are smaller than a line.
constexpr double SUPERSAMPLE = 3.0;
// Text height as a share of the region's height. A region 10 pixels high gives 3 * 10 * 0.698 =
// 20.94, so a 20 pixel font in the enlarged image and about 7 pixels once scaled down.
constexpr double SUPERSAMPLED_FONT_SHARE = 0.698;
// The outline widths are in final pixels and get multiplied by the supersampling factor, then
// truncated: 0.77 becomes 2 and 1.667 becomes 5 pixels in the enlarged image.
constexpr double SYMBOL_OUTLINE = 0.77;
constexpr double REGION_OUTLINE = 1.667;
// Room for this many nested regions is tried before asking for the full count.
constexpr int NESTED_GUESS = 100;
constexpr int BP_ICON_GAP = 4;

// A kind without a case of its own takes the colour the canvas is cleared with, so only its
// outline stands out.
QColor FillColour(int kind)
{
    switch (kind) {
    case MEMMAP_KIND_USER:
        return QColor::fromRgba(0xFFF2F2F7);
    case MEMMAP_KIND_SECTION:
        return GUI_GetBaseShade(0);
    case MEMMAP_KIND_SYMBOL:
        return QColor::fromRgba(0xFFFFFDF7);
    default:
        return GUI_GetBaseColor();
    }
}

QColor DimmedText()
{
    return GUI_GetTextColor(false);
}

QColor OutlineColour(bool cluster)
{
    return GUI_AdjustColor(GUI_AdjustColor(DimmedText(), 30), cluster ? 180 : 150);
}

QColor TextColour()
{
    return GUI_AdjustColor(DimmedText(), 30);
}

// The test is for exactly Qt::transparent. Another colour whose alpha is zero still gets a pen.
void SetOutlinePen(QPainter &painter, const QColor &colour, double width)
{
    if (colour == QColor(Qt::transparent))
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(colour, width));
}

// Symbols are left aligned, so their text starts right at the indentation worked out for nested
// regions. The other kinds are centred in whatever rectangle is left.
int LabelAlignment(const MEMMAP_REGION &region)
{
    return region.Kind == MEMMAP_KIND_SYMBOL ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
}

// Tips count as wanted when the preference row is absent or has no value yet; only a stored zero
// turns them off.
bool ToolTipsPreferred()
{
    const SYS_VAR *row = SysVar_GetRow(PREF_SHOW_TOOLTIPS);
    return !row || !row->Value || SysVar_GetValue(row) != 0;
}

} // namespace

// A symbol region is labelled with the display name of the first function at its start address;
// failing that, or for other kinds, with the name from the memory map. The result may have two
// lines and may be empty. The model mutex is taken in here, in two separate scopes that never
// overlap.
QString CMemoryUsageWindow::GetRegionLabel(const MEMMAP_REGION &region)
{
    if (region.Kind == MEMMAP_KIND_SYMBOL) {
        // The cache holds the symbol handle, not the text, and is keyed by the region's index. It
        // must therefore be emptied whenever the symbol list is replaced, as Clear and Init do.
        auto cached = m_SymbolLabels.constFind(region.Index);
        ELF_SYM_HANDLE function = 0;
        if (cached != m_SymbolLabels.constEnd()) {
            function = cached.value();
        } else {
            QMutexLocker lock(&ELF_ModelMutex);
            for (ELF_SYM_HANDLE symbol : ELF_GetSymbolsAtAddr(region.Start, true, true, true)) {
                if (ELF_GetSymTag(symbol) == FUNCTION_TAG) {
                    function = symbol;
                    break;
                }
            }
            // A miss is stored too, as 0, so an address without a function is not searched again
            // at each paint.
            m_SymbolLabels.insert(region.Index, function);
        }
        if (function != 0) {
            QMutexLocker lock(&ELF_ModelMutex);
            const QString name = ELF_GetSymDisplayName(function);
            if (!name.isEmpty())
                return name;
        }
    }
    const char *name = nullptr;
    QString label;
    if (MemMap_GetRegionName(&region, &name) == 0 && name)
        label = QString::fromUtf8(name);
    // An index of 0 means there is no second name. The alias is a copy of the region with just the
    // index exchanged, which is enough to look up the other name for the label's second line.
    if (region.DupIndex != 0 && region.Kind != MEMMAP_KIND_USER) {
        MEMMAP_REGION alias = region;
        alias.Index = region.DupIndex;
        const char *aliasName = nullptr;
        if (MemMap_GetRegionName(&alias, &aliasName) == 0 && aliasName)
            label += QLatin1Char('\n') + QString::fromUtf8(aliasName);
    }
    return label;
}

// With a font height of 15, a region 20 pixels high keeps the normal font, one of 10 pixels gets
// an 8 pixel font, and one of 1 pixel gets the minimum of 1.
QFont CMemoryUsageWindow::LabelFont(double height) const
{
    QFont font = m_LabelFont;
    const int fontHeight = m_Layout.GetFontHeight();
    const int pixels = height >= fontHeight ? fontHeight : int(std::max(0.8 * height, 1.0));
    if (pixels != fontHeight)
        font.setPixelSize(std::max(pixels, 1));
    return font;
}

// Draws the groups that the last Update built, then the selection frame, then the rubber band, so
// that each later layer covers the earlier ones. Returns false for a widget other than the canvas.
// The fill must cover the whole canvas, since BuildForm marks it as painting opaquely and Qt
// clears nothing beforehand.
bool CMemoryUsageWindow::OnPaint(QWidget *widget)
{
    if (widget != m_Canvas)
        return false;
    QPainter painter(m_Canvas);
    painter.fillRect(m_Canvas->rect(), GUI_GetBaseColor());
    for (int column = 0; column < m_Layout.GetColumnCount(); ++column) {
        for (const MEMUSAGE_GROUP &group : m_Layout.GetVisibleGroups(m_Layout.GetColumnKind(column))) {
            if (!group.Valid)
                continue;
            if (group.IsCluster())
                PaintCluster(painter, group);
            else
                PaintGroupRegions(painter, group);
        }
    }
    if (m_HasSelection) {
        MEMUSAGE_GROUP selection;
        selection.First = m_SelectionFirst;
        selection.Last = m_SelectionLast;
        selection.Valid = true;
        const QRectF frame = m_Layout.GetClippedScreenRect(m_Layout.GetGroupRect(selection));
        // The colour depends on the focus, which is why OnFocusChanged asks for a repaint.
        const QColor colour =
            HasFocus() ? GUI_GetSelectionColor(true) : GUI_GetSelectionColor(false).darker(200);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, 2));
        painter.drawRect(frame);
        painter.setPen(QPen(colour, 1));
    }
    if (m_HasRubberBand) {
        // The band's corners are kept in world coordinates and normalized here, because a drag may
        // run upwards or to the left.
        const QRectF band = m_Layout.WorldToScreen(QRectF(m_RubberStart, m_RubberEnd).normalized());
        // An outline's right edge is drawn at x plus width, which is one pixel past the canvas
        // unless the width is reduced.
        const QRectF canvas = QRectF(m_Layout.GetCanvasRect()).adjusted(0, 0, -1, 0);
        const QRectF shown = band.intersected(canvas);
        QColor fill = GUI_GetSelectionColor(true);
        fill.setAlpha(80);
        painter.setBrush(fill);
        painter.setPen(QPen(GUI_GetSelectionColor(true), 1));
        painter.drawRect(shown);
    }
    return true;
}

// Goes through the nesting levels from the outermost inwards, so that nested regions are painted
// over the ones that contain them. The group's size class picks the drawing method for all of its
// regions.
void CMemoryUsageWindow::PaintGroupRegions(QPainter &painter, const MEMUSAGE_GROUP &group)
{
    const MEMMAP_REGION &first = group.First;
    const int deepest = m_Layout.GetMaxLevel(first.Kind);
    std::vector<int> indexes(NESTED_GUESS);
    for (int level = 0; level <= deepest; ++level) {
        int found =
            MemMap_FindRegionsAtLevel(first.Kind, first.Position, level, int(indexes.size()), indexes.data());
        // A full buffer may mean that more regions exist, so it takes the reported count and the
        // query is repeated. Exactly 100 finds merely repeat the same query. The larger buffer is
        // kept for the deeper levels.
        if (found >= int(indexes.size())) {
            indexes.resize(size_t(found));
            found = MemMap_FindRegionsAtLevel(first.Kind, first.Position, level, found, indexes.data());
        }
        for (int i = 0; i < std::min(found, int(indexes.size())); ++i) {
            MEMMAP_REGION region = {};
            if (MemMap_GetRegion(first.Kind, indexes[size_t(i)], &region) != 0)
                continue;
            // A region returned for a deeper level while belonging to another one is left out
            // here; level 0 is taken as it comes.
            if (level > 0 && region.Level != level)
                continue;
            if (group.SizeClass == MEMUSAGE_CLASS_LABELLED)
                PaintPlainRegion(painter, region);
            else
                PaintSupersampledRegion(painter, region);
        }
    }
}

// Gives the part of the region's box where text may go, in screen pixels: one character in from
// both sides and, for tall boxes that are not symbols, with room at the top and bottom.
// PaintAddressLabels puts its texts at the edges of this rectangle.
QRectF CMemoryUsageWindow::LabelRect(const MEMMAP_REGION &region, bool topCut, bool bottomCut) const
{
    const QRectF clipped = m_Layout.GetClippedScreenRect(m_Layout.GetRegionRect(region));
    const int cw = m_Layout.GetCharWidth();
    const int fh = m_Layout.GetFontHeight();
    QRectF rect(clipped.x() + cw, clipped.y(), clipped.width() + 1 - 2 * cw, clipped.height());
    if (region.Kind != MEMMAP_KIND_SYMBOL && clipped.height() > 4 * fh) {
        double top = fh / 2;
        // The clipped box reaches past the canvas by the margin, so at a cut edge the text must
        // move in by the margin less half a line to stay in sight. The fraction lost from the
        // view's height is divided by the zoom scale to turn it into pixels.
        if (topCut) {
            const double viewHeight = m_Layout.GetView().height();
            top = MEMUSAGE_CANVAS_MARGIN - fh / 2;
            if (m_Layout.GetZoomScale() > 0.0)
                top += (viewHeight - std::trunc(viewHeight)) / m_Layout.GetZoomScale();
        }
        const double bottom = bottomCut ? MEMUSAGE_CANVAS_MARGIN - fh / 2 : fh / 2;
        // Moving the top leaves the bottom edge in place, so only the bottom inset still has to
        // come off the height.
        rect.setTop(rect.top() + top);
        rect.setHeight(std::max(rect.height() - bottom, 0.0));
    }
    if (region.DepthBelow > 0) {
        const int column = m_Layout.GetKindColumn(region.Kind);
        // One level's share of the column for each level nested below. With a column of 120 pixels
        // and a deepest level of 2, a region with one level below it starts 40 pixels further
        // right. The right edge stays, so a centred label moves by half of that.
        const double shift = region.DepthBelow * (double(m_Layout.GetColumnWidth(column)) /
                                                  (m_Layout.GetMaxLevel(region.Kind) + 1));
        rect.setLeft(rect.left() + shift);
    }
    return rect;
}

void CMemoryUsageWindow::PaintPlainRegion(QPainter &painter, const MEMMAP_REGION &region)
{
    const QRectF whole = m_Layout.WorldToScreen(m_Layout.GetRegionRect(region));
    // The figure is drawn clipped to the view's margins: on screen the same, and never a
    // rectangle of billions of pixels.
    const QRectF shown = m_Layout.GetClippedScreenRect(m_Layout.GetRegionRect(region));
    if (shown.isEmpty())
        return;
    painter.setBrush(FillColour(region.Kind));
    SetOutlinePen(painter, OutlineColour(false), 1);
    painter.drawRect(shown);
    // The font follows the full height, not the clipped one, so a label keeps its size while its
    // region scrolls out of view.
    painter.setFont(LabelFont(whole.height()));
    bool topCut = false;
    bool bottomCut = false;
    m_Layout.GetCutFlags(region, &topCut, &bottomCut);
    QRectF label = LabelRect(region, topCut, bottomCut);
    if (whole.height() > 5 * m_Layout.GetFontHeight())
        PaintAddressLabels(painter, region, label, topCut, bottomCut);
    // The icon takes the label's left end and pushes the text right by its own width and the gap:
    // 16 + 4 = 20 pixels for a 16 pixel icon.
    const QIcon icon = CBreakpointWindow::GetStateIconAt(region.Start);
    if (!icon.isNull()) {
        const QSize size = icon.actualSize(QSize(16, 16));
        const int y = int(label.y() + label.height() / 2 - size.height() / 2);
        icon.paint(&painter, QRect(QPoint(int(label.x()), y), size));
        label.setLeft(label.left() + size.width() + BP_ICON_GAP);
    }
    // The pen is set again because PaintAddressLabels leaves its own behind.
    painter.setPen(DimmedText());
    painter.drawText(label, LabelAlignment(region), GetRegionLabel(region));
}

// Writes the highest visible address at the top and the lowest at the bottom, as addresses grow
// upwards on the canvas. For a cut region these are the addresses in view, not the region's own
// limits. Symbols and rectangles of four text lines or fewer get none.
void CMemoryUsageWindow::PaintAddressLabels(QPainter &painter, const MEMMAP_REGION &region,
                                            const QRectF &labelRect, bool topCut, bool bottomCut)
{
    if (region.Kind == MEMMAP_KIND_SYMBOL)
        return;
    const int fh = m_Layout.GetFontHeight();
    if (labelRect.height() <= 4 * fh)
        return;
    U64 lowest = 0;
    U64 highest = 0;
    m_Layout.GetRegionVisibleRange(region, &lowest, &highest);
    painter.setPen(TextColour());
    painter.drawText(QRectF(labelRect.x(), labelRect.top(), labelRect.width(), fh),
                     Qt::AlignHCenter | Qt::AlignTop, AddressText(highest, true));
    painter.drawText(QRectF(labelRect.x(), labelRect.bottom() - fh, labelRect.width(), fh),
                     Qt::AlignHCenter | Qt::AlignBottom, AddressText(lowest, true));
    // A continuation mark in the right margin says the region goes on beyond the canvas.
    const double markLength = std::trunc(m_Layout.GetCharWidth() - 1.0);
    painter.setPen(QColor(Qt::darkGray));
    if (topCut) {
        const double y = labelRect.top() + fh / 2;
        painter.drawLine(QPointF(labelRect.right(), y), QPointF(labelRect.right() + markLength, y));
    }
    if (bottomCut) {
        const double y = labelRect.bottom() - fh / 2;
        painter.drawLine(QPointF(labelRect.right(), y), QPointF(labelRect.right() + markLength, y));
    }
}

// Paints the region into an image three times its size and scales that down smoothly, which keeps
// outlines and text readable below the normal font size. Regions under a third of a pixel in width
// or height give an empty image and are not drawn.
void CMemoryUsageWindow::PaintSupersampledRegion(QPainter &painter, const MEMMAP_REGION &region)
{
    const QRectF shown = m_Layout.GetClippedScreenRect(m_Layout.GetRegionRect(region));
    const double w = shown.width();
    const double h = shown.height();
    const int imageWidth = int(SUPERSAMPLE * w);
    const int imageHeight = int(SUPERSAMPLE * h);
    if (imageHeight <= 0 || imageWidth <= 0)
        return;
    QImage image(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(GUI_GetBaseColor());
    {
        // This painter lives in a block of its own so that it has finished before the image is
        // read for scaling.
        QPainter big(&image);
        big.setRenderHint(QPainter::Antialiasing, true);
        big.setBrush(FillColour(region.Kind));
        const double outline = region.Kind == MEMMAP_KIND_SYMBOL ? SYMBOL_OUTLINE : REGION_OUTLINE;
        SetOutlinePen(big, OutlineColour(false), std::trunc(SUPERSAMPLE * outline));
        big.drawRect(QRectF(0, 0, SUPERSAMPLE * w, SUPERSAMPLE * h));
        // A region with a second name halves the font to fit two lines: 10 pixels of height give
        // 20.94 / 2, so 10. A result of 0 leaves the text out, as Qt takes only pixel sizes above
        // zero.
        const int pixels = int(SUPERSAMPLE * h * SUPERSAMPLED_FONT_SHARE / (region.DupIndex != 0 ? 2 : 1));
        if (pixels > 0) {
            QFont font = m_LabelFont;
            font.setPixelSize(pixels);
            big.setFont(font);
            big.setPen(TextColour());
            QRectF text(0, 0, SUPERSAMPLE * w, SUPERSAMPLE * h);
            if (region.Kind == MEMMAP_KIND_SYMBOL) {
                // The same indentation as in LabelRect, but in the enlarged image's own
                // coordinates, hence the factor on both parts.
                double shift = SUPERSAMPLE * m_Layout.GetCharWidth();
                if (region.DepthBelow > 0) {
                    const int column = m_Layout.GetKindColumn(region.Kind);
                    shift +=
                        SUPERSAMPLE * region.DepthBelow *
                        (double(m_Layout.GetColumnWidth(column)) / (m_Layout.GetMaxLevel(region.Kind) + 1));
                }
                text.setLeft(shift);
            }
            big.drawText(text, LabelAlignment(region), GetRegionLabel(region));
        }
    }
    // The extra pixel of width matches drawRect, whose outline also covers one pixel more than the
    // width. The height is at least 1, so a region of half a pixel still shows as a line.
    const QImage scaled =
        image.scaled(int(w + 1), std::max(int(h), 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawImage(shown.topLeft(), scaled);
    // The painter is shared with the regions and frames still to come, whose straight lines would
    // blur with antialiasing left on.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void CMemoryUsageWindow::PaintCluster(QPainter &painter, const MEMUSAGE_GROUP &group)
{
    const QRectF shown = m_Layout.GetClippedScreenRect(m_Layout.GetGroupRect(group));
    if (shown.isEmpty())
        return;
    painter.setBrush(FillColour(group.First.Kind));
    SetOutlinePen(painter, OutlineColour(true), 1);
    painter.drawRect(shown);
    painter.setFont(LabelFont(shown.height()));
    if (shown.height() > 3 * m_Layout.GetFontHeight()) {
        bool topCut = false;
        bool bottomCut = false;
        m_Layout.GetCutFlags(group.First, &topCut, &bottomCut);
        PaintAddressLabels(painter, group.First, LabelRect(group.First, topCut, bottomCut), topCut,
                           bottomCut);
    }
    // Both ends belong to the cluster: positions 10 to 14 make 5 regions.
    const int count = group.Last.Position - group.First.Position + 1;
    painter.setPen(TextColour());
    painter.drawText(shown.adjusted(m_Layout.GetCharWidth(), 0, 0, 0), LabelAlignment(group.First),
                     QString::number(count) + QStringLiteral(" regions"));
}

// ---- Tool tips

bool CMemoryUsageWindow::IsToolTipAllowed() const
{
    // The cursor must be over the canvas, no context menu open, tips wanted, the blocking time set
    // by HideToolTip over, and the window focused.
    const QPoint cursor = m_Canvas->mapFromGlobal(QCursor::pos());
    return m_Canvas->rect().contains(cursor) && !m_ContextMenuOpen && ToolTipsPreferred() &&
           Clock_NowMs() >= m_ToolTipBlockedUntilMs && HasFocus();
}

// A positive time blocks new tips until that many milliseconds from now; zero only hides the
// present tip, and leaves one that is still pending alone. Either way the delay timer stops.
void CMemoryUsageWindow::HideToolTip(int blockMs)
{
    CToolTip *tip = CToolTip::GetInstance();
    if (blockMs > 0) {
        m_ToolTipBlockedUntilMs = Clock_NowMs() + U64(blockMs);
        tip->BlockForGesture(blockMs);
    } else if (!tip->IsPending()) {
        tip->Hide();
    }
    m_ToolTipTimer->stop();
}

// Fills the title, and for a cluster also one name and one value for each region. Returns false,
// with both lists empty and the title untouched, when no region lies under the point.
bool CMemoryUsageWindow::BuildToolTip(const QPoint &canvasPos, QString *title, QStringList *names,
                                      QStringList *values)
{
    names->clear();
    values->clear();
    const QPointF world = m_Layout.ScreenToWorld(QPointF(canvasPos));
    const int column = m_Layout.GetColumnAt(world.x());
    const int kind = column < 0 ? MEMUSAGE_KIND_ALL : m_Layout.GetColumnKind(column);
    const MEMUSAGE_GROUP *group = m_Layout.FindGroupAt(kind, m_Layout.LayoutToDisplay(world.y()), 1);
    const auto placeAndSize = [](U64 start, U64 size) {
        return AddressText(start, true) + QStringLiteral(", ") + SizeText(size) + QStringLiteral(" Byte");
    };
    if (group && group->IsCluster()) {
        const int count = group->Last.Position - group->First.Position + 1;
        *title = QString::number(count) + QStringLiteral(" Regions: ") +
                 placeAndSize(group->First.Start, group->DisplaySpan());
        // Runs from the highest position down, so the list reads in the same direction as the
        // canvas. Names and values are appended in pairs and keep matching indexes.
        for (int index = group->Last.Position; index >= group->First.Position; --index) {
            MEMMAP_REGION region = {};
            if (MemMap_GetRegion(group->First.Kind, index, &region) != 0)
                continue;
            names->append(GetRegionLabel(region).trimmed());
            values->append(placeAndSize(region.Start, region.Size));
        }
        return true;
    }
    MEMMAP_REGION region = {};
    if (m_Layout.FindRegionAt(world, false, &region) != MEMUSAGE_HIT_INSIDE)
        return false;
    *title = GetRegionLabel(region) + QStringLiteral(": ") + placeAndSize(region.Start, region.Size);
    return true;
}

void CMemoryUsageWindow::ShowRegionToolTip(const QPoint &canvasPos)
{
    CToolTip *tip = CToolTip::GetInstance();
    QString title;
    QStringList names;
    QStringList values;
    if (!BuildToolTip(canvasPos, &title, &names, &values)) {
        tip->Hide();
        return;
    }
    tip->Reset();
    tip->SetText(title);
    if (!names.isEmpty())
        tip->SetItems(names, values);
    tip->Show(m_Canvas->mapToGlobal(canvasPos), 0);
}

void CMemoryUsageWindow::OnTooltipDelayTimeout()
{
    // Conditions are tested when the timer fires, since the pointer, buttons or active window may
    // have changed during the delay. The tip is then built for the cursor's present position.
    if (!IsToolTipAllowed() || QApplication::mouseButtons() != Qt::NoButton ||
        !QApplication::activeWindow()) {
        HideToolTip(0);
        return;
    }
    ShowRegionToolTip(m_Canvas->mapFromGlobal(QCursor::pos()));
}
