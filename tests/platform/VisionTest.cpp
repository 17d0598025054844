#include "platform/vision/VisionEngine.h"

#include "support/EngineCommand.h"
#include "support/ManualClock.h"
#include "support/TextImages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vision = platform::vision;

namespace {

QString allText(const vision::TextResult& r)
{
    QStringList lines;
    for (const auto& o : r.observations)
        if (o.text)
            lines << *o.text;
    return lines.join('\n');
}

// A small form as a screen shows it: grey field borders tight around 11-point digits, drawn at
// a display scale (pixels per point).
const char* const kFields[] = {"40917", "1284", "7731", "2024", "5567", "0049", "8812", "3390"};

QImage formAtScale(double scale)
{
    QImage img(int(440 * scale), int(100 * scale), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(246, 246, 246));
    QPainter p(&img);
    p.scale(scale, scale);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    p.setFont(f);
    for (int i = 0; i < 8; ++i) {
        const QRect field(10 + (i % 4) * 105, 10 + (i / 4) * 30, 85, 19);
        p.setPen(QColor(150, 150, 150));
        p.setBrush(Qt::white);
        p.drawRect(field);
        p.setPen(QColor(30, 30, 30));
        p.drawText(field.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kFields[i]));
    }
    p.drawText(QRect(10, 70, 420, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Order 7731 shipped on 2024-03-18"));
    return img;
}

// Windows on a desktop, each with lines of text; where each line was drawn, in pixels from the
// top left.
struct Window {
    QRect frame;
    QStringList lines;
};

struct Desktop {
    QImage image;
    QStringList lines;      // every line, window after window
    std::vector<QRect> at;  // where each was drawn
};

Desktop desktop(QSize size, const std::vector<Window>& windows)
{
    Desktop d;
    d.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    d.image.fill(QColor(70, 84, 104));
    QPainter p(&d.image);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(22);
    p.setFont(f);
    const QFontMetrics metrics(f);
    for (const Window& w : windows) {
        p.fillRect(w.frame, QColor(252, 252, 252));
        p.setPen(QColor(20, 20, 20));
        for (int i = 0; i < int(w.lines.size()); ++i) {
            const QPoint base(w.frame.x() + 24, w.frame.y() + 48 + i * 40);
            p.drawText(base, w.lines[i]);
            d.lines << w.lines[i];
            d.at.push_back(metrics.tightBoundingRect(w.lines[i]).translated(base));
        }
    }
    return d;
}

// Time passes, and the engines let go then are gone (they are ended on the work queue).
void pass(ManualClock& clock, double seconds)
{
    clock.advance(seconds);
    QThreadPool::globalInstance()->waitForDone();
}

// Lets go of every engine the module keeps: a recognition on this clock, and its minute.
void releaseKeptEngines(ManualClock& clock)
{
    vision::engine().recognizeText(textimages::render({"Let go"}, 24, {200, 0}, {10, 8}), {});
    pass(clock, vision::kIdleEngineSeconds + 1);
}

// What these tests ask is what is read, not how fast: a sanitizer build on a busy machine is slow.
vision::TextRequest unhurried()
{
    vision::TextRequest req;
    req.deadlineMs = 120000;
    return req;
}

} // namespace

// The engine reads a screen picture as its own command reads the same picture, at every display
// scale: no enlarging or other preparation of its own.
TEST(TesseractText, ReadsAFormAsTheEngineCommandAtEveryDisplayScale)
{
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage img = formAtScale(scale);
        const auto r = vision::engine().recognizeText(img, unhurried());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(enginecommand::words(allText(r)).join(' ').toStdString(),
                  enginecommand::reading(img, scale).join(' ').toStdString());
    }
}

