// Full-screen captures closed with Escape, one after another on the X server, as a user takes
// them: each capture's pixels are let go once the next capture replaces it, and what is kept for
// the next capture once the program has been idle a while.
#include "EditorFixture.h"

#include "app/GlobalHotkeys.h"
#include "output/PreviewViewController.h"
#include "output/PreviewWindowController.h"
#include "foundation/Settings.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/screen/Screen.h"
#include "platform/screen/X11Screen.h"
#include "editor/ShotView.h"
#include "objects/kinds/BuiltinKinds.h"
#include "editor/ColorPicker.h"
#include "editor/ViewController.h"
#include "foundation/controls/CtrlColorButton.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QClipboard>
#include <QColorDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <atomic>

namespace {

// The X server's desktop, except that every capture is a frame of its own whose pixels are
// counted while anything holds them.
class CountingScreen : public platform::ScreenService {
public:
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> made{0};
    // With textured set a frame also has lines of text and a patch of noise, as screens have, and
    // lastFrame keeps a copy of its pixels of its own.
    static inline bool textured = false;
    static inline QImage lastFrame;

    explicit CountingScreen(platform::ScreenService& real) : real_(real) {}

    QImage captureRect(const QRectF& area) override
    {
        const QSize size = area.size().toSize();
        if (size.isEmpty())
            return {};
        auto* bytes = new uchar[size_t(size.width()) * size_t(size.height()) * 4];
        ++live;
        const int n = ++made;
        QImage frame(bytes, size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied,
                     [](void* p) {
                         delete[] static_cast<uchar*>(p);
                         --live;
                     },
                     bytes);
        frame.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
        if (textured) {
            QPainter p(&frame);
            p.setPen(Qt::black);
            for (int y = 20; y < size.height(); y += 40)
                p.drawText(10, y, QStringLiteral("Frame %1, line %2: the quick brown fox").arg(n).arg(y));
            p.end();
            QRandomGenerator noise{quint32(n)};
            for (int y = 0; y < std::min(64, size.height()); ++y) {
                auto* row = reinterpret_cast<quint32*>(frame.scanLine(y));
                for (int x = 0; x < std::min(64, size.width()); ++x)
                    row[x] = noise.generate() | 0xff000000u;
            }
            lastFrame = frame.copy();
        }
        return frame;
    }
    bool hasCaptureAccess() override { return true; }
    std::vector<platform::Display> displays() override { return real_.displays(); }
    std::vector<platform::WindowInfo> windowList() override { return real_.windowList(); }
    QImage captureWindow(quint32 number) override { return real_.captureWindow(number); }
    std::optional<platform::CursorImage> cursor() override { return std::nullopt; }
    QPointF pointerPosition() override { return real_.pointerPosition(); }
    void warpPointer(const QPointF& p) override { real_.warpPointer(p); }
    void activateWindow(quint32 number) override { real_.activateWindow(number); }
    bool hasCompositor() override { return real_.hasCompositor(); }
    QImage rootBackground() override { return real_.rootBackground(); }
    bool canSynthesizeInput() override { return real_.canSynthesizeInput(); }
    bool postScrollWheel(int clicks) override { return real_.postScrollWheel(clicks); }
    void setPointerHidden(bool hidden) override { real_.setPointerHidden(hidden); }
    platform::HeldInput heldInput() override { return real_.heldInput(); }

private:
    platform::ScreenService& real_;
};

} // namespace

struct CaptureRounds : EditorFixture {
    // A full-screen capture through its shortcut, into the editor, then Escape; false when either
    // step did not happen. `opened` gets the program's time at which the editor showed it.
    bool captureThenEscape(XTestKeyboard& keyboard, double* opened = nullptr)
    {
        const QImage* before = logic().imgSource ? &*logic().imgSource : nullptr;
        const qint64 key = before ? before->cacheKey() : 0;
        keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
        if (!QTest::qWaitFor([&] {
                settle(0.05);
                return logic().imgSource && logic().imgSource->cacheKey() != key && window->isVisible();
            }, 5000))
            return false;
        if (opened)
            *opened = clock->monotonicSeconds();
        settle(0.2);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &escape);
        const bool closed = QTest::qWaitFor([&] {
            settle(0.05);
            return !window->isVisible();
        }, 5000);
        settle(0.2);
        return closed;
    }
    // Moves the program's clock to `at` (monotonic seconds), running what falls due.
    void settleUntil(double at)
    {
        const double left = at - clock->monotonicSeconds();
        if (left > 0)
            settle(left);
        QCoreApplication::processEvents();
    }
};

