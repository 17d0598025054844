#pragma once

#include "platform/screen/Screen.h"

#include <memory>

namespace platform {

// The screen service of an X11 desktop, on its own xcb connection (usable from any thread):
// displays through RandR, the window list through the window manager's EWMH properties,
// pictures through MIT-SHM (plain GetImage without it), the pointer through XFixes.
class X11Screen final : public ScreenService {
public:
    // Connects to $DISPLAY (or the given display name); null when no server answers.
    static std::shared_ptr<X11Screen> connect(const char* displayName = nullptr);
    ~X11Screen() override;

    bool hasCaptureAccess() override;
    std::vector<Display> displays() override;
    std::vector<WindowInfo> windowList() override;
    QImage captureRect(const QRectF& globalRect) override;
    QImage captureWindow(quint32 number) override;
    std::optional<CursorImage> cursor() override;
    QPointF pointerPosition() override;
    void warpPointer(const QPointF& globalPoint) override;
    QImage rootBackground() override;
    bool canSynthesizeInput() override;
    bool postScrollWheel(int clicks) override;
    void setPointerHidden(bool hidden) override;
    HeldInput heldInput() override;

    // Asks the window manager to activate the window and gives it the input focus.
    void activateWindow(quint32 number) override;
    bool hasCompositor() override;
    // The pixels of a rectangle of the root window, device pixels; transparent outside the screen.
    QImage grabPixels(const QRect& rootPixels);
    // Only the shared-memory read of a rectangle of the root window into a reused segment, without
    // making an image of it (a measure of the bare transfer); false when MIT-SHM is unavailable.
    bool readPixelsOnly(const QRect& rootPixels);
    bool usesSharedMemory() const;
    // Whether the server sets the alpha of the pixels it copies (else it is set here).
    bool serverSetsAlpha() const;
    void releaseSpareMemory() override;
    void setSpareMemoryHandler(std::function<void()> heard) override;
    // How many shared-memory segments are kept for the next capture.
    size_t spareSegments() const;

    // Conversions between global points and root-window pixels, by the display under the spot.
    QPointF pixelToPoint(const QPointF& pixel);
    QPointF pointToPixel(const QPointF& point);
    QRect rectToPixels(const QRectF& points);

    struct Impl;

private:
    explicit X11Screen(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace platform
