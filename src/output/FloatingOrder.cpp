/*
 * Follows the application's focus window and sets the visible pins and previews above other
 * windows, or takes them down from there while a dialog, the editor or the preferences of this
 * program have the focus.
 */
#include "output/FloatingOrder.h"

#include "output/OutputHost.h"
#include "output/PinWindowController.h"
#include "output/PreviewWindowController.h"
#include "platform/workspace/FloatingWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace FloatingOrder {

namespace {

bool ownWindow(QWindow* focus)
{
    if (!focus || !focus->isVisible())
        return false;
    if (focus->type() == Qt::Dialog || focus->type() == Qt::Sheet)
        return true;
    const OutputHost& host = OutputHost::current();
    for (QWidget* w : {host.editorWindow(), host.preferencesWindow()})
        if (w && w->windowHandle() == focus)
            return true;
    return false;
}

void lay(QWindow* focus)
{
    QList<QWidget*> floating;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if ((qobject_cast<PinWindowController*>(w) || qobject_cast<PreviewWindowController*>(w)) && w->isVisible())
            floating << w;
    }
    // Without a floating window on screen, the focused window is not raised either.
    if (floating.isEmpty())
        return;
    const bool ownWindowUp = ownWindow(focus);
    for (QWidget* w : floating)
        platform::FloatingWindow::setAbove(w, !ownWindowUp);
    // Raised last, once the floating windows have given up their place above.
    if (ownWindowUp)
        focus->raise();
}

} // namespace

void watch()
{
    static bool watching = false;
    // A call before the application object exists leaves the flag unset, so a later one can still
    // connect.
    if (watching || !qApp)
        return;
    watching = true;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focus) { lay(focus); });
}

} // namespace FloatingOrder
