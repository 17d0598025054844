/*
 * Serves HTTP/1.1 on a loopback port, plain or over TLS, and gives a client under test the answers
 * the test has set up. accept() wraps a socket in a Connection, readFrom() gathers bytes until a
 * request is whole, answer() picks the response, and write() sends it at once, through pump() or
 * through trickle(). finish() then closes the connection or returns to readFrom() for the next
 * request. The event loop of the server's thread drives all this, so a test there must wait with
 * waitFor() and not block.
 */
#include "support/FakeHttpServer.h"

#include "foundation/Clock.h"

#include <QHostAddress>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <mutex>

namespace {

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made once per
// process with keys that never leave it.
struct TestPki {
    QSslCertificate ca;
    QSslCertificate leaf;
    QSslKey leafKey;
};

QByteArray pemOf(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    QByteArray out(data, static_cast<int>(size));
    BIO_free(bio);
    return out;
}

QByteArray pemOf(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase: the key is written unencrypted, so QSslKey can read it without
    // one.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray out(data, static_cast<int>(size));
    BIO_free(bio);
    return out;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names issuer and subject, from which the values "hash" and "keyid" are computed.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// Without an issuer the result is a self-signed authority, otherwise a server certificate signed
// with issuerKey. The caller owns the certificate and frees it.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, so a small clock difference does not make it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    // Set before the extensions, because the subject key identifier is a hash of this key.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Glimra tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (issuer) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Clients compare the host with these names; an address in a URL matches an IP entry, not
        // a DNS one.
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
        // Copied from the issuer's subject key identifier, so the authority has to carry that
        // extension already.
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    }
    // Comes last, as the signature covers every field and extension set above.
    X509_sign(cert, issuer ? issuerKey : key, EVP_sha256());
    return cert;
}

const TestPki& testPki()
{
    static TestPki pki;
    static std::once_flag once;
    std::call_once(once, [] {
        EVP_PKEY* caKey = EVP_EC_gen("P-256");
        EVP_PKEY* leafKey = EVP_EC_gen("P-256");
        // The authority comes first: the server certificate takes its issuer name and key
        // identifier from it and is signed with its key.
        X509* ca = makeCertificate(caKey, "Glimra Test CA", nullptr, nullptr, 1);
        X509* leaf = makeCertificate(leafKey, "127.0.0.1", ca, caKey, 2);
        pki.ca = QSslCertificate(pemOf(ca), QSsl::Pem);
        pki.leaf = QSslCertificate(pemOf(leaf), QSsl::Pem);
        pki.leafKey = QSslKey(pemOf(leafKey), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
        // The Qt objects were parsed from PEM copies and do not refer to these, so they can be
        // freed here.
        X509_free(leaf);
        X509_free(ca);
        EVP_PKEY_free(leafKey);
        EVP_PKEY_free(caKey);
    });
    return pki;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool hasHeaderIn(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Parses one chunked body starting at `from`; returns the offset after it, or -1 when incomplete.
qsizetype parseChunked(const QByteArray& buffer, qsizetype from, QByteArray* body)
{
    qsizetype pos = from;
    // Parsing starts over on each call as more bytes arrive, so what an incomplete attempt left is
    // dropped. For "5\r\nhello\r\n0\r\n\r\n" from 0, the data starts at 3, the next size line at
    // 10, and the result is 15.
    body->clear();
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return -1;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        // A size line may carry an extension after a semicolon: "1a;x=1" is cut to "1a", which is
        // 26 bytes.
        const qsizetype semicolon = sizeText.indexOf(';');
        if (semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return -1;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers (none expected) end with an empty line.
            const qsizetype end = buffer.indexOf("\r\n", pos);
            return end < 0 ? -1 : end + 2;
        }
        // The 2 is the line break that follows the data; a chunk is taken once that has arrived as
        // well.
        if (buffer.size() < pos + size + 2)
            return -1;
        body->append(buffer.mid(pos, size));
        pos += size + 2;
    }
}

} // namespace

// The state of one socket. The socket is its parent, so both go together, and the signal handlers
// that use it as context are disconnected with it.
struct FakeHttpServer::Connection : QObject {
    explicit Connection(QTcpSocket* s) : QObject(s), socket(s) {}
    QTcpSocket* socket;
    QByteArray buffer;
    // Set while a request is being answered; later requests wait in the buffer until finish()
    // clears it.
    bool busy = false;
    qint64 allowance = -1; // bytes it may still read before the next pace step; -1: any
    qint64 read = 0;
    bool paced = false;
    qint64 streamLeft = 0; // body bytes of a streamed response still to write
};

// Gives the first match, ignoring case. A missing header and an empty one look the same here;
// hasHeader() tells them apart.
QByteArray FakeRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool FakeRequest::hasHeader(const QByteArray& name) const
{
    return hasHeaderIn(headers, name);
}

FakeResponse FakeResponse::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

FakeResponse FakeResponse::json(const QByteArray& body, int status)
{
    return text(status, body, "application/json");
}

FakeResponse FakeResponse::never()
{
    FakeResponse r;
    r.neverAnswer = true;
    return r;
}

FakeResponse FakeResponse::drop()
{
    FakeResponse r;
    r.dropConnection = true;
    return r;
}

FakeHttpServer::FakeHttpServer(Mode mode, QObject* parent) : QObject(parent), mode_(mode)
{
    if (mode == Mode::Https) {
        const TestPki& pki = testPki();
        auto* ssl = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The server's own certificate has to lead the chain, with its issuer after it.
        config.setLocalCertificateChain({pki.leaf, pki.ca});
        config.setPrivateKey(pki.leafKey);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        // HTTP/1.1 only: clients that offer HTTP/2 fall back to it.
        config.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        ssl->setSslConfiguration(config);
        server_ = ssl;
    } else {
        server_ = new QTcpServer(this);
    }
    // Over TLS a socket joins the pending queue after its handshake, so accept() follows the
    // queue's signal.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, &FakeHttpServer::accept);
    // Port 0 lets the system pick a free one, which port() reports, so servers can run side by
    // side.
    server_->listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer()
{
    if (trusting_)
        QSslConfiguration::setDefaultConfiguration(savedDefault_);
}

bool FakeHttpServer::isListening() const
{
    return server_->isListening();
}

quint16 FakeHttpServer::port() const
{
    return server_->serverPort();
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(mode_ == Mode::Https ? "https" : "http").arg(port());
}

QString FakeHttpServer::url(const QString& path) const
{
    return baseUrl() + (path.startsWith('/') ? path : "/" + path);
}

void FakeHttpServer::enqueue(const FakeResponse& response)
{
    queue_.push_back(response);
}

void FakeHttpServer::setHandler(Handler handler)
{
    handler_ = std::move(handler);
}

void FakeHttpServer::setDefaultResponse(const FakeResponse& response)
{
    default_ = response;
}

FakeRequest FakeHttpServer::lastRequest() const
{
    return requests_.isEmpty() ? FakeRequest{} : requests_.last();
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs)
{
    return waitFor([this, count] { return requestCount() >= count; }, timeoutMs);
}

bool FakeHttpServer::waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    // Events are processed during the wait, which lets the server answer a client on the same
    // thread.
    return QTest::qWaitFor(predicate, timeoutMs);
}

QSslCertificate FakeHttpServer::caCertificate()
{
    return testPki().ca;
}

QSslConfiguration FakeHttpServer::sslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(caCertificate());
    return config;
}