TEST_F(CaptureRounds, FullScreenCapturesClosedWithEscapeLetTheirPixelsGo)
{
    platform::ScreenService& real = platform::screen();
    auto counting = std::make_shared<CountingScreen>(real);
    platform::setScreen(counting);
    Settings::shared().setCaptureCursor("exclude");
    platform::KeyboardShortcuts::resetShared();
    GlobalHotkeys::registerHandlers();
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    const int before = CountingScreen::live;

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle(0.05);
            return window->isVisible();
        }, 5000));
        settle(0.2); // the pixel copy
        if (const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS"); !keep.isEmpty() && round == 19) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            QTest::qWait(300); // drawn on the server
            real.captureRect(QRectF(window->frameGeometry())).save(keep + "/capture-round-20.png");
        }
        // Escape into the editor window, as its key handling receives it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &escape);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle(0.05);
            return !window->isVisible();
        }, 5000));
        settle(0.2); // the clipboard copy
    }
    settle(1.0);
    // Only the last capture is still the editor's image.
    EXPECT_EQ(CountingScreen::made, 20);
    EXPECT_LE(CountingScreen::live - before, 1);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));

    platform::KeyboardShortcuts::resetShared();
    platform::setScreen(nullptr);
}

TEST_F(CaptureRounds, TheProgramsOwnWindowsStayOutOfAFullScreenCapture)
{
    platform::KeyboardShortcuts::resetShared();
    GlobalHotkeys::registerHandlers();
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    Framer::shared().setDpr(1);
    const QColor magenta(230, 0, 230);
    auto captureFullScreen = [&] {
        const QImage* before = logic().imgSource ? &*logic().imgSource : nullptr;
        const qint64 key = before ? before->cacheKey() : 0;
        keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
        return QTest::qWaitFor([&] {
            settle(0.05);
            return logic().imgSource && logic().imgSource->cacheKey() != key && window->isVisible();
        }, 10000);
    };
    auto capturedAt = [&](QPoint global) {
        const QImage& shot = *logic().imgSource;
        return shot.pixelColor(std::clamp(global.x(), 0, shot.width() - 1), std::clamp(global.y(), 0, shot.height() - 1));
    };

    // The editor, showing a magenta picture, is not in the picture of the screen.
    ASSERT_TRUE(logic().loadImage(solid(300, 200, magenta), false));
    logic().show();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle(0.05);
        return window->isVisible() && QTest::qWaitForWindowExposed(window.get(), 10);
    }, 5000));
    QTest::qWait(300); // drawn on the server
    const QPoint editorCentre = window->frameGeometry().center();
    ASSERT_EQ(platform::screen().captureRect(QRectF(editorCentre, QSizeF(1, 1))).pixelColor(0, 0), magenta)
        << "the editor shows the picture where the test looks";
    ASSERT_TRUE(captureFullScreen());
    EXPECT_NE(capturedAt(editorCentre), magenta) << "the editor was in its own capture";

    // Nor is the last thumbnail; the editor then shows the new capture.
    ASSERT_TRUE(logic().loadImage(solid(300, 200, magenta), false));
    logic().showPreview(*logic().imgSource, 400, 300, 300, 200);
    auto* thumb = qobject_cast<PreviewWindowController*>(logic().wcPreview.data());
    ASSERT_TRUE(thumb);
    QWidget* picture = thumb->controller()->viewImgContainer;
    QPoint thumbCentre;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle(0.05);
        if (!thumb->isVisible())
            return false;
        thumbCentre = picture->mapToGlobal(picture->rect().center());
        return platform::screen().captureRect(QRectF(thumbCentre, QSizeF(1, 1))).pixelColor(0, 0) == magenta;
    }, 5000));
    ASSERT_TRUE(captureFullScreen());
    EXPECT_NE(capturedAt(thumbCentre), magenta) << "the thumbnail was in the capture";
    EXPECT_FALSE(thumb->isVisible()) << "the capture went to the editor";

    platform::KeyboardShortcuts::resetShared();
}

