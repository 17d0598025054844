/*
 * Checks a single gallery cell: which picture it shows, how it scales and tints it, and what its
 * menu and clicks do. The first group drives a bare cell with a thumbnail generator that keeps
 * each request until the test answers it, so late answers can be staged. Thumbnails also pass
 * through one cache shared by the whole process, which is emptied before each of these tests. The
 * menu and click tests open a full popover instead and look at the selection, the recorded calls
 * and the logged events.
 */
#include "PopoverFixture.h"

#include "foundation/controls/ImageAssets.h"
#include "library/GalleryItemView.h"
#include "library/ThumbnailCache.h"
#include "support/ManualClock.h"

#include <QMenu>

namespace {

// A thumbnail service that answers when the test says, even for requests cancelled meanwhile.
class HeldGenerator : public ThumbnailGenerator {
public:
    // The request is kept with its completion and the same pointer is returned, so a test can see
    // the size asked for and choose when, and in what order, to answer.
    RequestPtr generateBestRepresentation(const QString& path, QSizeF size, double scale, Completion completion) override
    {
        auto r = std::make_shared<Request>();
        r->path = path;
        r->size = size;
        r->scale = scale;
        held.push_back({r, std::move(completion)});
        return r;
    }
    void cancel(const RequestPtr&) override {}
    std::vector<std::pair<RequestPtr, Completion>> held;
};

QImage picture(int w, int h, QColor c = Qt::blue)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// The cell holds a plain pointer to the generator. Members are destroyed in reverse order, so the
// generator, declared first, outlives the cell; keep that order.
class ItemView : public ::testing::Test {
protected:
    void SetUp() override
    {
        galleryThumbnailCache().removeAll();
        cell.qlGenerator = &generator;
        cell.resize(160, 100);
    }
    TempHome home;
    HeldGenerator generator;
    GalleryItemView cell;
};

} // namespace

// The cached picture is 300 by 200. For 480 by 320 it covers 0.625 of each side and is used; for
// 500 by 340 it covers 0.6 and 0.588, so the cell falls back to its colour and asks for a new one.
// Size times scale is the size in pixels.
TEST_F(ItemView, ACachedThumbnailIsReusedOnlyAboveSixTenthsOfTheNeededSize)
{
    galleryThumbnailCache().setObject("/pics/a.png", picture(300, 200));
    cell.setUrl("/pics/a.png", Qt::red, 480, 320, "image");
    EXPECT_EQ(cell.layer.contents.size(), QSize(300, 200));
    EXPECT_TRUE(generator.held.empty());
    cell.setUrl("/pics/a.png", Qt::red, 500, 340, "image");
    EXPECT_TRUE(cell.layer.contents.isNull());
    EXPECT_EQ(cell.layer.background, QColor(Qt::red));
    ASSERT_EQ(generator.held.size(), 1u);
    EXPECT_EQ(generator.held[0].first->size * generator.held[0].first->scale, QSizeF(500, 340));
}

