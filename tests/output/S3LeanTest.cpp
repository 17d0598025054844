/*
 * Checks what the S3 client works out without a server: object paths, content types, host names,
 * refusals, presigned links, date parsing and error texts. Most tests build a client from fixed
 * keys, call it and compare the result with a literal. Link tests that look at dates install a
 * manual clock first, because the signing time is that clock plus an offset shared by all clients.
 * Tests of refused requests need no event loop, since the completion runs before the call returns.
 * A test that changes the shared offset must put it back.
 */
#include "output/S3Lean.h"
#include "S3TestSupport.h"

#include "foundation/Telemetry.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrlQuery>

namespace {

constexpr char kAccess[] = "AKIDEXAMPLE";
constexpr char kSecret[] = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// Takes an endpoint that is already a bare host with an optional port; nullopt selects the AWS
// host names built from bucket and region. S3Lean::make, used further down, starts from the text
// of the setting and has to parse it first.
std::shared_ptr<S3Lean> client(std::optional<QString> endpoint, const QString& region = QStringLiteral("us-east-1"))
{
    return std::make_shared<S3Lean>(kAccess, kSecret, region, std::move(endpoint));
}

// Gives milliseconds, the unit ManualClock::install takes. Comparisons with presignGet and
// parseHttpDate work in seconds and divide by 1000. The Z at the end of the text keeps the result
// independent of the machine's time zone.
double utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

// The offset is static, so one left behind would shift the signing time of later tests in the same
// process. A destructor resets it even when a failed ASSERT returns from the test early.
struct SkewReset {
    ~SkewReset() { S3Lean::setClockSkew(0); }
};

} // namespace