TEST_F(CaptureRounds, TheColorsPanelGoesWithTheEditorAndStaysOutOfACapture)
{
    kinds::registerBuiltinKinds();
    platform::KeyboardShortcuts::resetShared();
    GlobalHotkeys::registerHandlers();
    XTestKeyboard keyboard;
    XTestPointer pointer;
    ASSERT_TRUE(keyboard.ok() && pointer.ok());
    Framer::shared().setDpr(1);
    ViewController* vc = window->viewController();
    auto waitFor = [&](const std::function<bool()>& done) {
        return QTest::qWaitFor([&] {
            settle(0.02);
            return done();
        }, 5000);
    };
    auto clickOn = [&](QWidget* w) {
        const QPoint p = w->mapToGlobal(w->rect().center());
        pointer.moveTo(p.x(), p.y());
        QTest::qWait(50);
        pointer.click(1);
    };
    auto showEditor = [&] {
        logic().show();
        return waitFor([&] { return window->isVisible() && window->isActiveWindow(); });
    };
    // The rectangle tool's strip, its colour button, then "Custom": the "Colors" panel.
    auto openPanel = [&]() -> QWidget* {
        keyboard.chord({}, 'r');
        if (!waitFor([&] { return vc->btnColor && vc->btnColor->isVisible(); }))
            return nullptr;
        clickOn(vc->btnColor);
        if (!waitFor([&] { return vc->colorPicker && vc->colorPicker->popover && vc->colorPicker->popover->isVisible(); }))
            return nullptr;
        clickOn(vc->colorPicker->btnCustom);
        if (!waitFor([&] { return vc->colorPicker->colorPanel && vc->colorPicker->colorPanel->isVisible(); }))
            return nullptr;
        QWidget* panel = vc->colorPicker->colorPanel;
        return QTest::qWaitForWindowExposed(panel) ? panel : nullptr;
    };

    ASSERT_TRUE(logic().loadImage(solid(300, 200, QColor(230, 0, 230)), false));
    ASSERT_TRUE(showEditor());
    QWidget* panel = openPanel();
    ASSERT_TRUE(panel);
    // Escape in the editor (the first drops the tool) copies and hides it: the panel goes too.
    for (int i = 0; i < 3 && window->isVisible(); ++i) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &escape);
        settle(0.1);
    }
    ASSERT_FALSE(window->isVisible());
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); })) << "the Colors panel stayed after the editor hid";

    // Open again, then a full-screen capture: the panel is not in its picture.
    ASSERT_TRUE(showEditor());
    panel = openPanel();
    ASSERT_TRUE(panel);
    QTest::qWait(300); // drawn on the server
    const QRect frame = panel->frameGeometry();
    const QImage shown = platform::screen().captureRect(QRectF(frame)).convertToFormat(QImage::Format_RGB32);
    const qint64 key = logic().imgSource->cacheKey();
    keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
    ASSERT_TRUE(waitFor([&] { return logic().imgSource && logic().imgSource->cacheKey() != key; }));
    const QImage captured = logic().imgSource->copy(frame).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(captured.size(), shown.size());
    int same = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            same += captured.pixel(x, y) == shown.pixel(x, y);
    EXPECT_LT(same, shown.width() * shown.height() / 4) << "the Colors panel is in the capture";
    EXPECT_FALSE(panel->isVisible()) << "the panel came back over the new capture";

    logic().hide();
    platform::KeyboardShortcuts::resetShared();
}

