/*
 * Keeps two sets of host commands: the installed ones and the ones in use. Callers reach the set
 * in use through shared() and may overwrite single commands there; install() replaces both sets,
 * and reset() copies the installed set over the one in use.
 */
#include "library/LibHost.h"

#include <QStringList>

namespace {

// Every command there, doing nothing: the popover's checks for a missing one stay quiet.
LibHost neutralHost()
{
    LibHost h;
    h.openImage = [](const QString&) { return false; };
    h.show = [] {};
    h.pinImage = [](const QString&) {};
    h.copyImageFile = [](const QString&, std::function<void(bool)>) {};
    h.grabScreenshot = [](const QString&, const QString&) {};
    h.grabScrolling = [](int, const QString&) {};
    h.instantOCR = [](const QString&) {};
    h.loadFromClipboard = [](const QString&) {};
    h.selectDefaultFolder = [](std::function<void()>) {};
    h.showPreferences = [](QWidget*) {};
    h.showPopover = [](QWidget*) {};
    h.setPopoverTransient = [](bool) {};
    h.shownPopover = []() -> QWidget* { return nullptr; };
    h.reveal = [](const QStringList&) {};
    h.openFile = [](const QString&) { return false; };
    h.beep = [] {};
    h.buildShortMenu = [](QWidget*) -> QMenu* { return nullptr; };
    return h;
}

LibHost& installed()
{
    static LibHost host = neutralHost();
    return host;
}

} // namespace

LibHost& LibHost::shared()
{
    // A copy made on first use, not a reference, so a command replaced here leaves the installed
    // one intact for reset().
    static LibHost host = installed();
    return host;
}

void LibHost::install(LibHost commands)
{
    installed() = std::move(commands);
    shared() = installed();
}

void LibHost::reset()
{
    shared() = installed();
}
