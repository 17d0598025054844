#include "platform/memory/Allocator.h"
#include "BenchHome.h"

#include "app/Hosts.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

// The one entry point of glimra_bench: every benchmark file registers its cases and runs under
// this application object (off screen unless QT_QPA_PLATFORM says otherwise), in a home of its
// own whose services send nothing off the machine.
int main(int argc, char** argv)
{
    // The heap as the program sets it: large blocks are mapped and given back on their own.
    platform::returnLargeBlocksToTheSystem();
    // Off screen, the screen is a 4K one at a display ratio of 2 (1920 × 1080 points), as the
    // figures are taken for: the editor's window takes its share of it and draws at its ratio. The
    // ratio is Qt's own scaling of a screen of 3840 × 2160 pixels, so that windows are drawn into
    // pictures of their pixels; a ratio the off-screen screen only reports leaves them at their
    // points.
    QTemporaryDir screens;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    bool scaled = false;
    if (platform == QLatin1String("offscreen") && screens.isValid()) {
        QFile config(screens.filePath(QStringLiteral("screen.json")));
        if (config.open(QIODevice::WriteOnly)
            && config.write("{\"screens\": [{\"name\": \"4K\", \"x\": 0, \"y\": 0, \"width\": 3840, \"height\": 2160, "
                            "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}") > 0) {
            config.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
            scaled = qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR");
            if (scaled)
                qputenv("QT_SCALE_FACTOR", "2");
        }
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Programs the benchmarks start choose their own ratio.
    if (scaled)
        qunsetenv("QT_SCALE_FACTOR");
    const benchhome::Home home;
    installHosts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
