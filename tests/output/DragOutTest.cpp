// Drag-out: the file a drag carries, its name, and what a drag leaves behind.
#include "app/EditorFixture.h"

#include "capture/CaptureFolder.h"
#include "foundation/Settings.h"
#include "output/CtrlDragOut.h"
#include "output/CtrlDragOutView.h"
#include "output/FileDraggOut.h"

#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QTest>

namespace {

// Replaces the drag with a recorder, so no test waits for a drop, and keeps the paths and actions
// for the checks. The paths pile up over a test, while offered holds the last drag's actions.
struct DragOut : EditorFixture {
    QStringList dragged; // the local files the drags carried
    Qt::DropActions offered;

    DragOut()
    {
        // The runner captures this fixture, so it must not stay installed after the fixture is
        // gone; the destructor takes it out.
        FileDraggOut::setRunner([this](QDrag& drag, Qt::DropActions actions) {
            for (const QUrl& url : drag.mimeData()->urls())
                dragged << url.toLocalFile();
            offered = actions;
        });
    }
    ~DragOut() override { FileDraggOut::setRunner(nullptr); }

    // Counts the files directly in the capture folder, leaving out sub-folders, so a test can
    // compare the number before and after.
    static int tempFiles() { return static_cast<int>(QDir(CaptureFolder::path()).entryList(QDir::Files).size()); }
    // Moves 25 pixels each way, 50 in Manhattan length, well beyond Qt's default drag distance of
    // 10.
    static void dragFrom(QWidget* w)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseMove(w, QPoint(30, 30));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    }
};

} // namespace

TEST_F(DragOut, TheRenderedImageIsWrittenAndDraggedAsAFile)
{
    // With a ratio of 1 the written file should measure the same 120 by 80 pixels as the loaded
    // picture.
    Framer::shared().setDpr(1);
    ASSERT_TRUE(logic().loadImage(solid(120, 80, QColor(200, 30, 30)), false));
    logic().show();
    settle();
    CtrlDragOutView view;
    view.resize(150, 100);
    dragFrom(&view);
    ASSERT_EQ(dragged.size(), 1);
    const QFileInfo file(dragged[0]);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.absolutePath(), QFileInfo(CaptureFolder::path()).absoluteFilePath()) << "in the per-user folder";
    EXPECT_TRUE(file.fileName().startsWith("SCR-"));
    QImageReader reader(file.absoluteFilePath());
    // A failed read gives a null image of size 0 by 0, so this also shows that the file can be
    // decoded.
    EXPECT_EQ(reader.read().size(), QSize(120, 80));
    EXPECT_EQ(offered, Qt::CopyAction);
    ASSERT_EQ(events("dragout").size(), 1u);
    EXPECT_EQ(events("dragout").front().value("method", std::string()), "preview");
    EXPECT_TRUE(events("dragout").front().contains("timer"));
    EXPECT_FALSE(window->isVisible()) << "the editor goes once the file is out";

    // A second drag at the same moment gets a name of its own; the first file stays.
    clock->advance(0); // the clock stands still
    // The unchanged clock leads to the same name again, so the second file needs the suffix "-2"
    // to spare the first.
    dragFrom(&view);
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_NE(dragged[0], dragged[1]);
    EXPECT_TRUE(QFileInfo(dragged[1]).completeBaseName().endsWith("-2"));
    EXPECT_TRUE(QFileInfo::exists(dragged[0]));
}

