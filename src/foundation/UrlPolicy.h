#pragma once

#include <QString>
#include <QUrl>

namespace UrlPolicy {

// True for a loopback host: 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString& host);
// Requests go out over HTTPS only; plain HTTP is allowed to loopback hosts (tests).
bool allowed(const QUrl& url);

} // namespace UrlPolicy
