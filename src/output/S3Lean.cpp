/*
 * Holds the parts of the S3 client that need no network: turning settings into scheme, host and
 * path, refusing values that cannot be sent, signing, presigned links, and the tables of content
 * types and error texts. A bucket goes through requestProblem first; then the path is encoded by
 * canonicalURI, checked by pathProblem and only then signed, because the signature covers its
 * exact bytes. With an endpoint set, the bucket is part of the path; without one it is part of the
 * host name. Signatures use the local clock plus one offset that all clients share.
 */
#include "output/S3Lean.h"

#include "foundation/Clock.h"
#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"
#include "platform/crypto/Crypto.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <charconv>
#include <cmath>

// Atomic because signing reads it on the calling thread, while the reply to serverDate stores it
// on the main thread. It stays 0 until a server's date has been accepted.
std::atomic<double> S3Lean::clockSkew_{0.0};

namespace {

// Characters that would change what a host name or a path means, and blanks.
bool unsafeInHostOrPath(const QString& text)
{
    // The colon is let through, so an endpoint such as "localhost:9000" passes, while
    // "localhost/x" is refused at the slash.
    for (const QChar c : text) {
        if (c == '/' || c == '@' || c == '#' || c == '?' || c == '\\' || c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

bool S3Lean::encodable(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate must be followed directly by a low one. The pair is then stepped over
        // together, so a low surrogate met by the loop itself has no partner.
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<S3Lean> S3Lean::make(const QString& accessKey, const QString& secretKey, const QString& region,
                                     const QString& endpointSetting)
{
    QString endpoint = endpointSetting.trimmed();
    endpoint.remove(QStringLiteral("https://"), Qt::CaseInsensitive);
    QString scheme = QStringLiteral("https");
    if (endpoint.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        endpoint.remove(0, 7);
        scheme = QStringLiteral("http");
    }
    while (endpoint.endsWith('/'))
        endpoint.chop(1);
    // Empty text becomes nullopt and not an empty endpoint: having no value is what switches
    // host(), canonicalURI() and requestProblem() to the AWS rules.
    std::optional<QString> ep;
    if (!endpoint.isEmpty())
        ep = endpoint;
    return std::make_shared<S3Lean>(accessKey, secretKey, region, ep, scheme);
}

S3Lean::S3Lean(QString accessKey, QString secretKey, QString region, std::optional<QString> endpoint, QString scheme)
    : accessKey_(std::move(accessKey))
    , secretKey_(std::move(secretKey))
    , region_(std::move(region))
    , endpoint_(std::move(endpoint))
    , scheme_(std::move(scheme))
{
}

QString S3Lean::awsHost(const QString& bucket, const QString& region)
{
    return bucket + QStringLiteral(".s3.") + region + QStringLiteral(".amazonaws.com");
}

QString S3Lean::host(const QString& bucket) const
{
    return endpoint_ ? *endpoint_ : awsHost(bucket, region_);
}

QString S3Lean::baseURL(const QString& bucket) const
{
    return scheme_ + QStringLiteral("://") + host(bucket);
}

// The same bytes go into the signature and into the URL, so both must be taken from here. Bucket
// "shots" and key "b.png" give "/shots/b.png" with an endpoint and "/b.png" without.
QByteArray S3Lean::canonicalURI(const QString& bucket, const QString& key) const
{
    const QByteArray path = SigV4::uriEncodePath(key.toUtf8());
    if (endpoint_)
        return '/' + SigV4::uriEncode(bucket.toUtf8()) + '/' + path;
    return '/' + path;
}

QString S3Lean::contentType(const QString& key)
{
    QString name = key;
    // Trailing slashes would leave the last segment empty. Only that segment is searched for a
    // dot, so "v1.2/file" has no extension and falls through to octet-stream, while "a/SHOT.PNG"
    // gives image/png.
    while (name.endsWith('/'))
        name.chop(1);
    const QString last = name.section('/', -1);
    const qsizetype dot = last.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : last.mid(dot + 1).toLower();
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (ext == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    if (ext == QLatin1String("txt"))
        return QStringLiteral("text/plain");
    if (ext == QLatin1String("json"))
        return QStringLiteral("application/json");
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    return QStringLiteral("application/octet-stream");
}

QByteArray S3Lean::canonicalQuery(const std::map<QString, QString>& params)
{
    // toUtf8 does not report a lone surrogate, so the caller has to rule it out with encodable()
    // first, as deleteObject does for the version id.
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    for (const auto& [name, value] : params)
        pairs.emplace_back(name.toUtf8(), value.toUtf8());
    return SigV4::canonicalQuery(pairs);
}

QByteArray S3Lean::hmac(const QByteArray& key, const QByteArray& data)
{
    return platform::crypto::hmacSha256(key, data);
}

QByteArray S3Lean::signingKey(const QByteArray& dateStamp) const
{
    return SigV4::signingKey(secretKey_.toUtf8(), dateStamp, region_.toUtf8(), "s3");
}

SigV4::Credentials S3Lean::credentials() const
{
    return {accessKey_.toUtf8(), secretKey_.toUtf8()};
}

// Returns the text of the first check that fails; objectRequest passes it on to the completion
// unchanged.
std::optional<QString> S3Lean::requestProblem(const QString& bucket) const
{
    if (bucket.isEmpty())
        return QStringLiteral("No bucket name is set");
    if (unsafeInHostOrPath(bucket))
        return QStringLiteral("The bucket name can't contain /, @, #, ? or spaces");
    if (endpoint_) {
        if (unsafeInHostOrPath(*endpoint_))
            return QStringLiteral("The endpoint must be a host name with an optional port, without /, @, #, ? or spaces");
        // The characters are checked before this parse, because an endpoint with a slash or "@"
        // could still be a valid URL that names another host. What is left to catch here is, for
        // example, ":9000", which has a port but no host.
        const QUrl url(scheme_ + QStringLiteral("://") + *endpoint_ + '/', QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return QStringLiteral("The endpoint must be a host name with an optional port, without /, @, #, ? or spaces");
        if (!UrlPolicy::allowed(url))
            return QStringLiteral("The endpoint must use HTTPS");
    } else {
        // The region matters here only when it forms part of the host name. With an endpoint, an
        // empty region passes and is signed as it is.
        if (region_.isEmpty())
            return QStringLiteral("Region or Endpoint is Needed");
        if (unsafeInHostOrPath(region_))
            return QStringLiteral("The region can't contain /, @, #, ? or spaces");
    }
    return std::nullopt;
}

std::optional<QString> S3Lean::pathProblem(const QByteArray& canonicalUri)
{
    // Qt's HTTP layer sends the path normalised: "." and ".." segments (and, in this Qt, a
    // segment of a dot and one character) are rewritten. S3 keeps keys literally, so such a key
    // would be stored elsewhere, and its signature would not match.
    const QUrl url(QStringLiteral("http://host") + QString::fromLatin1(canonicalUri), QUrl::StrictMode);
    // Compares the path with its normalised form: if they are equal, there is nothing to rewrite.
    // "/a/../b" would become "/b" and is refused, while "/a/b" passes. The host in front is only
    // there to make a complete URL.
    if (url.path(QUrl::FullyEncoded | QUrl::NormalizePathSegments) == url.path(QUrl::FullyEncoded))
        return std::nullopt;
    return QStringLiteral("The object key can't have a path segment \".\" or \"..\" (or a dot and one character): "
                          "the request would go to another path");
}

double S3Lean::signingTime()
{
    return Clock::nowSeconds() + clockSkew();
}

std::optional<SigV4::Signed> S3Lean::signRequest(const QByteArray& method, const QByteArray& uri,
                                                 const QByteArray& query, const std::vector<SigV4::Header>& headers,
                                                 const QByteArray& payloadHash, const QString& key) const
{
    // The only texts that can fail to become UTF-8 are the ones the caller handed in.
    if (!encodable(key) || !encodable(accessKey_) || !encodable(secretKey_) || !encodable(region_))
        return std::nullopt;
    // The clock is read once, so the date header and the signature agree even when the second or
    // the day changes in between.
    const double time = signingTime();
    SigV4::Request request{method, uri, query, headers, payloadHash};
    // Added to this copy of the headers only; the caller's list does not get it, and signedRequest
    // sends the date from the returned signature instead.
    request.headers.emplace_back("x-amz-date", SigV4::requestDate(time));
    return SigV4::sign(request, time, region_.toUtf8(), "s3", credentials());
}

std::optional<QUrl> S3Lean::generateDownloadURL(const QString& bucket, const QString& key, qint64 expiration) const
{
    if (requestProblem(bucket))
        return std::nullopt;
    // Checked before anything is converted to UTF-8, since the conversion itself would not fail.
    if (!encodable(key) || !encodable(accessKey_) || !encodable(secretKey_) || !encodable(region_)) {
        Telemetry::shared().oops(QStringLiteral("generateDownloadURL(bucket:key:expiration:)"),
                                 QStringLiteral("Failed to sign the request"));
        return std::nullopt;
    }
    // AWS refuses links that live longer than a week; other services set their own limits.
    qint64 expires = std::max<qint64>(expiration, 1);
    // An expiration of 0 has become 1 by now. One of 1000000 is cut to 604800 without an endpoint
    // and kept with one.
    if (!endpoint_)
        expires = std::min(expires, kMaxPresignExpiration);
    const QByteArray uri = canonicalURI(bucket, key);
    if (pathProblem(uri)) {
        Telemetry::shared().oops(QStringLiteral("generateDownloadURL(bucket:key:expiration:)"), *pathProblem(uri));
        return std::nullopt;
    }
    const SigV4::Presigned p = SigV4::presignGet(host(bucket).toUtf8(), uri, expires, signingTime(),
                                                 region_.toUtf8(), "s3", credentials());
    // Put together from parts that are already encoded. StrictMode makes QUrl reject bad text
    // instead of repairing it, since a repaired link would no longer match its signature.
    const QString text = baseURL(bucket) + QString::fromLatin1(uri) + '?' + QString::fromLatin1(p.query);
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<double> S3Lean::parseHttpDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\\d{2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
        "(\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The month's index counts from 0, so "Nov" gives 10 + 1 = 11. The weekday has to be one of
    // the seven names but is not compared with the date.
    const QDate date(m.captured(4).toInt(), static_cast<int>(months.indexOf(m.captured(3))) + 1, m.captured(2).toInt());
    const QTime time(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
    // The pattern checks only the number of digits, so "31 Feb" or hour 25 gets this far and is
    // turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The text is in GMT; read as local time, it would put the time zone into the clock offset.
    return static_cast<double>(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch());
}

QString S3Lean::skewText(double skew)
{
    char buf[64];
    // Writes the shortest digits that read back as the same double, with a point in every locale.
    // That takes at most 24 characters, so the buffer is large enough. A whole number gets ".0"
    // below: 3 becomes "3.0", 12.5 stays as it is.
    const auto res = std::to_chars(buf, buf + sizeof buf, skew);
    QString text = QString::fromLatin1(buf, res.ptr - buf);
    if (std::isfinite(skew) && !text.contains('.') && !text.contains('e'))
        text += QStringLiteral(".0");
    return text;
}

// Positive codes are HTTP statuses; the negative ones are those transportError gives out. Codes
// without a line here, such as -1 and -999, return nothing, so a caller needs a text of its own
// for them.
std::optional<QString> S3Lean::errorMessage(int code)
{
    switch (code) {
    case 301: return QStringLiteral("Error 301. Wrong Region or Endpoint for this bucket.");
    case 307: return QStringLiteral("Error 307. Bucket is in a different Region; update Region/Endpoint.");
    case 400: return QStringLiteral("Error 400. Try checking the Access Key or Endpoint.");
    case 401: return QStringLiteral("Credentials rejected (401). No common for S3, check proxy/gateway.");
    case 403: return QStringLiteral("Access Denied (403). Are Secret Key and Bucket correct? Try again.");
    case 404: return QStringLiteral("Not Found (404). Object key or bucket name/path is wrong.");
    case 409: return QStringLiteral("Conflict (409). Bucket state or object versioning conflict.");
    case 411: return QStringLiteral("Length Required (411). Missing or invalid Content-Length.");
    case 412: return QStringLiteral("Precondition Failed (412). ETag/If-* headers didn\u2019t match.");
    case 429: return QStringLiteral("Too Many Requests (429). You\u2019re being throttled; back off and retry.");
    case 500: return QStringLiteral("Server Error (500). Try again; could be provider-side.");
    case 503: return QStringLiteral("Service Unavailable (503). Throttled or server busy; retry with backoff.");
    case -1001: return QStringLiteral("Request timed out (-1001).");
    case -1003: return QStringLiteral("Cannot find host (-1003). Endpoint or Region likely wrong.");
    case -1004: return QStringLiteral("Cannot connect to host (-1004). Endpoint may be unreachable or blocked.");
    case -1005: return QStringLiteral("Network connection lost (-1005). Try again.");
    case -1009: return QStringLiteral("No internet connection (-1009).");
    case -1200: return QStringLiteral("Secure connection failed (-1200). TLS/SSL issue (cert, TLS version, or MITM).");
    case -1201:
        return QStringLiteral("Secure connection: certificate expired/not yet valid (-1201). Check system date/time.");
    case -1202:
        return QStringLiteral("Secure connection: certificate not trusted (-1202). System clock may be wrong.");
    default: return std::nullopt;
    }
}
