#include "app/AppDelegate.h"

#include "app/AppLogic.h"
#include "app/GlobalHotkeys.h"
#include "app/StatusMenu.h"
#include "editor/MainWindowController.h"
#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "output/Exporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/ActivationPolicy.h"
#include "platform/workspace/LoginItem.h"
#include "platform/workspace/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTabWidget>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>

namespace {

AppDelegate* currentDelegate = nullptr;
bool terminating = false;

std::function<QWidget*()>& preferencesFactory()
{
    static std::function<QWidget*()> f;
    return f;
}

// After an activation report the editor's tool bar shows its selection again.
void refreshToolbarSelection()
{
    if (MainWindowController* c = AppLogic::shared().windowController()) {
        if (c->toolbarInstruments)
            c->toolbarInstruments->refreshSelection();
    }
}

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
{
    currentDelegate = this;
}

AppDelegate::~AppDelegate()
{
    if (currentDelegate == this)
        currentDelegate = nullptr;
}

AppDelegate* AppDelegate::current()
{
    return currentDelegate;
}

void AppDelegate::setPreferencesFactory(std::function<QWidget*()> factory)
{
    preferencesFactory() = std::move(factory);
}

bool AppDelegate::hasPreferences()
{
    return bool(preferencesFactory());
}

void AppDelegate::applicationWillFinishLaunching(platform::SingleInstance* instance)
{
    if (instance)
        connect(instance, &platform::SingleInstance::requestReceived, this, &AppDelegate::handleNativeRequest);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else if (state == Qt::ApplicationInactive)
            applicationDidResignActive();
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    platform::LoginItem::migrateIfNeeded();
    // The icon first: the menu behind it is built next, before anyone can click.
    StatusMenu::shared().createStatusItem();
    if (Settings::shared().getBool(QStringLiteral("libEnabled"), false))
        StatusMenu::shared().attachLibraryPopover();
    else
        StatusMenu::shared().buildMenu();
    GlobalHotkeys::registerHandlers();
    // The tray is up before any secret is read; the keyring answers on a thread of its own.
    Secrets::shared().loadInBackground();
    // A settings file that could not be used is said, once the tray is there to show it.
    if (const std::optional<QString> aside = platform::UserDefaults::standard().setAside()) {
        Notifier& notifier = Notifier::shared();
        notifier.notificationAction = nullptr;
        notifier.showNotification(QStringLiteral("Settings Were Not Read"), *aside, std::nullopt, std::nullopt, true, 10.0);
    }
}

void AppDelegate::applicationWillTerminate()
{
    Exporter::cleanupTempFolder();
    Telemetry::shared().track(QStringLiteral("quit"));
    // A keyring prompt nobody answers must not keep the program from ending.
    Secrets::releaseAtQuit(std::chrono::milliseconds(400));
    Telemetry::shared().storeQueue();
    platform::UserDefaults::standard().synchronize();
}

void AppDelegate::terminate()
{
    terminating = true;
    // The program ends whatever it shows: no window is asked whether it may close (a pin or a
    // hidden editor would say no and keep the program, its hotkeys and its socket alive), and
    // open questions and panels end with their event loops.
    QCoreApplication::exit(0);
}

bool AppDelegate::isTerminating()
{
    return terminating;
}

namespace {

// An absolute path without ".", ".." and doubled slashes, worked out on its bytes.
QByteArray cleanNativePath(const QByteArray& path)
{
    QList<QByteArray> kept;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << part;
    }
    return "/" + kept.join('/');
}

bool startsWithNoCase(const QByteArray& text, const char* prefix)
{
    return text.size() >= qsizetype(qstrlen(prefix)) && qstrnicmp(text.constData(), prefix, qstrlen(prefix)) == 0;
}

} // namespace

