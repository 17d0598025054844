// The scrolling captures as the user starts them from the tray, on the X server: the program's
// own windows, pins included, stay out of what is scrolled and captured and come back after,
// and a capture that stops early says so on the screen.
#include "EditorFixture.h"

#include "../capture/PageWindow.h"

#include "app/Launch.h"
#include "app/StatusMenu.h"
#include "capture/RegionSelector.h"
#include "capture/ScrollCapturer.h"
#include "capture/VisionStitcher.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/WinNotifier.h"
#include "output/PinWindowController.h"
#include "platform/workspace/FloatingWindow.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QMenu>

#include <X11/keysym.h>

namespace {

QAction* menuItem(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == title)
            return a;
        if (a->menu())
            if (QAction* inner = menuItem(a->menu(), title))
                return inner;
    }
    return nullptr;
}

// The page window whose content turns into something else after some turns of the wheel: no
// scroll explains what it shows then.
class ChangingPage : public PageWindow {
public:
    using PageWindow::PageWindow;
    int changeAfter = 0; // turns; 0: never
    int turns = 0;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        PageWindow::wheelEvent(e);
        if (changeAfter > 0 && ++turns == changeAfter) {
            content = content.mirrored(true, false).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            update();
        }
    }
};

const char* const kPageEnv = "GLIMRA_SCROLL_PAGE";

QStringList fileLines(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
}

// The page as another program shows it: the scrolled window belongs to someone else, as on a
// desktop (this program hides its own windows during the capture). The page has a header of
// `header` rows and changes its content after `changeAfter` turns (0: never).
class PageProgram {
public:
    PageProgram(int header, int changeAfter)
    {
        page.headerHeight = header;
        out_ = dir_.path() + "/page.txt";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kPageEnv, QStringLiteral("%1 %2 %3").arg(out_).arg(header).arg(changeAfter));
        process_.setProcessEnvironment(env);
        process_.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ScrollPageProgram.*"});
    }
    ~PageProgram()
    {
        process_.kill();
        process_.waitForFinished();
    }
    // The page's place on the screen once it shows, else none.
    std::optional<QRect> shown()
    {
        if (!process_.waitForStarted())
            return std::nullopt;
        std::optional<QRect> at;
        waitFor([&] {
            for (const QString& l : fileLines(out_)) {
                const QStringList n = l.split(' ');
                if (n.size() == 5 && n[0] == "shown")
                    at = QRect(n[1].toInt(), n[2].toInt(), n[3].toInt(), n[4].toInt());
            }
            return at.has_value();
        }, 20);
        return at;
    }
    ScrollPage page;

private:
    QTemporaryDir dir_;
    QString out_;
    QProcess process_;
};

class ScrollingCaptureOnX11 : public ::testing::Test {
protected:
    TempHome home;
    std::unique_ptr<MainWindowController> editor;
    X11Input x;

    void SetUp() override
    {
        resetEditorSingletons();
        ScrollCapturer::reset();
        VisionStitcher::resetShared();
        StatusMenu::resetShared();
        Settings::shared().setEverScrollingCapture(true);
        Settings::shared().setScrollingCustomGrabber(true);
        Settings::shared().setScrollingManualEnabled(true);
        Framer::shared().setDpr(1);
        editor = std::make_unique<MainWindowController>();
        Launch::installScrollingCaptures();
        StatusMenu::shared().buildMenu();
    }
    void TearDown() override
    {
        for (auto& [key, pin] : AppLogic::shared().pins)
            if (pin)
                pin->close();
        AppLogic::setScrollingCapture({}, {});
        AppLogic::setManualScrollingCapture({});
        StatusMenu::resetShared();
        editor.reset();
        resetEditorSingletons();
    }

    // A pin of one colour over the middle of the page, floating above it as pins do.
    PinWindowController* pinOver(const QRect& page, QColor colour)
    {
        AppLogic& logic = AppLogic::shared();
        logic.pinImage(solid(160, 120, colour), QRectF(page).center());
        auto* pin = qobject_cast<PinWindowController*>(logic.pins.rbegin()->second.data());
        const QPoint middle = page.center();
        const bool over = pin && waitFor([&] {
            return pin->isVisible()
                && platform::screen().captureRect(QRectF(middle, QSizeF(1, 1))).pixelColor(0, 0) == colour;
        });
        return over ? pin : nullptr;
    }

    // Chooses the menu item and drags the region over the window in the overlay.
    ::testing::AssertionResult startOver(const QString& item, const QRect& r)
    {
        QAction* action = menuItem(StatusMenu::shared().menu(), item);
        if (!action || !action->isEnabled())
            return ::testing::AssertionFailure() << "no item " << item.toStdString();
        x.move(r.left(), r.top());
        action->trigger();
        if (!waitFor([] { return RegionSelector::current() && RegionSelector::current()->isVisible(); })
            || !waitFor([&] { return x.keyboardTaken() || QWidget::keyboardGrabber() != nullptr; }))
            return ::testing::AssertionFailure() << "the overlay did not open";
        x.press();
        x.move(r.left() + 100, r.top() + 80);
        x.move(r.left() + r.width(), r.top() + r.height());
        if (!waitFor([&] { return RegionSelector::current()->currentCutout().width() == r.width(); }))
            return ::testing::AssertionFailure() << "the drag did not reach the overlay";
        x.release();
        return ::testing::AssertionSuccess();
    }

    static bool captured(qint64 before)
    {
        AppLogic& logic = AppLogic::shared();
        return logic.imgSource && logic.imgSource->cacheKey() != before && logic.winMain && logic.winMain->isVisible();
    }
    static qint64 currentKey()
    {
        AppLogic& logic = AppLogic::shared();
        return logic.imgSource ? logic.imgSource->cacheKey() : 0;
    }
};

} // namespace