// Engines share some of Tesseract's globals; recognitions on many threads at once must neither
// crash nor read differently. GLIMRA_VISION_ROUNDS raises the count for sanitizer runs.
TEST(TesseractText, RecognitionsOnEightThreadsAtOnce)
{
    const int rounds = std::max(1, qEnvironmentVariableIntValue("GLIMRA_VISION_ROUNDS"));
    const QImage img = textimages::render({"Parallel 4096"}, 24, {360, 0}, {10, 8});
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                vision::TextRequest req;
                // Both levels: they set different engine variables.
                req.level = (t + i) % 2 ? vision::RecognitionLevel::Fast : vision::RecognitionLevel::Accurate;
                const auto r = vision::engine().recognizeText(img, req);
                if (!r.ok || allText(r) != QLatin1String("Parallel 4096"))
                    ++wrong;
                ++done;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(done.load(), 8 * rounds);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TesseractText, ReadsRenderedWordsWithLineBoxes)
{
    const QImage img = textimages::render({"Quick brown foxes jump", "over the lazy dog 2024"}, 28, {900, 200}, {30, 20});
    vision::TextRequest req;
    const auto r = vision::engine().recognizeText(img, req);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString text = allText(r);
    for (const char* word : {"Quick", "brown", "foxes", "jump", "lazy", "dog", "2024"})
        EXPECT_TRUE(text.contains(word)) << word << " in " << text.toStdString();
    ASSERT_EQ(r.observations.size(), 2u) << text.toStdString();
    // Boxes are normalised with the origin at the bottom left: the first line lies higher.
    const QRectF first = r.observations[0].boundingBox, second = r.observations[1].boundingBox;
    // The lines are centred 48 and 104 pixels below the top of the 200-pixel image.
    EXPECT_NEAR(first.center().y(), (200 - 48) / 200.0, 0.04);
    EXPECT_NEAR(second.center().y(), (200 - 104) / 200.0, 0.04);
    EXPECT_NEAR(first.x(), 30.0 / 900, 0.02);
    for (const auto& o : r.observations) {
        EXPECT_GT(o.boundingBox.height(), 0.05);
        EXPECT_LT(o.boundingBox.right(), 1.0);
    }

    // Lines lower than the minimum text height are dropped.
    req.minimumTextHeight = 0.5;
    const auto tall = vision::engine().recognizeText(img, req);
    ASSERT_TRUE(tall.ok);
    EXPECT_TRUE(tall.observations.empty());

    // The fast level reads the same plain text.
    req.minimumTextHeight = 0;
    req.level = vision::RecognitionLevel::Fast;
    const auto fast = vision::engine().recognizeText(img, req);
    ASSERT_TRUE(fast.ok);
    EXPECT_TRUE(allText(fast).contains("lazy"));
}

TEST(TesseractText, OtherLanguagesAndTheDeadline)
{
    const QImage de = textimages::render({"Größe und Übermaß"}, 32);
    vision::TextRequest req;
    req.languages = {"de-DE", "en-US"};
    const auto r = vision::engine().recognizeText(de, req);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(allText(r).contains(QString::fromUtf8("Größe"))) << allText(r).toStdString();

    // Codes without a pack fall back to English rather than failing.
    req.languages = {"xx-YY"};
    EXPECT_TRUE(vision::engine().recognizeText(de, req).ok);

    // A deadline too short fails the whole reading, read whole or in parts.
    QStringList many, half;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("Line %1 of a long page of words to read").arg(i);
    for (int i = 0; i < 12; ++i)
        half << QStringLiteral("Line %1 of a window").arg(i);
    const QImage pages[] = {textimages::render(many, 24, {1400, 0}),
                            desktop({1600, 560}, {{{30, 30, 700, 500}, half}, {{870, 30, 700, 500}, half}}).image};
    req.languages = {};
    req.deadlineMs = 1;
    for (const QImage& page : pages) {
        const auto late = vision::engine().recognizeText(page, req);
        EXPECT_FALSE(late.ok);
        EXPECT_TRUE(late.observations.empty());
        EXPECT_TRUE(late.error.contains("longer than")) << late.error.toStdString();
    }
}

// Windows side by side are read at once, each on an engine of its own, as if each had been chosen
// as the area to read; the lines come in the order of the whole picture's reading (window after
// window), with their boxes where they were drawn. A single window is read whole.
TEST(TesseractText, WindowsApartAreReadAtOnceInReadingOrderWithTheirBoxes)
{
    // Fewer lines than these make rows across both windows for the engine, a table.
    const QStringList left = {"Invoices due this week", "Payment received 4096", "Reminder sent to Lund",
                              "Total outstanding 1280",  "Orders shipped on time", "Returns opened today 17",
                              "Customer notes updated",  "Refunds waiting 3"};
    const QStringList right = {"Build finished in 42 s", "Tests passed 318 of 318", "Linking the target",
                               "Installed into the prefix", "Warnings found none", "Cache hits 2048 of 2300",
                               "Packages signed and sent", "Mirror synced at noon"};
    // Engines read at once only where cores are free for them.
    const std::size_t apart = std::thread::hardware_concurrency() >= 4 ? 2 : 1;
    const struct {
        const char* name;
        Desktop picture;
        std::size_t engines; // that read it at once
    } cases[] = {
        {"side by side", desktop({1600, 440}, {{{30, 30, 700, 380}, left}, {{870, 30, 700, 380}, right}}), apart},
        {"one window", desktop({1000, 760}, {{{30, 30, 940, 700}, left + right}}), 1},
    };
    auto clock = ManualClock::install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        releaseKeptEngines(*clock.clock);
        ASSERT_EQ(vision::idleTextEngines(), 0u);
        const QImage& img = c.picture.image;
        const auto r = vision::engine().recognizeText(img, unhurried());
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(allText(r).toStdString(), c.picture.lines.join('\n').toStdString());
        std::vector<QRectF> boxes;
        for (const auto& o : r.observations)
            if (o.text)
                boxes.push_back(o.boundingBox);
        ASSERT_EQ(boxes.size(), std::size_t(c.picture.lines.size()));
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // Normalised, with the origin at the bottom left.
            const QRectF box = boxes[i];
            const QRect drawn = c.picture.at[i];
            const QRectF want(drawn.x() / double(img.width()), (img.height() - drawn.bottom()) / double(img.height()),
                              drawn.width() / double(img.width()), drawn.height() / double(img.height()));
            EXPECT_NEAR(box.left(), want.left(), 4.0 / img.width()) << i;
            EXPECT_NEAR(box.right(), want.right(), 8.0 / img.width()) << i;
            EXPECT_NEAR(box.center().y(), want.center().y(), 4.0 / img.height()) << i;
        }
        // Every engine that read comes back, to be kept for the next reading.
        EXPECT_EQ(vision::idleTextEngines(), c.engines);
    }
    releaseKeptEngines(*clock.clock);
}

