// The final render of an annotated 4K capture with a backdrop, and the PNG save of the picture,
// beside the scrot command's capture and PNG of the same screen.
#include "ScreenshotImages.h"

#include "app/AppLogic.h"
#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "editor/MainWindowController.h"
#include "foundation/Settings.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjImage.h"
#include "objects/kinds/ObjText.h"
#include "objects/kinds/OTHelper.h"
#include "objects/ObjectHandlers.h"
#include "output/Exporter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

// An editor holding a 3840 × 2160 capture at a ratio of 2 with 100 annotations of every kind
// made from a rectangle (texts and highlighters among them, each a group of layers with shadows
// or blend modes) and a gradient backdrop with padding, shadows and rounded corners.
struct AnnotatedCapture {
    QTemporaryDir home;
    std::unique_ptr<MainWindowController> window;
    AnnotatedCapture()
    {
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        Settings::resetShared();
        AppLogic::resetShared();
        Painter::resetShared();
        ObjectHandlers::resetShared();
        Backdrop::resetShared();
        Framer::resetShared();
        kinds::registerBuiltinKinds();
        window = std::make_unique<MainWindowController>();
        Framer::shared().setDpr(2);
        AppLogic::shared().loadImage(benchimages::screenshot(3840, 2160, 2), false);

        static const char* kinds[] = {"ObjText",  "ObjHighlighter", "ObjArrow",   "ObjRectangle", "ObjOval",
                                      "ObjLine",  "ObjCounter",     "ObjConceal", "ObjSpotlight", "ObjImage",
                                      "ObjRuler", "ObjMagnifier"};
        const QImage overlay = benchimages::screenshot(320, 200);
        ObjectHandlers& objects = ObjectHandlers::shared();
        int magnifiers = 0;
        // Kinds that a rectangle alone leaves empty are dropped by the next addition; the loop goes
        // on until 100 stay.
        for (int i = 0; objects.objects.size() < 100 && i < 400; ++i) {
            const QString kind = QString::fromLatin1(kinds[i % std::size(kinds)]);
            // Magnifiers render their lens anew for the export: a few, as in a real edit.
            if (kind == QLatin1String("ObjMagnifier") && ++magnifiers > 4)
                continue;
            const Rect box{100.0 + (i * 331) % 3300, 100.0 + (i * 173) % 1800, 220.0 + (i % 5) * 60, 120.0 + (i % 4) * 40};
            auto object = objects.addObject(kind, box);
            if (!object)
                continue;
            if (auto* text = dynamic_cast<ObjText*>(object.get())) {
                text->text = QStringLiteral("Note %1: the figure here moved since the last report").arg(i);
                text->renderHeadless();
            }
            if (auto* picture = dynamic_cast<ObjImage*>(object.get()))
                picture->setImage(overlay);
            object->layout();
        }
        objects.deactivate();
        Backdrop& b = Backdrop::shared();
        b.enable(QStringLiteral("bench"));
        b.c.mode = QStringLiteral("gradient");
        b.c.gradType = QStringLiteral("radial");
        b.c.outerRadius = 12;
        b.setup(false);
    }
    ~AnnotatedCapture()
    {
        window.reset();
        ObjectHandlers::shared().clearObjects();
        OTHelper::resetSharedTextEditorView();
        AppLogic::resetShared();
        Painter::resetShared();
        Backdrop::resetShared();
    }
};

void BM_FinalRender4K(benchmark::State& state)
{
    AnnotatedCapture editor;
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
    state.SetLabel(QStringLiteral("3840x2160, %1 annotations, gradient backdrop -> %2x%3")
                       .arg(ObjectHandlers::shared().objects.size())
                       .arg(size.width())
                       .arg(size.height())
                       .toStdString());
}
BENCHMARK(BM_FinalRender4K)->Unit(benchmark::kMillisecond);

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
    AnnotatedCapture editor;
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
