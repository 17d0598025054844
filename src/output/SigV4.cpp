/*
 * Builds AWS Signature Version 4 signatures by joining byte strings and hashing the result. sign
 * carries a request through three texts, each feeding the next: the canonical request, the string
 * to sign that holds its hash, and the signature made from that string with a derived key.
 * presignGet prepares the X-Amz query first and then goes through the same sign, so the query is
 * covered too. The receiver rebuilds these texts byte for byte, so a changed separator, order or
 * letter case gives a different signature. The functions keep no state between calls.
 */
#include "output/SigV4.h"

#include "platform/crypto/Crypto.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace SigV4 {

namespace {

// Spelled out as ASCII ranges because isalnum depends on the locale; bytes of 0x80 and above, the
// parts of multi-byte UTF-8 characters, are thus always encoded.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

QByteArray formatUtc(double epochSeconds, const char* format)
{
    // The cast alone rounds toward zero: -0.5 would become second 0 instead of -1.
    const std::time_t t = static_cast<std::time_t>(std::floor(epochSeconds));
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The longer format in use gives 16 characters for a four-digit year, as in 20240131T101500Z.
    // strftime returns 0 when the text does not fit, which would give an empty result.
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return QByteArray(buf, static_cast<qsizetype>(n));
}

} // namespace

QByteArray hexString(const QByteArray& bytes)
{
    return bytes.toHex();
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return hexString(platform::crypto::sha256(bytes));
}

QByteArray uriEncode(const QByteArray& utf8)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // char may be signed; without the cast a byte like 0xC3 would be negative and index
        // outside digits. As unsigned it splits into 12 and 3 and gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(digits[c >> 4]);
            out.append(digits[c & 0x0F]);
        }
    }
    return out;
}

QByteArray uriEncodePath(const QByteArray& utf8)
{
    QByteArray out;
    // Splitting comes before encoding because uriEncode would turn the separators into "%2F".
    // "/a//b c/" gives "a/b%20c": the result has no slash at either end.
    for (const QByteArray& segment : utf8.split('/')) {
        if (segment.isEmpty())
            continue;
        if (!out.isEmpty())
            out.append('/');
        out.append(uriEncode(segment));
    }
    return out;
}

QByteArray canonicalQuery(const std::vector<std::pair<QByteArray, QByteArray>>& params)
{
    std::vector<std::pair<QByteArray, QByteArray>> encoded;
    encoded.reserve(params.size());
    for (const auto& [name, value] : params)
        encoded.emplace_back(uriEncode(name), uriEncode(value));
    // Sorted after encoding, since encoding changes the order: "a0" comes before "a:" as raw
    // bytes, but "a%3A" comes before "a0".
    std::sort(encoded.begin(), encoded.end());
    QByteArray out;
    for (const auto& [name, value] : encoded) {
        if (!out.isEmpty())
            out.append('&');
        out.append(name).append('=').append(value);
    }
    return out;
}

QByteArray requestDate(double epochSeconds)
{
    return formatUtc(epochSeconds, "%Y%m%dT%H%M%SZ");
}

QByteArray dateStamp(double epochSeconds)
{
    return formatUtc(epochSeconds, "%Y%m%d");
}

QByteArray credentialScope(const QByteArray& dateStamp, const QByteArray& region, const QByteArray& service)
{
    return dateStamp + '/' + region + '/' + service + "/aws4_request";
}

QByteArray signingKey(const QByteArray& secretKey, const QByteArray& dateStamp, const QByteArray& region,
                      const QByteArray& service)
{
    using platform::crypto::hmacSha256;
    // Each HMAC result is the key of the next step, so the order of date, region and service is
    // fixed and the final key works for that one combination only. The result is raw bytes, not
    // hex.
    const QByteArray kDate = hmacSha256("AWS4" + secretKey, dateStamp);
    const QByteArray kRegion = hmacSha256(kDate, region);
    const QByteArray kService = hmacSha256(kRegion, service);
    return hmacSha256(kService, "aws4_request");
}

