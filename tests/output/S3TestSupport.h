/*
 * Builds FakeHttpServer responses, lists the methods it received and lets GoogleTest print Qt
 * texts. The PrintTo overloads have to stay in the global namespace, where QString and QByteArray
 * live, or GoogleTest does not find them.
 */
#pragma once

#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QString>

#include <ostream>
#include <vector>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The methods of the requests a server received, in order.
inline std::vector<QByteArray> methodsOf(const FakeHttpServer& server)
{
    std::vector<QByteArray> out;
    for (const FakeRequest& r : server.requests())
        out.push_back(r.method);
    return out;
}

inline FakeResponse reply(int status, const QByteArray& body = {}, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

inline QString hostPort(const FakeHttpServer& server)
{
    return QStringLiteral("127.0.0.1:%1").arg(server.port());
}
