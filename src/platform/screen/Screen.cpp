/*
 * Chooses the screen service for the process and offers display lookups and cursor drawing on top
 * of it. An installed service wins; otherwise the X11 one is connected on first use, with an empty
 * desktop in its place when that fails. The display helpers go through screen(), so they follow
 * whatever is installed.
 */
#include "platform/screen/Screen.h"

#include "platform/screen/X11Screen.h"

#include <QPainter>

#include <mutex>

namespace platform {

namespace {

// With no display server there is nothing to capture: an empty desktop.
class NoScreen final : public ScreenService {
public:
    bool hasCaptureAccess() override { return false; }
    std::vector<Display> displays() override { return {}; }
    std::vector<WindowInfo> windowList() override { return {}; }
    QImage captureRect(const QRectF&) override { return {}; }
    QImage captureWindow(quint32) override { return {}; }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    QPointF pointerPosition() override { return {}; }
    void warpPointer(const QPointF&) override {}
    void activateWindow(quint32) override {}
    bool hasCompositor() override { return false; }
    QImage rootBackground() override { return {}; }
    bool canSynthesizeInput() override { return false; }
    bool postScrollWheel(int) override { return false; }
    void setPointerHidden(bool) override {}
    HeldInput heldInput() override { return {}; }
};

std::mutex serviceLock;
std::shared_ptr<ScreenService> installed;
std::shared_ptr<ScreenService> fallback;

} // namespace

ScreenService& screen()
{
    std::lock_guard guard(serviceLock);
    if (installed)
        return *installed;
    // Made once and kept, the empty desktop included: a failed connection is not tried again.
    if (!fallback) {
        auto x11 = X11Screen::connect();
        if (x11)
            fallback = std::move(x11);
        else
            fallback = std::make_shared<NoScreen>();
    }
    return *fallback;
}

void setScreen(std::shared_ptr<ScreenService> service)
{
    std::lock_guard guard(serviceLock);
    // The old service may be destroyed here with the lock held, so its destructor must not call
    // screen().
    installed = std::move(service);
}

QString WindowInfo::describe() const
{
    auto num = [](auto v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    QString b = QStringLiteral("-");
    if (bounds)
        b = QStringLiteral("%1,%2 %3x%4").arg(bounds->x()).arg(bounds->y()).arg(bounds->width()).arg(bounds->height());
    // One arg call fills all the places in a single pass, so a "%1" inside a window title stays as
    // it is.
    return QStringLiteral("{number: %1, owner: \"%2\", name: \"%3\", layer: %4, bounds: %5, onscreen: %6, alpha: %7}")
        .arg(num(number), ownerName.left(200), name.left(200), num(layer), b, num(isOnscreen), num(alpha));
}

std::optional<Display> mainDisplay()
{
    auto list = screen().displays();
    if (list.empty())
        return std::nullopt;
    return list.front();
}

std::optional<Display> displayAt(const QPointF& p)
{
    for (const auto& d : screen().displays()) {
        const QRectF& b = d.bounds;
        // QRectF::contains would also accept the far edges; here x = 1920 belongs to the display
        // starting there, not to the one ending there.
        if (p.x() >= b.left() && p.x() < b.left() + b.width() && p.y() >= b.top() && p.y() < b.top() + b.height())
            return d;
    }
    return std::nullopt;
}

std::optional<Display> displayById(quint32 id)
{
    for (const auto& d : screen().displays())
        if (d.id == id)
            return d;
    return std::nullopt;
}

void drawCursor(QImage& capture, const QRectF& area, double scale, const CursorImage& cursor)
{
    if (capture.isNull() || cursor.image.isNull())
        return;
    // With the pointer at (110, 60), an area from (100, 50), scale 2 and hot spot (4, 4), the
    // picture starts at pixel (16, 16).
    const QPointF origin = (cursor.position - area.topLeft()) * scale - QPointF(cursor.hotspot);
    QPainter p(&capture);
    p.drawImage(origin, cursor.image);
}

} // namespace platform