void FakeHttpServer::trustGlobally()
{
    // A second call would save the already changed default, and the destructor would then restore
    // the wrong one.
    if (trusting_)
        return;
    savedDefault_ = QSslConfiguration::defaultConfiguration();
    trusting_ = true;
    QSslConfiguration config = savedDefault_;
    config.addCaCertificate(caCertificate());
    QSslConfiguration::setDefaultConfiguration(config);
}

void FakeHttpServer::setReadPace(qint64 bytesPerStep, double stepSeconds, qint64 stopAfter)
{
    // accept() looks at the pace when a connection comes in, so set it before the client connects.
    // Negative bytes mean no pacing, a negative stopAfter no limit.
    pace_ = {bytesPerStep, stepSeconds, stopAfter};
}

qint64 FakeHttpServer::bytesWaiting() const
{
    qint64 waiting = 0;
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
        waiting += socket->bytesAvailable();
    return waiting;
}

void FakeHttpServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connections_;
        auto* connection = new Connection(socket);
        connect(socket, &QTcpSocket::readyRead, connection, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::bytesWritten, connection, [this, connection] { pump(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (pace_.bytes >= 0) {
            connection->paced = true;
            // A bounded buffer makes unread bytes back up to the client through TCP flow control.
            // Qt takes 0 as unlimited, hence at least 1.
            socket->setReadBufferSize(std::max<qint64>(pace_.bytes, 1));
            paceStep(connection);
        } else {
            // Bytes may have arrived before readyRead was connected, and no signal would come for
            // them.
            readFrom(connection);
        }
    }
}

void FakeHttpServer::paceStep(Connection* connection)
{
    qint64 step = pace_.bytes;
    // With 1000 bytes a step and stopAfter 2500, a client that sends enough is read 1000, 1000,
    // 500 and then 0 bytes.
    if (pace_.stopAfter >= 0)
        step = std::clamp<qint64>(pace_.stopAfter - connection->read, 0, step);
    // Replaced, not added to, so what one step leaves unused does not pile up.
    connection->allowance = step;
    readFrom(connection);
    Clock::schedule(pace_.seconds, connection, [this, connection] { paceStep(connection); });
}

void FakeHttpServer::readFrom(Connection* connection)
{
    const QByteArray got = connection->paced ? connection->socket->read(connection->allowance)
                                             : connection->socket->readAll();
    if (connection->paced)
        connection->allowance -= got.size();
    connection->read += got.size();
    bytesRead_ += got.size();
    connection->buffer.append(got);
    // Takes one whole request per turn. An incomplete one stays in the buffer and is parsed from
    // its start when more bytes come.
    while (!connection->busy) {
        QByteArray& buffer = connection->buffer;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        FakeRequest request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.encrypted = qobject_cast<QSslSocket*>(connection->socket) != nullptr;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // The target has no host, so one is put in front for parsing: "/a?b=1" gives the path "/a"
        // and the query b=1.
        const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + request.target);
        request.path = target.path();
        request.query = QUrlQuery(target);

        qsizetype end = headerEnd + 4;
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            end = parseChunked(buffer, end, &request.body);
            if (end < 0)
                return;
        } else {
            // A missing header converts to 0, so the request has an empty body.
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (buffer.size() < end + length)
                return;
            request.body = buffer.mid(end, length);
            end += length;
        }
        // Removed before answering, because answer() can run through finish() back into this
        // method, which must find the next request at the front.
        buffer.remove(0, end);
        answer(connection, request);
    }
}

