#include "app/EditorFixture.h"
#include "capture/PixelMagic.h"
#include "editor/EditorHost.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjConceal.h"
#include "output/Exporter.h"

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

} // namespace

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
