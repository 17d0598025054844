// Full-screen captures closed with Escape, one after another on the X server, as a user takes
// them: each capture's pixels are let go once the next capture replaces it.
#include "EditorFixture.h"

#include "app/GlobalHotkeys.h"
#include "foundation/Settings.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/screen/Screen.h"
#include "support/XTestKeyboard.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>

#include <atomic>

namespace {

// The X server's desktop, except that every capture is a frame of its own whose pixels are
// counted while anything holds them.
class CountingScreen : public platform::ScreenService {
public:
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> made{0};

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

using CaptureRounds = EditorFixture;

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
