#include "capture/Capturer.h"
#include "capture/CapturerState.h"
#include "capture/RegionSelector.h"

#include <QApplication>

namespace Capturer {

void onAreaSelected(const QRectF& rect, bool dontRememberArea, AreaCallback completion)
{
    auto finish = [&completion, rect](QImage img) {
        if (!completion)
            return;
        QMetaObject::invokeMethod(
            qApp, [completion = std::move(completion), img = std::move(img), rect] { completion(img, rect); },
            Qt::QueuedConnection);
    };
    // Under 5 points on a side (Esc reports the zero rectangle) counts as a cancel. Every way out
    // closes the overlay and answers, so that no dimmed screen stays and the command ends.
    if (rect.width() < 5 || rect.height() < 5) {
        RegionSelector::closeCurrent();
        finish({});
        return;
    }
    QImage img = RegionSelector::crop();
    RegionSelector::closeCurrent();
    if (img.isNull()) {
        finish({});
        return;
    }
    State& s = state();
    s.lastWindowApp.clear();
    s.lastWindowTitle.clear();
    if (!dontRememberArea)
        s.lastArea = rect;
    rememberWindowAt(QPointF(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2));
    s.backdropApplied = false;
    finish(std::move(img));
}

} // namespace Capturer
