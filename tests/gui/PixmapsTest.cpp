/*
 * Tests the image lookup and small drawing helpers of the GUI by rendering into QImages and
 * checking pixels, sizes or ink runs. Lookups go through the global appearance and color settings,
 * so the test that recolors the PC line resets the appearance before and after itself. For drawn
 * numbers, dark columns are collected first and then merged into runs, which lets digit groups be
 * measured without comparing glyph shapes.
 */
#include "gui/Pixmaps.h"
#include "foundation/TextUtil.h"
#include "gui/Appearance.h"
#include "gui/Colors.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <vector>

namespace {

QImage ImageOf(const QString &name, bool active)
{
    // QImage equality also compares the pixel format, so one fixed format keeps the comparisons
    // below about content. A null pixmap stays a null image, so isNull() still detects a failed
    // lookup.
    return GUI_GetPixmap(name, active).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Columns of the image whose pixels are not all transparent-white.
std::vector<bool> InkedColumns(const QImage &image)
{
    std::vector<bool> inked(size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // One pixel with a gray value below 128 marks the whole column. qGray ignores alpha,
            // so a transparent black pixel would count as ink; the image needs an opaque light
            // background.
            if (qGray(image.pixel(x, y)) < 128)
                inked[size_t(x)] = true;
        }
    }
    return inked;
}

// The runs of inked columns as [first, last] pairs, left to right.
std::vector<std::pair<int, int>> Runs(const std::vector<bool> &inked, int maxGap)
{
    std::vector<std::pair<int, int>> runs;
    // Starting above the limit makes the first inked column open a run. Up to maxGap blank columns
    // are bridged: with maxGap 2 and ink in columns 0, 1, 4 and 8, the result is [0, 4] and [8,
    // 8].
    int gap = maxGap + 1;
    for (int x = 0; x < int(inked.size()); ++x) {
        if (!inked[size_t(x)]) {
            ++gap;
            continue;
        }
        if (gap > maxGap || runs.empty())
            runs.push_back({x, x});
        else
            runs.back().second = x;
        gap = 0;
    }
    return runs;
}

TEST(PixmapTest, OnlyTheActiveArrowsFollowTheActivePCColour)
{
    GUI_ResetAppearance();
    const QStringList names = {QStringLiteral("arrow-pc.png"), QStringLiteral("arrow-pc-12.png")};
    // Holds two images per name: the active one at 2 * i and the inactive one at 2 * i + 1. The
    // loop after the color change relies on this order.
    std::vector<QImage> before;
    for (const QString &name : names) {
        before.push_back(ImageOf(name, true));
        before.push_back(ImageOf(name, false));
        ASSERT_FALSE(before.back().isNull()) << name.toStdString();
        EXPECT_NE(before[before.size() - 2], before.back()) << "the two variants are tinted differently";
    }
    // Serves as the control: this arrow must look the same after the active PC color changes, even
    // when requested as active.
    const QImage callSite = ImageOf(QStringLiteral("arrow-pc-yellow.png"), true);

    GUI_SetColor(COLOR_PC_ACTIVE, QColor(0x20, 0x40, 0xFF), false); // a blue PC line
    for (int i = 0; i < names.size(); ++i) {
        const QImage active = ImageOf(names[i], true);
        EXPECT_NE(active, before[size_t(2 * i)]) << names[i].toStdString();
        EXPECT_EQ(ImageOf(names[i], false), before[size_t(2 * i + 1)]) << names[i].toStdString();
        const QColor centre = active.pixelColor(active.width() / 2, active.height() / 2);
        // Only the hue is compared, about 231 for this blue, so shading may alter saturation and
        // brightness. A gray center has hue -1 and fails.
        EXPECT_NEAR(centre.hsvHue(), QColor(0x20, 0x40, 0xFF).hsvHue(), 2) << names[i].toStdString();
    }
    EXPECT_EQ(ImageOf(QStringLiteral("arrow-pc-yellow.png"), true), callSite);
    // The color is global state, so without this reset later tests in the same process would see
    // the blue arrows.
    GUI_ResetAppearance();
}

TEST(PixmapTest, NamesWhoseKeysCollideGetTheirOwnImages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "az" and "bY" share their djb2 value, so do the two paths.
    const QString first = dir.filePath(QStringLiteral("az.png"));
    const QString second = dir.filePath(QStringLiteral("bY.png"));
    // Guards the premise of the test: 97 * 33 + 122 and 98 * 33 + 89 are both 3323, and the rest
    // of the paths is identical. If the hash function changes, this fails instead of letting the
    // test pass without a collision.
    ASSERT_EQ(Util::HashString(first), Util::HashString(second));
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(6, 6, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(first));
    ASSERT_TRUE(blue.save(second));
    EXPECT_EQ(GUI_GetPixmap(first).size(), QSize(4, 4));
    // The differing sizes tell the images apart. A cache that trusted the hash alone would return
    // the 4x4 image loaded just before.
    EXPECT_EQ(GUI_GetPixmap(second).size(), QSize(6, 6));
    // value(0) yields an invalid QSize for an empty list, so an icon without images fails the
    // check rather than reading out of bounds.
    EXPECT_EQ(GUI_GetIcon(first).availableSizes().value(0), QSize(4, 4));
    EXPECT_EQ(GUI_GetIcon(second).availableSizes().value(0), QSize(6, 6));
}

TEST(PixmapTest, LookupOrderAndMissingImages)
{
    // A failed lookup is reported as a null pixmap, for an empty name as well as an unknown one.
    EXPECT_TRUE(GUI_GetPixmap(QString()).isNull());
    EXPECT_TRUE(GUI_GetPixmap(QStringLiteral("no-such-image.png")).isNull());
    EXPECT_FALSE(GUI_GetPixmap(QStringLiteral("morvex-logo-small.png")).isNull()); // only under Logos
    EXPECT_FALSE(GUI_GetPixmap(QStringLiteral("question-48.png")).isNull());
    EXPECT_EQ(GUI_GetPixmap(QStringLiteral("question-48.png")).size(), QSize(48, 48));
    // A name with a separator is a path, never a resource name.
    EXPECT_TRUE(GUI_GetPixmap(QStringLiteral("Icons/question-48.png")).isNull());
}

TEST(PixmapTest, FileIconsByExtension)
{
    struct Case
    {
        const char *Extension;
        const char *Image;
    };
    // The upper-case entry checks that case is ignored, "vorproj.user" that a two-part extension
    // is accepted, and the last two that unknown and empty extensions get the empty document.
    const Case cases[] = {{"CPP", "document-attribute-c.png"}, {"h", "document-attribute-h.png"},
                          {"asm", "document-attribute-s.png"}, {"vorproj.user", "document-text.png"},
                          {"svd", "document-text.png"},        {"txt", "document-empty.png"},
                          {"", "document-empty.png"}};
    for (const Case &c : cases) {
        const QImage got = GUI_GetFileIcon(QLatin1String(c.Extension)).pixmap(16, 16).toImage();
        const QImage want = GUI_GetIcon(QLatin1String(c.Image)).pixmap(16, 16).toImage();
        // Two null images compare equal, so without this check a missing resource could pass as a
        // match.
        EXPECT_FALSE(want.isNull()) << c.Image;
        EXPECT_EQ(got, want) << c.Extension;
    }
}

TEST(PixmapTest, GroupedNumbersAreDrawnInGroupsOfThree)
{
    struct Case
    {
        U64 Value;
        std::vector<int> GroupDigits; // digits per group, left to right
    };
    const Case cases[] = {
        {1234567, {1, 3, 3}},
        {5, {1}},
        {1000, {1, 3}},
        {1000000000000000ull, {1, 3, 3, 3, 3, 3}},
    };
    QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
    const int digit = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    // With a digit 10 pixels wide the limit is 4, so 5 or more blank columns start a new group.
    const int gapLimit = digit / 2 - 1; // gaps inside a group are narrower than the group gap
    for (const Case &c : cases) {
        QImage image(400, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The inner scope destroys the painter, which ends painting before the image is
            // scanned.
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            GUI_DrawGroupedNumber(c.Value, &painter, QRect(0, 0, 390, 30), digit, false);
        }
        const std::vector<std::pair<int, int>> runs = Runs(InkedColumns(image), gapLimit);
        // Must stop the test on a mismatch, because the loop indexes GroupDigits by run and
        // runs.back() needs at least one run.
        ASSERT_EQ(runs.size(), c.GroupDigits.size()) << c.Value;
        for (size_t i = 0; i < runs.size(); ++i) {
            const int width = runs[i].second - runs[i].first + 1;
            EXPECT_LE(width, c.GroupDigits[i] * digit) << c.Value << " group " << i;
            // Together with the upper bound this pins the digit count: at 10 pixels per digit, a
            // group of three must span 21 to 30 columns.
            EXPECT_GT(width, (c.GroupDigits[i] - 1) * digit) << c.Value << " group " << i;
        }
        EXPECT_LE(runs.back().second, 390) << "right-aligned inside the rectangle";
    }
}

TEST(PixmapTest, SmallPaintingHelpers)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // A selection of zero width must leave the image untouched, hence the comparison with a
        // blank one.
        GUI_DrawRangeSelection(&painter, QRectF(2, 2, 0, 10), true);
    }
    QImage blank(20, 20, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);

    QImage box(11, 11, QImage::Format_ARGB32);
    for (bool expanded : {true, false}) {
        // Clears the previous pass, so the plus or minus is judged only by what this pass draws.
        box.fill(Qt::transparent);
        {
            QPainter painter(&box);
            GUI_DrawExpandBox(QRect(0, 0, 8, 8), &painter, expanded);
        }
        EXPECT_EQ(box.pixelColor(2, 3), QColor(0x22, 0x22, 0x22)); // the bar of the minus
        // This pixel lies on the vertical stroke, which is present only in the collapsed state;
        // the bar checked above it appears in both.
        EXPECT_EQ(box.pixelColor(4, 2) == QColor(0x22, 0x22, 0x22), !expanded) << expanded;
    }

    const QImage split = GUI_CreateSplitColorPixmap(Qt::red, Qt::blue, 10, 10).toImage();
    EXPECT_EQ(split.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(split.pixelColor(8, 8), QColor(Qt::blue));
    const QImage swatch = GUI_CreateColorSwatchPixmap(Qt::green).toImage();
    EXPECT_EQ(swatch.pixelColor(7, 7), QColor(Qt::green));
    EXPECT_EQ(swatch.pixelColor(0, 0).alpha(), 0);
    QImage margin(4, 3, QImage::Format_ARGB32);
    margin.fill(Qt::black);
    GUI_AddImageMargin(margin, Qt::yellow);
    // The margin is added in place on the left: 4 columns become 14, so column 9 is the last
    // yellow one and column 10 the first of the original image.
    EXPECT_EQ(margin.size(), QSize(14, 3));
    EXPECT_EQ(margin.pixelColor(9, 1), QColor(Qt::yellow));
    EXPECT_EQ(margin.pixelColor(10, 1), QColor(Qt::black));

    const QTransform inverse = GUI_InvertScaleTransform(QTransform(2, 0, 0, 4, 10, 20));
    // The forward transform takes (3, 5) to (16, 40), and the inverse must bring it back.
    EXPECT_EQ(inverse.map(QPointF(2 * 3 + 10, 4 * 5 + 20)), QPointF(3, 5));
    // A horizontal scale of zero has no inverse, and the identity is expected in its place.
    EXPECT_TRUE(GUI_InvertScaleTransform(QTransform(0, 0, 0, 4, 1, 1)).isIdentity());
}

} // namespace
