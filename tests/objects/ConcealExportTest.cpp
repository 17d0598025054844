#include "app/EditorFixture.h"
#include "canvas/EditorHost.h"
#include "capture/PixelMagic.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjMagnifier.h"
#include "output/Exporter.h"
#include "platform/vision/VisionEngine.h"
#include "support/TextImages.h"

#include <QRegularExpression>

#include <array>
#include <tuple>

#include <gtest/gtest.h>

namespace {

struct ConcealExport : EditorFixture {
    ConcealExport() { kinds::registerBuiltinKinds(); }
    ~ConcealExport() override
    {
        // The controller's hooks would bring it back to life in the canvas tests that follow.
        Notifier::setEditorPlacementSource(nullptr);
        PixelMagic::setImageSource(nullptr);
        EditorHost::install(nullptr);
    }
};

// Grey with a secret of fine black and white detail.
QImage secretPicture()
{
    QImage img(300, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(128, 128, 128));
    for (int y = 60; y < 100; ++y)
        for (int x = 100; x < 180; ++x)
            img.setPixelColor(x, y, (x + y) % 2 ? Qt::black : Qt::white);
    return img;
}

// The pure black and white pixels of a part of a picture: the secret's, never an average of it.
int secretPixels(const QImage& img, const QRect& part)
{
    int n = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c == QColor(Qt::black) || c == QColor(Qt::white);
        }
    return n;
}

QString recognised(const QImage& img)
{
    QString text;
    PixelMagic::ocr(img, [&text](const QString& t) { text = t; });
    return text;
}

} // namespace

TEST_F(ConcealExport, AMagnifierOverAConcealedAreaShowsItConcealed)
{
    for (const char* mode : {"pixelate", "erase"}) {
        Framer::shared().setDpr(1);
        QImage img(600, 400, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(128, 128, 128));
        for (int y = 60; y < 100; ++y)
            for (int x = 100; x < 180; ++x)
                img.setPixelColor(x, y, (x + y) % 2 ? Qt::black : Qt::white);
        ASSERT_TRUE(logic().loadImage(img, false));
        settle();
        ObjectHandlers& objects = ObjectHandlers::shared();
        // The magnifier comes first, so the area is prepared after it in the list.
        auto lens = std::dynamic_pointer_cast<ObjMagnifier>(objects.addObject("ObjMagnifier", Rect{110, 305, 40, 30}));
        ASSERT_TRUE(lens) << mode;
        auto area = std::dynamic_pointer_cast<ObjConceal>(objects.addObject("ObjConceal", Rect{90, 290, 100, 60}));
        ASSERT_TRUE(area) << mode;
        area->setParam("concealType", mode);
        ASSERT_TRUE(area->isRendered()) << mode;
        Painter::shared().repaintNow(false);
        // On screen the lens shows the area concealed too.
        EXPECT_EQ(secretPixels(lens->lmagnifier->contents(), lens->lmagnifier->contents().rect()), 0) << mode;

        const std::optional<QImage> out = Exporter::compileImage(false);
        ASSERT_TRUE(out) << mode;
        EXPECT_EQ(secretPixels(*out, out->rect()), 0) << mode << ": neither the area nor the lens shows the secret";
        EXPECT_EQ(lens->lmagnifier->contents().size(), QSize(120, 90)) << mode << ": the lens is drawn, 3 times enlarged";
        ObjectHandlers::shared().clearObjects();
    }
}

TEST_F(ConcealExport, TextModesHideEveryRecognisedTokenNumbersIncluded)
{
    Framer::shared().setDpr(1);
    const QStringList lines = {
        "Invoice INV-20931 issued 21 Mar 2025",
        "Amount due: $1,249.90 by 27 03:32",
        "Ref #A7-4410   Qty 9   Total 90",
        "Paid 9 2025 x 3 = 27",
    };
    const QImage page = textimages::render(lines, 18, {620, 0}).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QStringList tokens = {"20931", "21", "2025", "1,249", "90", "27", "03:32", "4410", "A7", "Qty", "Invoice"};
    const QString before = recognised(page);
    for (const QString& t : tokens)
        ASSERT_TRUE(before.contains(t)) << "the fixture reads " << t.toStdString() << " before: " << before.toStdString();

    for (const char* mode : {"pixelate-text", "erase-text"}) {
        ASSERT_TRUE(logic().loadImage(page, false));
        settle();
        auto area = std::dynamic_pointer_cast<ObjConceal>(
            ObjectHandlers::shared().addObject("ObjConceal", Rect{0, 0, double(page.width()), double(page.height())}));
        ASSERT_TRUE(area) << mode;
        area->setParam("concealType", mode);
        const std::optional<QImage> out = Exporter::compileImage(false);
        ASSERT_TRUE(out) << mode;
        const QString after = recognised(*out);
        for (const QString& t : tokens)
            EXPECT_FALSE(after.contains(t)) << mode << ": " << t.toStdString() << " is still readable in: "
                                            << after.toStdString();
        ObjectHandlers::shared().clearObjects();
    }
}