// The engines of a recognition are kept for the next one, and let go a minute after the last
// recognition, wherever it ran.
TEST(TesseractText, KeepsItsEnginesForAMinuteAfterTheLastRecognition)
{
    auto clock = ManualClock::install();
    releaseKeptEngines(*clock.clock);
    ASSERT_EQ(vision::idleTextEngines(), 0u);
    const QImage img = textimages::render({"Kept 4096"}, 24, {360, 0}, {10, 8});
    const auto read = [&](vision::RecognitionLevel level) {
        vision::TextRequest req = unhurried();
        req.level = level;
        const auto r = vision::engine().recognizeText(img, req);
        EXPECT_TRUE(r.ok && allText(r) == QLatin1String("Kept 4096")) << allText(r).toStdString();
    };

    read(vision::RecognitionLevel::Accurate);
    EXPECT_EQ(vision::idleTextEngines(), 1u);
    // The same engine again, not a second one beside it.
    read(vision::RecognitionLevel::Accurate);
    EXPECT_EQ(vision::idleTextEngines(), 1u);
    // The fast level sets its engine up differently.
    read(vision::RecognitionLevel::Fast);
    EXPECT_EQ(vision::idleTextEngines(), 2u);

    pass(*clock.clock, vision::kIdleEngineSeconds - 1);
    EXPECT_EQ(vision::idleTextEngines(), 2u);
    read(vision::RecognitionLevel::Accurate);
    pass(*clock.clock, vision::kIdleEngineSeconds - 1);
    EXPECT_EQ(vision::idleTextEngines(), 2u) << "the minute runs from the last recognition";
    pass(*clock.clock, 2);
    EXPECT_EQ(vision::idleTextEngines(), 0u);

    // As the program reads: off the main thread, whose queue then sets the minute going.
    std::thread worker([&] { read(vision::RecognitionLevel::Accurate); });
    worker.join();
    EXPECT_EQ(vision::idleTextEngines(), 1u);
    QCoreApplication::processEvents();
    pass(*clock.clock, vision::kIdleEngineSeconds + 1);
    EXPECT_EQ(vision::idleTextEngines(), 0u);
}

TEST(VisionLanguages, CodesMapToPacks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en-US", "eng"}, {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"yue-Hans", "chi_sim"},
        {"yue-Hant", "chi_tra"}, {"de-DE", "deu"}, {"fr-FR", "fra"}, {"it-IT", "ita"}, {"es-ES", "spa"},
        {"pt-BR", "por"}, {"ja-JP", "jpn"}, {"ko-KR", "kor"}, {"ru-RU", "rus"}, {"uk-UA", "ukr"},
        {"th-TH", "tha"}, {"vi-VT", "vie"}, {"de-AT", "deu"}, {"pt-PT", "por"}, {"xx-YY", ""}, {"", ""},
    };
    for (const auto& [code, pack] : cases)
        EXPECT_EQ(vision::tesseractLanguage(code), pack) << code;
    const QStringList supported = vision::supportedLanguages();
    for (const char* code : {"en-US", "de-DE", "zh-Hans", "zh-Hant", "ja-JP", "uk-UA"})
        EXPECT_TRUE(supported.contains(code)) << code;
    EXPECT_EQ(supported.first(), "en-US");
}

TEST(ZxingQr, DecodesEveryFixtureExactly)
{
    const QDir dir(QStringLiteral(GLIMRA_TEST_DATA "/qr"));
    const QStringList files = dir.entryList({"*.png", "*.jpg"}, QDir::Files);
    ASSERT_EQ(files.size(), 20);
    for (const QString& name : files) {
        QFile expected(dir.filePath(QFileInfo(name).completeBaseName() + ".txt"));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString want = QString::fromUtf8(expected.readAll());
        const QImage img(dir.filePath(name));
        ASSERT_FALSE(img.isNull()) << name.toStdString();
        const auto got = vision::engine().readQRCodes(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        ASSERT_EQ(got.size(), 1u) << name.toStdString();
        EXPECT_EQ(got[0], want) << name.toStdString();
    }
    QImage blank(200, 200, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_TRUE(vision::engine().readQRCodes(blank).empty());
}

TEST(ForegroundMask, LinuxHasNoModel)
{
    QImage img(50, 50, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    const auto r = vision::engine().foregroundMask(img);
    EXPECT_FALSE(r.mask);
    EXPECT_TRUE(r.error.isEmpty());
}
