#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>

class QTcpServer;
class QTcpSocket;

// One request as the fake server received it.
struct FakeRequest {
    QByteArray method;
    QString path;          // decoded path, without the query
    QByteArray target;     // the request target exactly as sent ("/a/b?x=1")
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order sent, names as sent
    QByteArray body;       // de-chunked when the request was chunked
    bool encrypted = false;

    // The value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// What the server answers to one request.
struct FakeResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Seconds to wait before answering, on the program's clock (a ManualClock moves it by hand).
    double delaySeconds = 0;
    // Keeps the connection open and never answers (for time-out tests).
    bool neverAnswer = false;
    // Closes the connection without answering (a transport error on the client side).
    bool dropConnection = false;
    // A body of this many bytes, made up as the client takes it (never held whole); the
    // connection closes after it. Used instead of `body` when above 0.
    qint64 streamBytes = 0;
    // Sends the body this many bytes at a time, one piece every `trickleSeconds` on the
    // program's clock, after the status and headers (0: all at once).
    qint64 trickleBytes = 0;
    double trickleSeconds = 0;

    static FakeResponse text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
    static FakeResponse json(const QByteArray& body, int status = 200);
    static FakeResponse never();
    static FakeResponse drop();
};

// An HTTP or HTTPS server on 127.0.0.1 with a free port, for tests on the main thread. It records
// every request and answers from a queue of scripted responses, then from the handler, then with
// the default response (200, empty body). HTTPS uses a certificate made for this process by a
// throw-away certificate authority; callers trust it with sslConfiguration(), caCertificate() or
// trustGlobally().
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Http, Https };
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    explicit FakeHttpServer(Mode mode = Mode::Http, QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    Mode mode() const { return mode_; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", without a trailing slash.
    QString baseUrl() const;
    // baseUrl() followed by the path ("/" put in front when missing).
    QString url(const QString& path) const;

    void enqueue(const FakeResponse& response);
    void setHandler(Handler handler);
    void setDefaultResponse(const FakeResponse& response);

    const QList<FakeRequest>& requests() const { return requests_; }
    int requestCount() const { return static_cast<int>(requests_.size()); }
    FakeRequest lastRequest() const;
    void clearRequests() { requests_.clear(); }
    // Connections accepted so far (an HTTPS one counts after its handshake).
    int connectionCount() const { return connections_; }

    // Reads requests slowly, for connections accepted from now on: `bytesPerStep` bytes at
    // once, then as many again every `stepSeconds` on the program's clock, and nothing more
    // once a connection has read `stopAfter` bytes (-1: no end).
    void setReadPace(qint64 bytesPerStep, double stepSeconds, qint64 stopAfter = -1);
    // Request bytes read from connections so far, and bytes received but not yet read.
    qint64 bytesRead() const { return bytesRead_; }
    qint64 bytesWaiting() const;
    // Body bytes of streamed and trickled responses written so far.
    qint64 bodyBytesSent() const { return bodyBytesSent_; }

    // Runs the event loop until `count` requests have arrived or the time is up.
    bool waitForRequests(int count = 1, int timeoutMs = 5000);
    // Runs the event loop until the predicate holds or the time is up.
    static bool waitFor(const std::function<bool()>& predicate, int timeoutMs = 5000);

    // The certificate authority that signed the server's certificate (the same for every
    // HTTPS server of the process).
    static QSslCertificate caCertificate();
    // The default client configuration with the certificate authority added to its CA list.
    static QSslConfiguration sslConfiguration();
    // Adds the certificate authority to QSslConfiguration::defaultConfiguration() until this
    // server goes away, so that code which builds its own requests trusts the server.
    void trustGlobally();

signals:
    void requestReceived(const FakeRequest& request);

private:
    struct Connection;
    void accept();
    void readFrom(Connection* connection);
    void answer(Connection* connection, const FakeRequest& request);
    void write(Connection* connection, const FakeResponse& response, bool keepAlive);
    void finish(Connection* connection, bool keepAlive);
    void pump(Connection* connection);
    void trickle(Connection* connection, QByteArray rest, qint64 piece, double seconds, bool keepAlive);
    void paceStep(Connection* connection);
    FakeResponse nextResponse(const FakeRequest& request);

    Mode mode_;
    QTcpServer* server_ = nullptr;
    std::deque<FakeResponse> queue_;
    Handler handler_;
    FakeResponse default_;
    QList<FakeRequest> requests_;
    int connections_ = 0;
    struct Pace {
        qint64 bytes = -1;
        double seconds = 0;
        qint64 stopAfter = -1;
    } pace_;
    qint64 bytesRead_ = 0;
    qint64 bodyBytesSent_ = 0;
    bool trusting_ = false;
    QSslConfiguration savedDefault_;
};