TEST_F(ConcealExport, TheSavedPictureHoldsNoneOfTheConcealedPixels)
{
    for (const char* mode : {"pixelate", "erase"}) {
        Framer::shared().setDpr(1);
        ASSERT_TRUE(logic().loadImage(secretPicture(), false));
        settle();
        // The area covers the secret (rows 60..100 from the top are 100..140 from the bottom).
        auto object = ObjectHandlers::shared().addObject("ObjConceal", Rect{90, 90, 100, 60});
        auto* area = dynamic_cast<ObjConceal*>(object.get());
        ASSERT_TRUE(area) << mode;
        area->setParam("concealType", mode);
        // A handle drag in progress: the bitmap is hidden and the secret shows under a light shade.
        const QPointF edge = Framer::shared().imageToView(QPointF(190, 120));
        area->state = "r-resize";
        area->mouseDown(edge.x(), edge.y(), MouseEvt{}, 0);
        area->mouseDrag(edge.x(), edge.y(), MouseEvt{}, 0);
        ASSERT_FALSE(area->isRendered());
        const std::optional<QImage> out = Exporter::compileImage(false);
        ASSERT_TRUE(out) << mode;
        int leaked = 0;
        for (int y = 60; y < 100; ++y)
            for (int x = 100; x < 180; ++x) {
                const QColor c = out->pixelColor(x, y);
                leaked += c == QColor(Qt::black) || c == QColor(Qt::white);
            }
        EXPECT_EQ(leaked, 0) << mode;
        EXPECT_EQ(out->pixelColor(10, 10), QColor(128, 128, 128)) << "outside the area the picture stays";
    }
}

namespace {

// A mail window and a statement table as a screen shows them, at a display ratio: a dark title
// bar with light text, counts beside the sidebar's labels, dates and times at the ends of the
// rows, a column of times under its header. A heading above the window stays outside the area.
QImage busyScreen(int ratio)
{
    const int s = ratio;
    QImage img(820 * s, 520 * s, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(236, 236, 236));
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(s, s);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    const auto text = [&p](int x, int y, const QString& t, QColor c = QColor(30, 30, 30)) {
        p.setPen(c);
        p.drawText(QPoint(x, y), t);
    };
    text(20, 30, QStringLiteral("Account overview for the month"));
    // The window, 60 points down.
    p.fillRect(QRect(10, 60, 800, 450), Qt::white);
    p.fillRect(QRect(10, 60, 800, 26), QColor(40, 42, 48));
    text(24, 78, QStringLiteral("Mail"), QColor(235, 235, 235));
    text(690, 78, QStringLiteral("27 03:32"), QColor(235, 235, 235));
    p.fillRect(QRect(10, 86, 150, 424), QColor(244, 244, 246));
    const std::pair<const char*, const char*> labels[] = {{"Inbox", "4"}, {"Drafts", "12"}, {"Sent", ""}, {"Archive", "7"}};
    for (int i = 0; i < 4; ++i) {
        text(24, 112 + 24 * i, QString::fromLatin1(labels[i].first));
        text(136, 112 + 24 * i, QString::fromLatin1(labels[i].second), QColor(110, 110, 120));
    }
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"Anna Berg", "Quarterly planning notes", "03:32"},
        {"Tom Reyes", "Invoice for the workshop", "27 Aug"},
        {"Lena Park", "Photos from the trip", "9 2025"},
    };
    for (int i = 0; i < 3; ++i) {
        text(176, 112 + 30 * i, QString::fromLatin1(std::get<0>(rows[i])));
        text(290, 112 + 30 * i, QString::fromLatin1(std::get<1>(rows[i])), QColor(90, 90, 90));
        text(740, 112 + 30 * i, QString::fromLatin1(std::get<2>(rows[i])), QColor(120, 120, 120));
    }
    // The statement.
    const std::array<const char*, 4> header = {"Date", "Description", "Time", "Amount"};
    const std::array<int, 4> columns = {176, 290, 560, 700};
    for (int c = 0; c < 4; ++c)
        text(columns[size_t(c)], 230, QString::fromLatin1(header[size_t(c)]), QColor(100, 100, 100));
    const std::array<std::array<const char*, 4>, 4> lines = {{{"21 Mar", "Coffee shop", "03:32", "4.50"},
                                                                {"22 Mar", "Grocery store", "11:05", "62.18"},
                                                                {"23 Mar", "Train ticket", "18:47", "1,249.90"},
                                                                {"24 Mar", "Book store", "09:14", "18.40"}}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            text(columns[size_t(c)], 260 + 26 * r, QString::fromLatin1(lines[size_t(r)][size_t(c)]));
    return img;
}

