/*
 * Times the screenshot library on 10,000 generated records (loading, searching, rewriting, opening
 * and scrolling the gallery) and the indexing of one image in a library without records.
 * BenchLibrary gives each run a temporary home and fresh services, writes the record file directly
 * through DataLayer, and lets ScreenLib load it in the background. The gallery benchmarks use the
 * shared ScreenLib instead of one of their own, and reset it before the temporary folder goes.
 * Waiting on the global thread pool and processing events is what brings background results to the
 * main thread.
 */
#include "foundation/Crypti.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "library/DataLayer.h"
#include "library/GalleryItemView.h"
#include "library/GalleryView.h"
#include "library/LibViewController.h"
#include "library/ThumbnailCache.h"
#include "library/IndexMachine.h"
#include "library/LibTextRecognizer.h"
#include "library/ScreenLib.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/keychain/Keychain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

namespace {

// A library folder of its own, with the services in a temporary home and sending off.
struct BenchLibrary {
    QTemporaryDir dir;
    QString folder;
    BenchLibrary()
    {
        // Both variables are set before the resets, so that the services created afterwards start
        // in the temporary home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
        Telemetry::resetShared();
        Settings::resetShared();
        platform::UserDefaults::resetStandard();
        platform::UserDefaults::standard().set("allowTelemetry", false);
        // The salt and the keychain backend are in place before writeRecords() asks for the key
        // and encodes with it.
        Crypti::setSalt("BenchSaltBenchSa");
        platform::Keychain::setBackend(std::make_shared<platform::FakeKeychain>());
        folder = dir.path() + "/Screenshots";
        QDir().mkpath(folder);
        Settings::shared().setDefaultFolderURL(folder);
        Settings::shared().setLibEnabled(true);
    }
    ~BenchLibrary()
    {
        // Pool jobs may still be using the folder, which is deleted with dir after this body.
        QThreadPool::globalInstance()->waitForDone();
        Telemetry::resetShared();
        Settings::resetShared();
        platform::UserDefaults::resetStandard();
    }

    // Records shaped like real ones: a page of recognised text, domains, palette.
    void writeRecords(int count)
    {
        // Takes the key from ScreenLib, so that the library can read back what is written here.
        DataLayer data(folder, ScreenLib::provisionedKey());
        QByteArray text;
        for (int i = 0; i < count; ++i) {
            // Record i is stamped i seconds after the first, so the highest numbers are the
            // newest: record 9999 has 1706712706. In the "ocr" text one arg() call fills every %1
            // with the same number.
            text += data.encodeRec({{"filename", QString("SCR-20240131-%1.png").arg(i)},
                                    {"ts", QString::number(1706702707 + i)},
                                    {"bytes", "183224"},
                                    {"width", "2880"},
                                    {"height", "1800"},
                                    {"ocr", QString("Quarterly report %1\nRevenue grew in every region\nSee "
                                                    "https://reports.example.com/q%1 for the details of invoice %1")
                                                .arg(i)},
                                    {"domains", "reports.example.com"},
                                    {"colors", "#1A2B3C,#FFFFFF,#C82828,#2828C8"},
                                    {"basecolor", "#7F7F7F"},
                                    {"mode", "interactive"},
                                    {"app", "Browser"},
                                    {"window", "Quarterly report"}})
                        .toLatin1();
        }
        // Opening for writing empties an existing file, so a second call replaces the records
        // instead of adding to them.
        QFile f(folder + "/imagelib.gldb");
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }

