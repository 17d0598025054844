/*
 * Builds multipart and JSON bodies, posts them and picks single values out of JSON replies. Both
 * POST functions check the address and set the headers and time-out on the calling thread, then
 * pass the request to send(), which moves to the main thread, guards redirects and reduces the
 * result to one Outcome. Each wraps its callback in a lambda that turns this Outcome into data or
 * an error text. The boundary is shared by the part builders and the POST, so parts and header
 * agree within one process. Refused addresses, overlong replies and unreadable JSON are also
 * reported to Telemetry.
 */
#include "foundation/Networker.h"

#include "foundation/Str.h"
#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"
#include "foundation/Util.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>

namespace Networker {

namespace {

const QByteArray kCrLf = "\r\n";

// Read when a request is built, so a change reaches later requests and not those under way.
std::atomic<double> multipartTimeout{30};
std::atomic<double> jsonTimeout{60};

struct BoundaryTexts {
    QString boundary;
    QByteArray line;
};

// The boundary is drawn once, on first use, and then stays: parts built earlier must match the
// header and closing line written later. Each number is padded to eight digits, so 0x1f becomes
// "0000001f".
const BoundaryTexts& boundaryTexts()
{
    static const BoundaryTexts texts = [] {
        QRandomGenerator* random = QRandomGenerator::system();
        const quint32 a = random->generate();
        const quint32 b = random->generate();
        BoundaryTexts t;
        t.boundary = QStringLiteral("----iOSURLSessionBoundary.%1%2")
                         .arg(a, 8, 16, QLatin1Char('0'))
                         .arg(b, 8, 16, QLatin1Char('0'));
        t.line = "--" + t.boundary.toUtf8() + kCrLf;
        return t;
    }();
    return texts;
}

// The address of a request: nothing when the text is no URL or the policy refuses it.
std::optional<QUrl> requestUrl(const QString& text, const char* place)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    if (!UrlPolicy::allowed(url)) {
        // The address itself may carry a secret in its query: name only scheme and host.
        Telemetry::shared().oops(QString::fromLatin1(place),
                                 QStringLiteral("Refused an address that is not HTTPS: ") + url.scheme() + "://"
                                     + url.host());
        return std::nullopt;
    }
    return url;
}

// At least 1 ms, because Qt takes 0 as no time-out at all: 0.0004 s rounds to 0 and becomes 1.
int timeoutMs(double seconds)
{
    return static_cast<int>(std::max(1.0, std::round(seconds * 1000.0)));
}

// Runs fn on the main thread: at once when called there, else queued to the event loop.
// Without an application there is no event loop to run requests: false.
bool onMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    return true;
}

enum class Outcome { Reply, Timeout, TransportError, TooLarge };

// Sends the request from a manager of its own (no cookies, caches or connections kept between
// requests) and reports once, on the main thread.
void send(QNetworkRequest request, QByteArray body,
          std::function<void(Outcome, QByteArray body, QString errorText)> done)
{
    // done is copied into the lambda, not moved, because it is called below when nothing could be
    // started; it then runs on the calling thread.
    const bool started = onMainThread([request = std::move(request), body = std::move(body), done]() mutable {
        auto* manager = new QNetworkAccessManager();
        manager->setCookieJar(nullptr);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkReply* reply = manager->post(request, body);
        auto* kept = new BoundedBody(reply, kMaxReplyBytes);
        // Shared by both handlers: abort() leads to finished(), which must tell this stop from a
        // time-out.
        auto refused = std::make_shared<bool>(false);
        // A redirect is followed on the same service only: a 307 re-sends the body, with the
        // token and the picture in it.
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refused, from = request.url()](const QUrl& target) {
            if (UrlPolicy::redirectAllowed(from, target)) {
                emit reply->redirectAllowed();
            } else {
                *refused = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, manager, [reply, kept, manager, refused, done] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QNetworkReply::NetworkError error = reply->error();
            // take() reads the rest and may itself find the reply too long, so cut() is asked
            // after it.
            const QByteArray data = kept->take();
            const QString errorText = reply->errorString();
            const bool cut = kept->cut();
            // Deleted later, since this code runs inside a signal of the reply, which also owns
            // kept.
            reply->deleteLater();
            manager->deleteLater();
            // The order of the tests matters. A refused redirect already has a status such as 307,
            // and a cut reply has one such as 200, so both come before the status test, which
            // would pass them as replies. The status comes before the error, so a 404 counts as a
            // reply with its body. A cancelled request left over at this point is one that the
            // transfer time-out stopped.
            if (*refused)
                done(Outcome::TransportError, {}, QStringLiteral("Redirect to an address that is not allowed"));
            else if (cut)
                done(Outcome::TooLarge, {},
                     QStringLiteral("The reply is longer than %1 bytes and was not read").arg(kMaxReplyBytes));
            else if (status != 0)
                done(Outcome::Reply, data, {});
            else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
                done(Outcome::Timeout, {}, QStringLiteral("The request timed out."));
            else
                done(Outcome::TransportError, {}, errorText);
        });
    });
    if (!started)
        done(Outcome::TransportError, {}, QStringLiteral("No event loop to send the request"));
}