TEST_F(DragOut, ADragClearsWhatIsOverADayOldSubFoldersIncluded)
{
    Framer::shared().setDpr(1);
    ASSERT_TRUE(logic().loadImage(solid(40, 30), false));
    const QString folder = *CaptureFolder::ensure();
    const QString outside = home.path() + "/keep-me.png";
    // One file lies outside the capture folder and two lie at different depths inside it, so
    // removal has to go down into sub-folders.
    for (const QString& f : {outside, folder + "/old/deeper/inner.png", folder + "/old/top.png"}) {
        QDir().mkpath(QFileInfo(f).absolutePath());
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside, folder + "/old/deeper/link.png"));
    // The files carry the real time of their writing, so the clock is moved instead: 86401 seconds
    // is one second more than a day.
    clock->setNowMs(double(QDateTime::currentMSecsSinceEpoch()) + 86401 * 1000.0);
    CtrlDragOutView view;
    view.resize(150, 100);
    dragFrom(&view);
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + "/old")) << "the old sub-folder goes with what it holds";
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link in it is removed, not followed";
    // By the advanced clock the new file is over a day old as well, so this shows that the
    // clearing does not take the file being dragged.
    EXPECT_TRUE(QFileInfo::exists(dragged[0]));
}

TEST_F(DragOut, AClickWithoutDraggingWritesNothing)
{
    ASSERT_TRUE(logic().loadImage(solid(60, 40), false));
    // Counted after loading, so only files written by the click itself would make a difference.
    const int before = tempFiles();
    CtrlDragOut handle;
    handle.resize(30, 30);
    QTest::mouseClick(&handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    settle();
    EXPECT_TRUE(dragged.isEmpty());
    EXPECT_EQ(tempFiles(), before);
    ASSERT_EQ(events("draggerClick").size(), 1u);
    EXPECT_EQ(events("draggerClick").front().value("method", std::string()), "toolbar");
}

TEST_F(DragOut, AHeldPictureIsDraggedUnderItsHeldName)
{
    // The editor shows one capture; the handle holds another, as a pin's does.
    ASSERT_TRUE(logic().loadImage(solid(60, 40), false));
    CtrlDragOut handle;
    handle.resize(30, 30);
    // Its 33 by 22 pixels differ from the 60 by 40 of the loaded capture, so the size read back
    // tells which picture was written.
    handle.holdImage = solid(33, 22, Qt::green);
    handle.holdName = QStringLiteral("pinned-shot");
    dragFrom(&handle);
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(QFileInfo(dragged[0]).completeBaseName(), "pinned-shot");
    EXPECT_EQ(QImageReader(dragged[0]).read().size(), QSize(33, 22));
    EXPECT_EQ(events("dragout").back().value("method", std::string()), "toolbar");
    // A press that turns into a drag must not be reported as a click too.
    EXPECT_TRUE(events("draggerClick").empty());
}

TEST_F(DragOut, NothingToDragMeansNoFileAndNoDrag)
{
    // No image is loaded here, so the drag has to stop before writing and report the reason to the
    // user.
    const int before = tempFiles();
    CtrlDragOutView view;
    view.resize(150, 100);
    dragFrom(&view);
    EXPECT_TRUE(dragged.isEmpty());
    EXPECT_EQ(tempFiles(), before);
    const auto oops = oopsMessages();
    EXPECT_NE(std::find(oops.begin(), oops.end(), "No image to save"), oops.end());
    EXPECT_TRUE(events("dragout").empty());
}

TEST(DragOutRules, CopyOutsideNothingWithinAndTheCloseCorner)
{
    EXPECT_EQ(FileDraggOut::operationMask(false), Qt::CopyAction);
    EXPECT_EQ(FileDraggOut::operationMask(true), Qt::IgnoreAction);
    using V = CtrlDragOutView;
    // On a view 186 wide, x = 5 lies in the close corner and shows the arrow, while x = 20 lies
    // outside it and shows a hand, closed when the last argument is true.
    EXPECT_EQ(V::cursorAt({186, 100}, {5, 5}, false), Qt::ArrowCursor);
    EXPECT_EQ(V::cursorAt({186, 100}, {20, 5}, false), Qt::OpenHandCursor);
    EXPECT_EQ(V::cursorAt({186, 100}, {20, 5}, true), Qt::ClosedHandCursor);
    EXPECT_EQ(V::cursorAt({100, 100}, {5, 5}, false), Qt::OpenHandCursor) << "no corner on narrow views";
}
