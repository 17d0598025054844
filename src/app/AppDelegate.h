#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace platform { class SingleInstance; }

// The application's delegate: the launch sequence, links and files from outside, activation
// reports, the preferences window and the quit handling.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate of the running program (none in tests that make none).
    static AppDelegate* current();

    QPointer<QWidget> wcPreferences;
    bool forbidAutohide = false;

    // Launch, in order: listen for links and files, then the launch-at-login migration, the tray
    // item and the global shortcuts.
    void applicationWillFinishLaunching(platform::SingleInstance* instance);
    void applicationDidFinishLaunching();
    // Quit: stores the whole usage-event queue (the "quit" event included); nothing is sent.
    void applicationWillTerminate();
    // Ends the program: every window closes (the editor's close-to-hide rule no longer holds)
    // and the event loop returns, after which the quit handling runs.
    static void terminate();
    static bool isTerminating();

    // A link as the program reads it: scheme, host (lower case), path and query items.
    struct LinkParts {
        QString scheme;
        QString host;
        QString path;
        std::map<QString, QString> query;
    };
    // None for a link that is too long, holds control characters or has no scheme.
    static std::optional<LinkParts> readLink(const QString& link);
    // A link of the program's scheme.
    void handleGetURLEvent(const QString& link);
    // The command a link names: the text after "://" up to a "?" or "=", without the slashes
    // at its ends, in lower case.
    static QString commandOf(const QString& link);
    // A link under the host "brax": an answer of the companion upload program. Where it came from
    // cannot be told here, so a result counts only when it opens with the companion key, and the
    // commands that change settings ask for the link permission as other link commands do.
    static void handleCompanionLink(const QString& link);
    // The value of a link: everything after its first "=", percent-decoded; none without an "=" or
    // when the decoding fails.
    static std::optional<QString> valueOf(const QString& link);
    // Percent-decoding that fails (none) on a "%" without two hex digits after it and on bytes
    // that are not UTF-8; "+" stays as it is.
    static std::optional<QString> percentDecoded(const QString& text);
    // A file to open from outside; whether it was loaded. The native form is the path in the
    // system's own bytes, which need not be UTF-8.
    bool openFile(const QString& path);
    bool openNativeFile(const QByteArray& path);
    // A request from the command line or from a later copy: a link or a file path.
    void handleRequest(const QString& request);
    void handleNativeRequest(const QByteArray& request);
    // What a program start hands on: its arguments (as the system gave them) as links and
    // absolute paths, or "glimra://show".
    static QList<QByteArray> requestsFromArguments(const QList<QByteArray>& arguments,
                                                   const QByteArray& workingDirectory);

    void applicationDidBecomeActive();
    void applicationDidResignActive();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    void showPreferences();
    void showPreferences(const QString& tab);
    // Where the preferences window comes from; until one is set no window is shown.
    static void setPreferencesFactory(std::function<QWidget*()> factory);
    // Whether a preferences window can be shown.
    static bool hasPreferences();

signals:
    void urlOpened(const QUrl& url);
};
