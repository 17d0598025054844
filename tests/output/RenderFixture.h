#pragma once

#include "app/EditorFixture.h"
#include "editor/CanvasFixture.h"
#include "output/Exporter.h"
#include "platform/layers/Transaction.h"

#include <QColor>
#include <QImage>
#include <QRectF>

// An editor with a capture loaded through the controller, and annotation objects whose layers
// the test fills in itself.
struct RenderFixture : EditorFixture {
    RenderFixture()
    {
        ObjectHandlers::registerKind("ObjRectangle", [](ObjectHandlers* o, const layers::Layer::Ptr& c,
                                                        const layers::Layer::Ptr& l) {
            return std::make_shared<canvas_test::TestObject>(o, c, l, QStringLiteral("Glimra.ObjRectangle"));
        });
    }
    ~RenderFixture() override { ObjectHandlers::registerKind("ObjRectangle", nullptr); }

    // A capture whose every pixel tells where it is: red counts columns, green counts rows from
    // the top, blue 255.
    static QImage gradient(int w, int h)
    {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb(x % 256, y % 256, 255));
        return img;
    }

    void load(const QImage& img, double dpr = 1)
    {
        Framer::shared().setDpr(dpr);
        ASSERT_TRUE(logic().loadImage(img, false));
    }

    // An object whose layer holds one filled rectangle at rect (image pixels, origin bottom left).
    layers::Layer::Ptr addBox(const QRectF& rect, const QColor& color)
    {
        auto object = ObjectHandlers::shared().addObject("ObjRectangle", Rect{rect.x(), rect.y(), rect.width(), rect.height()});
        EXPECT_TRUE(object);
        if (!object)
            return nullptr;
        layers::Transaction::Scope still;
        auto box = layers::Layer::create();
        box->setAnchorPoint(QPointF(0, 0));
        box->setFrame(rect);
        box->setBackgroundColor(color);
        object->layer->addSublayer(box);
        return box;
    }

    static void setBackdropPaddings(double bl, double br, double bt, double bb, double cl = 0, double cr = 0,
                                    double ct = 0, double cb = 0)
    {
        Backdrop& b = Backdrop::shared();
        b.padBL = bl, b.padBR = br, b.padBT = bt, b.padBB = bb;
        b.padCL = cl, b.padCR = cr, b.padCT = ct, b.padCB = cb;
    }

    // The pixel at (x, y) counted from the bottom-left corner.
    static QColor upPixel(const QImage& img, int x, int y) { return img.pixelColor(x, img.height() - 1 - y); }
};
