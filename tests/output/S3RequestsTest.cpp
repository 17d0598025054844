// The client's requests and answers, against a scripted local HTTP server.
#include "output/S3Lean.h"

#include "S3TestSupport.h"
#include "foundation/Telemetry.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

namespace {

using Request = FakeRequest;

// The clock stays here until a test advances it, so signed dates can be compared with literals.
// Dates in seconds need a division by 1000.
constexpr double kStartMs = 1717243200000.0; // 2024-06-01T12:00:00Z

// The C locale keeps day and month names English on every machine, and the quotes make GMT plain
// text in the pattern. Fractions of a second are cut off. For example, 120 s before the start
// gives "Sat, 01 Jun 2024 11:58:00 GMT".
QByteArray httpDate(double epochSeconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epochSeconds), Qt::UTC);
    return QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// Records how one request ended. The completion holds a pointer to this object, so it must neither
// move nor go out of scope while the request is running. Counting the calls lets a test notice a
// completion that runs twice.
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
    // Runs the event loop until the completion has been called, for at most 10 s of real time,
    // whatever the manual clock says. It returns false on running out of time, so callers wrap it
    // in ASSERT_TRUE before reading the other fields.
    bool wait() { return QTest::qWaitFor([this] { return calls > 0; }, 10000); }
};

// Keeps the order of the event list, so element 0 is the earliest error line.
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
    void TearDown() override
    {
        // The offset is static and would otherwise carry over into the next test.
        S3Lean::setClockSkew(0);
        // Replies hand themselves to deleteLater when they finish. Deleting them here, while the
        // network layer's own thread still runs, lets it free its side of the connection too;
        // left to the program's end, that side can miss its turn and stay behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Destroying the replies can post further events; this delivers them. It could not replace
        // the line above, because processEvents by itself does not carry out deferred deletions.
        QCoreApplication::processEvents();
    }
    // Each call makes a new client, so whatever two of them share must be static state.
    std::shared_ptr<S3Lean> client() { return S3Lean::make("AKIDEXAMPLE", "secret/key+1", "us-east-1", server.baseUrl()); }

    // Members are built from top to bottom and destroyed in reverse. The home and the manual clock
    // are therefore in place before the server starts, and remain until it is gone.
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
    // The local server is a custom endpoint, so the bucket leads the path. The slash inside the
    // key stays a separator, while the space is escaped.
    EXPECT_EQ(r.target, "/shots/dir/photo%201.PNG");
    EXPECT_EQ(r.body, "hello world");
    EXPECT_EQ(r.header("host"), hostPort(server).toLatin1());
    EXPECT_EQ(r.header("content-type"), "image/png");
    // The hash covers exactly the bytes of the body, which ties the signature to the content.
    EXPECT_EQ(r.header("x-amz-content-sha256"), SigV4::sha256Hex("hello world"));
    EXPECT_EQ(r.header("x-amz-date"), "20240601T120000Z");
    // Signed header names are listed in alphabetical order. An upload includes content-type, which
    // a deletion neither sends nor signs.
    EXPECT_TRUE(r.header("authorization")
                    .startsWith("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20240601/us-east-1/s3/aws4_request, "
                                "SignedHeaders=content-type;host;x-amz-content-sha256;x-amz-date, Signature="));
}

