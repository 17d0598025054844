/*
 * Connects the preferences panes, the library and the updater to the controller without their
 * having to know it. Each of the three rooms gets a host that passes its requests on to AppLogic,
 * StatusMenu or AppDelegate and keeps no state of its own. The two class hosts are installed by
 * pointer, the library's as a struct of functions. The singletons are looked up when a request
 * comes in, not when the hosts are installed.
 */
#include "app/RoomHosts.h"

#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/StatusMenu.h"
#include "editor/MainWindowController.h"
#include "foundation/Secrets.h"
#include "library/LibHost.h"
#include "platform/workspace/FileManager.h"
#include "platform/workspace/Workspace.h"
#include "preferences/PrefHost.h"
#include "updates/UpdaterHost.h"

#include <QAction>
#include <QApplication>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace {

class ControllerPrefHost : public PrefHost {
public:
    QWidget* editorWindow() const override
    {
        // Tests for the controller first, so asking for the window while there is none gives null.
        return AppLogic::exists() ? AppLogic::shared().winMain.data() : nullptr;
    }

    void selectDefaultFolder(std::function<void(const QString&)> whenReady) override
    {
        AppLogic::shared().selectDefaultFolder(std::move(whenReady));
    }

    void toggleLaunchAtStartup() override
    {
        StatusMenu::shared().launchAtStartup();
    }

    void exportButtonsChanged() override
    {
        // The cast also gives null when no editor window is set, and then there is nothing to
        // rebuild.
        if (auto* editor = qobject_cast<MainWindowController*>(AppLogic::shared().winMain.data()))
            editor->setupExportButtons();
    }

    void uploadTokenChanged() override
    {
        // Reaches the item of the menu built last; before a menu is built, or after it is deleted,
        // there is nothing to update.
        if (QAction* item = StatusMenu::shared().itemGoToUploads)
            item->setVisible(!Secrets::shared().getString(QStringLiteral("token")).isEmpty());
    }
};

class ControllerUpdaterHost : public UpdaterHost {
public:
    void newVersionFound(const QString& version) override
    {
        AppLogic::shared().newVersionFound(version);
    }

    void hideEditor() override
    {
        AppLogic::shared().hide();
    }
};

LibHost controllerLibHost()
{
    LibHost h;
    h.openImage = [](const QString& file) { return AppLogic::shared().openImage(file); };
    h.show = [] { AppLogic::shared().show(); };
    // The argument is a plain file path despite its name, hence the conversion to a file URL.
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
        // The library only needs to know that a folder was chosen, so the path is dropped. An
        // empty callback is allowed.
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
    // A popover that exists but is hidden counts as none.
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

void installPreferencesHost()
{
    // The install takes a pointer, so the host is static and outlives this call.
    static ControllerPrefHost host;
    PrefHost::install(&host);
}

void installLibraryHost()
{
    LibHost::install(controllerLibHost());
}

void installUpdaterHost()
{
    static ControllerUpdaterHost host;
    UpdaterHost::install(&host);
}
