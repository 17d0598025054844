/*
 * Checks how the gallery arranges its items and how keys, clicks and drags act on them. The
 * delegate holds the records, works out one cell size per item for the given width and keeps the
 * focused item; the view takes those sizes, places the cells and holds the selection. Layout tests
 * call the delegate directly and compare exact sizes, with gaps of 12 between cells. The selection
 * tests show items in the view first, since moves depend on the number per row. The drag test
 * needs the whole popover.
 */
#include "PopoverFixture.h"

#include "library/GalleryItemView.h"

#include <QMimeData>

namespace keys = platform::keys;

namespace {

// Layout uses only the recorded width and height, so no file has to exist at this path.
LibObject item(qint64 w, qint64 h, const QString& name = "x.png")
{
    return LibObject{"/tmp/" + name, w, h, QColor(Qt::red)};
}

// A gallery of a delegate over a collection view, without a popover around it.
class Gallery : public ::testing::Test {
protected:
    // The delegate keeps hold of the view, so the view must be declared before it: it is built
    // first and destroyed last.
    Gallery() : delegate(&view)
    {
        view.resize(400, 600);
        view.show();
    }

    // The order matters: sizes are worked out from the new records, and only then does the view
    // reload, so it never places new items with old sizes.
    void show(std::vector<LibObject> items)
    {
        delegate.records = std::move(items);
        delegate.layoutTwoColumns(view.availableWidth());
        view.reloadData();
    }

    // Returns whether the delegate used the key, which is separate from whether the selection
    // changed.
    bool key(int code, bool shift = false, bool command = false, bool option = false)
    {
        LibKeyEvent e;
        e.keyCode = code;
        e.modifiers.shift = shift;
        e.modifiers.command = command;
        e.modifiers.option = option;
        return delegate.handleKey(e);
    }

    // The set has no fixed order, so the indexes are sorted to be compared as a list.
    QList<int> selected() const
    {
        QList<int> s = view.selectionIndexPaths().values();
        std::sort(s.begin(), s.end());
        return s;
    }

    TempHome home;
    GalleryView view;
    GalleryDelegate delegate;
};

} // namespace

// Four columns leave 360 - 3 * 12 = 324, so each cell is 81 wide. The uncropped size keeps the
// picture's shape with its shorter side at 81: 1600 by 1000 becomes 130 by 81, and 100 by 300
// becomes 81 by 243.
TEST_F(Gallery, SquaresRoundTheColumnCountAndFloorTheCell)
{
    delegate.records = {item(1600, 1000), item(100, 300)};
    delegate.layoutSquares(360, 80);
    EXPECT_EQ(delegate.itemsPerRow, 4);
    EXPECT_EQ(delegate.sizes[0], QSizeF(81, 81));
    EXPECT_EQ(delegate.uncropped[0], QSizeF(130, 81));
    EXPECT_EQ(delegate.uncropped[1], QSizeF(81, 243));
    EXPECT_EQ(view.minimumLineSpacing, 12);
}

// One gap leaves 348, so a sixth is 58. Ratios 1.6 and 1 give the first item 1.6 / 2.6 of six, or
// 3.7, rounded to 4 sixths: 232 and 116. The row is 232 / 1.6 = 145 high, and at that height the
// square picture is 145 wide, so its 116 cell crops it.
TEST_F(Gallery, TwoColumnsSplitARowInSixthsAndGiveALoneItemItsOwnRow)
{
    delegate.records = {item(1600, 1000), item(1000, 1000), item(1000, 4000)};
    delegate.layoutTwoColumns(360);
    EXPECT_EQ(delegate.itemsPerRow, 2);
    EXPECT_EQ(delegate.sizes[0], QSizeF(232, 145));
    EXPECT_EQ(delegate.sizes[1], QSizeF(116, 145));
    EXPECT_EQ(delegate.uncropped[0], QSizeF(232, 145));
    EXPECT_EQ(delegate.uncropped[1], QSizeF(145, 145));
    // The odd one out: at most 180 high at its own (unlimited) aspect.
    EXPECT_EQ(delegate.sizes[2], QSizeF(45, 180));
    EXPECT_EQ(delegate.uncropped[2], QSizeF(45, 180));

    // Extreme shapes count as 0.33 and 3.0; the second cell stays within 1 to 5 sixths; rows at most 340.
    delegate.records = {item(100, 5000), item(5000, 100), item(100, 5000), item(100, 5000)};
    delegate.layoutTwoColumns(360);
    EXPECT_EQ(delegate.sizes[0], QSizeF(58, 174));
    EXPECT_EQ(delegate.sizes[1], QSizeF(290, 174));
    // Two equal shapes take three sixths each, 174. At a ratio of 0.33 that would be over 500
    // high, so the limit of 340 applies.
    EXPECT_EQ(delegate.sizes[2], QSizeF(174, 340));
}

