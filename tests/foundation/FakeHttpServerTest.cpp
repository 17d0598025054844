/*
 * Tests the fake HTTP server with real Qt network requests: scripted answers and recorded
 * requests, TLS, silence and dropped connections, and delays on a manual clock. The helper send
 * starts a request and returns at once with an Outcome that is filled when the reply finishes.
 * Server and client depend on the event loop, so a test calls waitFor before it looks at the
 * Outcome.
 */
#include "support/FakeHttpServer.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

#include <memory>

namespace {

// Shared by the caller and the reply's handler, so a late reply has somewhere to write even if the
// test has already returned. The fields mean something only once finished is true.
struct Outcome {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// Sends a request and collects what comes back, on the main thread.
std::shared_ptr<Outcome> send(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& method,
                              const QByteArray& body = {})
{
    auto outcome = std::make_shared<Outcome>();
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, outcome] {
        outcome->finished = true;
        outcome->error = reply->error();
        // Without an HTTP answer the attribute is invalid and converts to 0, which the dropped
        // request below relies on.
        outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A failed reply may already be closed, and a closed device can't be read.
        outcome->body = reply->isOpen() ? reply->readAll() : QByteArray();
        outcome->contentType = reply->rawHeader("Content-Type");
        // The reply is still emitting its own signal here, so it can't be deleted directly.
        reply->deleteLater();
    });
    return outcome;
}

} // namespace

TEST(FakeHttpServer, RecordsRequestsAndAnswersFromTheScriptInOrder)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    // The queued answer goes to the first request. The queue is then empty, so the second request
    // reaches the handler.
    server.enqueue(FakeResponse::json(R"({"ok":1})", 201));
    server.setHandler([](const FakeRequest& r) { return FakeResponse::text(404, "no " + r.path.toUtf8()); });

    QSignalSpy received(&server, &FakeHttpServer::requestReceived);
    QNetworkAccessManager manager;
    QNetworkRequest first(QUrl(server.url("/api/upload.php?x=1&y=a%20b")));
    first.setRawHeader("X-Probe", "42");
    // The explicit length of 13 keeps the zero byte and what follows; taken as a C string, the
    // body would end after the 7 bytes of "payload".
    auto a = send(manager, first, "POST", QByteArray("payload\0bytes", 13));
    // Waiting before the second request is sent fixes which of the two gets the queued answer and
    // comes first in requests().
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return a->finished; }));
    auto b = send(manager, QNetworkRequest(QUrl(server.url("missing"))), "GET");
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return b->finished; }));

    EXPECT_EQ(a->status, 201);
    EXPECT_EQ(a->body, R"({"ok":1})");
    EXPECT_EQ(a->contentType, "application/json");
    EXPECT_EQ(b->status, 404);
    EXPECT_EQ(b->body, "no /missing");

    ASSERT_EQ(server.requestCount(), 2);
    const FakeRequest& r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/upload.php");
    // The target keeps the request as sent, with "a%20b" still encoded, while path leaves out the
    // query.
    EXPECT_EQ(r.target, "/api/upload.php?x=1&y=a%20b");
    EXPECT_EQ(r.query.queryItemValue("y", QUrl::FullyDecoded), "a b");
    // Sent as X-Probe and looked up in lower case: header names don't depend on case.
    EXPECT_EQ(r.header("x-probe"), "42");
    EXPECT_EQ(r.body, QByteArray("payload\0bytes", 13));
    EXPECT_FALSE(r.encrypted);
    EXPECT_EQ(server.requests()[1].method, "GET");
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[1][0].value<FakeRequest>().path, "/missing");
}

TEST(FakeHttpServer, ServesHttpsWithACertificateOnlyTheTestTrusts)
{
    FakeHttpServer server(FakeHttpServer::Mode::Https);
    ASSERT_TRUE(server.isListening());
    EXPECT_TRUE(server.baseUrl().startsWith("https://127.0.0.1:"));
    server.setDefaultResponse(FakeResponse::text(200, "secure"));
    QNetworkAccessManager manager;

    // Without the test's certificate authority the handshake fails and nothing is served.
    auto untrusted = send(manager, QNetworkRequest(QUrl(server.url("/x"))), "GET");
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return untrusted->finished; }));
    EXPECT_EQ(untrusted->error, QNetworkReply::SslHandshakeFailedError);
    // The handshake fails before any HTTP is sent, so there is no request to record.
    EXPECT_EQ(server.requestCount(), 0);

    QNetworkRequest request(QUrl(server.url("/x")));
    request.setSslConfiguration(FakeHttpServer::sslConfiguration());
    // A manager keeps its connection to a host with the first request's TLS settings: use a new one.
    QNetworkAccessManager trusting;
    auto trusted = send(trusting, request, "GET");
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return trusted->finished; }));
    EXPECT_EQ(trusted->error, QNetworkReply::NoError);
    EXPECT_EQ(trusted->body, "secure");
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.lastRequest().encrypted);

    // trustGlobally() serves code that builds its own requests, and ends with the server.
    {
        FakeHttpServer other(FakeHttpServer::Mode::Https);
        // This changes the process-wide default TLS configuration, so the server has to go out of
        // scope before the last check. A leftover authority would let later tests pass without
        // setting up trust.
        other.trustGlobally();
        QNetworkAccessManager fresh;
        auto global = send(fresh, QNetworkRequest(QUrl(other.url("/y"))), "GET");
        ASSERT_TRUE(FakeHttpServer::waitFor([&] { return global->finished; }));
        EXPECT_EQ(global->error, QNetworkReply::NoError);
    }
    EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(FakeHttpServer::caCertificate()));
}

TEST(FakeHttpServer, NeverAnsweringLetsTheClientTimeOutAndDroppingGivesAnError)
{
    FakeHttpServer server;
    // The first request takes this entry and the default serves what follows, so the slow request
    // must be sent first.
    server.enqueue(FakeResponse::never());
    // Qt sends a request again once when the connection closes before any answer: drop them all.
    server.setDefaultResponse(FakeResponse::drop());
    QNetworkAccessManager manager;

    QNetworkRequest slow(QUrl(server.url("/slow")));
    slow.setTransferTimeout(200);
    auto timedOut = send(manager, slow, "GET");
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return timedOut->finished; }));
    // Qt reports an expired transfer timeout as a cancelled operation.
    EXPECT_EQ(timedOut->error, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(server.requestCount(), 1);

    auto dropped = send(manager, QNetworkRequest(QUrl(server.url("/drop"))), "GET");
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return dropped->finished; }));
    EXPECT_EQ(dropped->error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(dropped->status, 0);
}

TEST(FakeHttpServer, DelayedAnswersFollowTheProgramClock)
{
    auto clock = ManualClock::install();
    FakeHttpServer server;
    FakeResponse late = FakeResponse::text(200, "late");
    late.delaySeconds = 5;
    server.enqueue(late);
    QNetworkAccessManager manager;
    auto outcome = send(manager, QNetworkRequest(QUrl(server.url("/late"))), "GET");
    // The delay must have begun before the clock moves; time advanced before the request arrived
    // wouldn't count towards the 5 seconds.
    ASSERT_TRUE(server.waitForRequests(1));
    clock->advance(4.9);
    // At 4.9 of 5 seconds the answer must be held back, however much real time passes; the next
    // step makes it 5.1.
    EXPECT_FALSE(FakeHttpServer::waitFor([&] { return outcome->finished; }, 100));
    clock->advance(0.2);
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return outcome->finished; }));
    EXPECT_EQ(outcome->body, "late");
}