    std::shared_ptr<ScreenLib> load()
    {
        auto lib = ScreenLib::create(folder);
        lib->load();
        // The load ends on another thread. Each wait lasts 1 ms at most and then the flag is
        // tested again, so an idle pool alone does not end the loop.
        while (!lib->loaded())
            QThreadPool::globalInstance()->waitForDone(1);
        QCoreApplication::processEvents();
        return lib;
    }
};


void LibraryLoad10000Records(benchmark::State& state)
{
    BenchLibrary bench;
    bench.writeRecords(10000);
    for (auto _ : state) {
        // Creating the library, loading it and destroying it at the end of the pass all fall
        // within the timed part.
        auto lib = bench.load();
        benchmark::DoNotOptimize(lib->liveCount());
    }
}
BENCHMARK(LibraryLoad10000Records)->Unit(benchmark::kMillisecond);

void LibrarySearch10000Records(benchmark::State& state)
{
    BenchLibrary bench;
    bench.writeRecords(10000);
    auto lib = bench.load();
    size_t found = 0;
    for (auto _ : state) {
        // The records spell it "invoice" in lower case, and this phrase stands in number 9876
        // alone, so a phrase search that ignores case gives 1. The "found" counter makes a search
        // that finds nothing visible.
        found = lib->search("Invoice 9876").size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}
BENCHMARK(LibrarySearch10000Records)->Unit(benchmark::kMillisecond);

// A whole rewrite of the record file, which holds the file's lock from its copy of the records to
// the new file in place: an add from another thread waits this long at most.
void LibraryRewrite10000Records(benchmark::State& state)
{
    BenchLibrary bench;
    bench.writeRecords(10000);
    auto lib = bench.load();
    for (auto _ : state)
        lib->save();
}
BENCHMARK(LibraryRewrite10000Records)->Unit(benchmark::kMillisecond);

QImage screenshotLikeImage()
{
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 1440, 60, QColor(40, 60, 120));
    p.fillRect(0, 60, 240, 840, QColor(230, 232, 236));
    p.setPen(Qt::black);
    QFont font("DejaVu Sans");
    // A size in pixels keeps the text equally large whatever the screen's resolution. The 30 lines
    // have baselines from 100 to 854, within the 900 rows.
    font.setPixelSize(18);
    p.setFont(font);
    for (int line = 0; line < 30; ++line)
        p.drawText(280, 100 + line * 26, QString("Line %1 of the quarterly report, see www.example.com/q%1").arg(line));
    return image;
}

void runIndexing(benchmark::State& state, bool recognition)
{
    BenchLibrary bench;
    // The setting is stored first and Settings dropped after it, so that the next instance reads
    // the new value before the library is loaded.
    if (!recognition) {
        platform::UserDefaults::standard().set("libAllowOCR", false);
        Settings::resetShared();
    }
    auto lib = bench.load();
    const QString path = bench.folder + "/SCR-20240131-lsti.png";
    screenshotLikeImage().save(path);
    for (auto _ : state) {
        // A new record for each pass, so that no result of the previous analysis is carried over;
        // the picture file stays the same.
        auto rec = std::make_shared<GrabData>();
        lib->indexMachine()->analyzeFile(path, rec, true);
    }
    // A rate is divided by the elapsed time: 50 passes in 2 s show as 25.
    state.counters["images/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void LibraryIndexImageWithoutRecognition(benchmark::State& state)
{
    runIndexing(state, false);
}
BENCHMARK(LibraryIndexImageWithoutRecognition)->Unit(benchmark::kMillisecond);

void LibraryIndexImageWithRecognition(benchmark::State& state)
{
    // Skips the run, as without a recogniser the figure would not include any recognition.
    if (!LibTextRecognizer::current()) {
        state.SkipWithError("no text recogniser");
        return;
    }
    runIndexing(state, true);
}
BENCHMARK(LibraryIndexImageWithRecognition)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Picture files for the newest records, shaped like screenshots (2880 x 1800).
void writePictures(const QString& folder, int first, int count)
{
    QImage image(2880, 1800, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 244));
    QPainter p(&image);
    p.fillRect(0, 0, 2880, 90, QColor(50, 50, 60));
    // The remainder varies the bar widths: y = 200 leaves 4 and gives 2160 px, y = 260 leaves 1
    // and gives 1890 px. The widest possible bar ends at 2520, inside the picture.
    for (int y = 200; y < 1700; y += 60)
        p.fillRect(180, y, 1800 + (y % 7) * 90, 24, QColor(90, 90, 100));
    // The painter must let go of the image before it is saved.
    p.end();
    // PNG loses nothing at any quality; a high value only means less compression, which makes
    // writing these large files quicker.
    for (int i = first; i < first + count; ++i)
        image.save(folder + QString("/SCR-20240131-%1.png").arg(i), "PNG", 90);
    // The older records' files are there too (as empty files), so that no rescan finds them gone.
    for (int i = 0; i < first; ++i) {
        QFile placeholder(folder + QString("/SCR-20240131-%1.png").arg(i));
        placeholder.open(QIODevice::WriteOnly);
    }
}

// 10,000 records, pictures for the newest, the shared library loaded.
void openPopoverLibrary(BenchLibrary& bench)
{
    bench.writeRecords(10000);
    // Numbers 9940 to 9999 carry the latest timestamps, so the 60 newest records get real pictures
    // and the rest empty files.
    writePictures(bench.folder, 9940, 60);
    ScreenLib::open(bench.folder);
    ScreenLib::shared()->load();
    while (!ScreenLib::shared()->loaded())
        QThreadPool::globalInstance()->waitForDone(1);
    QCoreApplication::processEvents();
}

bool visibleThumbnailsShown(GalleryView* view)
{
    // An empty list counts as not shown. all_of is true for no elements, so without this test a
    // gallery not yet laid out would end the wait at once.
    const auto cells = view->visibleItems();
    return !cells.empty()
        && std::all_of(cells.begin(), cells.end(), [](GalleryItemView* c) { return !c->layer.contents.isNull(); });
}

} // namespace

// Opening the popover on 10,000 records until the cells on screen show their thumbnails.
void LibraryPopoverFirstThumbnails10000Records(benchmark::State& state)
{
    BenchLibrary bench;
    openPopoverLibrary(bench);
    for (auto _ : state) {
        // Cleared before the timer starts, so that each pass has to fetch its thumbnails again
        // instead of finding those of the pass before.
        galleryThumbnailCache().removeAll();
        QElapsedTimer timer;
        timer.start();
        LibViewController controller;
        controller.show();
        QCoreApplication::processEvents();
        while (controller.isLoading || !visibleThumbnailsShown(controller.cvGallery)) {
            // Results reach the cells through the event loop, so the wait has to process events;
            // the short limit lets the test above run often.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (timer.elapsed() > 20000) {
                state.SkipWithError("thumbnails did not arrive");
                break;
            }
        }
        // The time is taken by hand up to the last visible thumbnail, which leaves out the
        // draining of the pool below and the closing of the controller.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Jobs left over from this pass would otherwise compete with the next one and lengthen its
        // time.
        QThreadPool::globalInstance()->waitForDone();
    }
    ScreenLib::resetShared();
}
BENCHMARK(LibraryPopoverFirstThumbnails10000Records)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame of scrolling the gallery of 10,000 records: move by a wheel step, lay out, paint.
void LibraryPopoverScrollFrame10000Records(benchmark::State& state)
{
    BenchLibrary bench;
    openPopoverLibrary(bench);
    LibViewController controller;
    controller.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = controller.cvGallery->verticalScrollBar();
    QPixmap frame(controller.cvGallery->viewport()->size());
    int step = 60;
    for (auto _ : state) {
        // Turns round before a step would leave the range: with a maximum of 1000 and the bar at
        // 960, 1020 is too far, so the step becomes -60.
        if (bar->value() + step > bar->maximum() || bar->value() + step < 0)
            step = -step;
        bar->setValue(bar->value() + step);
        // Paints right away into the pixmap, so the cost falls within this pass instead of waiting
        // for a paint event.
        controller.cvGallery->viewport()->render(&frame);
        QCoreApplication::processEvents();
    }
    // Tells how many cells were on screen at the end, which helps when comparing frame times
    // between window sizes.
    state.counters["cells"] = double(controller.cvGallery->visibleItems().size());
    QThreadPool::globalInstance()->waitForDone();
    ScreenLib::resetShared();
}
BENCHMARK(LibraryPopoverScrollFrame10000Records)->Unit(benchmark::kMicrosecond);
