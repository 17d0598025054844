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
    std::function<bool(const QString&)> r;
    {
        std::lock_guard lock(revealerMutex);
        r = revealer();
    }
    if (r)
        return r(path);
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Workspace::openFile(folder);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // Answered later, so that a slow or missing file manager never holds up the caller.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError())
            Workspace::openFile(folder);
        watcher->deleteLater();
    });
    return true;
}

} // namespace platform::FileManager
