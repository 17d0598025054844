/*
 * Runs the telemetry queue against a fake HTTP server and checks what is posted, when, and what
 * stays behind. Events gather in memory, leave in batches of 36, and the rest is written to the
 * defaults under GATelemetry. Replies arrive asynchronously, so tests wait for a request or a
 * state before they check counts. A failed batch returns to the queue and sending pauses for a
 * while on the manual clock.
 */
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "support/FakeHttpServer.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using Json = nlohmann::json;
using platform::UserDefaults;

namespace {

// A temporary home whose telemetry service is a fake server on loopback.
struct TelemetryPeer {
    TempHome home;
    FakeHttpServer server;
    // The address must be stored before Telemetry sends for the first time, so it is set while the
    // peer is being built.
    TelemetryPeer() { UserDefaults::standard().set("telemetryRoot", server.url("/").toStdString()); }

    Json batch(int i) const { return Json::parse(server.requests().at(i).body.toStdString()); }
    size_t stored() const
    {
        // Gives 0 for a missing key as well as for an empty list. A test that needs to know the
        // queue was stored has to check for the key itself.
        auto v = UserDefaults::standard().object("GATelemetry");
        return v && v->is_array() ? v->size() : 0;
    }
};

void queue(int n)
{
    for (int i = 0; i < n; ++i)
        Telemetry::shared().track("e", {{"i", i}, {"b", "x"}, {"a", 1}});
}

} // namespace

TEST(TelemetrySend, ThirtySixEventsLeaveAsOneCompactSortedBatch)
{
    TelemetryPeer peer;
    // With 35 events nothing is sent; the 36th sets the batch off without a flush call.
    queue(35);
    EXPECT_EQ(peer.server.requestCount(), 0);
    queue(1);
    ASSERT_TRUE(peer.server.waitForRequests(1));
    const FakeRequest& r = peer.server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/telemetry.php");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Accept"), "application/json");
    const Json body = Json::parse(r.body.toStdString());
    ASSERT_EQ(body.size(), 36u);
    EXPECT_EQ(body.dump(), r.body.toStdString()); // compact, keys in order
    EXPECT_EQ(body[0]["i"], 0);
    EXPECT_TRUE(Telemetry::shared().events().empty());
    // The queue is stored after the reply has been handled, so the test waits for the key; the
    // stored list is then empty.
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return UserDefaults::standard().contains("GATelemetry"); }));
    EXPECT_EQ(peer.stored(), 0u);
}

TEST(TelemetrySend, ForcedFlushGoesOnInRoundsAndStoresTheRest)
{
    TelemetryPeer peer;
    UserDefaults::standard().set("allowTelemetry", false);
    queue(100); // sending is off: nothing goes out, the queue is only stored
    EXPECT_EQ(peer.server.requestCount(), 0);
    // Storing happens at multiples of 36, so events 73 to 100 are still in memory alone.
    EXPECT_EQ(peer.stored(), 72u); // the last store came with the 72nd event
    Settings::shared().setAllowTelemetry(true); // its own event makes 101
    Telemetry::shared().flush(true);
    ASSERT_TRUE(peer.server.waitForRequests(2));
    // The forced flush sends 36 and 36 of the 101 events. The 29 left are fewer than a batch, so
    // they are stored instead of starting a third round.
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return peer.stored() == 29; }));
    EXPECT_EQ(peer.server.requestCount(), 2);
    // The second batch starts at event 36, so the rounds neither repeat nor skip any.
    EXPECT_EQ(peer.batch(1)[0]["i"], 36);
    EXPECT_EQ(Telemetry::shared().events().size(), 29u);
}

TEST(TelemetrySend, AFailedSendKeepsTheBatchAndRests)
{
    auto clock = ManualClock::install();
    TelemetryPeer peer;
    FakeResponse busy = FakeResponse::text(500, "busy");
    // Holding the reply back keeps the request open, so that "during" is queued while the batch is
    // under way.
    busy.delaySeconds = 1;
    peer.server.enqueue(busy);
    queue(36);
    ASSERT_TRUE(peer.server.waitForRequests(1));
    Telemetry::shared().track("during");
    clock->advance(1);
    // A reply that is not 2xx fails the send: the batch goes behind what was queued meanwhile.
    ASSERT_TRUE(FakeHttpServer::waitFor([] { return Telemetry::shared().events().size() == 37; }));
    auto events = Telemetry::shared().events();
    EXPECT_EQ(events[0]["type"], "during");
    EXPECT_EQ(events[1]["i"], 0);

    // Sending rests for 1800 seconds after the failure: at 1799 even a forced flush sends nothing,
    // one second later it does.
    clock->advance(1799);
    Telemetry::shared().flush(true);
    // Gives a request that was wrongly started the chance to get out before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(peer.server.requestCount(), 1);
    clock->advance(1);
    Telemetry::shared().flush(true);
    ASSERT_TRUE(peer.server.waitForRequests(2));
    // The batch takes the first 36 of 37 events, "during" and numbers 0 to 34, which leaves number
    // 35 for the restart below.
    EXPECT_EQ(peer.batch(1).size(), 36u);
    EXPECT_EQ(peer.batch(1)[0]["type"], "during");

    // What is still queued survives a restart through the stored queue.
    ASSERT_TRUE(FakeHttpServer::waitFor([] { return Telemetry::shared().events().size() == 1; }));
    Telemetry::shared().storeQueue();
    UserDefaults::standard().synchronize();
    TempHome::restartServices();
    ASSERT_EQ(Telemetry::shared().events().size(), 1u);
    EXPECT_EQ(Telemetry::shared().events()[0]["i"], 35);
}

TEST(TelemetrySend, AnEmptyForcedFlushPostsAnEmptyList)
{
    TelemetryPeer peer;
    // A forced flush doesn't skip an empty queue; the server gets a request with an empty list.
    Telemetry::shared().flush(true);
    ASSERT_TRUE(peer.server.waitForRequests(1));
    EXPECT_EQ(peer.server.requests().at(0).body, "[]");
}

TEST(TelemetrySend, AnUnusableAddressIsAnErrorLine)
{
    TempHome home;
    UserDefaults::standard().set("telemetryRoot", "ftp://elsewhere/");
    Telemetry::shared().flush(true);
    // The error line is itself an event in the queue that could not be sent, so it is looked for
    // there.
    ASSERT_TRUE(FakeHttpServer::waitFor([] {
        for (auto& e : Telemetry::shared().events())
            if (e["type"] == "oops" && e["message"] == "Problem creating telemetry url")
                return true;
        return false;
    }));
}

TEST(TelemetrySend, ALongReplyIsNotTakenIn)
{
    TelemetryPeer peer;
    FakeResponse huge;
    // The cast comes before the shift, so the size is computed in 64 bits.
    huge.streamBytes = qint64(1) << 30;
    peer.server.setDefaultResponse(huge);
    queue(36);
    ASSERT_TRUE(peer.server.waitForRequests(1));
    // The status is the answer: the batch is sent, and the gigabyte after it was never read.
    ASSERT_TRUE(FakeHttpServer::waitFor([] { return UserDefaults::standard().contains("GATelemetry"); }, 10000));
    EXPECT_EQ(peer.stored(), 0u);
    EXPECT_TRUE(Telemetry::shared().events().empty());
    // The limit is well above zero because socket buffers may take in some data before the
    // connection is dropped.
    EXPECT_LT(peer.server.bodyBytesSent(), 64 * 1024 * 1024);
}
