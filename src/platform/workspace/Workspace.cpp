#include "platform/workspace/Workspace.h"

#include <QDesktopServices>

#include <mutex>

namespace platform::Workspace {

namespace {
std::mutex openerMutex;
Opener& opener()
{
    static Opener o;
    return o;
}
} // namespace

void setOpener(Opener o)
{
    std::lock_guard lock(openerMutex);
    opener() = std::move(o);
}

bool openURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    Opener o;
    {
        std::lock_guard lock(openerMutex);
        o = opener();
    }
    return o ? o(url) : QDesktopServices::openUrl(url);
}

bool openFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    return openURL(QUrl::fromLocalFile(path));
}

} // namespace platform::Workspace