// Expects a Boolean or a number; other kinds make get<double>() throw. Booleans become "1" and
// "0". The unsigned test keeps integers above the signed 64-bit range exact.
QString numberText(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<quint64>()) : QString::number(value.get<qint64>());
    // The bound below lies just under 2^63, about 9.22e18, so the cast stays in range; 1e19 goes
    // to Str::numberText().
    const double d = value.get<double>();
    // A number written with a fraction that is whole (2.0) still reads as an integer.
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
        return QString::number(static_cast<qint64>(d));
    return Str::numberText(d);
}

QString printed(const nlohmann::json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

BoundedBody::BoundedBody(QNetworkReply* reply, qint64 limit)
    : QObject(reply)
    , reply_(reply)
    , limit_(limit)
{
    // Qt holds no more than this between reads, whatever the server sends.
    reply->setReadBufferSize(limit);
    connect(reply, &QNetworkReply::readyRead, this, &BoundedBody::readSome);
}

// Takes no more than the room left and stops the reply only when bytes remain beyond the limit, so
// a reply of exactly the limit is kept whole. With a limit of 100, 90 bytes kept and 25 waiting,
// it reads 10, sees 15 left and aborts.
void BoundedBody::readSome()
{
    if (cut_ || !reply_->isOpen())
        return;
    const qint64 room = limit_ - body_.size();
    if (room > 0)
        body_ += reply_->read(room);
    if (body_.size() >= limit_ && reply_->bytesAvailable() > 0) {
        // Set before abort(), which can emit finished() at once: its handler calls take() again,
        // and the flag makes that call return early.
        cut_ = true;
        reply_->abort();
    }
}

// The last bytes may not have been read on readyRead(), so one more read comes first. After a cut
// it adds nothing.
QByteArray BoundedBody::take()
{
    readSome();
    return body_;
}

QString boundary()
{
    return boundaryTexts().boundary;
}

QByteArray boundaryLine()
{
    return boundaryTexts().line;
}

// The blank line ends the part's headers, and the CR LF after the data belongs to the next
// boundary, so data may hold line breaks of its own.
QByteArray filePart(const QString& name, const QString& filename, const QString& mimeType, const QByteArray& data)
{
    QByteArray part = boundaryLine();
    part += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"; filename=\"" + filename.toUtf8() + "\""
        + kCrLf;
    part += "Content-Type: " + mimeType.toUtf8() + kCrLf;
    part += kCrLf;
    part += data;
    part += kCrLf;
    return part;
}

QByteArray textPart(const QString& name, const QString& value)
{
    QByteArray part = boundaryLine();
    part += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"" + kCrLf;
    part += kCrLf;
    part += value.toUtf8();
    part += kCrLf;
    return part;
}

// The parts must start with boundaryLine(), as the header names that same boundary. The closing
// line is added before the length is taken, so Content-Length covers it.
void postMultipart(const QString& url, QByteArray body, Callback callback)
{
    body += "--" + boundary().toUtf8() + "--" + kCrLf;
    const auto address = requestUrl(url, "postMultipart(url:body:callback:)");
    if (!address) {
        callback(std::nullopt, QStringLiteral("Can't parse URL"));
        return;
    }
    QNetworkRequest request(*address);
    request.setTransferTimeout(timeoutMs(multipartTimeout.load()));
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary().toUtf8());
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    send(std::move(request), std::move(body), [callback](Outcome outcome, QByteArray data, QString errorText) {
        if (outcome == Outcome::TooLarge)
            Telemetry::shared().oops(QStringLiteral("postMultipart(url:body:callback:)"), errorText);
        if (outcome != Outcome::Reply)
            callback(std::nullopt, errorText);
        else if (data.isEmpty())
            callback(std::nullopt, QStringLiteral("Unknown Error"));
        else
            callback(data, std::nullopt);
    });
}

