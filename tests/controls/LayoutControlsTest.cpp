/*
 * Checks computed geometry and small pieces of state: grid cells, segment bounds, tooltip lookup,
 * gradient swatches and a popover background. Most tests build a control without showing it, give
 * it a size or children and read the results back, calling arrange or repaint themselves where the
 * control needs it. The segment hint and popover tests show a window, since they depend on mouse,
 * show and resize handling.
 */
#include "foundation/controls/CtrlColoredPopoverView.h"
#include "foundation/controls/CtrlRadioImage.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "foundation/controls/CtrlWrappedStack.h"
#include "foundation/controls/TooltipUnderPoint.h"

#include <gtest/gtest.h>

#include <QTest>

TEST(CtrlWrappedStack, ColumnsRowsAndHeight)
{
    struct Case {
        int width;
        int cells;
        int columns;
        int height;
    };
    // Cells are 40 square with gaps of 10, so n columns need 50 * n - 10 points: 140 holds three,
    // 139 only two. Rows add up the same way: seven cells in three columns make three rows, 3 * 40
    // + 2 * 10 = 140. A width below one cell still gives one column, and no cells give a height of
    // 0, not -10.
    for (const Case& c : {Case{140, 7, 3, 140}, Case{139, 7, 2, 4 * 40 + 3 * 10}, Case{20, 2, 1, 90},
                          Case{140, 3, 3, 40}, Case{140, 0, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.cells << " cells");
        CtrlWrappedStack stack;
        stack.resize(c.width, 10);
        for (int i = 0; i < c.cells; ++i)
            new QWidget(&stack);
        stack.arrange();
        EXPECT_EQ(stack.columns(c.width), c.columns);
        EXPECT_EQ(stack.sizeHint().height(), c.height);
        EXPECT_GE(stack.sizeHint().height(), 0);
    }
    CtrlWrappedStack stack;
    stack.resize(140, 200);
    for (int i = 0; i < 5; ++i)
        new QWidget(&stack);
    stack.arrange();
    const auto cells = stack.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Two cells and two gaps come before the third one: 2 * (40 + 10) = 100.
    EXPECT_EQ(cells[2]->geometry(), QRect(100, 0, 40, 40));
    EXPECT_EQ(cells[3]->geometry(), QRect(0, 50, 40, 40)) << "the fourth starts the second row";
}

TEST(CtrlTooltippedSegments, SegmentMaths)
{
    CtrlTooltippedSegments seg;
    seg.setSegmentCount(3);
    seg.resize(100, 24);
    struct Hit {
        QPointF at;
        std::optional<int> index;
    };
    // Hit testing uses the exact third, 33.33, so 33.2 is in the first segment and 33.4 in the
    // second. The right edge at 100 still belongs to the last segment; points outside the control
    // give no index.
    for (const Hit& h : {Hit{{33.2, 10}, 0}, Hit{{33.4, 10}, 1}, Hit{{100, 10}, 2}, Hit{{0, 0}, 0},
                         Hit{{50, -1}, std::nullopt}, Hit{{50, 25}, std::nullopt}, Hit{{-1, 5}, std::nullopt},
                         Hit{{101, 5}, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << h.at.x() << "," << h.at.y());
        EXPECT_EQ(seg.segmentIndex(h.at), h.index);
    }
    // Rectangles use whole points: 100 / 3 gives 33, and the last segment takes the rest, 100 - 66
    // = 34. An index past the end gives an empty rectangle.
    EXPECT_EQ(seg.segmentRect(0), QRectF(0, 0, 33, 24));
    EXPECT_EQ(seg.segmentRect(2), QRectF(66, 0, 34, 24)) << "the last one ends at the edge";
    EXPECT_EQ(seg.segmentRect(3), QRectF());
    // Right to left mirrors hits and rectangles alike, so segment 0 now has the wider place at the
    // right edge.
    seg.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(seg.segmentIndex({90, 5}), 0);
    EXPECT_EQ(seg.segmentRect(0), QRectF(66, 0, 34, 24));
}

TEST(CtrlTooltippedSegments, HintsGoToTheHostNotThePlatform)
{
    QWidget window;
    window.resize(300, 60);
    CtrlTooltippedSegments seg(&window);
    seg.setGeometry(100, 10, 90, 24);
    seg.setSegmentCount(3);
    seg.setToolTip(0, QStringLiteral("Copy"));
    seg.setToolTip(2, QStringLiteral("Save"));
    window.show();
    // Start values that differ from a real report, so a callback that was not called cannot pass
    // for one with an empty title.
    QString title = QStringLiteral("unset");
    int x = -1;
    bool hidden = false;
    seg.tooltipCallback = [&](const QString& t, int at) {
        title = t;
        x = at;
    };
    seg.tooltipCallbackHide = [&] { hidden = true; };
    // Segments are 30 wide here, so x = 80 is in the third, whose centre is 75. The host gets that
    // centre in window coordinates, with the control's offset of 100 added.
    QTest::mouseMove(&seg, QPoint(80, 12));
    EXPECT_EQ(title, "Save");
    EXPECT_EQ(x, 100 + 75);
    EXPECT_EQ(seg.toolTip(2), "") << "taken over from the platform";
    // A segment without text still reports, with an empty title, so the host can tell that "Save"
    // no longer applies.
    QTest::mouseMove(&seg, QPoint(40, 12));
    EXPECT_EQ(title, "") << "no text cached for the middle segment";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&seg, &leave);
    EXPECT_TRUE(hidden);
}

TEST(TooltipUnderPoint, TheDeepestTooltipWins)
{
    QWidget root;
    root.resize(200, 100);
    auto* parent = new QWidget(&root);
    parent->setGeometry(10, 10, 100, 50);
    parent->setToolTip(QStringLiteral("Parent"));
    auto* plainChild = new QWidget(parent);
    plainChild->setGeometry(5, 5, 20, 20);
    auto* tippedChild = new QWidget(parent);
    tippedChild->setGeometry(50, 5, 20, 20);
    tippedChild->setToolTip(QStringLiteral("Child"));
    const auto views = root.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);

    std::optional<QString> found;
    // The point is in the root's coordinates, where the plain child covers 15 to 34 on both axes.
    // The result comes back through found, which is emptied before each further lookup.
    tooltipUnderPoint(views, {20, 20}, {}, found);
    EXPECT_EQ(found, "Parent") << "a child without a tooltip reports its parent's";
    EXPECT_TRUE(parent->toolTip().isEmpty()) << "the platform never shows it";
    found.reset();
    tooltipUnderPoint(views, {65, 20}, {}, found);
    EXPECT_EQ(found, "Child");
    found.reset();
    tooltipUnderPoint(views, {190, 90}, {}, found);
    EXPECT_FALSE(found);
    tippedChild->hide();
    found.reset();
    // The first lookup took the parent's text off the widget, yet it is found again here, so the
    // text is remembered apart from the platform's tooltip. The root is not shown in this test; it
    // is the explicit hide that rules the child out.
    tooltipUnderPoint(views, {65, 20}, {}, found);
    EXPECT_EQ(found, "Parent") << "hidden views do not count";
}

