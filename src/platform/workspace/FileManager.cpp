/*
 * Shows files selected in the desktop's file manager over D-Bus, and falls back to opening a
 * folder. A function set through setRevealer replaces all of that. The D-Bus answer is handled
 * later by a callback, so true from that path means that the request went out, not that a window
 * opened.
 */
#include "platform/workspace/FileManager.h"

#include "platform/workspace/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

namespace platform::FileManager {

namespace {
std::mutex revealerMutex;
std::function<bool(const QString&)>& revealer()
{
    static std::function<bool(const QString&)> r;
    return r;
}
} // namespace

void setRevealer(std::function<bool(const QString&)> r)
{
    std::lock_guard lock(revealerMutex);
    revealer() = std::move(r);
}

bool reveal(const QString& path)
{
    return reveal(QStringList{path});
}

bool reveal(const QStringList& paths)
{
    std::function<bool(const QString&)> r;
    {
        // Copied under the lock and called after its release, so a revealer that calls setRevealer
        // does not deadlock.
        std::lock_guard lock(revealerMutex);
        r = revealer();
    }
    if (r) {
        bool any = false;
        // r comes first in the ||, so it is called for each path even after one has succeeded.
        for (const QString& path : paths)
            any = r(path) || any;
        return any;
    }
    QStringList uris;
    QString folder;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        // The fallback opens one folder: that of the first file that exists.
        if (folder.isEmpty())
            folder = info.absolutePath();
        uris << QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    }
    if (uris.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Workspace::openFile(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // The second argument of ShowItems is a startup ID, left empty here.
    call << uris << QString();
    // Answered later, so that a slow or missing file manager never holds up the caller.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The folder is captured by value because reveal has returned by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError())
            Workspace::openFile(folder);
        watcher->deleteLater();
    });
    return true;
}

} // namespace platform::FileManager
