#include "app/Launch.h"

#include "app/AppLogic.h"
#include "app/Hosts.h"
#include "app/MainMenu.h"
#include "app/StatusMenu.h"
#include "capture/ScrollCapturer.h"
#include "capture/VisionStitcher.h"
#include "editor/MainWindowController.h"
#include "library/IndexMachine.h"
#include "library/LibViewController.h"
#include "objects/kinds/BuiltinKinds.h"
#include "preferences/PrefWindowController.h"


Launch::Launch(platform::SingleInstance* instance)
{
    // The rooms below the controller reach it through their hosts from the first window on: the
    // editor window is made (and asks) before anything else starts the controller.
    installHosts();
    kinds::registerBuiltinKinds();
    AppDelegate::setPreferencesFactory([] { return new PrefWindowController(); });
    StatusMenu::setLibraryViewFactory([] { return new LibViewController(); });
    AppLogic::setScrollingCapture(ScrollCapturer::permissionsGranted, [](int direction, std::function<void(QImage)> done) {
        ScrollCapturer::startScrollCapture(direction, std::nullopt, std::move(done));
    });
    AppLogic::setManualScrollingCapture(VisionStitcher::startInteractive);
    ScrollCapturer::setShowEditor([] { AppLogic::shared().show(); });
    delegate_.applicationWillFinishLaunching(instance);
    delegate_.applicationDidFinishLaunching();
    // The editor window, made once at launch; it shows its introduction unless it hid itself.
    editor_ = new MainWindowController();
    mainMenu_ = new MainMenu();
    editor_->setMenuBar(mainMenu_->menuBar());
    if (!editor_->hiddenAtStart())
        AppLogic::shared().show();
}

Launch::~Launch()
{
    finish();
}

void Launch::finish()
{
    if (!editor_)
        return;
    // The application's end waits for the work queue: a library indexing pass stops first, after
    // the file it is on, rather than going on through the folder.
    IndexMachine::stopForExit();
    delegate_.applicationWillTerminate();
    delete editor_;
    editor_ = nullptr;
    delete mainMenu_;
    mainMenu_ = nullptr;
}