// Without an endpoint the bucket belongs to the host and the path holds the key alone; with one,
// the bucket becomes the first path segment. That is why an empty key gives "/" in one form and
// "/my%20bucket/" in the other.
TEST(S3Lean, ObjectPathsAndContentTypes)
{
    struct Case {
        std::optional<QString> endpoint;
        const char* bucket;
        const char* key;
        const char* uri;
        const char* type;
    };
    // Empty segments disappear, so "a//b/c.txt/" becomes "/a/b/c.txt". Escaping works on UTF-8
    // bytes: é turns into %C3%A9 and + into %2B, while ~ stays. The type comes from the last
    // extension of the last segment in either letter case, so "folder.png/README" has none and
    // gets the general binary type.
    const Case cases[] = {
        {"s3.example.com", "shots", "photo 1.PNG", "/shots/photo%201.PNG", "image/png"},
        {std::nullopt, "shots", "a//b/c.txt/", "/a/b/c.txt", "text/plain"},
        {std::nullopt, "shots", "/caf\u00e9 ~+*.jpg", "/caf%C3%A9%20~%2B%2A.jpg", "image/jpeg"},
        {std::nullopt, "shots", "", "/", "application/octet-stream"},
        {"s3.example.com", "my bucket", "", "/my%20bucket/", "application/octet-stream"},
        {std::nullopt, "b", "report.JSON", "/report.JSON", "application/json"},
        {std::nullopt, "b", "logo.svg", "/logo.svg", "image/svg+xml"},
        {std::nullopt, "b", "backup.tar.gz", "/backup.tar.gz", "application/octet-stream"},
        {std::nullopt, "b", "folder.png/README", "/folder.png/README", "application/octet-stream"},
        {std::nullopt, "b", "x.jpeg", "/x.jpeg", "image/jpeg"},
        {std::nullopt, "b", "x.gif", "/x.gif", "image/gif"},
        {std::nullopt, "b", "x.webp", "/x.webp", "image/webp"},
        {std::nullopt, "b", "x.pdf", "/x.pdf", "application/pdf"},
        {std::nullopt, "b", "test$file.text", "/test%24file.text", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(client(c.endpoint)->canonicalURI(c.bucket, QString::fromUtf8(c.key)), QByteArray(c.uri));
        EXPECT_EQ(S3Lean::contentType(QString::fromUtf8(c.key)), c.type);
    }
}

// A custom endpoint replaces the whole host, port included, and the bucket no longer shows in it.
// The signature covers the host, so this text has to equal the Host header that is sent.
TEST(S3Lean, HostsAndEndpointSettings)
{
    EXPECT_EQ(client(std::nullopt, "eu-west-1")->host("shots"), "shots.s3.eu-west-1.amazonaws.com");
    EXPECT_EQ(client(std::nullopt, "eu-west-1")->baseURL("shots"), "https://shots.s3.eu-west-1.amazonaws.com");
    EXPECT_EQ(client(QStringLiteral("minio.example.com:9000"))->host("shots"), "minio.example.com:9000");

    struct Case {
        const char* setting;
        std::optional<QString> endpoint;
        const char* scheme;
    };
    // A blank setting counts as no endpoint. Outer spaces and a trailing slash are dropped, a
    // missing scheme means https, and a port stays part of the endpoint.
    const Case cases[] = {
        {"", std::nullopt, "https"},
        {"   ", std::nullopt, "https"},
        {"https://minio.example.com:9000", "minio.example.com:9000", "https"},
        {" https://minio.example.com/ ", "minio.example.com", "https"},
        {"storage.example.net", "storage.example.net", "https"},
        {"http://127.0.0.1:4568", "127.0.0.1:4568", "http"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto s3 = S3Lean::make(kAccess, kSecret, "", c.setting);
        EXPECT_EQ(s3->endpoint(), c.endpoint);
        EXPECT_EQ(s3->scheme(), c.scheme);
    }
}

// For AWS both bucket and region become part of the host name, so a "/", "@", "#" or "?" in them
// would end the host early or move it. With a custom endpoint the region is not part of the host
// and may be empty, but the bucket is still checked because it goes into the path.
TEST(S3Lean, RefusesNamesThatWouldChangeTheHostOrPath)
{
    TempHome home;
    struct Case {
        const char* endpointSetting; // "" for AWS
        const char* region;
        const char* bucket;
        bool refused;
    };
    const Case cases[] = {
        {"", "us-east-1", "shots", false},
        {"", "us-east-1", "evil.com/x", true},
        {"", "us-east-1", "user@evil.com", true},
        {"", "us-east-1", "a#b", true},
        {"", "us-east-1", "a?b", true},
        {"", "us-east-1", "a b", true},
        {"", "us-east-1", "a\tb", true},
        {"", "us-east-1", "a\r\nX-Injected: 1", true},
        {"", "us-east-1", "", true},
        {"", "", "shots", true},
        {"", "us-east-1.evil.com/", "shots", true},
        {"s3.example.com", "", "shots", false},
        {"s3.example.com", "", "a/b", true},
        {"s3.example.com/path", "", "shots", true},
        {"user@s3.example.com", "", "shots", true},
        {"s3.example.com#x", "", "shots", true},
        {"s3.example.com?x", "", "shots", true},
        {"s3 example.com", "", "shots", true},
        {"http://s3.example.com", "", "shots", true}, // plain HTTP leaves this computer
        {"http://localhost:9000", "", "shots", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.endpointSetting) + " | " + c.region + " | " + c.bucket);
        const auto s3 = S3Lean::make(kAccess, kSecret, c.region, c.endpointSetting);
        EXPECT_EQ(s3->requestProblem(c.bucket).has_value(), c.refused);
        if (!c.refused)
            continue;
        // Refused before anything is sent: the completion has run when the call returns.
        int calls = 0;
        // Capturing the local counter by reference relies on the completion running inside the
        // call. The message must be the one requestProblem gives, so both ways of asking agree.
        s3->upload("x", c.bucket, "k.png", 0, [&](bool ok, const QString& message, int code) {
            ++calls;
            EXPECT_FALSE(ok);
            EXPECT_EQ(message, *s3->requestProblem(c.bucket));
            EXPECT_EQ(code, -1);
        });
        s3->deleteObject(c.bucket, "k.png", std::nullopt, [&](bool ok, const QString&, int) {
            ++calls;
            EXPECT_FALSE(ok);
        });
        // Reading the count right after both calls shows that neither completion was left in a
        // queue.
        EXPECT_EQ(calls, 2);
        // Link generation has no completion to report through; its refusal is an empty optional.
        EXPECT_FALSE(s3->generateDownloadURL(c.bucket, "k.png", 60).has_value());
    }
}

TEST(S3Lean, TextWithoutUtf8FormFailsToSign)
{
    TempHome home;
    const auto s3 = client(QStringLiteral("s3.example.com"));
    // 0xD800 is the first half of a surrogate pair. Without its second half it can stand in a
    // QString but has no UTF-8 form, and signing needs the UTF-8 bytes of the path.
    const QString key = QStringLiteral("bad") + QChar(0xD800) + QStringLiteral(".png");
    QString message;
    s3->upload("x", "shots", key, 0, [&](bool, const QString& m, int) { message = m; });
    EXPECT_EQ(message, "Failed to sign the request");
    // Both completions write to the same variable. The added "!" proves that the deletion's ran,
    // since the upload has already left the same text there.
    s3->deleteObject("shots", key, std::nullopt, [&](bool, const QString& m, int) { message = m + "!"; });
    EXPECT_EQ(message, "Failed to sign the request!");
    EXPECT_FALSE(s3->generateDownloadURL("shots", key, 60));
    const auto events = Telemetry::shared().events();
    ASSERT_FALSE(events.empty());
    // The link was asked for last, so its event is the last one. With no completion, this entry is
    // where its reason can be read.
    EXPECT_EQ(events.back()["function"], "generateDownloadURL(bucket:key:expiration:)");
    EXPECT_EQ(events.back()["message"], "Failed to sign the request");
}

TEST(S3Lean, PresignedLinkQuery)
{
    auto clock = ManualClock::install(utc("2024-03-05T10:20:30Z"));
    const auto s3 = client(std::nullopt, "eu-west-1");
    const auto url = s3->generateDownloadURL("shots", "dir/photo 1.png", 604800);
    ASSERT_TRUE(url);
    // The comparison needs the escapes as they are sent, such as %20 in the path and %2F in the
    // credential.
    const QString text = url->toString(QUrl::FullyEncoded);
    const QString base = "https://shots.s3.eu-west-1.amazonaws.com/dir/photo%201.png?";
    ASSERT_TRUE(text.startsWith(base)) << text.toStdString();
    const QStringList params = text.mid(base.size()).split('&');
    ASSERT_EQ(params.size(), 6);
    EXPECT_EQ(params[0], "X-Amz-Algorithm=AWS4-HMAC-SHA256");
    EXPECT_EQ(params[1], "X-Amz-Credential=AKIDEXAMPLE%2F20240305%2Feu-west-1%2Fs3%2Faws4_request");
    EXPECT_EQ(params[2], "X-Amz-Date=20240305T102030Z");
    EXPECT_EQ(params[3], "X-Amz-Expires=604800");
    EXPECT_EQ(params[4], "X-Amz-SignedHeaders=host");
    EXPECT_TRUE(params[5].startsWith("X-Amz-Signature="));
    // An HMAC-SHA256 value has 32 bytes, which makes 64 hex digits.
    EXPECT_EQ(params[5].size(), QString("X-Amz-Signature=").size() + 64);

    // The same inputs through the signing core give the same signature.
    const auto presigned = SigV4::presignGet("shots.s3.eu-west-1.amazonaws.com", "/dir/photo%201.png", 604800,
                                             utc("2024-03-05T10:20:30Z") / 1000, "eu-west-1", "s3",
                                             {kAccess, kSecret});
    // The prefix "X-Amz-Signature=" is 16 characters long, so mid(16) leaves the bare signature.
    EXPECT_EQ(params[5].mid(16).toLatin1(), presigned.parts.signature);
}

TEST(S3Lean, PresignExpirationBounds)
{
    auto clock = ManualClock::install(utc("2024-03-05T10:20:30Z"));
    // Returns the lifetime written into the link, or "none" when no link was made, so a refusal
    // shows up as a readable mismatch.
    auto expires = [](const S3Lean& s3, qint64 seconds) {
        const auto url = s3.generateDownloadURL("shots", "a.png", seconds);
        return url ? QUrlQuery(*url).queryItemValue("X-Amz-Expires") : QString("none");
    };
    const auto aws = client(std::nullopt);
    const auto custom = client(QStringLiteral("s3.example.com"));
    EXPECT_EQ(expires(*aws, 3600), "3600");
    EXPECT_EQ(expires(*aws, 604800), "604800");
    EXPECT_EQ(expires(*aws, 2592000), "604800");   // AWS accepts a week at most
    EXPECT_EQ(expires(*custom, 2592000), "2592000"); // other services decide for themselves
    // Zero and negative lifetimes are raised to one second, with or without a custom endpoint.
    EXPECT_EQ(expires(*aws, 0), "1");
    EXPECT_EQ(expires(*custom, -5), "1");
}

TEST(S3Lean, SigningTimeIncludesTheClockOffset)
{
    SkewReset reset;
    // Ten seconds before the new year, an offset of 20 s moves the time to 00:00:10 on 1 January.
    // The date and the day in the credential must both move, because a signature whose two days
    // differ is not valid.
    auto clock = ManualClock::install(utc("2024-12-31T23:59:50Z"));
    const auto s3 = client(std::nullopt);
    S3Lean::setClockSkew(20);
    const auto url = s3->generateDownloadURL("shots", "a.png", 60);
    ASSERT_TRUE(url);
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue("X-Amz-Date"), "20250101T000010Z");
    EXPECT_EQ(query.queryItemValue("X-Amz-Credential", QUrl::FullyDecoded), "AKIDEXAMPLE/20250101/us-east-1/s3/aws4_request");
    // Setting an offset replaces the previous one: 23:59:50 less 20 s is 23:59:30, not a sum with
    // the earlier 20.
    S3Lean::setClockSkew(-20);
    EXPECT_EQ(QUrlQuery(*s3->generateDownloadURL("shots", "a.png", 60)).queryItemValue("X-Amz-Date"),
              "20241231T235930Z");
}

