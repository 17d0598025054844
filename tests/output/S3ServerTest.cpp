// The S3 road against a real S3-compatible server that checks every signature (started by
// scripts/test; see scripts/lib/peers/s3rver.sh).
#include "output/Exporter.h"

#include "S3TestSupport.h"
#include "foundation/Clock.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "output/S3Config.h"
#include "output/S3Lean.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The status stays 0 when no HTTP answer came, because the missing attribute converts to 0, so a
// check for 200, 403 or 404 fails as well.
struct Fetched {
    int status = 0;
    QByteArray body;
};

// Plain GET without any authorization header: what it may read depends on the URL alone. It runs
// the event loop for up to 10 seconds; a timeout is recorded as a failure, but the function still
// returns, so callers go on to their own checks.
Fetched fetch(const QString& url)
{
    QNetworkAccessManager nam;
    // Strict parsing makes a badly escaped link invalid, where the tolerant mode would quietly
    // repair it and hide the mistake.
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url, QUrl::StrictMode)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        ADD_FAILURE() << "no answer from " << url.toStdString();
    Fetched f{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return f;
}

class S3Server : public ::testing::Test {
protected:
    // Without an endpoint the skip returns before any setting is written, and the test body does
    // not run.
    void SetUp() override
    {
        endpoint = qEnvironmentVariable("GLIMRA_TEST_S3_ENDPOINT");
        if (endpoint.isEmpty())
            GTEST_SKIP() << "GLIMRA_TEST_S3_ENDPOINT is not set: the local S3 server runs under scripts/test";
        // The account as the user keeps it: keys in the encrypted settings, the rest in settings.
        Secrets::shared().setString("s3access", qEnvironmentVariable("GLIMRA_TEST_S3_ACCESS"));
        Secrets::shared().setString("s3secret", qEnvironmentVariable("GLIMRA_TEST_S3_SECRET"));
        Settings::shared().setUploadS3Bucket(qEnvironmentVariable("GLIMRA_TEST_S3_BUCKET"));
        Settings::shared().setUploadS3Endpoint(endpoint);
        // The configuration is read after the four settings above. It is a copy held by the
        // fixture, so a test that changes a setting has to call stored() again before it uses
        // config.
        config = S3Config::stored();
        ASSERT_FALSE(config.secretKey.isEmpty());
    }
    // The skew is static state of S3Lean: the two hours learnt in the clock test would otherwise
    // be added to the requests of the tests that follow.
    void TearDown() override { S3Lean::setClockSkew(0); }

    // Works for any result struct with a call counter. It waits for the callback, not for success,
    // so a failed request ends the wait at once and the test can report the error.
    template <typename R>
    static bool wait(const R& r)
    {
        return QTest::qWaitFor([&] { return r.calls > 0; }, 20000);
    }

    TempHome home;
    QString endpoint;
    S3Config config;
};

// The callback writes through this, so the object has to stay where it is until the answer has
// come; the tests keep it as a local and wait on it.
struct UploadResult {
    int calls = 0;
    QString link, error;
    bool isLink = false;
    Exporter::UploadCallback callback()
    {
        return [this](const QString& l, const QString& e, bool li) {
            ++calls;
            link = l;
            error = e;
            isLink = li;
        };
    }
};

struct TestResult {
    int calls = 0;
    bool success = false;
    QString message;
    Exporter::TestCallback callback()
    {
        return [this](bool s, const QString& m) {
            ++calls;
            success = s;
            message = m;
        };
    }
};

// Drops the message text and keeps the code, which the tests print when an operation fails.
struct Done {
    int calls = 0;
    bool success = false;
    int code = 0;
    S3Lean::Completion completion()
    {
        return [this](bool s, const QString&, int c) {
            ++calls;
            success = s;
            code = c;
        };
    }
};

// The fixed seed gives the same bytes on each run. The buffer may start uninitialized because the
// loop overwrites each byte with a value from 0 to 255.
QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char& c : data)
        c = static_cast<char>(gen.bounded(256));
    return data;
}

} // namespace

