// Which of Qt's screens shows a display of the screen layer, and where windows over it go.
#include "capture/Capturer.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Capturer {

int screenIndexFor(const platform::Display& display, const std::vector<std::pair<QString, QRect>>& screens)
{
    // Display bounds count from the main display's corner, Qt's from the root window's: only
    // the name and the place in the root window tell them apart.
    for (size_t i = 0; i < screens.size(); ++i)
        if (!display.name.isEmpty() && screens[i].first == display.name)
            return int(i);
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].second.topLeft() == display.pixelBounds.topLeft())
            return int(i);
    return -1;
}

QScreen* qtScreen(const platform::Display& display)
{
    const QList<QScreen*> all = QGuiApplication::screens();
    std::vector<std::pair<QString, QRect>> described;
    for (QScreen* s : all)
        described.emplace_back(s->name(), s->geometry());
    const int i = screenIndexFor(display, described);
    return i >= 0 ? all[i] : nullptr;
}

QRect widgetGeometry(const platform::Display& display)
{
    const QScreen* screen = qtScreen(display);
    const QPoint origin = screen ? screen->geometry().topLeft() : display.pixelBounds.topLeft();
    return QRect(origin, QSize(int(std::ceil(display.bounds.width())), int(std::ceil(display.bounds.height()))));
}

} // namespace Capturer