// Two gaps leave 516, and the three widths add up to exactly that, so the row ends at the right
// edge. The height is 516 / (1.6 + 1 + 0.5), about 166. The lone fourth item gets 516 / 3 = 172.
TEST_F(Gallery, JustifiedRowsShareTheWidthByRatioAndAPartialRowKeepsItsShare)
{
    delegate.records = {item(1600, 1000), item(1000, 1000), item(500, 1000), item(1000, 1000)};
    delegate.layoutJustified(3, 540);
    EXPECT_EQ(delegate.itemsPerRow, 3);
    EXPECT_EQ(delegate.sizes[0], QSizeF(261, 166));
    EXPECT_EQ(delegate.sizes[1], QSizeF(174, 166));
    EXPECT_EQ(delegate.sizes[2], QSizeF(81, 166));
    EXPECT_EQ(delegate.uncropped[2], QSizeF(81, 166));
    // The fourth item alone gets a third of the width, not the whole row.
    EXPECT_EQ(delegate.sizes[3], QSizeF(172, 172));
}

// The last item has no size, as a record without known dimensions would, and each layout must
// still give it a cell instead of dividing by zero or skipping it.
TEST_F(Gallery, ListRowsAreFullWidthWithoutGapsAndEveryLayoutCoversEveryItem)
{
    delegate.records = {item(10, 10), item(20, 10), item(0, 0)};
    delegate.layoutList(352);
    EXPECT_EQ(delegate.itemsPerRow, 1);
    EXPECT_EQ(view.minimumLineSpacing, 0);
    EXPECT_EQ(delegate.sizes, std::vector<QSizeF>(3, QSizeF(352, 24)));
    // The plus turns each lambda into a plain function pointer, so all four have one type and can
    // stand in one list.
    for (auto layout : {+[](GalleryDelegate& d) { d.layoutSquares(352, 80); },
                        +[](GalleryDelegate& d) { d.layoutTwoColumns(352); },
                        +[](GalleryDelegate& d) { d.layoutJustified(3, 352); },
                        +[](GalleryDelegate& d) { d.layoutSingleColumn(352); }}) {
        layout(delegate);
        EXPECT_EQ(delegate.sizes.size(), 3u);
        EXPECT_EQ(delegate.uncropped.size(), 3u);
        // With no records, the sizes of the run before must go too. The items are put back
        // afterwards for the next layout.
        delegate.records.clear();
        layout(delegate);
        EXPECT_TRUE(delegate.sizes.empty());
        delegate.records = {item(10, 10), item(20, 10), item(0, 0)};
    }
}

// The widths vary so that rows split differently. Each pair must share a row and end inside the
// viewport. Of 500 items only those near the 600 high window may have cells, hence fewer than 20.
TEST_F(Gallery, LaidOutRowsFitTheViewAndOnlyCellsOnScreenAreMade)
{
    std::vector<LibObject> many;
    for (int i = 0; i < 500; ++i)
        many.push_back(item(1600 + (i % 7) * 100, 1000));
    show(many);
    for (int i = 0; i + 1 < 500; i += 2) {
        ASSERT_EQ(view.frameForItem(i).top(), view.frameForItem(i + 1).top()) << i;
        ASSERT_LE(view.frameForItem(i + 1).right(), view.viewport()->width());
    }
    EXPECT_LT(view.visibleItems().size(), 20u);
}

TEST_F(Gallery, AnotherWidthLaysTheRowsOutAgain)
{
    show({item(1600, 1000), item(1000, 1000)});
    view.selectItems({1});
    // The view is already visible, so the resize reaches it at once and no layout call is needed
    // here. The two widths again fill the row less one gap, and the cell still shows its selection
    // afterwards.
    view.resize(300, 600);
    EXPECT_EQ(delegate.sizes[0].width() + delegate.sizes[1].width(), view.availableWidth() - 12);
    EXPECT_LE(view.frameForItem(1).right(), view.viewport()->width());
    EXPECT_EQ(view.selectionIndexPaths(), QSet<int>({1}));
    ASSERT_TRUE(view.itemAt(1));
    EXPECT_TRUE(view.itemAt(1)->isSelected());
}

