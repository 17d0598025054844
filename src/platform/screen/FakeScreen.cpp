/*
 * Answers screen calls from public fields that a test fills in, so captures are cut out of a ready
 * picture instead of being read from a display server. The lock covers the window list and the two
 * captures; the other calls touch the fields without it.
 */
#include "platform/screen/FakeScreen.h"

#include <QPainter>

#include <cmath>

namespace platform {

std::shared_ptr<FakeScreen> FakeScreen::withDisplay(QSizeF size, double scale)
{
    auto f = std::make_shared<FakeScreen>();
    Display d;
    d.id = 1;
    d.name = QStringLiteral("fake");
    d.bounds = QRectF(QPointF(0, 0), size);
    d.scale = scale;
    d.pixelBounds = QRect(0, 0, int(size.width() * scale), int(size.height() * scale));
    f->displayList.push_back(d);
    f->desktopScale = scale;
    return f;
}

std::vector<WindowInfo> FakeScreen::windowList()
{
    std::lock_guard guard(lock_);
    ++windowListCalls;
    return windows;
}

QImage FakeScreen::captureRect(const QRectF& r)
{
    std::lock_guard guard(lock_);
    ++captureRectCalls;
    if (!access || desktop.isNull() || r.isEmpty())
        return {};
    const double s = desktopScale;
    // Position and size are rounded separately: at scale 1.5, x = 1 becomes pixel 2 and a width of
    // 3 becomes 5.
    const QRect px(int(std::lround(r.x() * s)), int(std::lround(r.y() * s)), int(std::lround(r.width() * s)),
                   int(std::lround(r.height() * s)));
    QImage out(px.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), desktop, px);
    p.end();
    return out;
}

bool FakeScreen::postScrollWheel(int clicks)
{
    if (!synthesizes)
        return false;
    wheelClicks.push_back(clicks);
    // The lock is not held here, so the handler can call captureRect without a deadlock.
    if (onWheel)
        onWheel(clicks);
    return true;
}

QImage FakeScreen::captureWindow(quint32 number)
{
    std::lock_guard guard(lock_);
    if (!access)
        return {};
    auto it = windowImages.find(number);
    return it == windowImages.end() ? QImage() : it->second;
}

} // namespace platform