// Run only as the page of the tests below, which start this executable with the variable set.
TEST(ScrollPageProgram, ShowsThePage)
{
    const QStringList args = qEnvironmentVariable(kPageEnv).split(' ');
    if (args.size() != 3)
        GTEST_SKIP() << "started by the scrolling-capture tests";
    ChangingPage w(args[1].toInt(), false);
    w.changeAfter = args[2].toInt();
    ASSERT_TRUE(shown(w));
    QFile f(args[0]);
    ASSERT_TRUE(f.open(QIODevice::Append));
    const QRect r = w.region().toRect();
    f.write(QStringLiteral("shown %1 %2 %3 %4\n").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8());
    f.close();
    waitFor([] { return false; }, 120);
}

// The overlay's frame lies on the region's outer pixels: the comparisons leave them out.
QImage inner(const QImage& img)
{
    return img.copy(1, 1, img.width() - 2, img.height() - 2);
}

// A pin over the page neither takes the wheel nor shows in the capture; it comes back where it
// was, at its own zoom, above the other windows on every desktop.
TEST_F(ScrollingCaptureOnX11, APinOverThePageStaysOutOfTheAutomaticCaptureAndComesBack)
{
    PageProgram other(40, 0);
    const std::optional<QRect> page = other.shown();
    ASSERT_TRUE(page) << "the page did not show";
    const QColor magenta(230, 20, 200);
    PinWindowController* pin = pinOver(*page, magenta);
    ASSERT_TRUE(pin) << "the pin is not over the page";
    const QRect pinFrame = pin->frameGeometry();
    const int zoom = pin->currentZoom;

    const qint64 before = currentKey();
    ASSERT_TRUE(startOver("Scrolling Capture", *page));
    EXPECT_FALSE(pin->isVisible()) << "the pin stayed over the page";
    ASSERT_TRUE(waitFor([&] { return captured(before); }, 90)) << "the capture did not reach the editor";
    const QImage result = *AppLogic::shared().imgSource;
    const QImage whole = other.page.whole();
    ASSERT_EQ(result.size(), whole.size()) << "the page is " << whole.height() << " rows";
    EXPECT_EQ(inner(result), inner(whole));
    EXPECT_EQ(pin->currentZoom, zoom) << "the pin took the wheel";

    ASSERT_TRUE(waitFor([&] { return pin->isVisible(); }, 5)) << "the pin did not come back";
    EXPECT_EQ(pin->frameGeometry(), pinFrame);
    EXPECT_TRUE(waitFor([&] { return platform::FloatingWindow::onAllDesktops(pin); }, 3)) << "on every desktop";
    EXPECT_TRUE(platform::FloatingWindow::states(pin).contains("_NET_WM_STATE_ABOVE"));
}

// Escape in the overlay of either capture gives the pin and the editor back as they were.
TEST_F(ScrollingCaptureOnX11, ACancelledChoiceGivesTheWindowsBack)
{
    PageProgram other(0, 0);
    const std::optional<QRect> page = other.shown();
    ASSERT_TRUE(page);
    PinWindowController* pin = pinOver(*page, QColor(20, 200, 60));
    ASSERT_TRUE(pin);
    AppLogic& logic = AppLogic::shared();
    ASSERT_TRUE(logic.loadImage(solid(200, 100), false));
    logic.show();
    ASSERT_TRUE(waitFor([&] { return editor->isVisible() && pin->isVisible(); }));
    for (const char* item : {"Scrolling Capture", "Manual Scrolling Capture"}) {
        SCOPED_TRACE(item);
        QAction* action = menuItem(StatusMenu::shared().menu(), item);
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        ASSERT_TRUE(waitFor([] { return RegionSelector::current() && RegionSelector::current()->isVisible(); }));
        EXPECT_FALSE(pin->isVisible());
        EXPECT_FALSE(editor->isVisible());
        ASSERT_TRUE(waitFor([&] { return x.keyboardTaken() || QWidget::keyboardGrabber() != nullptr; }));
        x.key(XK_Escape);
        ASSERT_TRUE(waitFor([] { return !RegionSelector::current(); }));
        EXPECT_TRUE(waitFor([&] { return pin->isVisible() && editor->isVisible(); }, 5))
            << "pin " << pin->isVisible() << ", editor " << editor->isVisible();
    }
}

// A capture that loses track of the page ends with what it joined, and the notice stays on the
// screen beside the editor that shows the result.
TEST_F(ScrollingCaptureOnX11, ACaptureThatStopsEarlySaysSoOnTheScreen)
{
    PageProgram other(0, 4);
    const std::optional<QRect> page = other.shown();
    ASSERT_TRUE(page);
    const qint64 before = currentKey();
    ASSERT_TRUE(startOver("Scrolling Capture", *page));
    ASSERT_TRUE(waitFor([&] { return captured(before); }, 90)) << "the capture did not reach the editor";
    const QImage whole = other.page.whole();
    const QImage result = *AppLogic::shared().imgSource;
    ASSERT_GT(result.height(), page->height());
    ASSERT_LT(result.height(), whole.height());
    EXPECT_EQ(inner(result), inner(whole.copy(0, 0, whole.width(), result.height())));

    Notifier& notifier = Notifier::shared();
    waitFor([] { return false; }, 0.3); // the editor has come up in full
    ASSERT_TRUE(notifier.customHeader);
    EXPECT_EQ(notifier.customHeader->text(), "Scrolling capture stopped early");
    EXPECT_NE(notifier.state(), "hidden");
    ASSERT_TRUE(notifier.winNotifier);
    EXPECT_TRUE(notifier.winNotifier->isVisible()) << "the notice went away with the editor's showing";
}
