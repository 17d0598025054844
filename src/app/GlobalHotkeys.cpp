/*
 * Declares the program's system-wide shortcuts and ties each one to a command of the application.
 * registerHandlers() first declares every entry of names(), then walks registrationOrder() and
 * attaches a key-up handler to each name found in its own table. When a key comes up, the handler
 * builds the method text and hands it to the command, which passes it on or records it in
 * telemetry. The name strings are the only link between the three lists, so a new shortcut has to
 * be spelled the same in all of them.
 */
#include "app/GlobalHotkeys.h"

#include "app/AppLogic.h"
#include "app/StatusMenu.h"
#include "foundation/Stopwatch.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"

#include <QApplication>

using platform::KeyboardShortcuts;
using platform::Shortcut;

namespace GlobalHotkeys {

const std::vector<KeyboardShortcuts::Name>& names()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. An entry with std::nullopt has no default shortcut.
    static const std::vector<KeyboardShortcuts::Name> list = {
        {"fullscreen", Shortcut{18, Shortcut::kShift | Shortcut::kCommand}},
        {"area", Shortcut{19, Shortcut::kShift | Shortcut::kCommand}},
        {"repeatArea", std::nullopt},
        {"window", std::nullopt},
        {"anyWindow", std::nullopt},
        {"scrolling", std::nullopt},
        {"reopen", std::nullopt},
        {"ocr", Shortcut{31, Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand}},
        {"loadClipboard", std::nullopt},
        {"library", std::nullopt},
    };
    return list;
}

QStringList registrationOrder()
{
    return {"fullscreen", "window", "anyWindow", "area", "repeatArea", "scrolling",
            "reopen", "ocr", "loadClipboard", "library"};
}

QString method(const QString& name)
{
    // The display text is read at each call, so a shortcut changed after launch is reported as it
    // is now.
    return QStringLiteral("hotkey:") + KeyboardShortcuts::shared().displayText(name);
}

void libraryHandler(const QString& method)
{
    // A missing setting counts as disabled. This path ends before the telemetry preset, so a
    // refused key leaves none.
    if (!Settings::shared().getBool(QStringLiteral("libEnabled"), false)) {
        Notifier::shared().showNotification(QStringLiteral("Screenshot Library is disabled"),
                                            QStringLiteral("Enable it in the app settings"), std::nullopt,
                                            std::nullopt, true, 5.0);
        QApplication::beep();
        return;
    }
    StatusMenu& menu = StatusMenu::shared();
    if (!menu.statusBarIcon) {
        Telemetry::shared().oops(QStringLiteral("applicationDidFinishLaunching(_:)"),
                                 QStringLiteral("No statusbar item"));
        return;
    }
    Telemetry::shared().setPreset(QStringLiteral("lib:show"), {{"method", method.toStdString()}});
    if (menu.popoverShown())
        menu.closePopover();
    else
        menu.showPopover();
}

void registerHandlers()
{
    KeyboardShortcuts& shortcuts = KeyboardShortcuts::shared();
    for (const auto& name : names())
        shortcuts.declare(name);

    // Each handler gets the method text of the shortcut as it is at the moment of the key.
    auto grab = [](const char* mode) {
        // The lambda keeps the bare pointer, so grab() must only be given text that outlives the
        // handlers, such as the string literals below.
        return [mode](const QString& m) { AppLogic::shared().grabScreenshot(QString::fromLatin1(mode), m); };
    };
    const std::map<QString, std::function<void(const QString& method)>> handlers = {
        {"fullscreen",
         [](const QString& m) {
             AppLogic& logic = AppLogic::shared();
             // The timing starts only when the editor window exists, is hidden and is set to show
             // after a grab.
             if (logic.winMain && !logic.winMain->isVisible() &&
                 Settings::shared().getBool(QStringLiteral("afterGrabShow"), true))
                 Stopwatch::start(QStringLiteral("KeyToRenderFullscreen"));
             logic.grabScreenshot(QStringLiteral("fullscreen"), m);
         }},
        {"window", grab("window")},
        {"anyWindow", grab("interactive-window")},
        {"area", grab("interactive")},
        {"repeatArea", grab("interactive-repeat")},
        {"scrolling", [](const QString& m) { AppLogic::shared().grabScrolling(-1, m); }},
        {"reopen",
         [](const QString& m) {
             Telemetry::shared().setPreset(QStringLiteral("show"), {{"method", m.toStdString()}});
             AppLogic::shared().show();
         }},
        {"ocr", [](const QString& m) { AppLogic::shared().instantOCR(m); }},
        {"loadClipboard", [](const QString& m) { AppLogic::shared().loadFromClipboard(m); }},
        {"library", libraryHandler},
    };
    for (const QString& name : registrationOrder()) {
        // The function is copied into the registered lambda because the table is local and is gone
        // once registration returns. A name without an entry in the table is skipped silently.
        if (auto h = handlers.find(name); h != handlers.end())
            shortcuts.onKeyUp(name, [name, run = h->second] { run(method(name)); });
    }
}

} // namespace GlobalHotkeys
