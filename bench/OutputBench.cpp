// The final render of an annotated 4K capture with a backdrop, its save with Ctrl+S, and the PNG
// save of the picture beside the scrot command's capture and PNG of the same screen.
#include "EditScene.h"

#include "app/AppLogic.h"
#include "app/MainMenu.h"
#include "editor/MainWindowController.h"
#include "foundation/Settings.h"
#include "output/Exporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace {

void BM_FinalRender4K(benchmark::State& state)
{
    benchscene::Editor editor;
    if (const QString missing = editor.drawTheMix(); !missing.isEmpty()) {
        state.SkipWithError(("the scene lacks " + missing).toStdString().c_str());
        return;
    }
    editor.backdrop(QStringLiteral("mesh"));
    QSize size;
    for (auto _ : state) {
        std::optional<QImage> out = Exporter::compileImage(false);
        if (!out) {
            state.SkipWithError("the render failed");
            return;
        }
        size = out->size();
        benchmark::DoNotOptimize(out->constBits());
    }
    state.SetLabel(QStringLiteral("3840x2160, %1, mesh backdrop -> %2x%3")
                       .arg(benchscene::describe(benchscene::Editor::kinds()))
                       .arg(size.width())
                       .arg(size.height())
                       .toStdString());
}
BENCHMARK(BM_FinalRender4K)->Unit(benchmark::kMillisecond);

// Ctrl+S in the editor of the same edit, with the format left at "Auto" and square outer
// corners (so that a JPEG may win): from the key to the file in the default folder. Each
// iteration saves into an empty folder with the editor shown again, as after a new capture.
void BM_SaveCtrlS4K(benchmark::State& state)
{
    benchscene::Editor editor;
    if (const QString missing = editor.drawTheMix(); !missing.isEmpty()) {
        state.SkipWithError(("the scene lacks " + missing).toStdString().c_str());
        return;
    }
    // A margin wide enough that the PNG is well above two megabytes: the JPEG wins every time.
    editor.backdrop(QStringLiteral("mesh"), 0, 80);
    // The menu is the window's from the start, as in the program.
    MainMenu menu;
    editor.window()->hide();
    editor.window()->setMenuBar(menu.menuBar());
    QTemporaryDir folder;
    Settings::shared().setDefaultFolderURL(folder.path());
    QString saved;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
        AppLogic::shared().metadata.erase(QStringLiteral("autoName"));
        AppLogic::shared().show();
        if (!QTest::qWaitForWindowActive(editor.window(), 10000)) {
            state.SkipWithError("the editor did not come back");
            return;
        }
        state.ResumeTiming();
        QTest::keyClick(editor.window(), Qt::Key_S, Qt::ControlModifier);
        QElapsedTimer waited;
        waited.start();
        QStringList files;
        // A failed save asks for another folder: the question is turned down, and the run ends.
        bool asked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                asked = true;
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            }
        });
        watch.start(200);
        while ((files = QDir(folder.path()).entryList(QDir::Files)).isEmpty() && waited.elapsed() < 60000 && !asked)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        watch.stop();
        if (files.isEmpty()) {
            state.SkipWithError(asked ? "the save failed (is the disk full?)" : "Ctrl+S wrote no file within a minute");
            return;
        }
        saved = files.first();
        bytes = QFileInfo(folder.filePath(saved)).size();
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    state.counters["MB"] = double(bytes) / 1048576.0;
    state.SetLabel(QStringLiteral("Auto chose %1; %2").arg(QFileInfo(saved).suffix()).arg(benchscene::describe(benchscene::Editor::kinds())).toStdString());
}
BENCHMARK(BM_SaveCtrlS4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A private X server showing the picture as its root window, for scrot to capture.
struct ScreenWithPicture {
    QProcess xvfb;
    QString display;
    bool ready = false;
    ScreenWithPicture(const QString& picture, QSize size)
    {
        if (!QFileInfo::exists("/usr/bin/Xvfb") || !QFileInfo::exists("/usr/bin/scrot")
            || !QFileInfo::exists("/usr/bin/display"))
            return;
        for (int n = 140; n < 160 && !ready; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display = QStringLiteral(":%1").arg(n);
            xvfb.start("/usr/bin/Xvfb", {display, "-screen", "0", QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                                         "-nolisten", "tcp"});
            if (!xvfb.waitForStarted(5000))
                continue;
            for (int i = 0; i < 100 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); ++i)
                QThread::msleep(50);
            if (xvfb.state() != QProcess::Running)
                continue;
            // display sets the root window's picture and leaves (with a status of 1 even then).
            QProcess show;
            show.setProcessEnvironment(env());
            show.start("/usr/bin/display", {"-window", "root", picture});
            ready = show.waitForFinished(60000);
            if (!ready) {
                xvfb.terminate();
                xvfb.waitForFinished(5000);
            }
        }
    }
    ~ScreenWithPicture()
    {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        return e;
    }
};

// Our PNG save against scrot's capture and save of the same screen, alternately in one run. The
// picture we save is the one scrot wrote, decoded, so both encode the very same pixels.
void BM_SavePngBesideScrot(benchmark::State& state)
{
    benchscene::Editor editor;
    if (const QString missing = editor.drawTheMix(); !missing.isEmpty()) {
        state.SkipWithError(("the scene lacks " + missing).toStdString().c_str());
        return;
    }
    editor.backdrop(QStringLiteral("mesh"));
    const std::optional<QImage> render = Exporter::compileImage(false);
    QTemporaryDir dir;
    const QString shown = dir.filePath("shown.png");
    if (!render || !render->save(shown)) {
        state.SkipWithError("no picture");
        return;
    }
    ScreenWithPicture screen(shown, render->size());
    if (!screen.ready) {
        state.SkipWithError("needs Xvfb, scrot and ImageMagick's display");
        return;
    }
    const QString scrotFile = dir.filePath("scrot.png");
    double scrotMs = 0, oursMs = 0;
    qint64 scrotBytes = 0, oursBytes = 0;
    Exporter::SaveContext context;
    context.format = QStringLiteral("PNG");
    for (auto _ : state) {
        QFile::remove(scrotFile);
        QElapsedTimer t;
        t.start();
        QProcess scrot;
        scrot.setProcessEnvironment(screen.env());
        scrot.start("/usr/bin/scrot", {"-o", scrotFile});
        scrot.waitForFinished(60000);
        scrotMs += double(t.nsecsElapsed()) / 1e6;
        scrotBytes = QFileInfo(scrotFile).size();

        state.PauseTiming();
        const QImage same = QImage(scrotFile).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        state.ResumeTiming();
        t.restart();
        const auto path = Exporter::saveImgToFolder(same, "ours", dir.path(), true, context);
        oursMs += double(t.nsecsElapsed()) / 1e6;
        if (!path) {
            state.SkipWithError("the save failed");
            return;
        }
        oursBytes = QFileInfo(*path).size();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["scrot_ms"] = scrotMs / n;
    state.counters["ours_MB"] = oursBytes / 1048576.0;
    state.counters["scrot_MB"] = scrotBytes / 1048576.0;
    state.SetLabel(QStringLiteral("%1x%2 screen; scrot's time includes its capture")
                       .arg(render->width())
                       .arg(render->height())
                       .toStdString());
}
BENCHMARK(BM_SavePngBesideScrot)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