TEST_F(CaptureRounds, WhatIsKeptForTheNextCaptureGoesAMinuteAfterTheLast)
{
    auto* x11 = dynamic_cast<platform::X11Screen*>(&platform::screen());
    ASSERT_TRUE(x11) << "the X server's screen service";
    if (!x11->usesSharedMemory())
        GTEST_SKIP() << "the X server offers no shared memory";
    Settings::shared().setCaptureCursor("exclude");
    platform::KeyboardShortcuts::resetShared();
    GlobalHotkeys::registerHandlers();
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    x11->releaseSpareMemory();

    double last = 0;
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(captureThenEscape(keyboard, &last)) << round;
    ASSERT_GT(x11->spareSegments(), 0u) << "the earlier captures' segments are kept for the next";

    // Idle for a while, then one more capture: the minute counts from it.
    settleUntil(last + 40);
    ASSERT_TRUE(captureThenEscape(keyboard, &last));
    settleUntil(last + 30);
    EXPECT_GT(x11->spareSegments(), 0u) << "released before a minute had gone by since the last capture";
    settleUntil(last + AppLogic::kIdleReleaseSeconds - 2);
    EXPECT_GT(x11->spareSegments(), 0u) << "released before a minute had gone by since the last capture";
    settleUntil(last + AppLogic::kIdleReleaseSeconds + 2);
    EXPECT_EQ(x11->spareSegments(), 0u) << "still kept a minute after the last capture";

    // The next capture makes its segment anew.
    ASSERT_TRUE(captureThenEscape(keyboard));
    EXPECT_TRUE(logic().imgSource && !logic().imgSource->isNull());

    platform::KeyboardShortcuts::resetShared();
}

TEST_F(CaptureRounds, TheClosedEditorLetsItsWindowGoWhenIdleAndComesBackWithTheNextCapture)
{
    platform::ScreenService& real = platform::screen();
    auto counting = std::make_shared<CountingScreen>(real);
    platform::setScreen(counting);
    platform::KeyboardShortcuts::resetShared();
    GlobalHotkeys::registerHandlers();
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    Framer::shared().setDpr(1);

    ASSERT_TRUE(captureThenEscape(keyboard));
    const double hidden = clock->monotonicSeconds();
    ASSERT_NE(window->backingStore(), nullptr) << "let go at once: the next capture would wait for it";
    settleUntil(hidden + AppLogic::kIdleReleaseSeconds + 1);
    EXPECT_EQ(window->backingStore(), nullptr) << "the hidden editor still holds a picture of itself";
    EXPECT_FALSE(window->windowHandle()) << "the hidden editor still holds its native window";

    // The next capture shows the editor again, with that capture's picture on the screen.
    const QRgb next = QColor::fromHsv(((CountingScreen::made + 1) * 37) % 360, 160, 200).rgb();
    keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle(0.05);
        return window->isVisible() && QTest::qWaitForWindowExposed(window.get(), 10);
    }, 5000));
    const QPoint centre = window->frameGeometry().center();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle(0.05);
        return real.captureRect(QRectF(centre, QSizeF(1, 1))).pixel(0, 0) == next;
    }, 5000)) << "the editor came back without the capture's picture";
    EXPECT_TRUE(window->isActiveWindow() || QTest::qWaitFor([&] {
        settle(0.05);
        return window->isActiveWindow();
    }, 5000)) << "the editor came back without the keyboard";

    platform::KeyboardShortcuts::resetShared();
    platform::setScreen(nullptr);
}

