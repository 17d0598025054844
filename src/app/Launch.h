#pragma once

#include "app/AppDelegate.h"

namespace platform {
class SingleInstance;
}
class MainMenu;
class MainWindowController;

// The program's start as the user sees it: every room wired to the controller, the delegate's
// launch, and the editor window (made once, with the menu bar), shown unless it hid itself.
// finish() is the orderly end after the event loop: the delegate's termination, then the window.
class Launch {
public:
    // instance: this copy's claim on being the one running (nullptr when nothing claimed it).
    explicit Launch(platform::SingleInstance* instance);
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    AppDelegate& delegate() { return delegate_; }
    MainWindowController* editor() const { return editor_; }
    void finish();
    // The scrolling captures the controller runs (also for tests that drive them as the program does).
    static void installScrollingCaptures();

private:
    AppDelegate delegate_;
    MainWindowController* editor_ = nullptr;
    MainMenu* mainMenu_ = nullptr;
};