// Sends the same bytes twice to one path, once per sharing mode, and reads them back through each
// link as an outsider would. The space and the signs + ( ) $ in the name all need percent escapes,
// so a link escaped differently from the signed path would fail here.
TEST_F(S3Server, UploadThenDownloadThroughThePresignedAndPublicLinksThenDelete)
{
    const QByteArray data = randomBytes(300 * 1024);
    const QString path = Exporter::s3ObjectPath("/shots/", "photo 1+(x)$.png");

    Settings::shared().setUploadS3SharingMode("presign");
    Settings::shared().setUploadS3PresignExpiration(3600);
    config = S3Config::stored();
    UploadResult presigned;
    Exporter::uploadS3(data, path, config, presigned.callback());
    ASSERT_TRUE(wait(presigned));
    ASSERT_EQ(presigned.error, "");
    ASSERT_TRUE(presigned.isLink);
    // The ampersands on both sides pin the whole parameter: a value of 36000 would not match.
    EXPECT_TRUE(presigned.link.contains("&X-Amz-Expires=3600&")) << presigned.link.toStdString();
    const Fetched viaLink = fetch(presigned.link);
    EXPECT_EQ(viaLink.status, 200);
    EXPECT_TRUE(viaLink.body == data) << "the presigned link gives other bytes";

    // The same link with one character of the signature changed is refused.
    QString forged = presigned.link;
    // The last character is replaced by a different digit in either case: 0 becomes 1, anything
    // else becomes 0. The link keeps its length and form, so the refusal is about the signature's
    // value.
    forged[forged.size() - 1] = forged.endsWith('0') ? '1' : '0';
    EXPECT_EQ(fetch(forged).status, 403);

    Settings::shared().setUploadS3SharingMode("public");
    // The public address names the bucket in its path, and the object's escaped key is appended to
    // it.
    Settings::shared().setUploadS3PublicUrl(endpoint + '/' + config.bucket);
    config = S3Config::stored();
    UploadResult pub;
    Exporter::uploadS3(data, path, config, pub.callback());
    ASSERT_TRUE(wait(pub));
    ASSERT_EQ(pub.error, "");
    // The path is taken by the first upload, which its link still shows: the second takes the
    // next free name.
    EXPECT_EQ(pub.link, config.publicURL + "/shots/photo%201%2B%28x%29%24-2.png");
    const Fetched viaPublic = fetch(pub.link);
    EXPECT_EQ(viaPublic.status, 200);
    EXPECT_TRUE(viaPublic.body == data);
    EXPECT_EQ(fetch(presigned.link).status, 200);

    // Both objects go, the second under the numbered name its upload took. One left in the same
    // storage would push the next run past the expected -2.
    for (const QString& key : {path, Exporter::s3NumberedPath(path, QString(), 2)}) {
        Done deleted;
        config.client()->deleteObject(config.bucket, key, std::nullopt, deleted.completion());
        ASSERT_TRUE(wait(deleted));
        EXPECT_TRUE(deleted.success);
    }
    // Asks the server itself, since the callback's success alone does not show that the object is
    // gone.
    EXPECT_EQ(fetch(pub.link).status, 404);
}

TEST_F(S3Server, ConnectionTestLeavesNothingBehind)
{
    Settings::shared().setUploadS3Prefix("/conn/");
    TestResult result;
    config = S3Config::stored();
    Exporter::runS3ConnectionTest(config, result.callback());
    ASSERT_TRUE(wait(result));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "");
    // The prefix is set as /conn/, but the key in the bucket has no leading slash, so the listing
    // asks for conn/test_.
    const Fetched listing = fetch(endpoint + '/' + config.bucket + "?prefix=conn/test_");
    // An error page holds no Key element either; without this check it would pass for an empty
    // listing.
    EXPECT_EQ(listing.status, 200);
    EXPECT_FALSE(listing.body.contains("<Key>")) << listing.body.toStdString();
}

