#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QNetworkReply;

// HTTP helpers: multipart form bodies and their POST, a JSON POST, and reading one value of a
// JSON reply by a dotted path. Requests go only to addresses that UrlPolicy allows (HTTPS, or
// plain HTTP to this machine), with certificates verified. Any HTTP status counts as an answer:
// its body reaches the caller, which reads it.
namespace Networker {

// Reply bytes, or an error text; never both.
using Callback = std::function<void(std::optional<QByteArray> data, std::optional<QString> error)>;

// The multipart boundary of this process: "----iOSURLSessionBoundary." and 16 hex digits.
QString boundary();
// "--", the boundary and CR LF.
QByteArray boundaryLine();

// One file part of a multipart form body, byte for byte.
QByteArray filePart(const QString& name, const QString& filename, const QString& mimeType, const QByteArray& data);
// One text part of a multipart form body.
QByteArray textPart(const QString& name, const QString& value);

// POSTs the parts (the closing line is added here). A URL that does not parse, or that the
// policy refuses, gets (nothing, "Can't parse URL") at once on the calling thread, and no
// request is made. Otherwise the callback runs once, later, on the main thread: with the reply
// body, or with an error text ("The request timed out." after the time-out, "Unknown Error"
// for an empty reply).
void postMultipart(const QString& url, QByteArray body, Callback callback);

// The same POST, for a caller that tells the user what the server answered: the reply body
// (possibly empty) with its HTTP status, or an error text with the status 0; never both.
using StatusCallback = std::function<void(std::optional<QByteArray> data, std::optional<QString> error, int status)>;
void postMultipartWithStatus(const QString& url, QByteArray body, StatusCallback callback);

// POSTs the payload as a JSON object with sorted keys. A URL that does not parse or that the
// policy refuses gets (nothing, "Problem creating url") at once. Otherwise the handler runs once,
// later, on the main thread: with the reply body (nothing when it was empty), or with
// "Network Error: " and the description of the failure.
void postJSON(const QString& url, const std::map<QString, QString>& payload, Callback handler);

// The value at a dotted path ("a.b") of a JSON reply, as text: texts as they are, whole numbers
// and Booleans as decimal numbers, other numbers in their shortest form. Nothing, with an error
// line, for bad JSON, wrong shapes or a missing key; nothing for an empty path.
std::optional<QString> jsonPath(const QByteArray& data, const QString& path);

// The most of a reply body that is read; a longer reply is stopped and reported as an error.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;

// Reads a reply's body as it arrives and keeps at most `limit` bytes of it: past that the reply
// is stopped (it then finishes as cancelled) and cut() is true. Owned by the reply.
class BoundedBody : public QObject {
public:
    BoundedBody(QNetworkReply* reply, qint64 limit);
    // What was kept, with what is left to read up to the limit.
    QByteArray take();
    bool cut() const { return cut_; }
    qint64 limit() const { return limit_; }

private:
    void readSome();

    QNetworkReply* reply_;
    qint64 limit_;
    QByteArray body_;
    bool cut_ = false;
};

// The time-outs, in seconds of inactivity (30 for multipart, 60 for JSON); tests shorten them.
struct Timeouts {
    double multipart = 30;
    double json = 60;
};
Timeouts timeouts();
void setTimeouts(const Timeouts& timeouts);

} // namespace Networker