TEST_F(ItemView, AThumbnailIsShownOnlyByTheCellStillShowingItsFile)
{
    cell.setUrl("/pics/a.png", Qt::red, 160, 100, "image");
    cell.setUrl("/pics/b.png", Qt::green, 160, 100, "image");
    ASSERT_EQ(generator.held.size(), 2u);
    // The answer for the first file comes after the cell has moved on. Events are processed before
    // the check, so anything the completion queued has run. The late picture is not wasted: it
    // still goes into the cache.
    generator.held[0].second(picture(160, 100, Qt::blue), {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(cell.layer.contents.isNull()); // a's picture arrived late: b's cell keeps its colour
    EXPECT_TRUE(galleryThumbnailCache().object("/pics/a.png").has_value());
    generator.held[1].second(picture(160, 100, Qt::yellow), {});
    QCoreApplication::processEvents();
    ASSERT_FALSE(cell.layer.contents.isNull());
    EXPECT_EQ(cell.layer.contents.pixelColor(5, 5), QColor(Qt::yellow));
    EXPECT_TRUE(GalleryItemView::libraryFolderAccessOpen());
}

// Six to one is shown whole in either direction, while four to one is cropped to fill. Filling a
// 100 square with 400 by 100 needs no scaling, and centring it gives x = (100 - 400) / 2 = -150.
TEST_F(ItemView, VeryWideOrTallPicturesAreShownWholeOthersFillTheTile)
{
    cell.setImage(picture(6000, 1000), Qt::red);
    EXPECT_EQ(cell.layer.gravity, GalleryItemView::Gravity::ResizeAspect);
    cell.setImage(picture(1000, 6000), Qt::red);
    EXPECT_EQ(cell.layer.gravity, GalleryItemView::Gravity::ResizeAspect);
    cell.setImage(picture(4000, 1000), Qt::red);
    EXPECT_EQ(cell.layer.gravity, GalleryItemView::Gravity::ResizeAspectFill);
    EXPECT_EQ(GalleryItemView::contentsRect({400, 100}, {0, 0, 100, 100}, GalleryItemView::Gravity::ResizeAspectFill),
              QRectF(-150, 0, 400, 100));
}

TEST_F(ItemView, ListRowsShowTheFileTypeIconAndTheName)
{
    const QImage png = ImageAssets::image("20-lib-file-png").pixmap(QSize(20, 20), 1.0).toImage();
    const QImage jpeg = ImageAssets::image("20-lib-file-jpeg").pixmap(QSize(20, 20), 1.0).toImage();
    // If both icons came out alike, for example both empty, the comparisons below would prove
    // nothing.
    ASSERT_NE(png, jpeg);
    cell.setUrl("/pics/Shot.PNG", Qt::red, 300, 24, "text");
    EXPECT_EQ(cell.layer.contents, png);
    EXPECT_EQ(cell.ltext.string, "Shot.PNG");
    EXPECT_FALSE(cell.ltext.hidden);
    EXPECT_TRUE(cell.lgap.hidden);
    EXPECT_EQ(cell.ltext.frame.x(), 25);
    // The gif shares the jpeg icon. The suffix is matched without regard to case, as Shot.PNG
    // showed.
    for (const char* name : {"/pics/a.jpg", "/pics/a.gif"}) {
        cell.setUrl(name, Qt::red, 300, 24, "text");
        EXPECT_EQ(cell.layer.contents, jpeg) << name;
    }
    EXPECT_TRUE(generator.held.empty());
}

// The tint is 0.25 with focus and 0.15 without. A dark window colour multiplies both by 1.75,
// giving 0.4375 and 0.2625. Focus is a plain field, so the look is refreshed by hand after each
// change; deselecting refreshes it by itself.
TEST_F(ItemView, SelectionTintsByFocusAndAppearance)
{
    cell.setUrl("/pics/a.png", Qt::red, 160, 100, "image");
    cell.setSelected(true);
    cell.isFocused = true;
    cell.updateLook();
    EXPECT_NEAR(cell.lgap.fill.alphaF(), 0.25, 0.005);
    EXPECT_EQ(cell.layer.borderWidth, 2);
    cell.isFocused = false;
    cell.updateLook();
    EXPECT_NEAR(cell.lgap.fill.alphaF(), 0.15, 0.005);
    QPalette dark = cell.palette();
    dark.setColor(QPalette::Window, Qt::black);
    cell.setPalette(dark);
    cell.updateLook();
    EXPECT_NEAR(cell.lgap.fill.alphaF(), 0.2625, 0.005);
    cell.isFocused = true;
    cell.updateLook();
    EXPECT_NEAR(cell.lgap.fill.alphaF(), 0.4375, 0.005);
    cell.setSelected(false);
    EXPECT_EQ(cell.lgap.fill.alpha(), 0);
    EXPECT_EQ(cell.layer.borderWidth, 0.5);
}

class ItemMenus : public PopoverFixture {};

// Items are shown newest first, so index 0 is d.png and index 3 is a.png. Opening the menu on an
// item inside the selection keeps all three; opening it on one outside selects that item alone.
// Deleting then removes a.png.
TEST_F(ItemMenus, TheMenuSelectsItsItemAndCountsTheSelection)
{
    open({shot("a.png", 1), shot("b.png", 2), shot("c.png", 3), shot("d.png", 4)});
    GalleryView* view = controller->cvGallery;
    controller->resize(380, 580);
    controller->show();
    view->selectItems({0, 1, 2});
    GalleryItemView* cell = view->itemAt(1);
    ASSERT_TRUE(cell);
    cell->menuWillOpen();
    EXPECT_EQ(cell->menuDelete->text(), "Delete (3)");
    EXPECT_EQ(cell->menuCopyFiles->text(), "Copy as Files (3)");
    view->deselectAll();
    view->selectItems({0});
    GalleryItemView* other = view->itemAt(3);
    ASSERT_TRUE(other);
    other->menuWillOpen(); // a single selection is replaced by the clicked item
    EXPECT_EQ(view->selectionIndexPaths(), QSet<int>({3}));
    EXPECT_EQ(other->menuDelete->text(), "Delete (1)");
    EXPECT_EQ(other->menuCopyFiles->text(), "Copy as File");
    other->menuDelete->trigger();
    settle();
    EXPECT_EQ(shownNames(), QStringList({"d.png", "c.png", "b.png"}));
    EXPECT_EQ((*lastEvent("lib:delete"))["method"], "contextMenu");
}

// The clock moves only when the test advances it, so the gaps between clicks are exact. The
// control click runs nothing, and the plain click after it does. The fourth click runs the action
// once more, so a run does not start the count over.
TEST_F(ItemMenus, TwoQuickPlainClicksRunTheLibraryActionOnTheFile)
{
    open({shot("a.png", 1)});
    controller->resize(380, 580);
    controller->show();
    auto clock = ManualClock::install();
    GalleryItemView* cell = controller->cvGallery->itemAt(0);
    ASSERT_TRUE(cell);
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, {5, 5});
    clock->advance(0.3);
    QTest::mousePress(cell, Qt::LeftButton, Qt::ControlModifier, {5, 5});
    EXPECT_FALSE(calls.contains("show"));
    clock->advance(0.3);
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, {5, 5});
    // This call is no part of the action and would upset the exact comparison.
    calls.removeAll("transient 1");
    EXPECT_EQ(calls, QStringList({"openImage a.png", "show"}));
    EXPECT_EQ((*lastEvent("lib:action-glimra"))["method"], "dblClick");
    clock->advance(0.3);
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, {5, 5});
    EXPECT_EQ(calls.count("show"), 2);
}
