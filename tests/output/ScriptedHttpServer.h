/*
 * Accepts connections, cuts complete requests out of the incoming bytes, keeps them in arrival
 * order and writes back what the handler returns. Each socket has its own buffer, so a request may
 * arrive in pieces and several may share a connection. Everything runs from Qt signals, so the
 * test must let the event loop run before it reads the recorded requests. Without a handler, a
 * request gets status 200 and an empty body.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <vector>

// A plain-HTTP server on 127.0.0.1 that records every request and answers each with what the
// test's handler returns (or never answers, when the handler says so).
class ScriptedHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        std::map<QByteArray, QByteArray> headers; // lowercase names
        QByteArray body;
        // The name must be given in lowercase, as the keys are stored. An absent header and one
        // sent empty both come back as an empty array.
        QByteArray header(const QByteArray& name) const
        {
            auto it = headers.find(name);
            return it == headers.end() ? QByteArray() : it->second;
        }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        bool silent = false; // accept the request and never answer
    };
    using Handler = std::function<Response(const Request&)>;

    explicit ScriptedHttpServer(Handler handler = {}) : handler_(std::move(handler))
    {
        // Port 0 lets the system choose a free port, which the address methods read back.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    buffers_.erase(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    const std::vector<Request>& requests() const { return requests_; }
    std::vector<QByteArray> methods() const
    {
        std::vector<QByteArray> out;
        for (const auto& r : requests_)
            out.push_back(r.method);
        return out;
    }

private:
    void onData(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
            }
            // Without the header the lookup gives an empty array, which converts to 0, so the
            // request ends at its blank line.
            const qsizetype length = request.header("content-length").toLongLong();
            // With the blank line at 50 and a length of 10, 64 bytes are needed. Until then the
            // buffer stays whole and the headers are parsed again on the next arrival.
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            // Recorded before the handler runs, so silent requests are listed too.
            requests_.push_back(request);
            const Response response = handler_ ? handler_(request) : Response{};
            if (response.silent)
                continue;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            for (const auto& [name, value] : response.headers)
                out += name + ": " + value + "\r\n";
            out += "\r\n";
            // A HEAD answer still announces the body's length but carries no body.
            if (request.method != "HEAD")
                out += response.body;
            socket->write(out);
        }
    }

    Handler handler_;
    std::vector<Request> requests_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    QTcpServer server_; // last: its sockets go first, while the rest still stands
};