// A 403 whose body names a time or signature error makes the client ask the server for its time
// with a HEAD, store the difference and upload once more. The result of that second upload is
// final.
TEST_F(S3Requests, OneRetryAfterATimeComplaint)
{
    struct Case {
        const char* name;
        int firstStatus;
        QByteArray firstBody;
        // In seconds; a negative value puts the server behind the client.
        std::optional<double> serverAheadBy; // the Date header of the HEAD answer; none: no header
        int secondStatus;
        std::vector<QByteArray> methods;
        bool success;
        double skewAfter;
    };
    // The cases fix the limits of the correction. An offset of a whole day, -86400 s, is accepted,
    // while two days are ignored and the offset stays 0, though the second upload still goes out.
    // A time error under status 400 starts no retry, and neither does a 403 for another reason.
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
        // The checks below read oops[0] and, without a retry, expect exactly one line, so error
        // lines of an earlier case must not be in the list.
        TempHome caseHome;
        FakeHttpServer peer;
        // An offset accepted in the case before, such as 300 s, would falsify both the dates and
        // the measurement.
        S3Lean::setClockSkew(0);
        int puts = 0;
        peer.setHandler([&](const Request& r) {
            if (r.method == "HEAD") {
                FakeResponse head;
                if (c.serverAheadBy)
                    head.headers.append({"Date", httpDate(kStartMs / 1000 + *c.serverAheadBy)});
                return head;
            }
            // Only PUTs are counted, so the HEAD in between does not use up the first answer. The
            // second answer has the body "<Error/>" even with status 200, and the upload must
            // still succeed: the status decides.
            const bool first = ++puts == 1;
            return reply(first ? c.firstStatus : c.secondStatus, first ? c.firstBody : "<Error/>");
        });
        Outcome out;
        S3Lean::make("AKIDEXAMPLE", "secret", "us-east-1", peer.baseUrl())->upload("data", "b", "k.png", 0, out.completion());
        ASSERT_TRUE(out.wait());
        // The first failure stays inside the client; the caller hears of the final result alone.
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(methodsOf(peer), c.methods);
        EXPECT_EQ(out.success, c.success);
        EXPECT_DOUBLE_EQ(S3Lean::clockSkew(), c.skewAfter);
        // Without a retry the first answer is the one reported, otherwise the second.
        const int status = c.methods.size() == 1 ? c.firstStatus : c.secondStatus;
        if (!c.success) {
            EXPECT_EQ(out.message, "Upload failed with status: " + QString::number(status));
            EXPECT_EQ(out.code, status);
        }
        const auto oops = oopsMessages();
        if (c.methods.size() == 3) {
            ASSERT_FALSE(oops.empty());
            // The error line names the code the server sent.
            const QString code = QString::fromLatin1(c.firstBody).section("<Code>", 1).section("</Code>", 0, 0);
            // For the first case this reads "RequestTimeTooSkewed: 300.0". The number is the
            // offset in force after the measurement, so it is 0.0 when the server's date was
            // missing or too far off.
            EXPECT_EQ(oops[0], code + ": " + S3Lean::skewText(c.skewAfter));
            // The second attempt is signed afresh, with the corrected time.
            const QByteArray expectedDate = SigV4::requestDate(kStartMs / 1000 + c.skewAfter);
            // Request 2 is the second PUT. With 300 s added to noon its date is 20240601T120500Z;
            // reusing the first date would bring the same complaint again.
            EXPECT_EQ(peer.requests()[2].header("x-amz-date"), expectedDate);
            // The measurement is sent unsigned, since a signature made now would carry the very
            // time that is in doubt. It asks for "/", as only the Date header of the answer
            // counts.
            EXPECT_TRUE(peer.requests()[1].header("authorization").isEmpty());
            EXPECT_EQ(peer.requests()[1].target, "/");
        } else {
            ASSERT_EQ(oops.size(), 1u);
            const QString code = QString::fromLatin1(c.firstBody).section("<Code>", 1).section("</Code>", 0, 0);
            // The first try is number 0, and the offset is still 0.0 because nothing has been
            // measured.
            EXPECT_EQ(oops[0], "Failed S3 uploading. clockSkew: 0.0, statusCode: " + QString::number(c.firstStatus)
                          + ", attempt: 0, code: " + code);
        }
    }
}

TEST_F(S3Requests, LearntOffsetSignsLaterRequestsOfEveryClient)
{
    // The counter lives in the lambda, which must be mutable to change it. The first request other
    // than HEAD is turned away and later ones, the deletion included, succeed. The body is the
    // bare code without XML, and that is enough to start the measurement.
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
    // Noon less 120 s is 11:58:00. A different client object signs this request, so the offset
    // must have come from the shared state.
    EXPECT_EQ(server.requests().back().header("x-amz-date"), "20240601T115800Z");
    EXPECT_EQ(methodsOf(server).size(), 4u); // PUT, HEAD, PUT, DELETE: no new measurement
}

