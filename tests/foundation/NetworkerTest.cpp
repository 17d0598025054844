/*
 * Runs the networking helpers against a local fake HTTP server and checks both ends of an
 * exchange: the bytes the server received and what the callback handed back. Each request gets its
 * own shared Result, which the callback made by collect fills in and waitForCall watches until the
 * first call arrives. Replies that are queued go out in the order of the requests, so those tests
 * wait for one answer before they post again. Tests of error reporting read the newest telemetry
 * event through lastOops, with a TempHome in place.
 */
#include "foundation/Networker.h"
#include "foundation/Telemetry.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <memory>
#include <thread>

namespace {

// What one request's callback delivered. The call count lets a test tell no call, one call and a
// repeated call apart. Both optionals may stay empty after a call, as they do for a JSON post
// answered with an empty 204.
struct Result {
    int calls = 0;
    std::optional<QByteArray> data;
    std::optional<QString> error;
    bool onMainThread = false;
};

// The returned lambda holds its own reference to the Result, so a callback that comes after a
// failed ASSERT has left the test still writes to live memory.
Networker::Callback collect(const std::shared_ptr<Result>& result)
{
    return [result](std::optional<QByteArray> data, std::optional<QString> error) {
        ++result->calls;
        result->data = std::move(data);
        result->error = std::move(error);
        // The thread has to be noted while the callback runs; the test body could not find it out
        // afterwards.
        result->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
}

// Returns at the first call, so it does not show that no second one follows. Callers wrap it in
// ASSERT_TRUE because the checks after it would otherwise read a Result that nobody filled in.
bool waitForCall(const std::shared_ptr<Result>& result)
{
    return FakeHttpServer::waitFor([&] { return result->calls > 0; }, 10000);
}

// Restores the normal time-outs after a test that shortened them.
struct ShortTimeouts {
    // Member initialisers run before the constructor body, so the old values are saved before
    // setTimeouts replaces them.
    Networker::Timeouts saved = Networker::timeouts();
    explicit ShortTimeouts(double seconds) { Networker::setTimeouts({seconds, seconds}); }
    // Also runs when a failed ASSERT leaves the test early, so the short values do not reach later
    // tests in the same process.
    ~ShortTimeouts() { Networker::setTimeouts(saved); }
};

// The loop does not stop at a match: a later oops event overwrites an earlier one, so the last in
// the list is returned, or nothing if there is none.
std::optional<Telemetry::Event> lastOops()
{
    std::optional<Telemetry::Event> found;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == "oops")
            found = e;
    return found;
}

} // namespace

TEST(Networker, MultipartPartsAreExactBytes)
{
    const QString boundary = Networker::boundary();
    EXPECT_TRUE(QRegularExpression("^----iOSURLSessionBoundary\\.[0-9a-f]{16}$").match(boundary).hasMatch()) << boundary.toStdString();
    // The boundary must stay the same between calls, since parts built separately, the closing
    // line and the Content-Type header all have to agree on it.
    EXPECT_EQ(Networker::boundary(), boundary);
    // A part opens with two hyphens and then the boundary, which brings four hyphens of its own,
    // so the line starts with six.
    const QByteArray line = "--" + boundary.toUtf8() + "\r\n";
    EXPECT_EQ(Networker::boundaryLine(), line);

    EXPECT_EQ(Networker::textPart("token", "t0k"), line + "Content-Disposition: form-data; name=\"token\"\r\n\r\nt0k\r\n");
    // The explicit length of 10 keeps the zero byte and the one after it. Built from the literal
    // alone, the array would end at the zero and hold 8 bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\xff", 10);
    EXPECT_EQ(Networker::filePart("file", "SCR-20240101-abcd.png", "image/png", png),
              line + "Content-Disposition: form-data; name=\"file\"; filename=\"SCR-20240101-abcd.png\"\r\n"
                     "Content-Type: image/png\r\n\r\n" + png + "\r\n");
}