TEST_F(CaptureRounds, AnIdleProgramKeepsItsImagePackedAndTheReopenedEditorGivesItBackPixelForPixel)
{
    platform::ScreenService& real = platform::screen();
    auto counting = std::make_shared<CountingScreen>(real);
    platform::setScreen(counting);
    CountingScreen::textured = true;
    kinds::registerBuiltinKinds();
    platform::KeyboardShortcuts::resetShared();
    GlobalHotkeys::registerHandlers();
    platform::KeyboardShortcuts::shared().setShortcut(
        "reopen", platform::Shortcut{15, platform::Shortcut::kShift | platform::Shortcut::kCommand}); // R
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    Framer::shared().setDpr(1);
    const int before = CountingScreen::live;
    auto escape = [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &key);
        settle(0.2);
    };
    auto clipboardPicture = [] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime ? QImage::fromData(mime->data("image/png")).convertToFormat(QImage::Format_ARGB32) : QImage();
    };
    ShotView* canvas = window->viewController()->shotView;

    // A capture, a rectangle drawn on it, then Escape: the rendered image goes to the clipboard.
    keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, '1');
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle(0.05);
        return window->isVisible() && QTest::qWaitForWindowExposed(window.get(), 10);
    }, 5000));
    const QImage captured = CountingScreen::lastFrame;
    ASSERT_FALSE(captured.isNull());
    // The rectangle tool's key, then a drag across the canvas.
    auto key = [&](QEvent::Type type, Qt::Key k, const QString& text) {
        QKeyEvent event(type, k, Qt::NoModifier, text);
        QApplication::sendEvent(window.get(), &event);
    };
    key(QEvent::KeyPress, Qt::Key_R, QStringLiteral("r"));
    key(QEvent::KeyRelease, Qt::Key_R, QStringLiteral("r"));
    settle(0.1);
    const Framer& f = Framer::shared();
    auto mouse = [&](QEvent::Type type, double ix, double iy) {
        const QPointF at = f.viewToWidget(f.imageToView(QPointF(ix, iy)));
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        settle(0.02);
    };
    const double w = captured.width(), h = captured.height();
    mouse(QEvent::MouseButtonPress, w * 0.3, h * 0.3);
    for (int i = 1; i <= 4; ++i)
        mouse(QEvent::MouseMove, w * (0.3 + 0.075 * i), h * (0.3 + 0.075 * i));
    mouse(QEvent::MouseButtonRelease, w * 0.6, h * 0.6);
    ASSERT_EQ(ObjectHandlers::shared().objects.size(), 1u) << "no rectangle was drawn";
    // Without its handles, as the editor shows it again after the copy.
    ObjectHandlers::shared().deactivate();
    Painter::shared().repaintNow(false);
    const QImage shownBefore = canvas->grab().toImage();
    escape();
    ASSERT_FALSE(window->isVisible());
    settle(0.5);
    const QImage copiedBefore = clipboardPicture();
    ASSERT_FALSE(copiedBefore.isNull()) << "Escape copied nothing";

    // A minute later no raw copy of the capture is left, only the packed one.
    const double hidden = clock->monotonicSeconds();
    settleUntil(hidden + AppLogic::kIdleReleaseSeconds - 2);
    EXPECT_FALSE(logic().imageResting()) << "packed before the program was idle a minute";
    settleUntil(hidden + AppLogic::kIdleReleaseSeconds + 1);
    ASSERT_TRUE(logic().imageResting());
    EXPECT_EQ(CountingScreen::live, before) << "a raw copy of the capture is still held";
    EXPECT_TRUE(Painter::shared().lscr->contents().isNull());
    EXPECT_FALSE(logic().pixels);

    // The reopen shortcut shows the capture again as it was, with its rectangle.
    keyboard.chord({XTestKeyboard::kShift, XTestKeyboard::kCtrl}, 'r');
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle(0.05);
        return window->isVisible() && QTest::qWaitForWindowExposed(window.get(), 10);
    }, 5000));
    settle(0.2);
    EXPECT_FALSE(logic().imageResting());
    ASSERT_TRUE(logic().imgSource);
    EXPECT_EQ(*logic().imgSource, captured) << "the capture came back with other pixels";
    EXPECT_EQ(ObjectHandlers::shared().objects.size(), 1u);
    EXPECT_TRUE(logic().pixels) << "the pixel copy the read-outs use is missing";
    EXPECT_EQ(canvas->grab().toImage(), shownBefore) << "the editor shows another picture than before";

    // Escape copies it again: the very pixels of the first copy.
    QGuiApplication::clipboard()->clear();
    escape();
    ASSERT_FALSE(window->isVisible());
    settle(0.5);
    EXPECT_EQ(clipboardPicture(), copiedBefore);

    CountingScreen::textured = false;
    CountingScreen::lastFrame = QImage();
    platform::KeyboardShortcuts::resetShared();
    platform::setScreen(nullptr);
}
