/*
 * Hands links and files to the desktop, or to a replacement function when one is set. Each open
 * copies its replacement under one shared mutex and calls it after the lock is released, so a
 * replacement may itself call the setters without a deadlock. openFile goes through openURL, while
 * openLinkText has a replacement of its own and otherwise starts a process.
 */
#include "platform/workspace/Workspace.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <mutex>

namespace platform::Workspace {

namespace {
std::mutex openerMutex;
Opener& opener()
{
    static Opener o;
    return o;
}
TextOpener& textOpener()
{
    static TextOpener o;
    return o;
}
} // namespace

void setTextOpener(TextOpener o)
{
    std::lock_guard lock(openerMutex);
    textOpener() = std::move(o);
}

bool openLinkText(const QString& link)
{
    static const QRegularExpression form(QStringLiteral("^[a-z][a-z0-9+.-]*://[\\x21-\\x7e]+$"));
    if (link.size() > 65536 || !form.match(link).hasMatch())
        return false;
    TextOpener o;
    {
        std::lock_guard lock(openerMutex);
        o = textOpener();
    }
    if (o)
        return o(link);
    const QString opener = QStringLiteral("/usr/bin/xdg-open");
    if (!QFileInfo(opener).isExecutable())
        return false;
    return QProcess::startDetached(opener, {link});
}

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
