// The client's requests and answers, against a scripted local HTTP server.
#include "output/S3Lean.h"

#include "S3TestSupport.h"
#include "foundation/Telemetry.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTcpServer>
#include <QTest>

namespace {

using Request = FakeRequest;

constexpr double kStartMs = 1717243200000.0; // 2024-06-01T12:00:00Z

QByteArray httpDate(double epochSeconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epochSeconds), Qt::UTC);
    return QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

struct Outcome {
    int calls = 0;
    bool success = false;
    QString message;
    int code = 0;
    S3Lean::Completion completion()
    {
        return [this](bool s, const QString& m, int c) {
            ++calls;
            success = s;
            message = m;
            code = c;
        };
    }
    bool wait() { return QTest::qWaitFor([this] { return calls > 0; }, 10000); }
};

std::vector<QString> oopsMessages()
{
    std::vector<QString> out;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == "oops")
            out.push_back(QString::fromStdString(e["message"].get<std::string>()));
    return out;
}

class S3Requests : public ::testing::Test {
protected:
    void TearDown() override { S3Lean::setClockSkew(0); }
    std::shared_ptr<S3Lean> client() { return S3Lean::make("AKIDEXAMPLE", "secret/key+1", "us-east-1", server.baseUrl()); }

    TempHome home;
    ManualClock::Installed clock = ManualClock::install(kStartMs);
    FakeHttpServer server;
};

} // namespace

TEST_F(S3Requests, UploadSendsTheSignedPut)
{
    Outcome out;
    client()->upload("hello world", "shots", "dir/photo 1.PNG", 0, out.completion());
    ASSERT_TRUE(out.wait());
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.message, "");
    EXPECT_EQ(out.code, 200);

    ASSERT_EQ(server.requests().size(), 1u);
    const Request& r = server.requests()[0];
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/shots/dir/photo%201.PNG");
    EXPECT_EQ(r.body, "hello world");
    EXPECT_EQ(r.header("host"), hostPort(server).toLatin1());
    EXPECT_EQ(r.header("content-type"), "image/png");
    EXPECT_EQ(r.header("x-amz-content-sha256"), SigV4::sha256Hex("hello world"));
    EXPECT_EQ(r.header("x-amz-date"), "20240601T120000Z");
    EXPECT_TRUE(r.header("authorization")
                    .startsWith("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240601/us-east-1/s3/aws4_request, "
                                "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature="));
}

