#pragma once

#include <QString>

#include <functional>

class QMenu;
class QWidget;

// What the library popover asks of the controller and of the desktop around it. The controller
// installs its commands when it starts; until then (and in tests that install nothing) every
// command does nothing. Tests put their own in the place of some and reset() when done.
struct LibHost {
    std::function<bool(const QString& file)> openImage;
    std::function<void()> show;
    std::function<void(const QString& url)> pinImage;
    std::function<void(const QString& url, std::function<void(bool copied)>)> copyImageFile;
    std::function<void(const QString& mode, const QString& method)> grabScreenshot;
    std::function<void(int direction, const QString& method)> grabScrolling;
    std::function<void(const QString& method)> instantOCR;
    std::function<void(const QString& method)> loadFromClipboard;
    std::function<void(std::function<void()> whenReady)> selectDefaultFolder;
    std::function<void(QWidget* sender)> showPreferences;
    // Opens the library popover at the tray icon (or at the given view without one).
    std::function<void(QWidget* fallback)> showPopover;
    // Lets clicks outside the popover through to the quick-look panel (false) or closes it on
    // them (true).
    std::function<void(bool transient)> setPopoverTransient;
    // The popover is shown now; its window is made key.
    std::function<QWidget*()> shownPopover;
    // Reveals files in one file-manager window.
    std::function<void(const QStringList& paths)> reveal;
    std::function<bool(const QString& path)> openFile;
    std::function<void()> beep;
    // The short menu of the tray, for the popover's "more" button.
    std::function<QMenu*(QWidget* parent)> buildShortMenu;

    // The commands in use.
    static LibHost& shared();
    // The controller's commands: they are in use from now on, and reset() goes back to them.
    static void install(LibHost commands);
    // Back to the installed commands (the ones that do nothing when none were installed).
    static void reset();
};
