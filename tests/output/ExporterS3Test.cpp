// The exporter's S3 road: completion texts by sharing mode and the connection test.
#include "output/Exporter.h"

#include "S3TestSupport.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "output/S3Config.h"
#include "output/S3Lean.h"
#include "platform/defaults/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <thread>

namespace {

using Request = FakeRequest;

// These two values are searched for later in the telemetry and in the plain settings file, so they
// must be texts that nothing else there would contain by chance.
constexpr char kAccess[] = "AKIAGLIMRATEST";
constexpr char kSecret[] = "s3az1s/Aux+Rahij";

// The test account on the fake server, for a bucket and a sharing mode.
S3Config fakeAccount(const FakeHttpServer& server, const QString& bucket, const QString& sharingMode = "none")
{
    S3Config config;
    config.accessKey = kAccess;
    config.secretKey = kSecret;
    config.endpoint = server.baseUrl();
    config.bucket = bucket;
    config.sharingMode = sharingMode;
    return config;
}

// Collects the outcome of one upload. The callback keeps a pointer to this object, so the object
// must stay where it is until the upload has completed. Calls are counted, which lets a test tell
// "not yet" from "done".
struct UploadResult {
    int calls = 0;
    QString link, error;
    bool isLink = false;
    Exporter::UploadCallback callback()
    {
        // The first text is either a link or a plain success message, and the flag tells which of
        // the two it is.
        return [this](const QString& l, const QString& e, bool li) {
            ++calls;
            link = l;
            error = e;
            isLink = li;
        };
    }
    // Runs the event loop while waiting, because a completion that is queued for the main thread
    // could not arrive if the thread were blocked. Gives false after ten seconds.
    bool wait() { return QTest::qWaitFor([this] { return calls > 0; }, 10000); }
};

// The same collector for the connection test, with the same rule about its lifetime. The message
// stays empty on success.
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
    bool wait() { return QTest::qWaitFor([this] { return calls > 0; }, 10000); }
};

} // namespace

TEST(ExporterS3, UploadCompletionBySharingMode)
{
    TempHome home;
    // Presigning is a calculation made from the keys, so this test needs no server. With an empty
    // endpoint the links point to the public S3 host of the region.
    const auto client = S3Lean::make(kAccess, kSecret, "eu-west-1", "");
    struct Case {
        bool success;
        const char* message;
        int code;
        const char* mode;
        const char* key;
        const char* publicURL;
        const char* link; // a prefix for presigned links
        const char* error;
        bool isLink;
    };
    // Status 403 and the timeout get their own wording, while 402 keeps the text it came with. In
    // public mode doubled slashes collapse, and a space and a plus sign are percent-encoded. A
    // public address that is empty, local or without a scheme turns a successful upload into an
    // error, since there is no link to give. Modes are compared exactly, so "Presign" with a
    // capital is treated as no sharing at all.
    const Case cases[] = {
        {false, "Upload failed with status: 403", 403, "presign", "a.png", "", "",
         "Access Denied (403). Are Secret Key and Bucket correct? Try again.", false},
        {false, "Upload failed with status: 402", 402, "presign", "a.png", "", "", "Upload failed with status: 402", false},
        {false, "The request timed out.", -1001, "none", "a.png", "", "", "Request timed out (-1001).", false},
        {true, "", 200, "presign", "shots/a b.png", "",
         "https://bkt.s3.eu-west-1.amazonaws.com/shots/a%20b.png?X-Amz-Algorithm=AWS4-HMAC-SHA256&", "", true},
        {true, "", 200, "public", "shots/a b+c.png", "https://cdn.example.com/",
         "https://cdn.example.com/shots/a%20b%2Bc.png", "", true},
        {true, "", 200, "public", "shots//x.png", "https://cdn.example.com", "https://cdn.example.com/shots/x.png", "",
         true},
        {true, "", 200, "public", "a.png", "", "", "Failed to generate URL, no public bucket URL is provided", false},
        {true, "", 200, "public", "a.png", "https://localhost", "",
         "Failed to generate URL, no public bucket URL is provided", false},
        {true, "", 200, "public", "a.png", "cdn.example.com", "",
         "Failed to generate URL, no public bucket URL is provided", false},
        {true, "", 200, "none", "a.png", "", "File uploaded successfully", "", false},
        {true, "", 200, "Presign", "a.png", "", "File uploaded successfully", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.key + " " + std::to_string(c.code));
        UploadResult result;
        Exporter::s3UploadCompleted(c.success, c.message, c.code, c.mode, client, "bkt", c.key, 3600, c.publicURL,
                                    result.callback());
        EXPECT_EQ(result.calls, 0); // always later, on the main thread
        ASSERT_TRUE(result.wait());
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.isLink, c.isLink);
        // The rest of a presigned link depends on the time of signing, so only its beginning can
        // be compared.
        if (QString(c.mode) == "presign" && c.success) {
            EXPECT_TRUE(result.link.startsWith(c.link)) << result.link.toStdString();
        } else {
            EXPECT_EQ(result.link, c.link);
        }
    }
}

