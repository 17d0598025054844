#pragma once

#include <QStringList>

class QWidget;

// Windows that float above the others on every desktop (the preview thumbnail, the pins). Qt's
// flags keep a window above others; being on all desktops is asked of the window manager here,
// through the window-manager hints of the desktop (_NET_WM_STATE_STICKY and _NET_WM_DESKTOP).
namespace platform::FloatingWindow {

// Asks the window manager to keep the shown window above others and on every desktop. Does
// nothing off X11 or for a window that is not shown.
void keepOnAllDesktops(QWidget* window);

// Asks the window manager to keep the shown window above the others, or to let it take its
// place among them. Does nothing off X11 or for a window that is not shown.
void setAbove(QWidget* window, bool above);

// Whether the window manager has put the window on every desktop.
bool onAllDesktops(QWidget* window);

// The window-manager states the window carries now ("_NET_WM_STATE_ABOVE", ...), empty off X11.
QStringList states(QWidget* window);

} // namespace platform::FloatingWindow