// The words read in the automatic and in the sparse layout, of the picture and of its inverse
// (light text on dark), and at a ratio of 1 also of the picture enlarged twice (a user reads
// small words there that the recogniser misses).
QStringList words(const QImage& img, int ratio)
{
    std::vector<QImage> pictures{img.convertToFormat(QImage::Format_RGB32)};
    if (ratio == 1)
        pictures.push_back(pictures[0].scaled(img.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    for (std::size_t i = 0, n = pictures.size(); i < n; ++i) {
        QImage inverse = pictures[i];
        inverse.invertPixels();
        pictures.push_back(inverse);
    }
    QStringList out;
    for (const QImage& p : pictures)
        for (const auto layout : {platform::vision::PageLayout::Automatic, platform::vision::PageLayout::SparseText}) {
            platform::vision::TextRequest request;
            request.layout = layout;
            const platform::vision::TextResult result = platform::vision::engine().recognizeText(p, request);
            EXPECT_TRUE(result.ok) << result.error.toStdString();
            for (const auto& obs : result.observations)
                for (const QString& w : obs.text.value_or(QString()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                    out << w;
        }
    return out;
}

// Whether a token is among the words: a short one as a word of its own, a longer one anywhere in
// a word (the recogniser joins neighbours: "92025").
bool reads(const QStringList& words, const QString& token)
{
    static const QRegularExpression edges(QStringLiteral("^[^\\w]+|[^\\w]+$"));
    for (QString w : words) {
        w.remove(edges);
        if (token.size() < 3 ? w == token : w.contains(token))
            return true;
    }
    return false;
}

} // namespace

TEST_F(ConcealExport, TextModesLeaveNoShortTokenReadable)
{
    const QStringList tokens = {"Mail", "27", "03:32", "Inbox", "4", "Drafts", "12", "Archive", "Berg",
                                "Aug", "2025", "Time", "Amount", "11:05", "18:47", "09:14", "62.18", "1,249.90"};
    for (int ratio : {1, 2}) {
        const QImage screen = busyScreen(ratio);
        const QStringList before = words(screen, ratio);
        for (const QString& t : tokens)
            ASSERT_TRUE(reads(before, t)) << ratio << "x: the screen reads " << t.toStdString() << " before; it reads "
                                            << before.join(' ').toStdString();
        for (const char* mode : {"pixelate-text", "erase-text"}) {
            SCOPED_TRACE(std::to_string(ratio) + "x " + mode);
            Framer::shared().setDpr(ratio);
            ASSERT_TRUE(logic().loadImage(screen, false));
            settle();
            // The window, everything below the heading.
            auto area = std::dynamic_pointer_cast<ObjConceal>(ObjectHandlers::shared().addObject(
                "ObjConceal", Rect{0, 0, double(screen.width()), 465.0 * ratio}));
            ASSERT_TRUE(area);
            area->setParam("concealType", mode);
            const std::optional<QImage> out = Exporter::compileImage(false);
            ASSERT_TRUE(out);
            const QStringList after = words(*out, ratio);
            for (const QString& t : tokens)
                EXPECT_FALSE(reads(after, t)) << t.toStdString() << " is still readable in: " << after.join(' ').toStdString();
            EXPECT_TRUE(after.contains("overview")) << "outside the area the text stays: " << after.join(' ').toStdString();
            ObjectHandlers::shared().clearObjects();
        }
    }
}

TEST_F(ConcealExport, PixelationHidesTextOfAnySize)
{
    const QStringList tokens = {"PIN", "4827", "2713", "9135"};
    for (int ratio : {1, 2}) {
        for (int points : {20, 40, 80}) {
            const QImage page = textimages::render({"PIN 482713", "9135"}, points * ratio,
                                                   {points * ratio * 9, 0}, {10 * ratio, 10 * ratio})
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QStringList before = words(page, ratio);
            for (const QString& t : tokens)
                ASSERT_TRUE(reads(before, t)) << points << " points at " << ratio << "x: " << before.join(' ').toStdString();
            // The finest cells, and the remembered size.
            for (int size : {0, 2}) {
                SCOPED_TRACE(std::to_string(points) + " points at " + std::to_string(ratio) + "x, size " + std::to_string(size));
                Framer::shared().setDpr(ratio);
                ASSERT_TRUE(logic().loadImage(page, false));
                settle();
                auto area = std::dynamic_pointer_cast<ObjConceal>(ObjectHandlers::shared().addObject(
                    "ObjConceal", Rect{0, 0, double(page.width()), double(page.height())}));
                ASSERT_TRUE(area);
                area->size = size;
                area->setParam("concealType", "pixelate");
                const std::optional<QImage> out = Exporter::compileImage(false);
                ASSERT_TRUE(out);
                const QStringList after = words(*out, ratio);
                for (const QString& t : tokens)
                    EXPECT_FALSE(reads(after, t)) << t.toStdString() << " is readable in: " << after.join(' ').toStdString();
                ObjectHandlers::shared().clearObjects();
            }
        }
    }
}
