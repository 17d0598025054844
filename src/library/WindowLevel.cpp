/*
 * Keeps a window's level as a dynamic property on the widget and maps it to what Qt offers: the
 * stay-on-top flag and raising.
 */
#include "library/WindowLevel.h"

#include <QVariant>
#include <QWidget>

namespace WindowLevel {

void set(QWidget* window, int level)
{
    if (!window)
        return;
    window->setProperty("glimraWindowLevel", level);
    const bool popup = window->windowType() == Qt::Popup;
    const bool onTop = level > kNormal;
    if (!popup && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        // Changing a window flag hides a visible window, so visibility is noted first and the
        // window shown again. An unchanged flag is left alone to avoid that.
        const bool shown = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (shown)
            window->show();
    }
    if (window->isVisible())
        window->raise();
}

int of(const QWidget* window)
{
    if (!window)
        return kNormal;
    const QVariant v = window->property("glimraWindowLevel");
    if (v.isValid())
        return v.toInt();
    // With no level set, a popup still counts as a pop-up menu.
    return window->windowType() == Qt::Popup ? kPopUpMenu : kNormal;
}

} // namespace WindowLevel