TEST_F(S3Requests, DeleteWithAndWithoutVersion)
{
    server.setHandler([](const Request& r) { return reply(r.target.contains("gone") ? 404 : 204); });
    Outcome plain, versioned, empty, missing;
    client()->deleteObject("b", "a b.png", std::nullopt, plain.completion());
    client()->deleteObject("b", "a b.png", QStringLiteral("v 1/2"), versioned.completion());
    // An empty version counts as none: it must not produce "?versionId=" with nothing after it.
    client()->deleteObject("b", "a b.png", QString(), empty.completion());
    client()->deleteObject("b", "gone.png", std::nullopt, missing.completion());
    ASSERT_TRUE(plain.wait() && versioned.wait() && empty.wait() && missing.wait());
    ASSERT_EQ(server.requests().size(), 4u);
    for (const Request& r : server.requests()) {
        EXPECT_EQ(r.method, "DELETE");
        // A deletion has no body, so its hash is that of zero bytes.
        EXPECT_EQ(r.header("x-amz-content-sha256"), SigV4::sha256Hex({}));
        EXPECT_TRUE(r.header("authorization").contains("SignedHeaders=host;x-amz-content-sha256;x-amz-date,"));
        EXPECT_TRUE(r.header("content-type").isEmpty());
    }
    // The four deletions run at the same time and may arrive in any order, so their targets are
    // collected and searched instead of compared by position.
    std::vector<QByteArray> targets;
    for (const Request& r : server.requests())
        targets.push_back(r.target);
    EXPECT_TRUE(std::find(targets.begin(), targets.end(), "/b/a%20b.png") != targets.end());
    // In a query value the slash is escaped as well, giving %2F, unlike the separators of a key in
    // the path.
    EXPECT_TRUE(std::find(targets.begin(), targets.end(), "/b/a%20b.png?versionId=v%201%2F2") != targets.end());
    // Two matches: the deletion without a version and the one with an empty version.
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
        // The target of the redirect is port 1 on this machine. Had the client followed it, the
        // result would depend on that connection and not be 301.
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
    // The clock moves only once the request has arrived, so the time limit is measured on a
    // request that is under way.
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
        // Port 0 lets the system choose a free port. The probe closes at the end of the block,
        // which leaves a port number that nothing is listening on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    Outcome refused;
    S3Lean::make("AKIDEXAMPLE", "secret", "", QStringLiteral("http://127.0.0.1:%1").arg(closedPort))
        ->upload("data", "b", "k.png", 0, refused.completion());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.success);
    // A refused connection has its own code, apart from the -1001 of a request that ran out of
    // time.
    EXPECT_EQ(refused.code, -1004);
    EXPECT_EQ(S3Lean::errorMessage(refused.code),
              "Cannot connect to host (-1004). Endpoint may be unreachable or blocked.");
}

