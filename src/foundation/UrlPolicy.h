#pragma once

#include <QString>
#include <QUrl>

namespace UrlPolicy {

// True for a loopback host: 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString& host);
// Requests go out over HTTPS only; plain HTTP is allowed to loopback hosts (tests).
bool allowed(const QUrl& url);
// Whether a redirect from one address to another may be followed: only to an allowed address of
// the same scheme, host and port, so that what a request carries (its body, a token) never goes
// to another machine or service.
bool redirectAllowed(const QUrl& from, const QUrl& to);

} // namespace UrlPolicy