TEST(Networker, MultipartPostSendsTheBodyAndHandsBackAnyReply)
{
    FakeHttpServer server;
    server.enqueue(FakeResponse::text(200, "SUCCESS: https://example.org/i/abc"));
    server.enqueue(FakeResponse::text(500, "Error: quota"));
    server.enqueue(FakeResponse::text(200, ""));

    const QByteArray parts = Networker::filePart("file", "a.png", "image/png", QByteArray("\0\1\2", 3))
        + Networker::textPart("token", "secret-token") + Networker::textPart("vc", "1000100");
    // Callers pass only the parts. The closing line, with two more hyphens after the boundary, is
    // added by postMultipart and counts towards Content-Length.
    const QByteArray expectedBody = parts + "--" + Networker::boundary().toUtf8() + "--\r\n";

    auto ok = std::make_shared<Result>();
    Networker::postMultipart(server.url("/api/upload.php"), parts, collect(ok));
    EXPECT_EQ(ok->calls, 0); // later, never from inside the call
    ASSERT_TRUE(waitForCall(ok));
    EXPECT_EQ(ok->data, QByteArray("SUCCESS: https://example.org/i/abc"));
    EXPECT_EQ(ok->error, std::nullopt);
    EXPECT_TRUE(ok->onMainThread);

    // Counted before the next post, so lastRequest below can only be this upload.
    ASSERT_EQ(server.requestCount(), 1);
    const FakeRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/upload.php");
    EXPECT_EQ(request.body, expectedBody);
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + Networker::boundary().toUtf8());
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expectedBody.size()));

    // An error status is still an answer: its body reaches the caller.
    auto failed = std::make_shared<Result>();
    Networker::postMultipart(server.url("/api/upload.php"), parts, collect(failed));
    ASSERT_TRUE(waitForCall(failed));
    EXPECT_EQ(failed->data, QByteArray("Error: quota"));
    EXPECT_EQ(failed->error, std::nullopt);

    // An empty body with status 200 counts as a failure here and gets a fixed error text. postJSON
    // differs: an empty reply there leaves both data and error unset.
    auto empty = std::make_shared<Result>();
    Networker::postMultipart(server.url("/api/upload.php"), parts, collect(empty));
    ASSERT_TRUE(waitForCall(empty));
    EXPECT_EQ(empty->data, std::nullopt);
    EXPECT_EQ(empty->error, "Unknown Error");
    // Summed at the end, so a second call of an earlier callback made in the meantime would push
    // the total above 3.
    EXPECT_EQ(ok->calls + failed->calls + empty->calls, 3);
}

// A refused address is answered from inside the call: the count is already 1 when the function
// returns, with no wait in between. An accepted post answers only later, so callers must cope with
// both orders.
TEST(Networker, BadOrRefusedAddressesMakeNoRequest)
{
    TempHome home;
    FakeHttpServer server;
    const QString port = QString::number(server.port());
    // The first four are malformed in different ways: a space in the host, nothing at all, no
    // scheme, a space in the path. The others parse but have a scheme or host that is refused. Two
    // of them carry the fake server's port, so letting one through could show up as a request
    // there.
    const QString urls[] = {
        "https://exa mple.com/api/upload.php",
        "",
        "upload.php",
        "http://127.0.0.1:" + port + "/a b",
        "ftp://127.0.0.1:" + port + "/x",
        "http://example.com/api/upload.php", // plain HTTP leaves the machine only over TLS
        "file:///etc/passwd",
    };
    for (const QString& url : urls) {
        auto multipart = std::make_shared<Result>();
        Networker::postMultipart(url, Networker::textPart("token", "secret-token"), collect(multipart));
        EXPECT_EQ(multipart->calls, 1) << url.toStdString();
        EXPECT_EQ(multipart->error, "Can't parse URL");
        EXPECT_EQ(multipart->data, std::nullopt);

        auto json = std::make_shared<Result>();
        Networker::postJSON(url, {{"name", "n"}}, collect(json));
        EXPECT_EQ(json->calls, 1) << url.toStdString();
        EXPECT_EQ(json->error, "Problem creating url");
    }
    // Gives a request that was sent late some time to arrive before the test concludes that there
    // was none.
    EXPECT_FALSE(server.waitForRequests(1, 200));
    // The refusal names no more of the address than its scheme and host.
    for (const auto& e : Telemetry::shared().events()) {
        // The whole event is searched as text, so the path is found in whichever field it might
        // stand.
        EXPECT_EQ(e.dump().find("upload.php"), std::string::npos) << e.dump();
        EXPECT_EQ(e.dump().find("passwd"), std::string::npos) << e.dump();
    }
}