QList<QByteArray> AppDelegate::requestsFromArguments(const QList<QByteArray>& arguments,
                                                     const QByteArray& workingDirectory)
{
    QList<QByteArray> requests;
    for (const QByteArray& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (startsWithNoCase(argument, "glimra:")) {
            requests << argument;
        } else if (startsWithNoCase(argument, "file:")) {
            // The path's bytes come from the escapes themselves: decoded into text first, a name
            // that is not UTF-8 would lose them.
            const QUrl url = QUrl::fromEncoded(argument);
            if (url.isLocalFile())
                requests << cleanNativePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
        } else {
            requests << cleanNativePath(argument.startsWith('/') ? argument : workingDirectory + '/' + argument);
        }
    }
    if (requests.isEmpty())
        requests << QByteArrayLiteral("glimra://show");
    return requests;
}

void AppDelegate::handleRequest(const QString& request)
{
    handleNativeRequest(request.startsWith(QLatin1String("glimra:"), Qt::CaseInsensitive) ? request.toUtf8()
                                                                                         : QFile::encodeName(request));
}

void AppDelegate::handleNativeRequest(const QByteArray& request)
{
    if (startsWithNoCase(request, "glimra:"))
        handleGetURLEvent(QString::fromUtf8(request));
    else if (request.startsWith('/'))
        openNativeFile(request);
}