QByteArray canonicalRequest(const Request& request, QByteArray* signedHeadersOut)
{
    // A copy is sorted, leaving the caller's request alone. One loop then builds both the header
    // block and the list of names, which keeps their orders in step.
    std::vector<Header> headers = request.headers;
    std::stable_sort(headers.begin(), headers.end(),
                     [](const Header& a, const Header& b) { return a.first < b.first; });
    QByteArray canonicalHeaders;
    QByteArray signedHeaders;
    for (const auto& [name, value] : headers) {
        canonicalHeaders.append(name).append(':').append(value).append('\n');
        if (!signedHeaders.isEmpty())
            signedHeaders.append(';');
        signedHeaders.append(name);
    }
    if (signedHeadersOut)
        *signedHeadersOut = signedHeaders;
    QByteArray out;
    out.append(request.method).append('\n');
    out.append(request.canonicalURI).append('\n');
    out.append(request.canonicalQuery).append('\n');
    // Each header line already ends in a newline, so this one adds the blank line that closes the
    // block.
    out.append(canonicalHeaders).append('\n');
    out.append(signedHeaders).append('\n');
    out.append(request.payloadHash);
    return out;
}

QByteArray stringToSign(const QByteArray& requestDate, const QByteArray& scope, const QByteArray& canonicalRequest)
{
    return QByteArray(kAlgorithm) + '\n' + requestDate + '\n' + scope + '\n' + sha256Hex(canonicalRequest);
}

Signed sign(const Request& request, double epochSeconds, const QByteArray& region, const QByteArray& service,
            const Credentials& credentials)
{
    Signed s;
    s.requestDate = requestDate(epochSeconds);
    // Cut from the request date rather than formatted again, so the two always name the same day.
    s.dateStamp = s.requestDate.left(8);
    s.scope = credentialScope(s.dateStamp, region, service);
    // Also fills signedHeaders, which the authorization text below needs.
    s.canonicalRequest = canonicalRequest(request, &s.signedHeaders);
    s.stringToSign = stringToSign(s.requestDate, s.scope, s.canonicalRequest);
    const QByteArray key = signingKey(credentials.secretKey, s.dateStamp, region, service);
    s.signature = hexString(platform::crypto::hmacSha256(key, s.stringToSign));
    s.authorization = QByteArray(kAlgorithm) + " Credential=" + credentials.accessKey + '/' + s.scope
        + ", SignedHeaders=" + s.signedHeaders + ", Signature=" + s.signature;
    return s;
}

Presigned presignGet(const QByteArray& host, const QByteArray& canonicalURI, qint64 expiresSeconds,
                     double epochSeconds, const QByteArray& region, const QByteArray& service,
                     const Credentials& credentials, const QByteArray& payloadHash)
{
    const QByteArray date = requestDate(epochSeconds);
    const QByteArray scope = credentialScope(date.left(8), region, service);
    Request request;
    request.method = "GET";
    request.canonicalURI = canonicalURI;
    // Values go in raw because canonicalQuery encodes them; the slashes of the credential become
    // "%2F" there.
    request.canonicalQuery = canonicalQuery({
        {"X-Amz-Algorithm", kAlgorithm},
        {"X-Amz-Credential", credentials.accessKey + '/' + scope},
        {"X-Amz-Date", date},
        {"X-Amz-Expires", QByteArray::number(expiresSeconds)},
        {"X-Amz-SignedHeaders", "host"},
    });
    // Has to match the X-Amz-SignedHeaders value above; signing another header means changing
    // both.
    request.headers = {{"host", host}};
    request.payloadHash = payloadHash;
    Presigned p;
    // sign works out the date and scope again, so it must get the same time, region and service as
    // the query did.
    p.parts = sign(request, epochSeconds, region, service, credentials);
    // The signature cannot be part of the text it signs, so it is added only now, outside the
    // sorted order.
    p.query = request.canonicalQuery + "&X-Amz-Signature=" + p.parts.signature;
    return p;
}

} // namespace SigV4