TEST(Networker, TimeOutsAndTransportErrorsAreReported)
{
    // Both time-outs become 0.3 seconds, so a server that never answers holds the test up only
    // briefly.
    ShortTimeouts shortTimeouts(0.3);
    FakeHttpServer silent;
    silent.setDefaultResponse(FakeResponse::never());

    auto multipart = std::make_shared<Result>();
    Networker::postMultipart(silent.url("/api/upload.php"), Networker::textPart("a", "b"), collect(multipart));
    auto json = std::make_shared<Result>();
    // Posted while the first request is still open, so each Result must receive the answer to its
    // own request.
    Networker::postJSON(silent.url("/leaderboard.php"), {{"score", "1"}}, collect(json));
    ASSERT_TRUE(waitForCall(multipart));
    ASSERT_TRUE(waitForCall(json));
    EXPECT_EQ(multipart->error, "The request timed out.");
    // postJSON puts "Network Error: " before the text of a transport error, while postMultipart
    // hands the same text over bare.
    EXPECT_EQ(json->error, "Network Error: The request timed out.");
    EXPECT_EQ(json->data, std::nullopt);
    // Two posts make two requests: one that timed out is not sent again.
    EXPECT_EQ(silent.requestCount(), 2);

    FakeHttpServer dropping;
    dropping.setDefaultResponse(FakeResponse::drop());
    auto dropped = std::make_shared<Result>();
    Networker::postJSON(dropping.url("/leaderboard.php"), {{"score", "1"}}, collect(dropped));
    ASSERT_TRUE(waitForCall(dropped));
    ASSERT_TRUE(dropped->error.has_value());
    EXPECT_TRUE(dropped->error->startsWith("Network Error: ")) << dropped->error->toStdString();
    // The wording for a dropped connection is left open, but it must not be reported as a
    // time-out.
    EXPECT_NE(*dropped->error, "Network Error: The request timed out.");
}

TEST(Networker, HttpsNeedsATrustedCertificate)
{
    FakeHttpServer server(FakeHttpServer::Mode::Https);
    server.setDefaultResponse(FakeResponse::text(200, "SUCCESS: link"));

    // This post has to come before trustGlobally. The connection fails while TLS is being set up,
    // before any HTTP is sent, which is why the server counts no request.
    auto untrusted = std::make_shared<Result>();
    Networker::postMultipart(server.url("/api/upload.php"), Networker::textPart("a", "b"), collect(untrusted));
    ASSERT_TRUE(waitForCall(untrusted));
    EXPECT_EQ(untrusted->data, std::nullopt);
    EXPECT_TRUE(untrusted->error.has_value());
    EXPECT_EQ(server.requestCount(), 0);

    // From here on the certificate is accepted; the server, address and parts are the same as
    // before, so the certificate alone decides the outcome.
    server.trustGlobally();
    auto trusted = std::make_shared<Result>();
    Networker::postMultipart(server.url("/api/upload.php"), Networker::textPart("a", "b"), collect(trusted));
    ASSERT_TRUE(waitForCall(trusted));
    EXPECT_EQ(trusted->data, QByteArray("SUCCESS: link"));
    EXPECT_TRUE(server.lastRequest().encrypted);
}

TEST(Networker, JsonPostSendsSortedCompactJson)
{
    FakeHttpServer server;
    server.enqueue(FakeResponse::json(R"({"success":1})"));
    server.enqueue(FakeResponse::text(204, ""));

    auto reply = std::make_shared<Result>();
    Networker::postJSON(server.url("/leaderboard.php"), {{"score", "120"}, {"name", "Ann \"A\""}, {"hash", "ab12"}},
                        collect(reply));
    ASSERT_TRUE(waitForCall(reply));
    EXPECT_EQ(reply->data, QByteArray(R"({"success":1})"));
    EXPECT_EQ(reply->error, std::nullopt);
    const FakeRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    // The fields were given as score, name, hash and arrive ordered by key, without spaces. The
    // score stays a string, and the quotes inside the name are escaped.
    EXPECT_EQ(request.body, R"({"hash":"ab12","name":"Ann \"A\"","score":"120"})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");

    // An empty payload is still sent as a JSON object. The empty reply leaves data and error both
    // unset, so a missing error does not mean that there is data.
    auto empty = std::make_shared<Result>();
    Networker::postJSON(server.url("/leaderboard.php"), {}, collect(empty));
    ASSERT_TRUE(waitForCall(empty));
    EXPECT_EQ(server.lastRequest().body, "{}");
    EXPECT_EQ(empty->data, std::nullopt);
    EXPECT_EQ(empty->error, std::nullopt);
}