TEST_F(S3Requests, HttpsEndpointsAndTheirCertificates)
{
    FakeHttpServer tls(FakeHttpServer::Mode::Https);
    // The address is passed without a scheme, so this also relies on https being the default.
    const auto s3 = S3Lean::make("AKIDEXAMPLE", "secret", "", hostPort(tls));
    ASSERT_EQ(s3->scheme(), "https");

    Outcome untrusted;
    s3->upload("data", "b", "k.png", 0, untrusted.completion());
    ASSERT_TRUE(untrusted.wait());
    EXPECT_FALSE(untrusted.success);
    EXPECT_EQ(untrusted.code, -1202);
    // The handshake fails before any HTTP is sent, so neither the signed headers nor the data
    // reach a server whose certificate is not trusted.
    EXPECT_EQ(tls.requestCount(), 0);

    // A server whose authority is trusted (another port: connections keep their first TLS settings).
    FakeHttpServer trustedServer(FakeHttpServer::Mode::Https);
    // Trust has to be in place before the first connection to this server, since its TLS settings
    // are fixed from then on.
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

// The signature covers the path as the client wrote it. If the network layer shortened
// "shots/../a.png" on the way, the server would see another path than the signed one, so such keys
// are turned away first.
TEST_F(S3Requests, KeysWhosePathTheNetworkLayerWouldRewriteAreRefusedBeforeSending)
{
    struct Case {
        const char* key;
        const char* target; // what the server receives; nullptr: refused
    };
    // Dots within longer names pass, as in "a..b/...png", whereas the short segment ".a" in the
    // middle of a key is refused too. A key containing the text %2E is no dot segment: its percent
    // sign is escaped, giving %252E.
    const Case cases[] = {
        {"shots/./a.png", nullptr},
        {"shots/../a.png", nullptr},
        {"./a.png", nullptr},
        {"shots/..", nullptr},
        {"s/.a/b.png", nullptr},
        {".hidden/a.png", "/b/.hidden/a.png"},
        {"a..b/...png", "/b/a..b/...png"},
        {"shots/.ab/..x/a.png", "/b/shots/.ab/..x/a.png"},
        {"shots/%2E/a.png", "/b/shots/%252E/a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // All cases share one server, and the counts and positions below apply to the current key
        // alone.
        server.clearRequests();
        Outcome up, del;
        client()->upload("data", "b", c.key, 0, up.completion());
        client()->deleteObject("b", c.key, std::nullopt, del.completion());
        if (!c.target) {
            // Refused at once, before anything reaches the network.
            EXPECT_EQ(up.calls, 1);
            EXPECT_EQ(del.calls, 1);
            EXPECT_FALSE(up.success || del.success);
            EXPECT_EQ(up.code, -1);
            EXPECT_TRUE(up.message.contains("path segment \".\" or \"..\"")) << up.message.toStdString();
            EXPECT_EQ(del.message, up.message);
            EXPECT_FALSE(client()->generateDownloadURL("b", c.key, 60).has_value());
            // Gives a request sent by mistake the chance to show up before the count is checked.
            QCoreApplication::processEvents();
            EXPECT_EQ(server.requestCount(), 0);
            continue;
        }
        ASSERT_TRUE(up.wait() && del.wait());
        EXPECT_TRUE(up.success && del.success) << up.message.toStdString();
        ASSERT_EQ(server.requestCount(), 2);
        // Upload and deletion must have the same target, so it does not matter which of them
        // arrived first.
        EXPECT_EQ(server.requests()[0].target, c.target);
        EXPECT_EQ(server.requests()[1].target, c.target);
    }
}

TEST_F(S3Requests, ASlowLinkThatKeepsMovingIsWaitedForASilentOneIsNot)
{
    // An upload read 512 KiB every 5 s: 10 MiB take well over a minute, never a minute without
    // progress (what the kernel's buffers hold on the way is drained in a few steps).
    const QByteArray data(10 * 1024 * 1024, 'd');
    constexpr qint64 kStep = 512 * 1024;
    server.setReadPace(kStep, 5);
    Outcome slow;
    client()->upload(data, "b", "big.png", 0, slow.completion());
    double elapsed = 0;
    // The bound on elapsed time ends the loop if the upload never finishes, and the wait after it
    // then fails the test.
    while (slow.calls == 0 && elapsed < 1000) {
        // Let the client fill what the server has made room for, then move on to the next step.
        (void)QTest::qWaitFor([&] {
            // Normally a full step must be waiting before the clock moves. Near the end less than
            // a step may be left, so the wait also ends once the bytes read and waiting exceed the
            // body size. The request's headers are part of that sum, which is how it can pass the
            // body size.
            return slow.calls > 0 || server.requestCount() > 0 || server.bytesWaiting() >= kStep
                || server.bytesRead() + server.bytesWaiting() > data.size();
        }, 5000);
        if (slow.calls > 0 || server.requestCount() > 0)
            break;
        clock->advance(5);
        elapsed += 5;
    }
    ASSERT_TRUE(slow.wait());
    EXPECT_TRUE(slow.success) << slow.message.toStdString();
    EXPECT_EQ(slow.code, 200);
    // 10 MiB in steps of 512 KiB are 20 steps of 5 s, about 100 s. The bound of 90 leaves a little
    // room and is still well beyond the 60 s limit, so the limit must count from the last progress
    // and not from the start.
    EXPECT_GT(elapsed, 90);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.lastRequest().body.size(), data.size());

    // A deletion whose answer comes 100 bytes every 10 s, for over three minutes.
    FakeResponse trickling = reply(200, QByteArray(2000, 'r'));
    // 2000 bytes in pieces of 100 make 20 pieces, one every 10 s.
    trickling.trickleBytes = 100;
    trickling.trickleSeconds = 10;
    server.enqueue(trickling);
    Outcome del;
    client()->deleteObject("b", "big.png", std::nullopt, del.completion());
    // The upload above was the first request on this server, so the deletion is the second.
    ASSERT_TRUE(server.waitForRequests(2));
    // Each step waits until the client has taken the piece of the step in.
    QNetworkReply* pending = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pending = qApp->findChild<QNetworkReply*>()) != nullptr; }, 5000));
    int pieces = 0;
    // Counting the reply's own signal shows what the client has received, not merely what the
    // server has sent. With the reply as context, the connection ends when the reply is destroyed.
    QObject::connect(pending, &QNetworkReply::readyRead, pending, [&] { ++pieces; });
    // 25 steps leave a few to spare over the 20 pieces. Moving the clock on without waiting for
    // each piece could add up to 60 s with nothing received, and the client would rightly give up.
    for (int step = 1; step <= 25 && del.calls == 0; ++step) {
        (void)QTest::qWaitFor([&] { return del.calls > 0 || pieces >= step; }, 5000);
        clock->advance(10);
    }
    ASSERT_TRUE(del.wait());
    EXPECT_TRUE(del.success) << del.message.toStdString();
}