TEST_F(S3Server, WrongSecretGivesTheAccessDeniedText)
{
    // Changes the fixture's copy; the stored secret stays as SetUp wrote it.
    config.secretKey = "not-the-secret";
    TestResult result;
    Exporter::runS3ConnectionTest(config, result.callback());
    ASSERT_TRUE(wait(result));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Upload failed: Access Denied (403). Are Secret Key and Bucket correct? Try again.");
    // The error line names what the server said of the signature, not a clock it never blamed.
    std::string lines;
    for (const auto& e : Telemetry::shared().events())
        if (e.value("type", std::string()) == "oops")
            lines += e.dump() + "\n";
    EXPECT_NE(lines.find("SignatureDoesNotMatch: "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("RequestTimeTooSkewed"), std::string::npos) << lines;
    // Neither the secret nor the access key may turn up in any recorded event, whatever its type.
    for (const auto& e : Telemetry::shared().events()) {
        EXPECT_EQ(e.dump().find("not-the-secret"), std::string::npos);
        EXPECT_EQ(e.dump().find(config.accessKey.toStdString()), std::string::npos);
    }
}

TEST_F(S3Server, ALocalClockTwoHoursBehindIsCorrectedFromTheServerDate)
{
    const double realMs = Clock::nowMs();
    // 2 * 3600 * 1000 = 7,200,000 ms behind the real time, far enough for the server to refuse the
    // signature's date.
    auto clock = ManualClock::install(realMs - 2 * 3600 * 1000.0);
    Done done;
    config.client()->upload("skewed", config.bucket, "skew.txt", 0, done.completion());
    ASSERT_TRUE(wait(done));
    EXPECT_TRUE(done.success) << done.code;
    // The server's Date header counts whole seconds and the request takes a moment, hence the
    // tolerance of 5 seconds around 7200.
    EXPECT_NEAR(S3Lean::clockSkew(), 7200.0, 5.0);

    // The learnt offset makes the presigned link of a later client valid too.
    const auto link = config.client()->generateDownloadURL(config.bucket, "skew.txt", 60);
    ASSERT_TRUE(link);
    const Fetched got = fetch(link->toString(QUrl::FullyEncoded));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "skewed");
}

TEST_F(S3Server, KeysWithDotsAreStoredAsGivenAndDotSegmentsAreRefused)
{
    // A random prefix keeps the listing below to the keys of this run.
    const QString prefix = QStringLiteral("dots-%1/").arg(QRandomGenerator::global()->generate());
    // These segments start with dots or contain them, but none is exactly one or two dots, which
    // is what makes a dot segment.
    const QStringList kept = {prefix + ".hidden/a.png", prefix + "a..b/.ab/...png"};
    for (const QString& key : kept) {
        Done up;
        config.client()->upload("dots", config.bucket, key, 0, up.completion());
        ASSERT_TRUE(wait(up));
        EXPECT_TRUE(up.success) << key.toStdString() << ": " << up.code;
    }

    // The bucket's listing, signed by hand: the server holds the keys exactly as they were given.
    const QUrl base(endpoint);
    // authority() keeps the port, which is part of the Host header that gets signed; host() would
    // drop it.
    const QByteArray host = base.authority().toLatin1();
    const QByteArray query = SigV4::canonicalQuery({{"prefix", prefix.toUtf8()}});
    const QByteArray emptyHash = SigV4::sha256Hex({});
    // One reading of the clock serves both the x-amz-date header and the signature. Two readings
    // could fall on either side of a second and disagree.
    const double now = Clock::nowSeconds();
    const SigV4::Signed listing = SigV4::sign(
        {"GET", "/" + config.bucket.toUtf8(), query, {{"host", host}, {"x-amz-content-sha256", emptyHash},
                                                      {"x-amz-date", SigV4::requestDate(now)}}, emptyHash},
        now, config.region.toUtf8(), "s3", {config.accessKey.toUtf8(), config.secretKey.toUtf8()});
    QNetworkRequest request(QUrl(endpoint + '/' + config.bucket + '?' + QString::fromLatin1(query), QUrl::StrictMode));
    // The headers sent have to equal the signed ones. Host is signed too but not set here, because
    // Qt fills it in from the URL.
    request.setRawHeader("Authorization", listing.authorization);
    request.setRawHeader("x-amz-content-sha256", emptyHash);
    request.setRawHeader("x-amz-date", listing.requestDate);
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(request);
    ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    const QByteArray xml = reply->readAll();
    delete reply;
    for (const QString& key : kept)
        EXPECT_TRUE(xml.contains("<Key>" + key.toUtf8() + "</Key>")) << key.toStdString() << " in " << xml.toStdString();

    // A lone dot as a segment is refused before anything is sent: the count is already 1 with no
    // wait in between, so the completion must run inside upload() itself.
    Done refused;
    config.client()->upload("dots", config.bucket, prefix + "./a.png", 0, refused.completion());
    EXPECT_EQ(refused.calls, 1); // at once, without a request
    EXPECT_FALSE(refused.success);

    for (const QString& key : kept) {
        Done gone;
        config.client()->deleteObject(config.bucket, key, std::nullopt, gone.completion());
        ASSERT_TRUE(wait(gone));
        EXPECT_TRUE(gone.success);
    }
}