TEST(CtrlRadioImage, GradientStopsAndSelectionMarks)
{
    struct Case {
        int colours;
        QList<double> stops;
        QList<double> locations;
    };
    // Two colours without stops go to 0 and 1. A single stop for three colours places the middle
    // one, with 0 and 1 added at the ends. A stop for each colour is used as given, and with no
    // colours the gradient is hidden.
    for (const Case& c : {Case{2, {}, {0.0, 1.0}}, Case{3, {0.5}, {0.0, 0.5, 1.0}}, Case{2, {0.2, 0.8}, {0.2, 0.8}},
                          Case{0, {}, {}}}) {
        CtrlRadioImage swatch;
        for (int i = 0; i < c.colours; ++i)
            swatch.gradColors << QColor(i * 80, 0, 0);
        swatch.gradStops = c.stops;
        swatch.repaint();
        EXPECT_EQ(swatch.gradientLocations(), c.locations);
        EXPECT_EQ(swatch.gradientHidden(), c.colours == 0);
    }
    CtrlRadioImage swatch;
    swatch.resize(40, 30);
    swatch.repaint();
    EXPECT_TRUE(swatch.outerRing().hidden);
    EXPECT_EQ(swatch.layerBorderWidth(), 1);
    swatch.setChecked(true);
    swatch.repaint();
    EXPECT_FALSE(swatch.outerRing().hidden);
    EXPECT_FALSE(swatch.innerRing().hidden);
    EXPECT_EQ(swatch.layerBorderWidth(), 2);
    EXPECT_EQ(swatch.layerBorderColor(), swatch.palette().color(QPalette::Highlight));
    // The outer ring starts where the 2 point border ends: 40 - 4 by 30 - 4. The inner ring lies
    // one point further in.
    EXPECT_EQ(swatch.outerRing().frame, QRectF(2, 2, 36, 26));
    EXPECT_EQ(swatch.innerRing().frame, QRectF(3, 3, 34, 24));
    swatch.setDown(true);
    swatch.repaint();
    EXPECT_NEAR(swatch.shadingColor().alphaF(), 0.2, 0.01);
}

TEST(CtrlColoredPopoverView, PaintsTheWholePopoverDark)
{
    QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    popup.resize(220, 160);
    auto* content = new CtrlColoredPopoverView(&popup);
    content->setGeometry(10, 10, 200, 140);
    popup.show();
    // The background view exists once the content has been shown. It is a child of the popup and
    // not of the content, so it can also cover the margin of 10 around the content.
    ASSERT_TRUE(content->backgroundView());
    EXPECT_EQ(content->backgroundView()->parentWidget(), &popup);
    EXPECT_EQ(content->backgroundView()->geometry(), popup.rect());
    popup.resize(300, 200);
    EXPECT_EQ(content->backgroundView()->geometry(), popup.rect()) << "follows the popover's size";
    const QImage shot = popup.grab().toImage();
    // This pixel is outside the content, which starts at (10, 10), so its colour shows that the
    // background reaches the popup's edge.
    EXPECT_EQ(shot.pixel(2, 2), QColor::fromRgbF(0.16, 0.16, 0.17).rgb());
    content->hide();
    content->show();
    EXPECT_EQ(popup.findChildren<PopoverBackgroundView*>().size(), 1) << "made once";
}
