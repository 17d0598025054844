// Link commands: what a glimra:// link may run, with the permission it needs.
#include "app/AppLogic.h"

#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "canvas/EditorHost.h"
#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"

#include <QApplication>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>

namespace {

const QString kUrl = QStringLiteral("url");

// Both members stay empty until setLibraryLinkHandlers fills them, so runLinkCommand tests each
// before calling it; an empty std::function would throw.
struct LibraryHandlers {
    std::function<void(const QString&)> search;
    std::function<void()> rescan;
};
LibraryHandlers& library()
{
    // A function-local static is built on first use, so the handlers can be set without depending
    // on the initialization order of other files.
    static LibraryHandlers h;
    return h;
}

void warn(const QString& header, const QString& message)
{
    Notifier::shared().showNotification(header, message, std::nullopt, std::nullopt, true, 5.0);
    QApplication::beep();
}

// The commands of the link interface; every one but "show" needs the permission.
const QStringList& commands()
{
    static const QStringList list = {
        "show", "grab/fullscreen", "grab/area", "grab/repeat", "grab/window", "grab/window/active",
        "grab/scrolling", "grab/scrolling/reverse", "grab/delayed", "grab/append", "ocr", "load/clipboard",
        "load/file", "uploads", "settings", "lib", "lib/search", "settings/token", "settings/library/enable",
        "settings/library/disable", "settings/library/limit", "settings/scrolling/manual/enable",
        "settings/scrolling/manual/disable"};
    return list;
}

// Strips everything but ASCII letters and digits, then judges what is left: "abc-123-def-456"
// becomes "abc123def456", 12 characters, and is accepted. The word "none" clears the token; with 4
// characters it can't be mistaken for a token, which needs 11 to 36. A missing value becomes an
// empty string and ends in the warning.
void setToken(const QString& command, const std::optional<QString>& value)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]"));
    const QString cleaned = value.value_or(QString()).remove(other);
    Notifier& notifier = Notifier::shared();
    if (cleaned.size() >= 11 && cleaned.size() <= 36) {
        Settings::shared().setToken(cleaned);
        notifier.notificationAction = nullptr;
        notifier.notify(QStringLiteral("Token Updated"), QStringLiteral("New token is applied successfully"));
    } else if (cleaned == QLatin1String("none")) {
        Settings::shared().setToken(QString());
        notifier.notificationAction = nullptr;
        notifier.notify(QStringLiteral("Token Was Removed"),
                        QStringLiteral("Upload feature will not work until you add a new token"));
    } else {
        warn(QStringLiteral("Glimra: no valid token provided"), QStringLiteral("URL Scheme command failed:\n") + command);
    }
}

} // namespace

// Calls run at once when the permission is already stored; otherwise run is copied into the
// callback of the question and is called only after a yes.
void AppLogic::withLinkPermission(const QString& command, std::function<void()> run)
{
    if (Secrets::shared().getBool(QStringLiteral("allowDeeplinks"), false)) {
        run();
        return;
    }
    std::printf("Deep link needs the permission: %s\n", command.toUtf8().constData());
    // Stdout may be buffered when it isn't a terminal; the flush makes the line appear while the
    // question is still open.
    std::fflush(stdout);
    // Any program can send links: while the question is open, further links that need it are
    // not asked about (and do not run), and Return answers Cancel.
    Notifier::shared().confirmLink(
        QStringLiteral("allowDeeplinks"), QStringLiteral("Enable URL Scheme (Deep Links)"),
        QStringLiteral("Some app, perhaps on your behalf, tries to execute deep link glimra://") + command
            + QStringLiteral(". Do you want to enable deep links in Glimra?"),
        [run](bool ok) {
            // A refusal is stored as false, which reads the same as the default, so a later link
            // asks again. A yes lets later links through without a question.
            Secrets::shared().setBool(QStringLiteral("allowDeeplinks"), ok);
            Telemetry::shared().track(QStringLiteral("setting-allowDeeplinks"), {{"setting", ok}});
            if (ok)
                run();
        });
}

void AppLogic::setLibraryLinkHandlers(std::function<void(const QString&)> search, std::function<void()> rescan)
{
    // Replaces both handlers together; passing an empty function turns that one off.
    library() = {std::move(search), std::move(rescan)};
}

bool AppLogic::knownLinkCommand(const QString& command)
{
    // An empty command counts as known because handleURLCommand treats it as "show". The listed
    // commands must match exactly, while the areacustomgrabber and capturecursor families match by
    // prefix. Keep this in step with runLinkCommand: a command accepted here without a branch
    // there would run and silently do nothing.
    return command.isEmpty() || commands().contains(command) || command.startsWith(QLatin1String("settings/areacustomgrabber/"))
        || command.startsWith(QLatin1String("settings/capturecursor/auto"))
        || command.startsWith(QLatin1String("settings/capturecursor/include"))
        || command.startsWith(QLatin1String("settings/capturecursor/exclude"));
}

