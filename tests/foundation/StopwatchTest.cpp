/*
 * Tests named timers that report elapsed milliseconds as a number, as text or on standard output.
 * A manual clock replaces real time and is advanced in seconds, so the expected texts are exact.
 * Limit checks are followed along both of their outlets, the printed line and the event queued in
 * Telemetry.
 */
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

std::vector<Telemetry::Event> timerAsserts()
{
    std::vector<Telemetry::Event> out;
    for (auto& e : Telemetry::shared().events())
        if (e["type"] == "timer-assert")
            out.push_back(e);
    return out;
}

} // namespace

TEST(Stopwatch, MeasuresFromTheLastStartInMilliseconds)
{
    TempHome home;
    auto clock = ManualClock::install();
    Stopwatch::start("load");
    clock->advance(0.0125);
    testing::internal::CaptureStdout();
    Stopwatch::print("load");
    // An unknown name prints nothing, so the captured output holds just the line for "load".
    Stopwatch::print("never-started");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "load: 12.5ms\n");
    EXPECT_EQ(Stopwatch::elapsedText("load"), "12.5");
    EXPECT_DOUBLE_EQ(Stopwatch::elapsed("load"), 12.5);

    // Two decimals; whole numbers keep one.
    clock->advance(0.00012345);
    // The sum is 12.5 + 0.12345 = 12.62345 ms, cut to 12.62 in the text.
    EXPECT_EQ(Stopwatch::elapsedText("load"), "12.62");
    // Starting a running timer again moves its start, so the next reading is 3.0 and not 15.62.
    Stopwatch::start("load");
    clock->advance(0.003);
    EXPECT_EQ(Stopwatch::elapsedText("load"), "3.0");

    EXPECT_EQ(Stopwatch::elapsedText("never-started"), "0.0");
    EXPECT_EQ(Stopwatch::elapsed("never-started"), 0.0);
}

TEST(Stopwatch, CheckReportsOnlyStepsOverTheLimit)
{
    TempHome home;
    auto clock = ManualClock::install();
    Stopwatch::start("scout");
    clock->advance(0.004);
    testing::internal::CaptureStdout();
    Stopwatch::check("scout", 4); // exactly at the limit
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(timerAsserts().empty());

    // The check did not restart the timer: 4 + 1.5 gives 5.5 ms, now over the limit of 4.
    clock->advance(0.0015);
    testing::internal::CaptureStdout();
    Stopwatch::check("scout", 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Time Assert: timer scout took 5.5ms\n");
    auto events = timerAsserts();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["timername"], "scout");
    EXPECT_EQ(events[0]["timer"], 5.5);

    testing::internal::CaptureStdout();
    Stopwatch::check("Identify Color unstarted", 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Time Assert: timer Identify Color unstarted wasn't started\n");
    // A timer that was never started gets a printed line but no event, so the count stays at 1.
    EXPECT_EQ(timerAsserts().size(), 1u);
}
