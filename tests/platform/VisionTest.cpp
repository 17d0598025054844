#include "platform/vision/VisionEngine.h"

#include "support/TextImages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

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

} // namespace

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

    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("Line %1 of a long page of words to read").arg(i);
    req.languages = {};
    req.deadlineMs = 1;
    const auto late = vision::engine().recognizeText(textimages::render(many, 24, {1400, 0}), req);
    EXPECT_FALSE(late.ok);
    EXPECT_TRUE(late.error.contains("longer than")) << late.error.toStdString();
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
