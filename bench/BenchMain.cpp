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
    // Off screen, the screen is a 4K one at a display ratio of 2 (1920 × 1080 points), as the
    // figures are taken for: the editor's window takes its share of it and draws at its ratio.
    QTemporaryDir screens;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    if (platform == QLatin1String("offscreen") && screens.isValid()) {
        QFile config(screens.filePath(QStringLiteral("screen.json")));
        if (config.open(QIODevice::WriteOnly)
            && config.write("{\"screens\": [{\"name\": \"4K\", \"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080, "
                            "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 2}]}") > 0) {
            config.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
        }
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const benchhome::Home home;
    installHosts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
