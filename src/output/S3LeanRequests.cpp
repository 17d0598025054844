/*
 * Runs the signed PUT, HEAD and DELETE requests, and the unsigned HEAD that reads a server's
 * clock. An object call is checked and signed on the calling thread by objectRequest, then moves
 * to the main thread, where send starts it and turns its end into one Answer for the completion. A
 * request that is refused beforehand does not reach the network. An upload answered with 403 over
 * a suspected clock problem first asks the server for its date, corrects the shared offset and
 * runs once more with a new signature.
 */
#include "output/S3Lean.h"

#include "foundation/Clock.h"
#include "foundation/Networker.h"
#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// Reply bodies are read only this far, as they arrive; S3 error documents are a few hundred bytes.
constexpr qint64 kMaxErrorBody = 64 * 1024;

// The manager belongs to the application object and is deleted with it; the QPointer then turns
// null instead of dangling. It must be reached on the main thread, because a manager can be used
// only on the thread it lives in.
QNetworkAccessManager& loader()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// The network runs on the main thread; work handed in from elsewhere hops there first.
void onMain(std::function<void()> fn)
{
    // On the main thread the work runs before this returns. From another thread it is queued and
    // runs later, so the function must own everything it captures.
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

QNetworkRequest makeRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are answers the user must see (wrong region), not something to follow.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The signed "host" header is sent as set; HTTP/2 would carry the host in its own field.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// A request carrying its signature, the signed headers and their date.
QNetworkRequest signedRequest(const QUrl& url, const SigV4::Signed& signature,
                              const std::vector<SigV4::Header>& headers)
{
    // The server recomputes the signature from the headers that arrive, so the list must be the
    // one that was signed, with the values unchanged.
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Authorization", signature.authorization);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Taken from the signature and not from the clock, because a date even one second off the
    // signed one would break the match.
    request.setRawHeader("x-amz-date", signature.requestDate);
    return request;
}

// The outcome of one request as the completions see it.
struct Answer {
    // Http covers every status, 4xx and 5xx included, and is the only kind with a body and a date.
    // Transport is a failure without a status, or the idle timeout, and is the only kind with a
    // message. NoResponse is an end with neither status nor error.
    enum Kind { Transport, Http, NoResponse } kind = NoResponse;
    int code = -1;       // HTTP status or transport error code
    QString message;     // transport error text
    QByteArray body;     // start of the body
    QByteArray date;     // the Date header
};

// Transport failures carry the codes of the user messages table.
std::pair<int, QString> transportError(QNetworkReply* reply, bool timedOut, const QList<QSslError>& sslErrors)
{
    // Must come first: the idle timeout ends in abort(), which Qt reports as
    // OperationCanceledError, and that would come out as -999 below.
    if (timedOut)
        return {-1001, QStringLiteral("The request timed out.")};
    const QString text = reply->errorString();
    switch (reply->error()) {
    case QNetworkReply::TimeoutError: return {-1001, QStringLiteral("The request timed out.")};
    case QNetworkReply::HostNotFoundError:
        return {-1003, QStringLiteral("A server with the specified hostname could not be found.")};
    case QNetworkReply::ConnectionRefusedError: return {-1004, QStringLiteral("Could not connect to the server.")};
    case QNetworkReply::RemoteHostClosedError: return {-1005, QStringLiteral("The network connection was lost.")};
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return {-1009, QStringLiteral("The Internet connection appears to be offline.")};
    case QNetworkReply::SslHandshakeFailedError: {
        // Qt gives one handshake error for every certificate problem, so the recorded list
        // decides. An expiry anywhere in it wins: a certificate that is both expired and
        // self-signed gives -1201. Other entries give -1202, and an empty list gives -1200.
        for (const QSslError& e : sslErrors) {
            if (e.error() == QSslError::CertificateExpired || e.error() == QSslError::CertificateNotYetValid)
                return {-1201, QStringLiteral("The certificate for this server has expired or is not yet valid.")};
        }
        if (!sslErrors.isEmpty())
            return {-1202, QStringLiteral("The certificate for this server is invalid.")};
        return {-1200, QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.")};
    }
    case QNetworkReply::OperationCanceledError: return {-999, QStringLiteral("cancelled")};
    // Errors without a code of their own keep Qt's text, since -1 says nothing about the cause.
    default: return {-1, text};
    }
}

// What one request has seen so far.
struct Progress {
    // Monotonic, so that a change of the system time can neither cause nor delay a timeout.
    double lastActivity = 0; // on the program's monotonic clock
    bool timedOut = false;
    // Kept from the sslErrors signal, because the finished handler needs the details to choose a
    // code.
    QList<QSslError> sslErrors;
};

// Gives the request up once nothing has moved, up or down, for `limit` seconds: a slow link
// that keeps moving is waited for, a silent one is not.
void watchIdle(QNetworkReply* reply, const std::shared_ptr<Progress>& progress, double limit, double delay)
{
    // Activity does not restart the timer; it only moves lastActivity, and the timer works out the
    // rest when it fires. With a limit of 60 and the last movement 15 seconds ago, it looks again
    // in 45 seconds.
    Clock::schedule(delay, reply, [reply, progress, limit] {
        if (!reply->isRunning())
            return;
        const double idle = Clock::monotonicSeconds() - progress->lastActivity;
        if (idle >= limit) {
            // Set before abort(), because abort() emits finished and that handler reads the flag.
            progress->timedOut = true;
            reply->abort();
        } else {
            watchIdle(reply, progress, limit, limit - idle);
        }
    });
}

// The body of an upload, handed to the network layer as it asks for more: each ask means the
// link moved. (Qt's own progress signals come at most ten times a second, and skip the rest.)
class UploadSource : public QIODevice {
public:
    UploadSource(QByteArray data, std::function<void()> taken)
        : data_(std::move(data))
        , taken_(std::move(taken))
    {
        // The network layer takes only a device that is already open for reading.
        open(QIODevice::ReadOnly);
    }
    // Random access with a known size lets Qt state the content length without first buffering the
    // whole body.
    bool isSequential() const override { return false; }
    qint64 size() const override { return data_.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // Gives out what is left after the current position, at most max: 100 bytes at position 90
        // with a max of 64 yield 10. Past the last byte it yields 0.
        const qint64 n = std::clamp<qint64>(data_.size() - pos(), 0, max);
        std::memcpy(out, data_.constData() + pos(), static_cast<size_t>(n));
        // A read at the end hands over nothing, so it does not count as movement.
        if (n > 0)
            taken_();
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Its own reference to the bytes, so they last as long as the device, well after send() has
    // returned.
    QByteArray data_;
    std::function<void()> taken_;
};

// Sends a request on the main thread and hands its answer to done, once.
void send(const QByteArray& verb, QNetworkRequest request, const QByteArray& body, int idleSeconds,
          const QString& place, std::function<void(const Answer&)> done)
{
    // Shared by the activity handlers, the idle timer and the finished handler, which outlive this
    // call; the last one to go frees it.
    auto progress = std::make_shared<Progress>();
    progress->lastActivity = Clock::monotonicSeconds();
    const auto moved = [progress] { progress->lastActivity = Clock::monotonicSeconds(); };
    QNetworkAccessManager& nam = loader();
    UploadSource* source = nullptr;
    QNetworkReply* reply = nullptr;
    if (verb == "PUT") {
        source = new UploadSource(body, moved);
        reply = nam.put(request, source);
        // The reply exists only once put() has returned, so the source gets its parent afterwards.
        // It must stay alive while the reply reads from it, and it is then deleted with the reply.
        source->setParent(reply);
    } else {
        reply = verb == "DELETE" ? nam.deleteResource(request)
            : verb == "HEAD"     ? nam.head(request)
                                 : nam.sendCustomRequest(request, verb, body);
    }
    // Attached before control goes back to the event loop, so that the limit holds from the first
    // bytes of the body.
    auto* kept = new Networker::BoundedBody(reply, kMaxErrorBody);
    // An upload also reports movement through its source. These signals add the progress Qt itself
    // reports, the arrival of headers and the arrival of body data.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, moved);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, moved);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, moved);
    // The errors are only recorded. Nothing tells the reply to ignore them, so the handshake still
    // fails.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [progress](const QList<QSslError>& errors) { progress->sslErrors = errors; });
    watchIdle(reply, progress, idleSeconds, idleSeconds);
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, kept, progress, place, done = std::move(done)] {
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt sets an error for statuses such as 403 too, so an error alone does not mean that the
        // transport failed: with a status present, the reply counts as Http. Only the idle timeout
        // overrides a status that has already arrived.
        if (progress->timedOut || (!status.isValid() && reply->error() != QNetworkReply::NoError)) {
            answer.kind = Answer::Transport;
            std::tie(answer.code, answer.message) = transportError(reply, progress->timedOut, progress->sslErrors);
        } else if (status.isValid()) {
            answer.kind = Answer::Http;
            answer.code = status.toInt();
            answer.body = kept->take();
            answer.date = reply->rawHeader("Date");
            if (kept->cut())
                Telemetry::shared().oops(place, QStringLiteral("Status %1 with a body longer than %2 bytes: read the "
                                                               "first %2 and stopped the reply")
                                                    .arg(answer.code)
                                                    .arg(kMaxErrorBody));
        }
        // Deleted later and not here, because this code runs inside one of the reply's own
        // signals.
        reply->deleteLater();
        done(answer);
    });
}

// Bytes that are not UTF-8 give an empty string. In upload that means no error code and no
// suspicion of the clock, so a 403 with such a body is reported without a retry.
QString decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

// The error code of an S3 error reply ("SignatureDoesNotMatch", "RequestTimeTooSkewed" …), as the
// server wrote it; empty when the reply carries none. Only a plain word is taken: it goes into
// the error line.
QString errorCode(const QString& text)
{
    static const QRegularExpression code(QStringLiteral("<Code>\\s*([A-Za-z0-9.]{1,64})\\s*</Code>"));
    // A code longer than 64 characters, or with anything but letters, digits and dots in it, does
    // not match.
    const QRegularExpressionMatch match = code.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

// On each way out without a value the completion has already been called, so the caller must
// simply return; calling it again would report one request twice.
std::optional<S3Lean::ObjectRequest> S3Lean::objectRequest(const QByteArray& method, const QString& bucket,
                                                           const QString& key, const QByteArray& query,
                                                           const QByteArray& payloadHash,
                                                           std::vector<SigV4::Header> headers, bool signable,
                                                           const Completion& completion) const
{
    if (const auto problem = requestProblem(bucket)) {
        completion(false, *problem, -1);
        return std::nullopt;
    }
    ObjectRequest out;
    out.host = host(bucket);
    const QByteArray uri = canonicalURI(bucket, key);
    if (const auto problem = pathProblem(uri)) {
        completion(false, *problem, -1);
        return std::nullopt;
    }
    // Both must be in the list before signing, so that the signature covers them; the same list is
    // sent later by signedRequest.
    headers.push_back({"host", out.host.toUtf8()});
    headers.push_back({"x-amz-content-sha256", payloadHash});
    // An unsignable part takes the same way out as a failed signature, but only after the bucket
    // and the path have been checked, so their more exact messages come first.
    const auto signature = signable ? signRequest(method, uri, query, headers, payloadHash, key) : std::nullopt;
    if (!signature) {
        completion(false, QStringLiteral("Failed to sign the request"), -1);
        return std::nullopt;
    }
    // Uses the very bytes that were signed; encoding the key a second time could give another
    // path.
    QString text = baseURL(bucket) + QString::fromLatin1(uri);
    if (!query.isEmpty())
        text += '?' + QString::fromLatin1(query);
    out.url = QUrl(text, QUrl::StrictMode);
    // requestProblem applies the URL policy only to a set endpoint; here it is applied to the
    // finished address, AWS hosts included.
    if (!out.url.isValid() || !UrlPolicy::allowed(out.url)) {
        completion(false, QStringLiteral("The URL seems wrong"), -1);
        return std::nullopt;
    }
    out.signature = *signature;
    out.headers = std::move(headers);
    return out;
}

void S3Lean::upload(const QByteArray& data, const QString& bucket, const QString& key, int attempt,
                    Completion completion, bool onlyIfAbsent)
{
    // The hash goes into a signed header, so the body sent must be exactly these bytes.
    const QByteArray payloadHash = SigV4::sha256Hex(data);
    const auto prepared = objectRequest("PUT", bucket, key, {}, payloadHash, {{"content-type", contentType(key).toUtf8()}},
                                        true, completion);
    if (!prepared)
        return;
    const QString host = prepared->host;
    QNetworkRequest request = signedRequest(prepared->url, prepared->signature, prepared->headers);
    // Added after signing, so the signature does not cover it. SigV4 allows that, because the
    // signature names the headers it covers.
    if (onlyIfAbsent)
        request.setRawHeader("If-None-Match", "*");

    // The answer comes after upload() has returned, and a retry needs the client then, so the
    // callbacks keep it alive. This works only for a client held by a shared_ptr, as make()
    // returns it.
    auto self = shared_from_this();
    onMain([self, request, data, bucket, key, attempt, host, onlyIfAbsent, completion = std::move(completion)]() mutable {
        send("PUT", request, data, kUploadTimeoutSeconds, QStringLiteral("upload(data:bucket:key:attempt:completion:)"),
             [self, data, bucket, key, attempt, host, onlyIfAbsent, completion](const Answer& answer) {
                 if (answer.kind == Answer::Transport) {
                     completion(false, answer.message, answer.code);
                     return;
                 }
                 if (answer.kind == Answer::NoResponse) {
                     completion(false, QStringLiteral("No HTTP response received"), -1);
                     return;
                 }
                 const int status = answer.code;
                 if (status >= 200 && status <= 299) {
                     completion(true, QString(), status);
                     return;
                 }
                 const QString text = decodeUtf8(answer.body);
                 // Searches the whole body with case respected, so "RequestTimeTooSkewed" counts
                 // through the "Time" in it. A signature mismatch counts too, since a wrong date
                 // can be behind it.
                 const bool timeSuspect = text.contains(QLatin1String("Time"))
                     || text.contains(QLatin1String("SignatureDoesNotMatch"));
                 // The error line names what the server said, whatever the retry assumes.
                 const QString code = errorCode(text);
                 // Only attempt 0 gets in here, so the retry, which runs as attempt 1, cannot
                 // start a third. The completion is left alone on this path; the second upload
                 // calls it.
                 if (status == 403 && timeSuspect && attempt == 0) {
                     const QString said = code.isEmpty() ? QStringLiteral("403 without an error code") : code;
                     // The callback runs even when no usable date was read, so the second attempt
                     // is made in that case too, with the offset as it was.
                     self->serverDate(host, [self, data, bucket, key, attempt, onlyIfAbsent, completion, said] {
                         Telemetry::shared().oops(QStringLiteral("upload(data:bucket:key:attempt:completion:)"),
                                                  said + QStringLiteral(": ") + skewText(clockSkew()));
                         // Starts from the top instead of resending the request, because the date
                         // header and the signature must be made again with the new offset.
                         self->upload(data, bucket, key, attempt + 1, completion, onlyIfAbsent);
                     });
                     return;
                 }
                 Telemetry::shared().oops(QStringLiteral("upload(data:bucket:key:attempt:completion:)"),
                                          QStringLiteral("Failed S3 uploading. clockSkew: ") + skewText(clockSkew())
                                              + QStringLiteral(", statusCode: ") + QString::number(status)
                                              + QStringLiteral(", attempt: ") + QString::number(attempt)
                                              + (code.isEmpty() ? QString() : QStringLiteral(", code: ") + code));
                 // The caller gets the status alone; the server's own error code goes only into
                 // the log entry above.
                 completion(false, QStringLiteral("Upload failed with status: ") + QString::number(status), status);
             });
    });
}

void S3Lean::headObject(const QString& bucket, const QString& key, Completion completion)
{
    // A HEAD has no body, but the payload hash is still a signed header, so the hash of empty data
    // is used.
    const auto prepared = objectRequest("HEAD", bucket, key, {}, SigV4::sha256Hex({}), {}, true, completion);
    if (!prepared)
        return;
    const QNetworkRequest request = signedRequest(prepared->url, prepared->signature, prepared->headers);
    onMain([request, completion = std::move(completion)]() mutable {
        send("HEAD", request, {}, kUploadTimeoutSeconds, QStringLiteral("headObject(bucket:key:completion:)"),
             [completion](const Answer& answer) {
            // An HTTP answer has an empty message, so the code must tell a missing object from a
            // failure: 404 means no such object, while transport codes are all negative.
            if (answer.kind == Answer::Transport)
                completion(false, answer.message, answer.code);
            else if (answer.kind == Answer::NoResponse)
                completion(false, QStringLiteral("No HTTP response received"), -1);
            else
                completion(answer.code >= 200 && answer.code <= 299, QString(), answer.code);
        });
    });
}

void S3Lean::deleteObject(const QString& bucket, const QString& key, const std::optional<QString>& versionId,
                          Completion completion)
{
    std::map<QString, QString> params;
    // An empty version id is treated like none: the query stays empty and the request names only
    // the key.
    if (versionId && !versionId->isEmpty())
        params[QStringLiteral("versionId")] = *versionId;
    // Tested before canonicalQuery, which would convert the id without complaint. The empty query
    // used otherwise is not sent, because objectRequest refuses the request when signable is
    // false.
    const bool signable = !versionId || encodable(*versionId);
    const QByteArray query = signable ? canonicalQuery(params) : QByteArray();
    const auto prepared =
        objectRequest("DELETE", bucket, key, query, SigV4::sha256Hex({}), {}, signable, completion);
    if (!prepared)
        return;
    const QNetworkRequest request = signedRequest(prepared->url, prepared->signature, prepared->headers);

    onMain([request, completion = std::move(completion)]() mutable {
        send("DELETE", request, {}, kUploadTimeoutSeconds,
             QStringLiteral("deleteObject(bucket:key:versionId:completion:)"), [completion](const Answer& answer) {
            // Any 2xx counts as success, including the 204 that S3 normally gives for a delete.
            if (answer.kind == Answer::Transport)
                completion(false, answer.message, answer.code);
            else if (answer.kind == Answer::NoResponse)
                completion(false, QStringLiteral("No HTTP response received"), -1);
            else if (answer.code >= 200 && answer.code <= 299)
                completion(true, QString(), answer.code);
            else
                completion(false, QStringLiteral("Delete failed with status: ") + QString::number(answer.code),
                           answer.code);
        });
    });
}

// The completion takes no result and runs in every case: for an address that cannot be used, for a
// failed request and for a date that is missing or refused. The caller goes on with whatever
// offset is then set.
void S3Lean::serverDate(const QString& host, std::function<void()> completion)
{
    const QUrl url(scheme_ + QStringLiteral("://") + host + '/', QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !UrlPolicy::allowed(url)) {
        completion();
        return;
    }
    // Sent unsigned, since a signature made with a wrong clock could itself be refused. The status
    // does not matter, because an error reply carries a Date header as well.
    const QNetworkRequest request = makeRequest(url);
    onMain([request, completion = std::move(completion)]() mutable {
        send("HEAD", request, {}, kDateTimeoutSeconds, QStringLiteral("serverDate(host:completion:)"),
             [completion](const Answer& answer) {
            if (answer.kind == Answer::Http && !answer.date.isEmpty()) {
                if (const auto server = parseHttpDate(QString::fromLatin1(answer.date))) {
                    // Measured against the bare local clock and not signingTime(), so the new
                    // offset replaces the old one and does not add to it. A server at 1000 and a
                    // local clock at 940 give 60, which signingTime() then adds.
                    const double skew = *server - Clock::nowSeconds();
                    // A server whose clock is off by more than a day is not a clock to trust.
                    if (std::abs(skew) <= kMaxClockSkew)
                        setClockSkew(skew);
                }
            }
            completion();
        });
    });
}