// Ten items in two columns make rows of 0 and 1 up to 8 and 9. Shift with an arrow extends from
// the focused item, and turning back shrinks the range again. The last selected item is the moving
// end, from which the next key counts.
TEST_F(Gallery, ArrowsMoveAndShiftArrowsGrowAndShrinkTheSelection)
{
    std::vector<LibObject> items(10, item(100, 100));
    show(items);
    EXPECT_TRUE(key(keys::RightArrow)); // nothing selected: used, nothing happens
    EXPECT_TRUE(selected().isEmpty());
    view.selectItems({5});
    delegate.setFocus(5);
    key(keys::RightArrow, true);
    key(keys::RightArrow, true);
    EXPECT_EQ(selected(), QList<int>({5, 6, 7}));
    EXPECT_EQ(delegate.lastSelectedItem, 7);
    key(keys::LeftArrow, true);
    EXPECT_EQ(selected(), QList<int>({5, 6}));
    EXPECT_EQ(delegate.lastSelectedItem, 6);
    // The moving end is 6, so down goes to 8 and drops the rest of the selection. From 8 the next
    // row would be 10, past the last index 9, so the key changes nothing.
    key(keys::DownArrow); // two per row
    EXPECT_EQ(selected(), QList<int>({8}));
    EXPECT_TRUE(key(keys::DownArrow)); // beyond the end: used, unchanged, no wrap
    EXPECT_EQ(selected(), QList<int>({8}));
    // Shift and Home take all from 8 back to 0, nine items.
    EXPECT_TRUE(key(keys::Home, true));
    EXPECT_EQ(selected().size(), 9);
    EXPECT_EQ(delegate.lastSelectedItem, 0);
    EXPECT_TRUE(key(keys::A, true, true));
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_TRUE(key(keys::A, false, true));
    EXPECT_EQ(selected().size(), 10);
    // False leaves the key to others. In the empty gallery below, Home and End are not used
    // either, while an arrow still is.
    EXPECT_FALSE(key(keys::LeftArrow, false, true));
    EXPECT_FALSE(key(keys::Escape));

    show({});
    EXPECT_FALSE(key(keys::Home));
    EXPECT_FALSE(key(keys::End));
    EXPECT_TRUE(key(keys::UpArrow));
}

TEST_F(Gallery, ShiftClickAddsTheRangeFromTheFocusedItem)
{
    std::vector<LibObject> items(8, item(100, 100));
    show(items);
    bool shift = false;
    // The hook is static and this function refers to a local variable, so it has to be replaced
    // before the test ends; a later call would otherwise read a variable that is gone.
    GalleryDelegate::shiftIsDown = [&] { return shift; };
    EXPECT_EQ(delegate.shouldSelectItems({3}), QSet<int>({3})); // no focus yet: no range
    EXPECT_EQ(delegate.lastSelectedItem, 3);
    shift = true;
    // The range runs from the last selected item, 3, to the clicked one, both included, and the
    // clicked item becomes the new start.
    EXPECT_EQ(delegate.shouldSelectItems({6}), QSet<int>({3, 4, 5, 6}));
    EXPECT_EQ(delegate.lastSelectedItem, 6);
    GalleryDelegate::shiftIsDown = [] { return false; };
}

class GalleryDrag : public PopoverFixture {};

TEST_F(GalleryDrag, DraggingThreeItemsCarriesThreeFilesClosesThePopoverAndCountsOneEvent)
{
    open({shot("a.png", 1), shot("b.png", 2), shot("c.png", 3), shot("d.png", 4)});
    QWidget popover;
    popover.move(100, 80);
    popover.show();
    // The controller is given a plain widget in place of its popover. It is a local, so the
    // pointer is cleared at the end, before the widget is destroyed.
    controller->popover = &popover;
    controller->cvGallery->selectItems({0, 1, 3});
    // Asking for the files to drag is also what starts the drag. They come in display order,
    // newest first, so indexes 0, 1 and 3 are d, c and a.
    const QList<QUrl> urls = controller->cvGallery->dragURLs();
    QStringList files;
    for (const QUrl& url : urls)
        files << QFileInfo(url.toLocalFile()).fileName();
    EXPECT_EQ(files, QStringList({"d.png", "c.png", "a.png"}));
    // While the drag runs the popover is off the screen, still open (its pointer grab carries
    // the drag); once the drag ends it closes, and opens again where it was.
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover.isVisible());
    EXPECT_LT(popover.x(), -10000);
    controller->gallery->dragEnded();
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(popover.pos(), QPoint(100, 80));
    // One event is logged for the whole drag, and its rep holds the number of files.
    EXPECT_EQ(eventTypes().count("lib:dragout"), 1);
    EXPECT_EQ((*lastEvent("lib:dragout"))["rep"], 3);
    controller->popover = nullptr;
}
