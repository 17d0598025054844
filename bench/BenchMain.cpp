#include "app/Hosts.h"

#include <benchmark/benchmark.h>

#include <QApplication>

// The one entry point of glimra_bench: every benchmark file registers its cases and runs under
// this application object (off screen unless QT_QPA_PLATFORM says otherwise).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installHosts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