TEST_F(S3Requests, OneRetryAfterATimeComplaint)
{
    struct Case {
        const char* name;
        int firstStatus;
        QByteArray firstBody;
        std::optional<double> serverAheadBy; // the Date header of the HEAD answer; none: no header
        int secondStatus;
        std::vector<QByteArray> methods;
        bool success;
        double skewAfter;
    };
    const Case cases[] = {
        {"skewed, then fine", 403, "<Error><Code>RequestTimeTooSkewed</Code></Error>", 300.0, 200,
         {"PUT", "HEAD", "PUT"}, true, 300.0},
        {"signature twice", 403, "<Error><Code>SignatureDoesNotMatch</Code></Error>", 0.0, 403,
         {"PUT", "HEAD", "PUT"}, false, 0.0},
        {"no date header", 403, "<Error><Code>RequestTimeTooSkewed</Code></Error>", std::nullopt, 200,
         {"PUT", "HEAD", "PUT"}, true, 0.0},
        {"server 23 hours ahead", 403, "<Error><Code>RequestTimeTooSkewed</Code></Error>", 23 * 3600.0, 200,
         {"PUT", "HEAD", "PUT"}, true, 23 * 3600.0},
        {"server a day behind", 403, "<Error><Code>RequestTimeTooSkewed</Code></Error>", -86400.0, 200,
         {"PUT", "HEAD", "PUT"}, true, -86400.0},
        {"server two days off", 403, "<Error><Code>RequestTimeTooSkewed</Code></Error>", 2 * 86400.0, 403,
         {"PUT", "HEAD", "PUT"}, false, 0.0},
        {"access denied", 403, "<Error><Code>AccessDenied</Code></Error>", 0.0, 200, {"PUT"}, false, 0.0},
        {"timeout but not 403", 400, "<Error><Code>RequestTimeout</Code></Error>", 0.0, 200, {"PUT"}, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome caseHome;
        FakeHttpServer peer;
        S3Lean::setClockSkew(0);
        int puts = 0;
        peer.setHandler([&](const Request& r) {
            if (r.method == "HEAD") {
                FakeResponse head;
                if (c.serverAheadBy)
                    head.headers.append({"Date", httpDate(kStartMs / 1000 + *c.serverAheadBy)});
                return head;
            }
            const bool first = ++puts == 1;
            return reply(first ? c.firstStatus : c.secondStatus, first ? c.firstBody : "<Error/>");
        });
        Outcome out;
        S3Lean::make("AKIDEXAMPLE", "secret", "us-east-1", peer.baseUrl())->upload("data", "b", "k.png", 0, out.completion());
        ASSERT_TRUE(out.wait());
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(methodsOf(peer), c.methods);
        EXPECT_EQ(out.success, c.success);
        EXPECT_DOUBLE_EQ(S3Lean::clockSkew(), c.skewAfter);
        const int status = c.methods.size() == 1 ? c.firstStatus : c.secondStatus;
        if (!c.success) {
            EXPECT_EQ(out.message, "Upload failed with status: " + QString::number(status));
            EXPECT_EQ(out.code, status);
        }
        const auto oops = oopsMessages();
        if (c.methods.size() == 3) {
            ASSERT_FALSE(oops.empty());
            EXPECT_EQ(oops[0], "RequestTimeTooSkewed: " + S3Lean::skewText(c.skewAfter));
            // The second attempt is signed afresh, with the corrected time.
            const QByteArray expectedDate = SigV4::requestDate(kStartMs / 1000 + c.skewAfter);
            EXPECT_EQ(peer.requests()[2].header("x-amz-date"), expectedDate);
            EXPECT_TRUE(peer.requests()[1].header("authorization").isEmpty());
            EXPECT_EQ(peer.requests()[1].target, "/");
        } else {
            ASSERT_EQ(oops.size(), 1u);
            EXPECT_EQ(oops[0], "Failed S3 uploading. clockSkew: 0.0, statusCode: " + QString::number(c.firstStatus)
                          + ", attempt: 0");
        }
    }
}

TEST_F(S3Requests, LearntOffsetSignsLaterRequestsOfEveryClient)
{
    server.setHandler([n = 0](const Request& r) mutable {
        if (r.method == "HEAD")
            return reply(200, {}, {{"Date", httpDate(kStartMs / 1000 - 120)}});
        return ++n == 1 ? reply(403, "RequestTimeTooSkewed") : reply(200);
    });
    Outcome first;
    client()->upload("data", "b", "k.png", 0, first.completion());
    ASSERT_TRUE(first.wait());
    EXPECT_DOUBLE_EQ(S3Lean::clockSkew(), -120.0);

    Outcome del;
    client()->deleteObject("b", "k.png", std::nullopt, del.completion());
    ASSERT_TRUE(del.wait());
    EXPECT_EQ(server.requests().back().header("x-amz-date"), "20240601T115800Z");
    EXPECT_EQ(methodsOf(server).size(), 4u); // PUT, HEAD, PUT, DELETE: no new measurement
}

TEST_F(S3Requests, DeleteWithAndWithoutVersion)
{
    server.setHandler([](const Request& r) { return reply(r.target.contains("gone") ? 404 : 204); });
    Outcome plain, versioned, empty, missing;
    client()->deleteObject("b", "a b.png", std::nullopt, plain.completion());
    client()->deleteObject("b", "a b.png", QStringLiteral("v 1/2"), versioned.completion());
    client()->deleteObject("b", "a b.png", QString(), empty.completion());
    client()->deleteObject("b", "gone.png", std::nullopt, missing.completion());
    ASSERT_TRUE(plain.wait() && versioned.wait() && empty.wait() && missing.wait());
    ASSERT_EQ(server.requests().size(), 4u);
    for (const Request& r : server.requests()) {
        EXPECT_EQ(r.method, "DELETE");
        EXPECT_EQ(r.header("x-amz-content-sha256"), SigV4::sha256Hex({}));
        EXPECT_TRUE(r.header("authorization").contains("SignedHeaders=host;x-amz-content-sha256;x-amz-date,"));
        EXPECT_TRUE(r.header("content-type").isEmpty());
    }
    std::vector<QByteArray> targets;
    for (const Request& r : server.requests())
        targets.push_back(r.target);
    EXPECT_TRUE(std::find(targets.begin(), targets.end(), "/b/a%20b.png") != targets.end());
    EXPECT_TRUE(std::find(targets.begin(), targets.end(), "/b/a%20b.png?versionId=v%201%2F2") != targets.end());
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/b/a%20b.png"), 2);
    EXPECT_TRUE(plain.success && versioned.success && empty.success);
    EXPECT_EQ(plain.code, 204);
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "Delete failed with status: 404");
    EXPECT_EQ(missing.code, 404);
    EXPECT_TRUE(oopsMessages().empty()); // a deletion writes no error line
}

