/*
 * Keeps one policy object, made on first use, and brings a window to the front on request. A
 * reference from shared() must not be used after resetShared(), which deletes the object.
 */
#include "platform/workspace/ActivationPolicy.h"

#include <QApplication>
#include <QWidget>

namespace platform {

namespace {
ActivationPolicy*& instance()
{
    static ActivationPolicy* p = nullptr;
    return p;
}
} // namespace

ActivationPolicy& ActivationPolicy::shared()
{
    if (!instance())
        instance() = new ActivationPolicy();
    return *instance();
}

void ActivationPolicy::resetShared()
{
    delete instance();
    instance() = nullptr;
}

void ActivationPolicy::activateWindow(QWidget* window)
{
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

void ActivationPolicy::activate(bool)
{
    // Counted even when no window is found to raise.
    ++activations_;
    QWidget* target = QApplication::activeWindow();
    if (!target) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        // Walked from the back, so the last visible window or dialog in the list wins; popups,
        // tool tips and the like are passed over.
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            QWidget* w = *it;
            const Qt::WindowType type = w->windowType();
            if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) {
                target = w;
                break;
            }
        }
    }
    activateWindow(target);
}

} // namespace platform
