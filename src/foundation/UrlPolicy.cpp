/*
 * Decides from the address alone, without a name lookup, whether a request or a redirect may go
 * out.
 */
#include "foundation/UrlPolicy.h"

#include <QHostAddress>

namespace UrlPolicy {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool allowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool redirectAllowed(const QUrl& from, const QUrl& to)
{
    // A relative target takes its scheme, host and port from the first address.
    const QUrl target = from.resolved(to);
    // A missing port counts as the scheme's default, so https without a port equals https on 443.
    auto port = [](const QUrl& url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
    return allowed(target) && target.scheme().compare(from.scheme(), Qt::CaseInsensitive) == 0
        && target.host().compare(from.host(), Qt::CaseInsensitive) == 0 && port(target) == port(from);
}

} // namespace UrlPolicy
