/*
 * Times repeated reads of one setting and the tracking of one event. Each benchmark creates a
 * BenchHome first, which resets the shared services before use and again afterwards.
 */
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

// Runs the services in a temporary home with sending off, so nothing leaves the machine.
struct BenchHome {
    QTemporaryDir dir;
    BenchHome()
    {
        // Set before the resets, so that services created after them find the temporary folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        Telemetry::resetShared();
        Settings::resetShared();
        platform::UserDefaults::resetStandard();
        platform::UserDefaults::standard().set("allowTelemetry", false);
    }
    ~BenchHome()
    {
        // Runs while the folder still exists, as dir is removed only after this body.
        Telemetry::resetShared();
        Settings::resetShared();
        platform::UserDefaults::resetStandard();
    }
};

void SettingsCachedGetBool(benchmark::State& state)
{
    BenchHome home;
    Settings& s = Settings::shared();
    // A first read outside the loop keeps any initial lookup out of the figure.
    s.getBool("realPixels", false);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.getBool("realPixels", false));
}
BENCHMARK(SettingsCachedGetBool);

void TelemetryTrack(benchmark::State& state)
{
    BenchHome home;
    Telemetry& t = Telemetry::shared();
    for (auto _ : state)
        t.track("toolbar:copy", {{"method", "toolbar"}});
}
BENCHMARK(TelemetryTrack);

} // namespace
