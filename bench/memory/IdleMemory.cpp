// The program's resident memory after ten full-screen captures, each closed with Escape, and
// again once it has been idle for a minute. The program is launched here as main() launches it,
// on the X display of $DISPLAY (with a window manager), with a fresh home and a clock of its own
// that is moved rather than waited for. The IdleMemory benchmark case runs it (scripts/bench
// --benchmark_filter=IdleMemory); it prints one line of figures:
//   rss_at_start_MiB=… rss_after_captures_MiB=… rss_idle_MiB=… show_median_ms=…

#include "../BenchHome.h"

#include "app/AppLogic.h"
#include "app/Launch.h"
#include "editor/MainWindowController.h"
#include "platform/memory/Allocator.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// VmRSS of /proc/self/status in MiB; 0 when it cannot be read.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Runs the main queue, and the program's clock along with the wall clock, until done says so.
bool runUntil(ManualClock& clock, const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        clock.advance(0.01);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets the program run for a while of its own clock (and a little of the wall clock).
void runFor(ManualClock& clock, double seconds)
{
    for (double t = 0; t < seconds; t += 0.05) {
        clock.advance(0.05);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        std::fprintf(stderr, "needs an X display ($DISPLAY)\n");
        return 2;
    }
    QTemporaryDir home;
    for (const char* sub : {"config", "data", "cache", "run"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    benchhome::closeServices(home.path() + "/config");

    platform::returnLargeBlocksToTheSystem();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimra"));
    QApplication::setQuitOnLastWindowClosed(false);
    ManualClock::Installed installed = ManualClock::install();
    ManualClock& clock = *installed.clock;

    Launch launch(nullptr);
    MainWindowController* editor = launch.editor();
    runFor(clock, 1.0);
    const double atStart = residentMiB();

    std::vector<double> showMs;
    for (int round = 0; round < 10; ++round) {
        const qint64 before = AppLogic::shared().imgSource ? AppLogic::shared().imgSource->cacheKey() : 0;
        QElapsedTimer shown;
        shown.start();
        AppLogic::shared().grabScreenshot(QStringLiteral("fullscreen"), QStringLiteral("bench"));
        const bool opened = runUntil(clock, [&] {
            const auto& img = AppLogic::shared().imgSource;
            return img && img->cacheKey() != before && editor->isVisible() && QTest::qWaitForWindowExposed(editor, 1);
        });
        if (!opened) {
            std::fprintf(stderr, "capture %d did not open the editor\n", round + 1);
            return 1;
        }
        showMs.push_back(double(shown.nsecsElapsed()) / 1e6);
        runFor(clock, 0.5);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(editor, &escape);
        if (!runUntil(clock, [&] { return !editor->isVisible(); })) {
            std::fprintf(stderr, "Escape did not close the editor after capture %d\n", round + 1);
            return 1;
        }
        runFor(clock, 1.0);
    }
    const double afterCaptures = residentMiB();
    runFor(clock, AppLogic::kIdleReleaseSeconds + 1);
    const double idle = residentMiB();

    std::sort(showMs.begin(), showMs.end());
    const double median = (showMs[4] + showMs[5]) / 2;
    std::printf("rss_at_start_MiB=%.1f rss_after_captures_MiB=%.1f rss_idle_MiB=%.1f show_median_ms=%.1f\n", atStart,
                afterCaptures, idle, median);
    std::fflush(stdout);
    launch.finish();
    return 0;
}