// Tells three cases apart. Without the parameter the result is nullopt and unknown is false. With
// at least one recognized word, unknown is false and other words are ignored, so "copy,foo" means
// copy. With no recognized word, as in "foo", unknown is true and the result is a
// default-constructed AfterGrab, not nullopt.
std::optional<AppLogic::AfterGrab> AppLogic::thenParameter(const std::map<QString, QString>& query, bool* unknown)
{
    *unknown = false;
    const auto found = query.find(QStringLiteral("then"));
    if (found == query.end())
        return std::nullopt;
    AfterGrab then;
    bool any = false;
    // Lowercased first, so "Copy,PIN" works; words are compared as they stand, spaces included.
    for (const QString& word : found->second.toLower().split(',')) {
        // Picks the flag that the word switches on; a null pointer marks a word that isn't an
        // option.
        bool* field = word == QLatin1String("copy")        ? &then.copy
                      : word == QLatin1String("save")      ? &then.save
                      : word == QLatin1String("edit")      ? &then.edit
                      : word == QLatin1String("pin")       ? &then.pin
                      : word == QLatin1String("thumbnail") ? &then.thumbnail
                                                           : nullptr;
        if (field) {
            *field = true;
            any = true;
        }
    }
    *unknown = !any;
    return then;
}

// The "allowed" value is the permission as stored at the time of the call. handleURLCommand calls
// this before any question, so a link that gets its permission a moment later is still recorded as
// not allowed.
void AppLogic::trackLinkEvent(const QString& command)
{
    Telemetry::shared().track(QStringLiteral("urlScheme"),
                              {{"action", command.toStdString()},
                               {"allowed", Secrets::shared().getBool(QStringLiteral("allowDeeplinks"), false)}});
}

// Takes a link through its gates in order: it is recorded, "show" runs freely, an unknown command
// is rejected, a token change gets its own question, and the rest goes through withLinkPermission.
// What passes ends up in runLinkCommand.
void AppLogic::handleURLCommand(const QString& url, const QString& host, const QString& path, const QString& command,
                                const std::optional<QString>& value, const std::map<QString, QString>& query)
{
    (void)url, (void)host, (void)path;
    trackLinkEvent(command);
    if (command.isEmpty() || command == QLatin1String("show")) {
        show();
        return;
    }
    // An unknown command is turned away before anyone is asked to allow it.
    if (!knownLinkCommand(command)) {
        warn(QStringLiteral("Glimra: command is not recognized"), QStringLiteral("Unknown URL Scheme command:\n") + command);
        return;
    }
    // Captures copies, because the lambda may run only after a question is answered, when the
    // caller's references can be gone.
    auto run = [command, value, query] { AppLogic::shared().runLinkCommand(command, value, query); };
    // A new upload token changes where screenshots go: it is confirmed every time, and the
    // question never shows the token itself. One question at a time, with Cancel the default.
    if (command == QLatin1String("settings/token")) {
        // This branch returns before withLinkPermission, so a stored permission doesn't skip the
        // question, and agreeing here doesn't grant the general permission.
        Notifier::shared().confirmLink(command, QStringLiteral("Change Upload Token"),
                                       QStringLiteral("Some app, perhaps on your behalf, tries to change the upload token "
                                                      "through glimra://settings/token. Do you want to apply it?"),
                                       [run](bool ok) {
                                           if (ok)
                                               run();
                                       });
        return;
    }
    withLinkPermission(command, run);
}