FakeResponse FakeHttpServer::nextResponse(const FakeRequest& request)
{
    // Queued responses go first, each used once; then the handler, if set; then the default.
    if (!queue_.empty()) {
        FakeResponse r = queue_.front();
        queue_.pop_front();
        return r;
    }
    if (handler_)
        return handler_(request);
    return default_;
}

void FakeHttpServer::answer(Connection* connection, const FakeRequest& request)
{
    connection->busy = true;
    requests_.append(request);
    // Chosen before the signal goes out, so a response that a slot enqueues serves a later
    // request.
    const FakeResponse response = nextResponse(request);
    emit requestReceived(request);
    // The connection stays open and busy, so the client meets its own timeout and nothing more is
    // answered on it.
    if (response.neverAnswer)
        return;
    if (response.dropConnection) {
        connection->socket->abort();
        return;
    }
    const bool keepAlive = request.header("Connection").toLower() != "close";
    const bool head = request.method == "HEAD";
    // Holds copies, because a delayed send runs after answer() has returned.
    auto send = [this, connection, response, keepAlive, head] {
        FakeResponse r = response;
        if (head) {
            r.body.clear();
            r.streamBytes = 0;
            r.trickleBytes = 0;
        }
        // A streamed response ends by closing the connection, so its header must say so.
        write(connection, r, keepAlive && r.streamBytes == 0);
    };
    if (response.delaySeconds > 0)
        Clock::schedule(response.delaySeconds, connection, send);
    else
        send();
}

void FakeHttpServer::write(Connection* connection, const FakeResponse& response, bool keepAlive)
{
    const qint64 length = response.streamBytes > 0 ? response.streamBytes : response.body.size();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    // A response can state its own length, even one that differs from the body sent.
    if (!hasHeaderIn(response.headers, "Content-Length"))
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (response.streamBytes > 0) {
        connection->socket->write(out);
        connection->streamLeft = response.streamBytes;
        // This call starts the stream; bytesWritten signals call pump() again as the socket
        // drains.
        pump(connection);
        return;
    }
    if (response.trickleBytes > 0 && !response.body.isEmpty()) {
        connection->socket->write(out);
        trickle(connection, response.body, response.trickleBytes, response.trickleSeconds, keepAlive);
        return;
    }
    out += response.body;
    connection->socket->write(out);
    finish(connection, keepAlive);
}

void FakeHttpServer::finish(Connection* connection, bool keepAlive)
{
    connection->busy = false;
    if (!keepAlive) {
        // Closes after the queued bytes are written, unlike the abort() of a dropped connection.
        connection->socket->disconnectFromHost();
        return;
    }
    // A request that arrived during the answer is already in the buffer, so it is looked for
    // without waiting for readyRead.
    readFrom(connection);
}

void FakeHttpServer::pump(Connection* connection)
{
    // Keeps about a megabyte queued: the client's reading sets the pace, and the body is never
    // held whole.
    static const QByteArray chunk(64 * 1024, 'x');
    // bytesWritten also fires for ordinary responses, which have nothing left to stream and stop
    // here.
    if (connection->streamLeft <= 0)
        return;
    while (connection->streamLeft > 0 && connection->socket->bytesToWrite() < 1024 * 1024) {
        // The last piece may be short: 100000 bytes go out as 65536 and 34464.
        const qint64 n = std::min<qint64>(chunk.size(), connection->streamLeft);
        connection->socket->write(chunk.constData(), n);
        connection->streamLeft -= n;
        bodyBytesSent_ += n;
    }
    // Reached once per stream, since a later call returns at the top.
    if (connection->streamLeft == 0)
        finish(connection, false);
}

void FakeHttpServer::trickle(Connection* connection, QByteArray rest, qint64 piece, double seconds, bool keepAlive)
{
    // Ten bytes in pieces of 4 go out as 4, 4 and 2, with a pause after the first two; the last
    // piece finishes the response directly.
    const QByteArray now = rest.left(piece);
    connection->socket->write(now);
    bodyBytesSent_ += now.size();
    rest.remove(0, now.size());
    if (rest.isEmpty()) {
        finish(connection, keepAlive);
        return;
    }
    Clock::schedule(seconds, connection, [this, connection, rest, piece, seconds, keepAlive] {
        trickle(connection, rest, piece, seconds, keepAlive);
    });
}
