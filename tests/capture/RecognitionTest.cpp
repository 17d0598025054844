#include "PixelFixtures.h"

#include "capture/PixelMagic.h"
#include "capture/TextRecognition.h"

#include "foundation/Settings.h"
#include "platform/vision/VisionEngine.h"
#include "support/EngineCommand.h"
#include "support/ScreenPictures.h"
#include "support/TempHome.h"
#include "support/TextImages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace vision = platform::vision;
using namespace fixtures;

namespace {

class FakeVision : public vision::VisionEngine {
public:
    vision::TextResult text{true, {}, {}};
    std::vector<QString> qr;
    std::vector<vision::TextRequest> requests;
    int qrCalls = 0;

    std::vector<QImage> images;
    std::mutex lock; // the boxes to conceal are read on several threads at once

    vision::TextResult recognizeText(const QImage& image, const vision::TextRequest& r) override
    {
        std::lock_guard guard(lock);
        requests.push_back(r);
        images.push_back(image);
        return text;
    }
    std::vector<QString> readQRCodes(const QImage&) override
    {
        ++qrCalls;
        return qr;
    }
    vision::MaskResult foregroundMask(const QImage&) override { return {}; }
};

struct FakeEngine {
    std::shared_ptr<FakeVision> fake = std::make_shared<FakeVision>();
    FakeEngine() { vision::setEngine(fake); }
    ~FakeEngine()
    {
        vision::setEngine(nullptr);
        PixelMagic::setDprSource({});
    }
};

vision::TextObservation line(const char* text, QRectF box = {0.1, 0.1, 0.5, 0.1})
{
    return {QString::fromUtf8(text), box};
}

QString ocrText(const QImage& img)
{
    int calls = 0;
    QString got = QStringLiteral("not called");
    PixelMagic::ocr(img, [&](const QString& t) {
        ++calls;
        got = t;
    });
    EXPECT_EQ(calls, 1);
    return got;
}

QImage qrFixture(const char* name)
{
    return QImage(QStringLiteral(GLIMRA_TEST_DATA "/qr/") + name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString fixtureText(const char* name)
{
    QFile f(QStringLiteral(GLIMRA_TEST_DATA "/qr/") + QString::fromLatin1(name).section('.', 0, 0) + ".txt");
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// A settings dialog: labels beside text fields, drawn by the toolkit's own style in the pinned
// interface font at a display ratio.
const std::pair<const char*, const char*> kSettings[] = {
    {"Server name:", "backup-01"}, {"Port:", "8080"},       {"Timeout (s):", "30"}, {"Retries:", "15"},
    {"Proxy address:", "10.0.0.7"}, {"Cache size (MB):", "2048"}, {"User:", "admin"},  {"Interval:", "600"},
};

QImage settingsDialog(double ratio)
{
    QWidget dialog;
    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    dialog.setStyle(style.get());
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    dialog.setFont(f);
    auto* form = new QFormLayout(&dialog);
    form->setVerticalSpacing(9);
    for (const auto& [label, value] : kSettings) {
        auto* field = new QLineEdit(QString::fromLatin1(value));
        field->setMinimumHeight(field->sizeHint().height() + 6);
        form->addRow(QString::fromLatin1(label), field);
    }
    dialog.resize(288, dialog.sizeHint().height());
    QImage img(dialog.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::white);
    dialog.render(&img);
    img.setDevicePixelRatio(1);
    return img;
}

} // namespace

TEST(Ocr, TinyImagesRunNoRecogniser)
{
    TempHome home;
    FakeEngine e;
    e.fake->text.observations = {line("never")};
    for (QSize size : {QSize(3, 100), QSize(100, 3), QSize(0, 0)})
        EXPECT_EQ(ocrText(solid(std::max(size.width(), 1), std::max(size.height(), 1), Qt::white).copy(QRect(QPoint(), size))), "");
    EXPECT_EQ(e.fake->qrCalls, 0);
    EXPECT_TRUE(e.fake->requests.empty());
    EXPECT_EQ(ocrText(solid(4, 4, Qt::white)), "never");
}

TEST(Ocr, QrCodesBeatText)
{
    TempHome home;
    FakeEngine e;
    e.fake->text.observations = {line("printed text")};
    e.fake->qr = {"first code", "  second\n"};
    EXPECT_EQ(ocrText(solid(50, 50, Qt::white)), "first code\n  second");
    EXPECT_TRUE(e.fake->requests.empty());

    // A code whose message is only blanks counts as none: text recognition runs.
    e.fake->qr = {" \n "};
    EXPECT_EQ(ocrText(solid(50, 50, Qt::white)), "printed text");
    EXPECT_EQ(e.fake->requests.size(), 1u);
}

TEST(Ocr, FailureDeliversItsReasonAndNoText)
{
    TempHome home;
    FakeEngine e;
    e.fake->text = {false, "no language pack", {}};
    int texts = 0;
    QStringList reasons;
    PixelMagic::ocr(
        solid(50, 50, Qt::white), [&](const QString&) { ++texts; }, [&](const QString& why) { reasons << why; });
    EXPECT_EQ(texts, 0) << "a failure is not an empty area";
    EXPECT_EQ(reasons, QStringList{"no language pack"});
    PixelMagic::ocr(solid(50, 50, Qt::white), [&](const QString&) { ++texts; });
    EXPECT_EQ(texts, 0);
    const auto oops = eventsOf("oops");
    ASSERT_EQ(oops.size(), 2u);
    EXPECT_EQ(oops[0]["function"], "ocr(cgImage:onReady:)");
    EXPECT_EQ(oops[0]["message"], "Unable to perform the OCR requests: no language pack.");

    // Text boxes deliver nothing on failure.
    bool called = false;
    PixelMagic::textRects(solid(50, 50, Qt::white), [&](const auto&) { called = true; });
    EXPECT_FALSE(called);
}

TEST(Ocr, LanguagesLevelsAndMinimumHeightFromTheSettings)
{
    TempHome home;
    FakeEngine e;
    PixelMagic::setDprSource([] { return 2.0; });
    struct Case { const char* primary; QStringList languages; };
    const Case cases[] = {
        {"en-US", {}},
        {"zh-Hant", {"zh-Hans", "zh-Hant", "en-US"}},
        {"zh-Hans", {"zh-Hans", "zh-Hant", "en-US"}},
        {"yue-Hant", {"yue-Hans", "yue-Hant", "en-US"}},
        {"de-DE", {"de-DE", "en-US"}},
        {"en-GB", {"en-GB", "en-US"}},
    };
    for (const auto& c : cases) {
        Settings::shared().setPrimaryOCRLang(c.primary);
        EXPECT_EQ(PixelMagic::ocrLanguages(c.primary), c.languages) << c.primary;
        e.fake->requests.clear();
        ocrText(solid(40, 300, Qt::white));
        PixelMagic::textRects(solid(40, 300, Qt::white), [](const auto&) {});
        ASSERT_EQ(e.fake->requests.size(), 5u);
        const auto& o = e.fake->requests[0];
        EXPECT_EQ(o.languages, c.languages) << c.primary;
        EXPECT_EQ(o.level, vision::RecognitionLevel::Accurate) << c.primary;
        EXPECT_FLOAT_EQ(float(o.minimumTextHeight), 2.0f * 6 / 300) << c.primary;
        EXPECT_EQ(o.layout, vision::PageLayout::Automatic);
        for (std::size_t i = 1; i < 5; ++i) {
            EXPECT_EQ(e.fake->requests[i].languages, c.languages) << c.primary;
            // The boxes to conceal are read as thoroughly as the text itself.
            EXPECT_EQ(e.fake->requests[i].level, vision::RecognitionLevel::Accurate) << c.primary;
            EXPECT_FLOAT_EQ(float(e.fake->requests[i].minimumTextHeight), 2.0f * 6 / 300) << c.primary;
        }
    }
}

TEST(Ocr, CollectsLinesAndReplacesFullWidthPunctuation)
{
    struct Case { std::vector<std::optional<QString>> lines; QString text; };
    const Case cases[] = {
        {{QString("first line"), std::nullopt, QString("second line")}, "first line\nsecond line"},
        {{QString::fromUtf8("alpha\uFF0Cbeta")}, "alpha, beta"},
        {{QString::fromUtf8("call \uFF08now\uFF09")}, "call (now) "},
        {{QString::fromUtf8("a\uFF0Db\uFF0Ec\uFF01d\uFF04e\uFF05f\uFF02")}, "a-b. c! d$e%f\""},
        {{QString::fromUtf8("x\uFF1Ay\uFF1Bz")}, QString::fromUtf8("x\uFF1Ay\uFF1Bz")}, // colon and semicolon stay
        {{QString("a   b    c")}, "a  b  c"}, // one pass over pairs of spaces
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelMagic::collectRecognizedText(c.lines), c.text) << c.text.toStdString();
}

TEST(Ocr, TextBoxesInImagePixels)
{
    TempHome home;
    FakeEngine e;
    e.fake->text.observations = {line("top", {0.1, 0.8, 0.5, 0.1}), {std::nullopt, {0.1, 0.5, 0.1, 0.1}},
                                 line("bottom", {0.2, 0.1, 0.4, 0.1})};
    std::vector<PixelMagic::TextBox> boxes;
    QImage page = solid(1000, 500, Qt::white);
    QPainter(&page).fillRect(0, 0, 4, 4, Qt::black); // a corner that tells an inverted picture
    PixelMagic::textRects(page, [&](const auto& b) { boxes = b; });
    // The same box found by several readings is concealed once; one without text is concealed too.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "top");
    EXPECT_EQ(boxes[0].rect, QRectF(100, 400, 500, 50));
    EXPECT_EQ(boxes[1].rect, QRectF(100, 250, 100, 50));
    EXPECT_EQ(boxes[2].rect, QRectF(200, 50, 400, 50)); // y grows upwards from the bottom edge

    // On a display of ratio 1 the picture is read as it is and enlarged twice, each also inverted,
    // each in the automatic and the sparse layout; at a ratio of 2 only as it is.
    for (const double ratio : {1.0, 2.0}) {
        PixelMagic::setDprSource([ratio] { return ratio; });
        e.fake->requests.clear();
        e.fake->images.clear();
        PixelMagic::textRects(page, [](const auto&) {});
        const std::size_t n = ratio == 1 ? 8 : 4;
        ASSERT_EQ(e.fake->requests.size(), n) << ratio;
        std::size_t sparse = 0, inverted = 0, enlarged = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sparse += e.fake->requests[i].layout == vision::PageLayout::SparseText;
            inverted += e.fake->images[i].pixelColor(0, 0) == QColor(Qt::white);
            enlarged += e.fake->images[i].size() == QSize(2000, 1000);
        }
        EXPECT_EQ(sparse, n / 2) << ratio;
        EXPECT_EQ(inverted, n / 2) << ratio;
        EXPECT_EQ(enlarged, n - 4) << ratio;
    }

    // A reading that fails delivers nothing, even when the others found text.
    e.fake->text.ok = false;
    bool called = false;
    PixelMagic::textRects(page, [&](const auto&) { called = true; });
    EXPECT_FALSE(called);
}

TEST(Ocr, RealEngineReadsTextAndQrCodes)
{
    TempHome home;
    vision::setEngine(nullptr);
    const QString text = ocrText(textimages::render({"Recognition of plain words", "second row here"}, 28));
    EXPECT_EQ(text, "Recognition of plain words\nsecond row here");

    // A QR code next to printed text: only the code's message.
    QImage both = textimages::render({"Printed words beside a code"}, 28, {1100, 420});
    QPainter(&both).drawImage(700, 60, qrFixture("qr2_34_url.png").scaledToHeight(300));
    EXPECT_EQ(ocrText(both), fixtureText("qr2_34_url.png"));
    EXPECT_EQ(PixelMagic::readQR(both), fixtureText("qr2_34_url.png"));

    // Two codes: both messages, one a line, no trailing line break.
    QImage two = solid(900, 420, Qt::white);
    {
        QPainter p(&two);
        p.drawImage(20, 40, qrFixture("qr2_09.png").scaledToHeight(340));
        p.drawImage(480, 40, qrFixture("qr2_34_url.png").scaledToHeight(340));
    }
    const auto codes = PixelMagic::readQR(two);
    ASSERT_TRUE(codes);
    QStringList parts = codes->split('\n');
    parts.sort();
    QStringList want = {fixtureText("qr2_09.png"), fixtureText("qr2_34_url.png")};
    want.sort();
    EXPECT_EQ(parts, want);
    EXPECT_FALSE(PixelMagic::readQR(solid(100, 100, Qt::white)));
}

// A picture of a settings dialog, recognised at the editor's display ratio, reads as the engine's
// own command reads the picture the program saves: every label and every number inside its
// field, and no field border taken for a character.
TEST(Ocr, ReadsASettingsDialogAsTheEngineCommandAtEveryDisplayRatio)
{
    TempHome home;
    vision::setEngine(nullptr);
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        PixelMagic::setDprSource([ratio] { return ratio; });
        const QImage img = settingsDialog(ratio);
        const QString text = ocrText(img);
        const QStringList read = enginecommand::words(text);
        EXPECT_EQ(read.join(' ').toStdString(), enginecommand::reading(img, ratio).join(' ').toStdString());
        for (const auto& [label, value] : kSettings) {
            for (const QString& word : QString::fromLatin1(label).split(QLatin1Char(' ')))
                EXPECT_TRUE(read.contains(word)) << word.toStdString() << " in " << text.toStdString();
            EXPECT_TRUE(read.contains(QLatin1String(value))) << value << " in " << text.toStdString();
        }
        EXPECT_FALSE(text.contains('|') || text.contains('[') || text.contains(']')) << text.toStdString();
    }
    PixelMagic::setDprSource({});
}

// Screens of terminals and a code editor are read at least as well as the engine's own command
// reads the picture the program saves: as many of the words drawn, the listings' modes
// ("drwxr-xr-x") whole as often, and each window's lines in the order they were drawn.
TEST(Ocr, ReadsTerminalsAndAnEditorAtLeastAsWellAsTheEngineCommand)
{
    TempHome home;
    vision::setEngine(nullptr);
    PixelMagic::setDprSource([] { return 1.0; });
    const struct {
        const char* name;
        screenpictures::Screen screen;
        QStringList order; // texts that come in this order
    } cases[] = {
        {"terminals and an editor", screenpictures::terminalsAndEditor(1.0),
         // The upper terminal's commands, then the lower one's, then the editor's code.
         {"git status", "--oneline", "ninja -j8", "ctest -j8", "grep -rn", "#include", "setUnits"}},
        {"two terminals side by side", screenpictures::twoTerminals(1.0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ours = ocrText(c.screen.image);
        const QStringList theirs = enginecommand::reading(c.screen.image, 1.0);
        ASSERT_GT(theirs.size(), 100) << theirs.join(' ').toStdString();
        const double ourRecall = screenpictures::recall(c.screen.words, ours);
        const double theirRecall = screenpictures::recall(c.screen.words, theirs.join(' '));
        EXPECT_GE(ourRecall, theirRecall) << ours.toStdString();
        const QString mode = QStringLiteral("drwxr-xr-x");
        EXPECT_GE(enginecommand::words(ours).count(mode), theirs.count(mode)) << ours.toStdString();
        EXPECT_GT(enginecommand::words(ours).count(mode), 4);
        qsizetype at = -1;
        for (const QString& text : c.order) {
            const qsizetype next = ours.indexOf(text);
            EXPECT_GT(next, at) << text.toStdString() << " in " << ours.toStdString();
            at = std::max(at, next);
        }
    }
    PixelMagic::setDprSource({});
}

TEST(TextRecognition, AnswersOnTheMainThread)
{
    TempHome home;
    FakeEngine e;
    e.fake->text.observations = {line("from the queue")};
    QString got = QStringLiteral("not yet");
    QThread* answeredOn = nullptr;
    QString failure;
    TextRecognition::recognize(
        solid(40, 40, Qt::white),
        [&](const QString& t) {
            got = t;
            answeredOn = QThread::currentThread();
        },
        [&](const QString& why) { failure = why; });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(got, "not yet"); // queued, not called on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(got, "from the queue");
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());

    EXPECT_EQ(failure, "");

    e.fake->text = {false, "broken", {}};
    got = QStringLiteral("before the failure");
    TextRecognition::recognize(
        solid(40, 40, Qt::white), [&](const QString& t) { got = t; }, [&](const QString& why) { failure = why; });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(failure, "");
    QCoreApplication::processEvents();
    EXPECT_EQ(failure, "broken");
    EXPECT_EQ(got, "before the failure");
}