// Runs a command that has passed the gates of handleURLCommand; it asks nothing itself, so new
// callers must do their own checking first.
void AppLogic::runLinkCommand(const QString& command, const std::optional<QString>& value,
                              const std::map<QString, QString>& query)
{
    bool unknownThen = false;
    // Parsed before the command is looked at. An unrecognized value brings a warning, but the
    // command still runs.
    const std::optional<AfterGrab> then = thenParameter(query, &unknownThen);
    if (unknownThen)
        warn(QStringLiteral("Unrecognized \"then\" parameter"),
             QStringLiteral("Available options: \"copy\", \"save\", \"edit\", \"pin\", or a comma-separated combination"));
    Settings& settings = Settings::shared();
    // Maps link names to the mode names that grabScreenshot takes; a grab that needs only another
    // mode can be added here and in commands().
    static const std::map<QString, QString> grabs = {{"grab/fullscreen", "fullscreen"},
                                                     {"grab/area", "interactive"},
                                                     {"grab/repeat", "interactive-repeat"},
                                                     {"grab/window", "interactive-window"},
                                                     {"grab/window/active", "window"}};
    if (const auto g = grabs.find(command); g != grabs.end()) {
        grabScreenshot(g->second, kUrl, then);
    } else if (command == QLatin1String("grab/scrolling") || command == QLatin1String("grab/scrolling/reverse")) {
        // The last part of the command sets the direction argument: 1 for reverse, -1 otherwise.
        grabScrolling(command.endsWith(QLatin1String("reverse")) ? 1 : -1, kUrl, then);
    } else if (command == QLatin1String("grab/delayed")) {
        bool ok = false;
        double seconds = value ? value->toDouble(&ok) : 0;
        if (!ok || !std::isfinite(seconds) || seconds < 0)
            seconds = 3.0;
        // A day at most: timers count milliseconds in a 32-bit number.
        constexpr double kLongestDelay = 86400;
        // 86400 seconds are 86,400,000 milliseconds, well below the signed 32-bit limit of
        // 2,147,483,647. Reading *value below is valid: without a value, seconds would be 3 and
        // this branch wouldn't be reached.
        if (seconds > kLongestDelay) {
            warn(QStringLiteral("Glimra: delay is out of range"),
                 QStringLiteral("A delayed capture waits at most %1 seconds; the link asked for %2.")
                     .arg(kLongestDelay)
                     .arg(*value));
            return;
        }
        // The options are captured by copy, since this call has returned by the time the timer
        // fires.
        Clock::schedule(seconds, qApp, [then] { AppLogic::shared().grabScreenshot(QStringLiteral("delayed"), kUrl, then); });
    } else if (command == QLatin1String("grab/append")) {
        EditorHost::current().addCapture();
    } else if (command == QLatin1String("ocr")) {
        instantOCR(kUrl);
    } else if (command == QLatin1String("load/clipboard")) {
        loadFromClipboard(kUrl);
    } else if (command == QLatin1String("load/file")) {
        show();
        // The dialog opens from a timer a tenth of a second after show(), not inside this call.
        Clock::schedule(0.1, qApp, [] { AppLogic::shared().openImageDialog(); });
    } else if (command == QLatin1String("uploads")) {
        if (!gotoUploads(kUrl))
            warn(QStringLiteral("Can't open past uploads "),
                 QStringLiteral("This may happen if the upload feature is not activated with a valid token."));
    } else if (command == QLatin1String("settings")) {
        if (AppDelegate* delegate = AppDelegate::current())
            delegate->showPreferences();
    } else if (command == QLatin1String("lib") || command == QLatin1String("lib/search")) {
        StatusMenu::shared().showPopover(kUrl);
        const auto search = query.find(QStringLiteral("search"));
        // The "search" query parameter wins over the value. With neither, only the popover opens;
        // an empty "search" still counts as given and passes an empty string to the handler.
        const std::optional<QString> text = search != query.end() ? std::optional<QString>(search->second) : value;
        if (text && library().search)
            library().search(*text);
    } else if (command == QLatin1String("settings/token")) {
        setToken(command, value);
    } else if (command == QLatin1String("settings/library/enable")) {
        settings.setLibEnabled(true);
        StatusMenu::shared().attachLibraryPopover();
    } else if (command == QLatin1String("settings/library/disable")) {
        settings.setLibEnabled(false);
        StatusMenu::shared().buildMenu();
    } else if (command == QLatin1String("settings/library/limit")) {
        // Narrower than toLongLong alone, which also tolerates surrounding spaces: "+20" gives 20,
        // while "20 MB" doesn't match.
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.value_or(QStringLiteral("0"));
        bool ok = false;
        const qint64 limit = whole.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
        // A missing value becomes "0" and is dropped here along with negative numbers, non-numbers
        // and numbers too large for 64 bits; the stored limit then stays as it was.
        if (!ok || limit < 1)
            return;
        settings.setLibLimit(limit);
        // With the library off the limit is only stored, without a rescan.
        if (settings.getBool(QStringLiteral("libEnabled"), false) && library().rescan)
            library().rescan();
    } else if (command == QLatin1String("settings/scrolling/manual/enable")
               || command == QLatin1String("settings/scrolling/manual/disable")) {
        // The suffix test tells the two apart because "disable" ends in "isable", not "enable".
        settings.setScrollingManualEnabled(command.endsWith(QLatin1String("enable")));
        if (QAction* item = StatusMenu::shared().itemScrollingManual)
            item->setVisible(settings.getBool(QStringLiteral("scrollingManualEnabled"), false));
    } else if (command.startsWith(QLatin1String("settings/areacustomgrabber/"))) {
        // Anything after the prefix without "/enable" switches the setting off.
        settings.setAreaCustomGrabber(command.contains(QLatin1String("/enable")));
    } else if (command.startsWith(QLatin1String("settings/capturecursor/"))) {
        // knownLinkCommand admits only three prefixes of this family, so what is neither auto nor
        // include must be exclude.
        settings.setCaptureCursor(command.startsWith(QLatin1String("settings/capturecursor/auto"))      ? QStringLiteral("auto")
                                  : command.startsWith(QLatin1String("settings/capturecursor/include")) ? QStringLiteral("include")
                                                                                                       : QStringLiteral("exclude"));
    }
}