TEST_F(S3Requests, RequestsThatGoSilentAreGivenUpAMinuteLater)
{
    struct Case {
        const char* name;
        bool upload;
        // Separates a stall while the body is still being sent from one while waiting for the
        // answer; both must run into the same limit.
        bool readsBodyThenStops; // else it reads everything and never answers
    };
    const Case cases[] = {
        {"upload, the server stops reading", true, true},
        {"upload, no answer", true, false},
        {"deletion, no answer", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer peer;
        if (c.readsBodyThenStops)
            peer.setReadPace(64 * 1024, 10, 64 * 1024);
        else
            peer.setDefaultResponse(FakeResponse::never());
        const auto s3 = S3Lean::make("AKIDEXAMPLE", "secret", "us-east-1", peer.baseUrl());
        Outcome out;
        if (c.upload)
            s3->upload(QByteArray(4 * 1024 * 1024, 'u'), "b", "k.png", 0, out.completion());
        else
            s3->deleteObject("b", "k.png", std::nullopt, out.completion());
        // The request is never complete on a server that stops reading, so this case waits for
        // unread bytes to pile up instead of for a request.
        if (c.readsBodyThenStops)
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.bytesWaiting() >= 64 * 1024; }, 10000));
        else
            ASSERT_TRUE(peer.waitForRequests(1, 10000));
        // One second short of the limit, so nothing may have been reported yet. The paced server
        // can still take in some data during this time, which starts the minute again; hence the
        // further 61 s below.
        clock->advance(59);
        QCoreApplication::processEvents();
        EXPECT_EQ(out.calls, 0);
        // Whatever moved last, a minute has passed without anything moving.
        clock->advance(61);
        ASSERT_TRUE(out.wait());
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.code, -1001);
        EXPECT_EQ(S3Lean::errorMessage(out.code), "Request timed out (-1001).");
    }
}

// A reply body is read up to 65536 bytes and then the reply is stopped, for uploads and deletions,
// accepted or refused.
TEST_F(S3Requests, ReplyBodiesAreReadOnlyToTheirLimit)
{
    struct Case {
        const char* name;
        int status;
        bool upload;
    };
    const Case cases[] = {
        {"upload refused with a 1 GB body", 403, true},
        {"deletion refused with a 1 GB body", 500, false},
        {"upload accepted with a 1 GB body", 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome caseHome;
        FakeHttpServer peer;
        FakeResponse huge = reply(c.status);
        huge.streamBytes = qint64(1) << 30;
        peer.setDefaultResponse(huge);
        const auto s3 = S3Lean::make("AKIDEXAMPLE", "secret", "us-east-1", peer.baseUrl());
        Outcome out;
        if (c.upload)
            s3->upload("data", "b", "k.png", 0, out.completion());
        else
            s3->deleteObject("b", "k.png", std::nullopt, out.completion());
        ASSERT_TRUE(out.wait());
        EXPECT_EQ(out.code, c.status);
        // Cutting the reply short is the client's own doing and must not turn a 200 into a
        // failure: the status has already settled the result.
        EXPECT_EQ(out.success, c.status == 200);
        // The client stopped the reply: only what the buffers on the way hold was sent.
        EXPECT_LT(peer.bodyBytesSent(), 64 * 1024 * 1024);
        // Here the deletion writes an error line too, because the line reports the oversized body
        // and not the failed status.
        const auto oops = oopsMessages();
        ASSERT_FALSE(oops.empty());
        EXPECT_EQ(oops[0], "Status " + QString::number(c.status)
                               + " with a body longer than 65536 bytes: read the first 65536 and stopped the reply");
    }
}
