#pragma once

#include "platform/screen/Screen.h"

#include <functional>
#include <map>
#include <mutex>

namespace platform {

// A desktop made up by a test: displays, a window list, a picture of the whole desktop and
// pictures of single windows. Every call is counted, so tests can see what was asked.
class FakeScreen final : public ScreenService {
public:
    bool access = true;
    bool compositor = true;
    std::vector<Display> displayList;
    std::vector<WindowInfo> windows;
    // The picture of the whole desktop, one device pixel per point × `desktopScale`, its top-left
    // corner at the global point (0, 0).
    QImage desktop;
    double desktopScale = 1.0;
    std::map<quint32, QImage> windowImages;
    std::optional<CursorImage> pointerImage;
    QPointF pointer;
    QImage background;
    std::vector<quint32> activated;
    int captureRectCalls = 0;
    bool synthesizes = true;
    bool pointerHidden = false;
    std::vector<int> wheelClicks;          // every postScrollWheel, in order
    std::function<void(int)> onWheel;      // a test's page that scrolls (may replace `desktop`)
    HeldInput held {true};
    int windowListCalls = 0;

    // One display of the given size in points at the origin.
    static std::shared_ptr<FakeScreen> withDisplay(QSizeF size, double scale = 1.0);

    bool hasCaptureAccess() override { return access; }
    std::vector<Display> displays() override { return displayList; }
    std::vector<WindowInfo> windowList() override;
    QImage captureRect(const QRectF& globalRect) override;
    QImage captureWindow(quint32 number) override;
    std::optional<CursorImage> cursor() override { return pointerImage; }
    QPointF pointerPosition() override { return pointer; }
    void warpPointer(const QPointF& p) override { pointer = p; }
    void activateWindow(quint32 number) override { activated.push_back(number); }
    bool hasCompositor() override { return compositor; }
    QImage rootBackground() override { return background; }
    bool canSynthesizeInput() override { return synthesizes; }
    bool postScrollWheel(int clicks) override;
    void setPointerHidden(bool hidden) override { pointerHidden = hidden; }
    HeldInput heldInput() override { return held; }

private:
    std::mutex lock_;
};

// Installs a fake screen for the life of the guard.
struct FakeScreenGuard {
    std::shared_ptr<FakeScreen> fake;
    explicit FakeScreenGuard(std::shared_ptr<FakeScreen> f) : fake(std::move(f)) { setScreen(fake); }
    ~FakeScreenGuard() { setScreen(nullptr); }
    FakeScreen* operator->() const { return fake.get(); }
};

} // namespace platform
