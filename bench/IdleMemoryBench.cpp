// Resident memory of the program left idle after captures: runs glimra_idle_memory (beside this
// benchmark) on the display of the run, with the X platform plugin it needs, and reports its
// figures. Target: at most 85 MiB a minute after the last capture. Skipped without a display.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

static void BM_IdleMemoryAfterTenCaptures(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display ($DISPLAY)");
        return;
    }
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("glimra_idle_memory"));
    for (auto _ : state) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setProcessEnvironment(env);
        run.start(program, {});
        if (!run.waitForFinished(300000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            state.SkipWithError(("glimra_idle_memory failed: " + run.readAllStandardError().trimmed()).constData());
            return;
        }
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        static const QRegularExpression figure(QStringLiteral("(\\w+)=([0-9.]+)"));
        for (auto it = figure.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            state.counters[m.captured(1).toStdString()] = m.captured(2).toDouble();
        }
    }
}
BENCHMARK(BM_IdleMemoryAfterTenCaptures)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
