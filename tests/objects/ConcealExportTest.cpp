#include "app/EditorFixture.h"
#include "canvas/EditorHost.h"
#include "capture/PixelMagic.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjMagnifier.h"
#include "output/Exporter.h"
#include "support/TextImages.h"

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
