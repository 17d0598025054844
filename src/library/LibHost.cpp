#include "library/LibHost.h"

#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/StatusMenu.h"
#include "platform/workspace/FileManager.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QStringList>
#include <QUrl>

namespace {

LibHost appHost()
{
    LibHost h;
    h.openImage = [](const QString& file) { return AppLogic::shared().openImage(file); };
    h.show = [] { AppLogic::shared().show(); };
    h.pinImage = [](const QString& url) { AppLogic::shared().pinImage(QUrl::fromLocalFile(url)); };
    h.copyImageFile = [](const QString& url, std::function<void(bool)> done) {
        AppLogic::shared().copyImageFile(url, std::move(done));
    };
    h.grabScreenshot = [](const QString& mode, const QString& method) {
        AppLogic::shared().grabScreenshot(mode, method);
    };
    h.grabScrolling = [](int direction, const QString& method) { AppLogic::shared().grabScrolling(direction, method); };
    h.instantOCR = [](const QString& method) { AppLogic::shared().instantOCR(method); };
    h.loadFromClipboard = [](const QString& method) { AppLogic::shared().loadFromClipboard(method); };
    h.selectDefaultFolder = [](std::function<void()> whenReady) {
        AppLogic::shared().selectDefaultFolder([whenReady](const QString&) {
            if (whenReady)
                whenReady();
        });
    };
    h.showPreferences = [](QWidget*) {
        if (AppDelegate* d = AppDelegate::current())
            d->showPreferences();
    };
    h.showPopover = [](QWidget*) { StatusMenu::shared().showPopover(); };
    h.setPopoverTransient = [](bool transient) { StatusMenu::shared().setPopoverTransient(transient); };
    h.shownPopover = []() -> QWidget* {
        StatusMenu& menu = StatusMenu::shared();
        return menu.popoverShown() ? menu.libPopover.data() : nullptr;
    };
    h.reveal = [](const QStringList& paths) { platform::FileManager::reveal(paths); };
    h.openFile = [](const QString& path) { return platform::Workspace::openFile(path); };
    h.beep = [] { QApplication::beep(); };
    h.buildShortMenu = [](QWidget* parent) { return StatusMenu::shared().buildShortMenu(parent); };
    return h;
}

} // namespace

LibHost& LibHost::shared()
{
    static LibHost host = appHost();
    return host;
}

void LibHost::reset()
{
    shared() = appHost();
}