void postJSON(const QString& url, const std::map<QString, QString>& payload, Callback handler)
{
    const auto address = requestUrl(url, "postJSON(url:payload:)");
    if (!address) {
        handler(std::nullopt, QStringLiteral("Problem creating url"));
        return;
    }
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : payload)
        object[key.toStdString()] = value.toStdString();
    QByteArray body;
    try {
        body = QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    } catch (const nlohmann::json::exception& e) {
        handler(std::nullopt, QStringLiteral("JSON Serialization error: ") + QString::fromUtf8(e.what()));
        return;
    }
    QNetworkRequest request(*address);
    request.setTransferTimeout(timeoutMs(jsonTimeout.load()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    // An empty reply is no error here, unlike in postMultipart(): the handler gets neither data
    // nor error.
    send(std::move(request), std::move(body), [handler](Outcome outcome, QByteArray data, QString errorText) {
        if (outcome == Outcome::TooLarge)
            Telemetry::shared().oops(QStringLiteral("postJSON(url:payload:)"), errorText);
        if (outcome != Outcome::Reply)
            handler(std::nullopt, QStringLiteral("Network Error: ") + errorText);
        else
            handler(data.isEmpty() ? std::nullopt : std::optional<QByteArray>(data), std::nullopt);
    });
}

// Walks the objects piece by piece: for {"a":{"b":2.0}} and "a.b" it steps into a, finds b as the
// last piece and returns "2". A step before the last must lead to an object, so arrays can't be
// entered.
std::optional<QString> jsonPath(const QByteArray& data, const QString& path)
{
    const QString place = QStringLiteral("jsonPath(data:path:)");
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString replyText = decoder.decode(data);
    if (decoder.hasError())
        replyText.clear();
    // Empty pieces are dropped, so "a..b" reads as "a.b" and "." counts as an empty path.
    const QStringList pieces = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);

    QString why;
    const std::optional<nlohmann::json> parsed = Util::parseJsonBounded(data, &why);
    if (!parsed) {
        // A reply nested too deep is named by its fault, not printed.
        const bool tooDeep = why.startsWith(QLatin1String("JSON nested"));
        Telemetry::shared().oops(place, QStringLiteral("Error parsing JSON, can't serialize: ") + (tooDeep ? why : replyText));
        return std::nullopt;
    }
    const nlohmann::json& root = *parsed;
    if (pieces.isEmpty())
        return std::nullopt;

    const nlohmann::json* current = &root;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Only the root can fail here, as later steps pass the object test below before current
        // moves.
        if (!current->is_object()) {
            Telemetry::shared().oops(place, QStringLiteral("Error parsing JSON, can't represent this part as [String:Any]: ")
                                                + printed(*current));
            return std::nullopt;
        }
        const std::string key = pieces[i].toStdString();
        auto it = current->find(key);
        const bool last = i == pieces.size() - 1;
        if (last) {
            if (it != current->end() && it->is_string())
                return QString::fromStdString(it->get<std::string>());
            if (it != current->end() && (it->is_number() || it->is_boolean()))
                return numberText(*it);
            Telemetry::shared().oops(place, "Error parsing JSON, can't represent '" + pieces[i] + "' as String in: "
                                                + printed(*current));
            return std::nullopt;
        }
        if (it == current->end() || !it->is_object()) {
            Telemetry::shared().oops(place, "Error parsing JSON, can't represent '" + pieces[i]
                                                + "' as [String:Any] in: " + printed(*current));
            return std::nullopt;
        }
        current = &*it;
    }
    return std::nullopt;
}

Timeouts timeouts()
{
    return {multipartTimeout.load(), jsonTimeout.load()};
}

void setTimeouts(const Timeouts& t)
{
    multipartTimeout.store(t.multipart);
    jsonTimeout.store(t.json);
}

} // namespace Networker
