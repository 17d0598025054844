#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// AWS Signature Version 4 ("AWS4-HMAC-SHA256"): pure functions of the request's canonical parts,
// the signing time, the region, the service and the credentials. Texts are UTF-8 bytes.
namespace SigV4 {

inline constexpr char kAlgorithm[] = "AWS4-HMAC-SHA256";

struct Credentials {
    QByteArray accessKey;
    QByteArray secretKey;
};

// One header to sign: a lowercase name and its value, used exactly as given.
using Header = std::pair<QByteArray, QByteArray>;

// What the signature covers. The URI and the query string are already in canonical form.
struct Request {
    QByteArray method;
    QByteArray canonicalURI;
    QByteArray canonicalQuery;
    std::vector<Header> headers;
    QByteArray payloadHash;
};

struct Signed {
    QByteArray requestDate;     // yyyyMMdd'T'HHmmss'Z'
    QByteArray dateStamp;       // yyyyMMdd
    QByteArray scope;           // date/region/service/aws4_request
    QByteArray signedHeaders;   // sorted names joined with ";"
    QByteArray canonicalRequest;
    QByteArray stringToSign;
    QByteArray signature;       // 64 lowercase hex digits
    QByteArray authorization;   // the Authorization header's value
};

// Lowercase hex, two digits a byte.
QByteArray hexString(const QByteArray& bytes);
QByteArray sha256Hex(const QByteArray& bytes);

// Every byte outside A-Z a-z 0-9 - . _ ~ becomes "%" and two uppercase hex digits ("/" included).
QByteArray uriEncode(const QByteArray& utf8);
// The key split at "/", empty segments dropped, each segment encoded, joined with "/".
QByteArray uriEncodePath(const QByteArray& utf8);
// Pairs sorted by name (then value), each as encoded name "=" encoded value, joined with "&".
QByteArray canonicalQuery(const std::vector<std::pair<QByteArray, QByteArray>>& params);

// UTC date texts of a time in seconds since 1970 (fractions are dropped).
QByteArray requestDate(double epochSeconds);
QByteArray dateStamp(double epochSeconds);

QByteArray credentialScope(const QByteArray& dateStamp, const QByteArray& region, const QByteArray& service);
QByteArray signingKey(const QByteArray& secretKey, const QByteArray& dateStamp, const QByteArray& region,
                      const QByteArray& service);
QByteArray canonicalRequest(const Request& request, QByteArray* signedHeaders = nullptr);
QByteArray stringToSign(const QByteArray& requestDate, const QByteArray& scope, const QByteArray& canonicalRequest);

// Signs a header-authenticated request.
Signed sign(const Request& request, double epochSeconds, const QByteArray& region, const QByteArray& service,
            const Credentials& credentials);

// A presigned GET with only "host" signed. Returns the signed parts; the URL's query is
// canonicalQuery of the X-Amz parameters followed by "&X-Amz-Signature=" and the signature.
struct Presigned {
    Signed parts;
    QByteArray query; // the full query, signature last
};
Presigned presignGet(const QByteArray& host, const QByteArray& canonicalURI, qint64 expiresSeconds,
                     double epochSeconds, const QByteArray& region, const QByteArray& service,
                     const Credentials& credentials, const QByteArray& payloadHash = "UNSIGNED-PAYLOAD");

} // namespace SigV4