TEST(S3Lean, ServerDatesAndOffsetTexts)
{
    EXPECT_EQ(S3Lean::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), utc("1994-11-06T08:49:37Z") / 1000);
    // Near misses give no value instead of being adjusted: a missing zone, the older long form, 31
    // February and hour 25.
    for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sunday, 06-Nov-94 08:49:37 GMT",
                            "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT", "garbage"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(S3Lean::parseHttpDate(bad));
    }
    EXPECT_EQ(S3Lean::skewText(0), "0.0");
    EXPECT_EQ(S3Lean::skewText(300), "300.0");
    EXPECT_EQ(S3Lean::skewText(-12.5), "-12.5");
}

TEST(S3Lean, MessagesByCode)
{
    // Positive codes are HTTP statuses; negative ones stand for failures where no usable answer
    // came.
    const std::pair<int, const char*> table[] = {
        {301, "Error 301. Wrong Region or Endpoint for this bucket."},
        {307, "Error 307. Bucket is in a different Region; update Region/Endpoint."},
        {400, "Error 400. Try checking the Access Key or Endpoint."},
        {401, "Credentials rejected (401). No common for S3, check proxy/gateway."},
        {403, "Access Denied (403). Are Secret Key and Bucket correct? Try again."},
        {404, "Not Found (404). Object key or bucket name/path is wrong."},
        {409, "Conflict (409). Bucket state or object versioning conflict."},
        {411, "Length Required (411). Missing or invalid Content-Length."},
        {412, "Precondition Failed (412). ETag/If-* headers didn\u2019t match."},
        {429, "Too Many Requests (429). You\u2019re being throttled; back off and retry."},
        {500, "Server Error (500). Try again; could be provider-side."},
        {503, "Service Unavailable (503). Throttled or server busy; retry with backoff."},
        {-1001, "Request timed out (-1001)."},
        {-1003, "Cannot find host (-1003). Endpoint or Region likely wrong."},
        {-1004, "Cannot connect to host (-1004). Endpoint may be unreachable or blocked."},
        {-1005, "Network connection lost (-1005). Try again."},
        {-1009, "No internet connection (-1009)."},
        {-1200, "Secure connection failed (-1200). TLS/SSL issue (cert, TLS version, or MITM)."},
        {-1201, "Secure connection: certificate expired/not yet valid (-1201). Check system date/time."},
        {-1202, "Secure connection: certificate not trusted (-1202). System clock may be wrong."},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(S3Lean::errorMessage(code), QString::fromUtf8(text)) << code;
    // Codes without an entry give an empty optional. Among them is -1, the code of requests
    // refused before sending, which bring their own message.
    for (int code : {-1, 0, 200, 402, 405, 502, -1002})
        EXPECT_FALSE(S3Lean::errorMessage(code)) << code;
}