TEST(Networker, RedirectsOnlyToAllowedAddresses)
{
    FakeHttpServer server;
    // Status 307 asks the client to repeat the same method and body at the new address, so a
    // redirect that is followed carries the payload with it.
    FakeResponse toSame = FakeResponse::text(307, "");
    toSame.headers.append({"Location", server.url("/moved").toUtf8()});
    FakeResponse toPlain = FakeResponse::text(307, "");
    // Plain HTTP to another host, a kind of address that is also refused when it is given to a
    // post directly.
    toPlain.headers.append({QByteArray("Location"), QByteArray("http://example.com/steal")});
    // The first post uses up two replies, the redirect and the answer at the new address; the
    // second post gets the last redirect.
    server.enqueue(toSame);
    server.enqueue(FakeResponse::text(200, "moved here"));
    server.enqueue(toPlain);

    auto followed = std::make_shared<Result>();
    Networker::postJSON(server.url("/leaderboard.php"), {{"a", "1"}}, collect(followed));
    ASSERT_TRUE(waitForCall(followed));
    EXPECT_EQ(followed->data, QByteArray("moved here"));
    EXPECT_EQ(server.lastRequest().path, "/moved");

    auto refused = std::make_shared<Result>();
    Networker::postJSON(server.url("/leaderboard.php"), {{"a", "1"}}, collect(refused));
    ASSERT_TRUE(waitForCall(refused));
    EXPECT_EQ(refused->data, std::nullopt);
    EXPECT_EQ(refused->error, "Network Error: Redirect to an address that is not allowed");
    // Two requests for the redirect that was followed and one for the redirect that was refused.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST(Networker, PostsFromAWorkThreadAnswerOnTheMainThread)
{
    FakeHttpServer server;
    server.setDefaultResponse(FakeResponse::text(200, "ok"));
    auto result = std::make_shared<Result>();
    std::thread worker([&] { Networker::postMultipart(server.url("/api/upload.php"), {}, collect(result)); });
    // The thread has ended before the answer is waited for, so the request must not depend on an
    // event loop or on objects belonging to the thread that posted it.
    worker.join();
    ASSERT_TRUE(waitForCall(result));
    EXPECT_EQ(result->data, QByteArray("ok"));
    EXPECT_TRUE(result->onMainThread);
}

TEST(Networker, JsonPathReadsOneValue)
{
    // One reply and path with the expected return value. The logged message is compared only up to
    // the end of errorStart, so a case can leave out the text that follows it.
    struct Case {
        const char* reply;
        const char* path;
        std::optional<QString> value;
        const char* errorStart; // nullptr: no error line
    };
    // Numbers and booleans come back as text: 2.0 becomes "2" and true becomes "1". Empty pieces
    // of the path are skipped, so "..a..b." reads like "a.b", while a path without any name gives
    // nothing and logs nothing.
    const Case cases[] = {
        {R"({"success": 1})", "success", "1", nullptr},
        {R"({"success": "yes"})", "success", "yes", nullptr},
        {R"({"a": {"b": 2.5}})", "a.b", "2.5", nullptr},
        {R"({"a": {"b": 2.0}})", "a.b", "2", nullptr},
        {R"({"a": {"b": -7}})", "a.b", "-7", nullptr},
        {R"({"a": {"b": true}})", "a.b", "1", nullptr},
        {R"({"a": {"b": "x"}})", "..a..b.", "x", nullptr},
        {R"({"a": 1})", "", std::nullopt, nullptr},
        {R"({"a": 1})", "...", std::nullopt, nullptr},
        {R"([1, 2])", "a", std::nullopt, "Error parsing JSON, can't represent this part as [String:Any]: [1,2]"},
        {R"({"a": {"b": 1}})", "a.c", std::nullopt, "Error parsing JSON, can't represent 'c' as String in: {\"b\":1}"},
        {R"({"a": {}})", "x.b", std::nullopt, "Error parsing JSON, can't represent 'x' as [String:Any] in: "},
        {R"({"a": 5})", "a.b", std::nullopt, "Error parsing JSON, can't represent 'a' as [String:Any] in: "},
        {R"({"a": null})", "a", std::nullopt, "Error parsing JSON, can't represent 'a' as String in: "},
        {R"({"a": [1]})", "a", std::nullopt, "Error parsing JSON, can't represent 'a' as String in: "},
        {"not json", "a", std::nullopt, "Error parsing JSON, can't serialize: not json"},
        {"\xFF{", "a", std::nullopt, "Error parsing JSON, can't serialize: "},
    };
    for (const Case& c : cases) {
        // A new home for each case: cases without an error line expect no oops event at all, so
        // one logged by an earlier case must not be seen.
        TempHome home;
        EXPECT_EQ(Networker::jsonPath(QByteArray(c.reply), QString::fromUtf8(c.path)), c.value) << c.reply << " @ " << c.path;
        const auto oops = lastOops();
        if (!c.errorStart) {
            EXPECT_FALSE(oops.has_value()) << c.reply << " @ " << c.path;
            continue;
        }
        ASSERT_TRUE(oops.has_value()) << c.reply << " @ " << c.path;
        EXPECT_EQ((*oops)["function"], "jsonPath(data:path:)");
        const std::string message = (*oops)["message"];
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix check: 0 if the message begins with errorStart, npos if not.
        EXPECT_EQ(message.rfind(c.errorStart, 0), 0u) << message;
    }
}

TEST(Networker, JsonPathRefusesRepliesNestedTooDeep)
{
    TempHome home;
    // Printing such a reply in the error line would recurse once per level.
    const QByteArray reply = "{\"a\":" + QByteArray(60000, '[') + QByteArray(60000, ']') + "}";
    // The array under "a" could not be followed to "b" in any case. That the message below speaks
    // of depth shows that the nesting is checked before the path is walked.
    EXPECT_EQ(Networker::jsonPath(reply, "a.b"), std::nullopt);
    const auto oops = lastOops();
    ASSERT_TRUE(oops.has_value());
    EXPECT_EQ((*oops)["message"], "Error parsing JSON, can't serialize: JSON nested deeper than 512 levels");

    // Two objects and 500 arrays make 502 levels, within the 512 named above. The value at "a.b"
    // is an array, which has no text form here, so the result is empty as well.
    const QByteArray deepButAllowed = "{\"a\":{\"b\":" + QByteArray(500, '[') + QByteArray(500, ']') + "}}";
    EXPECT_EQ(Networker::jsonPath(deepButAllowed, "a.b"), std::nullopt);
    EXPECT_EQ(Networker::jsonPath(R"({"a":{"b":"x"}})" , "a.b"), "x");
}

TEST(Networker, RepliesLongerThanTheLimitAreStoppedAndReported)
{
    TempHome home;
    FakeHttpServer server;
    FakeResponse huge;
    // One gibibyte, 1024 times the limit, so reading it to the end would show clearly in the count
    // of bytes sent.
    huge.streamBytes = qint64(1) << 30;
    server.setDefaultResponse(huge);

    auto json = std::make_shared<Result>();
    Networker::postJSON(server.url("/leaderboard.php"), {{"score", "1"}}, collect(json));
    ASSERT_TRUE(waitForCall(json));
    EXPECT_EQ(json->data, std::nullopt);
    EXPECT_EQ(json->error, "Network Error: The reply is longer than 1048576 bytes and was not read");
    auto oops = lastOops();
    ASSERT_TRUE(oops.has_value());
    // Telemetry keeps the function in a field of its own and the message bare; only the text for
    // the callback gets the "Network Error: " prefix.
    EXPECT_EQ((*oops)["function"], "postJSON(url:payload:)");
    EXPECT_EQ((*oops)["message"], "The reply is longer than 1048576 bytes and was not read");

    auto multipart = std::make_shared<Result>();
    // Adds to the same count of sent bytes. The bound below allows 64 MiB for each of the two
    // requests, 128 MiB together, where reading both to the end would take 2 GiB.
    Networker::postMultipart(server.url("/api/upload.php"), Networker::textPart("a", "b"), collect(multipart));
    ASSERT_TRUE(waitForCall(multipart));
    EXPECT_EQ(multipart->error, "The reply is longer than 1048576 bytes and was not read");
    // Only what the buffers on the way hold was ever sent.
    EXPECT_LT(server.bodyBytesSent(), 2 * 64 * 1024 * 1024);

    // A reply of exactly the limit is read whole.
    FakeResponse full;
    // The limit is inclusive: only a reply longer than this is refused.
    full.body = QByteArray(Networker::kMaxReplyBytes, 'a');
    server.setDefaultResponse(full);
    auto exact = std::make_shared<Result>();
    Networker::postJSON(server.url("/leaderboard.php"), {{"score", "1"}}, collect(exact));
    ASSERT_TRUE(waitForCall(exact));
    EXPECT_EQ(exact->error, std::nullopt);
    ASSERT_TRUE(exact->data.has_value());
    EXPECT_EQ(exact->data->size(), Networker::kMaxReplyBytes);
}