TEST_F(S3Requests, RedirectsAreReportedNotFollowed)
{
    server.setHandler([](const Request&) {
        return reply(301, "<Error><Code>PermanentRedirect</Code></Error>", {{"Location", "http://127.0.0.1:1/x"}});
    });
    Outcome out;
    client()->upload("data", "b", "k.png", 0, out.completion());
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.code, 301);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(S3Requests, TransportFailures)
{
    // A server that takes the request and never answers: the upload gives up after 60 s.
    server.setHandler([](const Request&) { return FakeResponse::never(); });
    Outcome silent;
    client()->upload("data", "b", "k.png", 0, silent.completion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().empty(); }, 10000));
    clock->advance(59);
    QCoreApplication::processEvents();
    EXPECT_EQ(silent.calls, 0);
    clock->advance(1);
    ASSERT_TRUE(silent.wait());
    EXPECT_FALSE(silent.success);
    EXPECT_EQ(silent.code, -1001);

    // Nobody listening.
    quint16 closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    Outcome refused;
    S3Lean::make("AKIDEXAMPLE", "secret", "", QStringLiteral("http://127.0.0.1:%1").arg(closedPort))
        ->upload("data", "b", "k.png", 0, refused.completion());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.code, -1004);
    EXPECT_EQ(S3Lean::errorMessage(refused.code),
              "Cannot connect to host (-1004). Endpoint may be unreachable or blocked.");
}

TEST_F(S3Requests, HttpsEndpointsAndTheirCertificates)
{
    FakeHttpServer tls(FakeHttpServer::Mode::Https);
    const auto s3 = S3Lean::make("AKIDEXAMPLE", "secret", "", hostPort(tls));
    ASSERT_EQ(s3->scheme(), "https");

    Outcome untrusted;
    s3->upload("data", "b", "k.png", 0, untrusted.completion());
    ASSERT_TRUE(untrusted.wait());
    EXPECT_FALSE(untrusted.success);
    EXPECT_EQ(untrusted.code, -1202);
    EXPECT_EQ(tls.requestCount(), 0);

    // A server whose authority is trusted (another port: connections keep their first TLS settings).
    FakeHttpServer trustedServer(FakeHttpServer::Mode::Https);
    trustedServer.trustGlobally();
    Outcome trusted;
    S3Lean::make("AKIDEXAMPLE", "secret", "", "https://" + hostPort(trustedServer))
        ->upload("data", "b", "k.png", 0, trusted.completion());
    ASSERT_TRUE(trusted.wait());
    EXPECT_TRUE(trusted.success) << trusted.message.toStdString();
    ASSERT_EQ(trustedServer.requestCount(), 1);
    EXPECT_TRUE(trustedServer.lastRequest().encrypted);
    EXPECT_EQ(trustedServer.lastRequest().target, "/b/k.png");
}