std::optional<AppDelegate::LinkParts> AppDelegate::readLink(const QString& link)
{
    // A link is outside input: it is bounded and read as text, since a host such as "lib=receipts"
    // is more than a URL type accepts.
    constexpr qsizetype kMaxLink = 8192;
    static const QRegularExpression form(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(//)?([^/?#]*)([^?#]*)(\\?[^#]*)?(#.*)?$"));
    if (link.size() > kMaxLink || std::any_of(link.begin(), link.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        return std::nullopt;
    const QRegularExpressionMatch m = form.match(link);
    if (!m.hasMatch())
        return std::nullopt;
    LinkParts parts;
    parts.scheme = m.captured(1);
    parts.host = QUrl::fromPercentEncoding(m.captured(3).toUtf8()).toLower();
    parts.path = QUrl::fromPercentEncoding(m.captured(4).toUtf8());
    // Query items in their order: a later item replaces an earlier one of the same name, and an
    // item without a value (no "=", or one that does not decode) removes it.
    const QString query = m.captured(5).mid(1);
    if (!query.isEmpty()) {
        for (const QString& item : query.split('&')) {
            const qsizetype equals = item.indexOf('=');
            const std::optional<QString> name = percentDecoded(equals < 0 ? item : item.left(equals));
            if (!name)
                continue;
            const std::optional<QString> value = equals < 0 ? std::nullopt : percentDecoded(item.mid(equals + 1));
            if (value)
                parts.query[*name] = *value;
            else
                parts.query.erase(*name);
        }
    }
    return parts;
}

void AppDelegate::handleGetURLEvent(const QString& link)
{
    const QString place = QStringLiteral("handleGetURLEvent(_:withReplyEvent:)");
    if (link.isEmpty()) {
        Telemetry::shared().oops(place, QStringLiteral("Failed to get urlString"));
        return;
    }
    const std::optional<LinkParts> parts = readLink(link);
    if (!parts) {
        Telemetry::shared().oops(place, QStringLiteral("Failed to unpack url.scheme"));
        return;
    }
    if (parts->scheme.compare(QLatin1String("glimra"), Qt::CaseInsensitive) != 0)
        return;
    const QString command = commandOf(link);
    // The query may carry values (a token); the diagnostic names the command only.
    printLine(QStringLiteral("URL-open event: ") + command);
    emit urlOpened(QUrl(link));
    if (parts->host == QLatin1String("brax")) {
        handleCompanionLink(link);
        return;
    }
    AppLogic::shared().handleURLCommand(link, parts->host, parts->path, command, valueOf(link), parts->query);
}

std::optional<QString> AppDelegate::valueOf(const QString& link)
{
    const qsizetype equals = link.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    return percentDecoded(link.mid(equals + 1));
}

std::optional<QString> AppDelegate::percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(out);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

void AppDelegate::handleCompanionLink(const QString& link)
{
    // A sealed answer is a few hundred characters; anything far longer is not one.
    constexpr qsizetype kMaxLink = 8192;
    if (link.size() > kMaxLink)
        return;
    const QString command = commandOf(link);
    const std::optional<QString> value = valueOf(link);
    AppLogic::trackLinkEvent(command);
    // Connecting sends every later upload to the companion, as a new token sends it elsewhere:
    // it is confirmed every time, since the sender can't be told.
    if (command == QLatin1String("brax/connect")) {
        Notifier::shared().confirmLink(command, QStringLiteral("Upload Through Vostrell"),
                                       QStringLiteral("Some app, perhaps on your behalf, tries to send your uploads to "
                                                      "Vostrell through glimra://brax/connect. Do you want to allow it?"),
                                       [command, value](bool ok) {
                                           if (ok)
                                               AppLogic::shared().braxCommand(command, value);
                                       });
        return;
    }
    if (command == QLatin1String("brax/disconnect")) {
        AppLogic::withLinkPermission(command, [command, value] { AppLogic::shared().braxCommand(command, value); });
        return;
    }
    AppLogic::shared().braxCommand(command, value);
}

QString AppDelegate::commandOf(const QString& link)
{
    QString command = link.section('?', 0, 0).section('=', 0, 0);
    if (const int scheme = command.indexOf(QLatin1String("://")); scheme >= 0)
        command = command.mid(scheme + 3);
    while (command.startsWith('/'))
        command.remove(0, 1);
    while (command.endsWith('/'))
        command.chop(1);
    return command.toLower();
}

bool AppDelegate::openFile(const QString& path)
{
    return openNativeFile(QFile::encodeName(path));
}

bool AppDelegate::openNativeFile(const QByteArray& path)
{
    Telemetry::shared().setPreset(QStringLiteral("openImage"), {{"method", "SendTo"}});
    AppLogic& logic = AppLogic::shared();
    if (!logic.openNativeImage(path)) {
        AppLogic::reportUnopenedNativeFile(path);
        return false;
    }
    logic.show();
    forbidAutohide = true;
    return true;
}

void AppDelegate::applicationDidBecomeActive()
{
    Telemetry::shared().trackUnlessLast(QStringLiteral("show"), QStringLiteral("active"));
    refreshToolbarSelection();
}

void AppDelegate::applicationDidResignActive()
{
    Telemetry::shared().trackUnlessLast(QStringLiteral("hide"), QStringLiteral("inactive"));
    refreshToolbarSelection();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    printLine(QStringLiteral("applicationShouldHandleReopen %1").arg(hasVisibleWindows ? "true" : "false"));
    AppLogic& logic = AppLogic::shared();
    if (!logic.winMain)
        return true;
    if (logic.winMain->isVisible() || (logic.winPreferences && logic.winPreferences->isVisible()))
        return true;
    logic.show();
    return true;
}

void AppDelegate::showPreferences()
{
    if (!wcPreferences && preferencesFactory()) {
        if (QWidget* window = preferencesFactory()()) {
            wcPreferences = window;
            AppLogic::shared().winPreferences = window;
        }
    }
    platform::ActivationPolicy& policy = platform::ActivationPolicy::shared();
    policy.setPolicy(platform::ActivationPolicy::Policy::Regular);
    policy.activate(true);
    Clock::schedule(0.01, qApp, [] { AppLogic::shared().activate(); });
    if (wcPreferences) {
        // A minimised window comes back too: showing alone would leave it iconic.
        if (wcPreferences->isMinimized())
            wcPreferences->setWindowState(wcPreferences->windowState() & ~Qt::WindowMinimized);
        wcPreferences->show();
        wcPreferences->raise();
        wcPreferences->activateWindow();
    }
    Telemetry::shared().track(QStringLiteral("preferences"));
}

void AppDelegate::showPreferences(const QString& tab)
{
    showPreferences();
    if (!wcPreferences)
        return;
    // The window's first child widget must be its tab view.
    QTabWidget* tabs = nullptr;
    for (QObject* child : wcPreferences->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            tabs = qobject_cast<QTabWidget*>(w);
            break;
        }
    }
    if (!tabs)
        return;
    const QString word = tab.toLower();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i).toLower().contains(word))
            tabs->setCurrentIndex(i);
    }
}