TEST(ExporterS3, ObjectPathsAndTestKeys)
{
    EXPECT_EQ(Exporter::s3ObjectPath("", "SCR-1.png"), "SCR-1.png");
    // Slashes at the front are dropped and the one at the end is not doubled. A prefix that is
    // just "/" therefore counts as no prefix, and no key starts with a slash.
    EXPECT_EQ(Exporter::s3ObjectPath("//shots/2024/", "SCR-1.png"), "shots/2024/SCR-1.png");
    EXPECT_EQ(Exporter::s3ObjectPath("/", "SCR-1.png"), "SCR-1.png");
    const QRegularExpression plain(QStringLiteral("^test_[0-9A-F]{8}\\.txt$"));
    const QRegularExpression under(QStringLiteral("^shots/test_[0-9A-F]{8}\\.txt$"));
    EXPECT_TRUE(plain.match(Exporter::s3TestKey("")).hasMatch());
    EXPECT_TRUE(under.match(Exporter::s3TestKey("/shots/")).hasMatch());
    // Keys differ from call to call, so two connection tests on one bucket do not write and delete
    // the same object.
    EXPECT_NE(Exporter::s3TestKey(""), Exporter::s3TestKey(""));
}

TEST(ExporterS3, ConnectionTestReportsOneLine)
{
    struct Case {
        const char* name;
        int putStatus;
        int deleteStatus;
        const char* bucket;
        bool success;
        const char* message;
        // The requests expected at the server, in order. An empty list means that the account was
        // turned down before anything was sent.
        std::vector<QByteArray> methods;
        // The default lets most rows leave the prefix out; the dot segment row is the one that
        // sets its own.
        const char* prefix = "/tests/";
    };
    // The message names the step that failed and then gives that step's own error, hence the
    // doubled words for status 402. A refused upload stops the test before the DELETE, as there is
    // nothing to remove. A refused DELETE fails the whole test although the upload went through.
    const Case cases[] = {
        {"upload and delete", 200, 204, "bkt", true, "", {"PUT", "DELETE"}},
        {"folder with a dot segment", 200, 204, "bkt", false,
         "Upload failed: The object key can't have a path segment \".\" or \"..\" (or a dot and one character): the "
         "request would go to another path",
         {}, "./tests/"},
        {"upload refused", 403, 204, "bkt", false,
         "Upload failed: Access Denied (403). Are Secret Key and Bucket correct? Try again.", {"PUT"}},
        {"upload odd status", 402, 204, "bkt", false, "Upload failed: Upload failed with status: 402", {"PUT"}},
        {"delete refused", 200, 404, "bkt", false,
         "Delete failed: Not Found (404). Object key or bucket name/path is wrong.", {"PUT", "DELETE"}},
        {"bad bucket", 200, 204, "a/b", false, "Upload failed: The bucket name can't contain /, @, #, ? or spaces", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // A new server for each row keeps the recorded requests of one row out of the next.
        FakeHttpServer server;
        server.setHandler([&](const Request& r) {
            // The body says AccessDenied whatever the status is, yet the 404 row expects "Not
            // Found", so the text has to follow the status and not the body.
            return reply(r.method == "PUT" ? c.putStatus : c.deleteStatus, "<Error><Code>AccessDenied</Code></Error>");
        });
        S3Config config = fakeAccount(server, c.bucket);
        config.prefix = c.prefix;
        TestResult result;
        Exporter::runS3ConnectionTest(config, result.callback());
        // The result must not arrive inside the call itself, even for the rows that fail before
        // any request.
        EXPECT_EQ(result.calls, 0);
        ASSERT_TRUE(result.wait());
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(methodsOf(server), c.methods);
        for (const Request& r : server.requests()) {
            // The bucket comes first in the path, and the leading slash of the prefix is gone.
            // Rows that send nothing skip this loop.
            EXPECT_TRUE(r.target.startsWith("/bkt/tests/test_")) << r.target.toStdString();
            if (r.method == "PUT") {
                EXPECT_EQ(r.body, "hello world");
                EXPECT_EQ(r.header("content-type"), "text/plain");
            }
        }
        if (c.methods.size() == 2) {
            // The key is made up anew for each test, so the DELETE has to reuse the one from the
            // PUT, or the test object would stay in the bucket.
            EXPECT_EQ(server.requests()[0].target, server.requests()[1].target);
        }
    }
}

TEST(ExporterS3, ConnectionTestMayStartOffTheMainThread)
{
    TempHome home;
    FakeHttpServer server;
    S3Config config = fakeAccount(server, "bkt");
    TestResult result;
    std::thread worker([&] { Exporter::runS3ConnectionTest(config, result.callback()); });
    // The worker has ended before the result is awaited, so the rest of the test cannot depend on
    // that thread or on an event loop in it. Joining first also keeps the references captured by
    // the lambda valid.
    worker.join();
    ASSERT_TRUE(result.wait());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(methodsOf(server), (std::vector<QByteArray>{"PUT", "DELETE"}));
}

TEST(ExporterS3, NoCredentialOrLinkReachesTheErrorLineOrEvents)
{
    TempHome home;
    FakeHttpServer server;
    // The counter covers both uploads and leaves out HEAD requests. The first answer is a refusal
    // that repeats the access key, the second a bare refusal, and from the third on it is success.
    // One upload therefore has to send again after a refusal for the second upload to end in a
    // link.
    server.setHandler([n = 0](const Request& r) mutable {
        if (r.method == "HEAD")
            return reply(r.path == "/" ? 200 : 404); // the server's date; no such object yet
        ++n;
        // A skewed answer, a refusal, then success: every error line the road writes.
        return n == 1 ? reply(403, "<Error><Code>SignatureDoesNotMatch</Code><AWSAccessKeyId>" + QByteArray(kAccess)
                                       + "</AWSAccessKeyId></Error>")
                      : n == 2 ? reply(403, "<Error><Code>SignatureDoesNotMatch</Code></Error>")
                               : reply(200);
    });
    S3Config config = fakeAccount(server, "bkt", "presign");
    UploadResult failed, linked;
    Exporter::uploadS3("img", "a.png", config, failed.callback());
    ASSERT_TRUE(failed.wait());
    EXPECT_FALSE(failed.error.isEmpty());
    Exporter::uploadS3("img", "a.png", config, linked.callback());
    ASSERT_TRUE(linked.wait());
    ASSERT_TRUE(linked.isLink);
    const std::string signature = linked.link.section("X-Amz-Signature=", 1).toStdString();
    // The signature is an HMAC-SHA256 in hex, 32 bytes or 64 digits. The check also guards the
    // search below, because an empty text would be found in every event.
    ASSERT_EQ(signature.size(), 64u);

    const auto events = Telemetry::shared().events();
    // Without events the loop below would pass and prove nothing.
    EXPECT_GE(events.size(), 2u);
    for (const auto& e : events) {
        // The whole event is turned into text, so a leak in any field is found, whatever the field
        // is called.
        const std::string text = e.dump();
        EXPECT_EQ(text.find(kAccess), std::string::npos) << text;
        EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
        EXPECT_EQ(text.find(signature), std::string::npos) << text;
        EXPECT_EQ(text.find("X-Amz-"), std::string::npos) << text;
    }
}

TEST(ExporterS3, StoredAccountComesFromTheEncryptedSettingsAndTheSettings)
{
    TempHome home;
    // Read before anything is stored, to pin the defaults. The link lifetime of 604800 seconds is
    // 7 × 24 × 3600, seven days, the longest that S3 signatures allow.
    const S3Config empty = S3Config::stored();
    EXPECT_EQ(empty.accessKey, "");
    EXPECT_EQ(empty.secretKey, "");
    EXPECT_EQ(empty.sharingMode, "none");
    EXPECT_EQ(empty.expiration, 604800);

    // The two keys go into the encrypted store and all the rest into the settings;
    // S3Config::stored() brings both together.
    Secrets::shared().setString("s3access", kAccess);
    Secrets::shared().setString("s3secret", kSecret);
    Settings& settings = Settings::shared();
    settings.setUploadS3Region("eu-west-1");
    settings.setUploadS3Endpoint("https://minio.example.com:9000");
    settings.setUploadS3Bucket("shots");
    settings.setUploadS3Prefix("/team/");
    settings.setUploadS3SharingMode("public");
    settings.setUploadS3PresignExpiration(3600);
    settings.setUploadS3PublicUrl("https://cdn.example.com");
    const S3Config c = S3Config::stored();
    EXPECT_EQ(c.accessKey, kAccess);
    EXPECT_EQ(c.secretKey, kSecret);
    EXPECT_EQ(c.region, "eu-west-1");
    EXPECT_EQ(c.bucket, "shots");
    EXPECT_EQ(c.prefix, "/team/");
    EXPECT_EQ(c.sharingMode, "public");
    EXPECT_EQ(c.expiration, 3600);
    EXPECT_EQ(c.publicURL, "https://cdn.example.com");
    // The client drops the scheme from the endpoint and keeps the port.
    EXPECT_EQ(c.client()->endpoint(), "minio.example.com:9000");
    // The keys never go into the plain settings file.
    platform::UserDefaults::standard().synchronize();
    QFile defaults(home.defaultsFile());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    const QByteArray plain = defaults.readAll();
    // Finding the endpoint proves that the settings have reached the file; only then does the
    // absence of the keys mean anything.
    EXPECT_TRUE(plain.contains("minio.example.com"));
    EXPECT_FALSE(plain.contains(kAccess));
    EXPECT_FALSE(plain.contains(kSecret));
}

TEST(ExporterS3, ASilentServerEndsInTheTimeoutText)
{
    TempHome home;
    // Installed before the requests start, so their time limits are measured on this clock and the
    // test need not wait a real minute.
    auto clock = ManualClock::install(1717243200000.0);
    FakeHttpServer server;
    server.setHandler([](const Request&) { return FakeResponse::never(); });
    S3Config config = fakeAccount(server, "bkt", "presign");

    UploadResult upload;
    TestResult test;
    Exporter::uploadS3("img", "a.png", config, upload.callback());
    Exporter::runS3ConnectionTest(config, test.callback());
    // Both requests must have reached the server before the clock moves, or the time could pass
    // before their limits have begun to run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 10000));
    clock->advance(59);
    // Gives a completion that came too early the chance to be delivered. At 59 seconds there must
    // be none, and one second more ends both requests.
    QCoreApplication::processEvents();
    EXPECT_EQ(upload.calls + test.calls, 0);
    clock->advance(1);
    ASSERT_TRUE(upload.wait());
    ASSERT_TRUE(test.wait());
    EXPECT_EQ(upload.error, "Request timed out (-1001).");
    EXPECT_EQ(upload.link, "");
    EXPECT_FALSE(upload.isLink);
    EXPECT_FALSE(test.success);
    EXPECT_EQ(test.message, "Upload failed: Request timed out (-1001).");
    // The upload's look for its name, the test's upload: nothing retried, nothing deleted.
    EXPECT_EQ(methodsOf(server), (std::vector<QByteArray>{"HEAD", "PUT"}));
}

TEST(ExporterS3, AnUploadNeverReplacesAnObjectThatIsThere)
{
    TempHome home;
    FakeHttpServer server;
    // "a.png" is there; "a-2.png" appears between the look and the upload (the server says so);
    // "a-3.png" is free.
    server.setHandler([](const Request& r) {
        if (r.method == "HEAD")
            return reply(r.path == "/bkt/shots/SCR-1p.png" ? 200 : 404);
        if (r.path == "/bkt/shots/SCR-1-2p.png")
            return reply(412, "<Error><Code>PreconditionFailed</Code></Error>");
        return reply(200);
    });
    S3Config config = fakeAccount(server, "bkt", "public");
    config.publicURL = "https://cdn.example.com";
    UploadResult upload;
    // The last argument is the tail of the name that a number has to go in front of, so SCR-1p.png
    // becomes SCR-1-2p.png and not SCR-1p-2.png.
    Exporter::uploadS3("img", "shots/SCR-1p.png", config, upload.callback(), "p.png");
    ASSERT_TRUE(upload.wait());
    EXPECT_EQ(upload.error, "");
    EXPECT_EQ(upload.link, "https://cdn.example.com/shots/SCR-1-3p.png");
    std::vector<QByteArray> seen;
    for (const Request& r : server.requests()) {
        seen.push_back(r.method + ' ' + r.path.toUtf8());
        if (r.method == "PUT") {
            // With "*" the header asks the server to store the object only if none has that name.
            // This closes the gap between the HEAD and the PUT, when someone else may take the
            // name.
            EXPECT_EQ(r.header("If-None-Match"), "*") << "the server may refuse to replace, too";
        }
    }
    // The first name is found taken, so nothing is sent to it. The second looks free, but its PUT
    // is answered with 412, which leads on to the third name and not to an error.
    EXPECT_EQ(seen, (std::vector<QByteArray>{"HEAD /bkt/shots/SCR-1p.png", "HEAD /bkt/shots/SCR-1-2p.png",
                                             "PUT /bkt/shots/SCR-1-2p.png", "HEAD /bkt/shots/SCR-1-3p.png",
                                             "PUT /bkt/shots/SCR-1-3p.png"}));

    // Two uploads of one name at once aim at two names.
    server.setHandler([](const Request& r) { return r.method == "HEAD" ? reply(404) : reply(200); });
    UploadResult first, second;
    Exporter::uploadS3("one", "b.jpeg", config, first.callback());
    // Started before the event loop runs again, so the first upload has not finished. The server
    // answers 404 for both names, so the exporter itself must remember that b.jpeg is in use. With
    // no tail given, the number goes before the extension.
    Exporter::uploadS3("two", "b.jpeg", config, second.callback());
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(first.link, "https://cdn.example.com/b.jpeg");
    EXPECT_EQ(second.link, "https://cdn.example.com/b-2.jpeg");

    // A server that cannot take the condition gets the plain upload of the free name.
    server.setHandler([](const Request& r) {
        if (r.method == "HEAD")
            return reply(404);
        // A 501 is taken as "condition not supported" and the upload is sent again without the
        // header. The preceding HEAD is then the one check that the name is free.
        return r.hasHeader("If-None-Match") ? reply(501, "<Error><Code>NotImplemented</Code></Error>") : reply(200);
    });
    UploadResult plain;
    Exporter::uploadS3("img", "c.png", config, plain.callback());
    ASSERT_TRUE(plain.wait());
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.link, "https://cdn.example.com/c.png");
}
