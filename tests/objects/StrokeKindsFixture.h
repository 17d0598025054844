#pragma once

#include "ObjectsFixture.h"

#include "editor/Handlers.h"
#include "platform/layers/LayerPainter.h"

#include <QImage>

namespace objects_test {

// The document of ObjectsFixture.h with the real arrow, line and counter kinds, driven through
// the canvas's input router as the user's pointer and keys reach it.
struct KindDoc : Doc {
    KindDoc();

    static void press(const QPointF& v, quint32 flags = 0)
    {
        Handlers::shared().mouseDown(canvas_test::Canvas::mouse(v, flags), 0);
    }
    static void drag(const QPointF& v, quint32 flags = 0)
    {
        Handlers::shared().mouseDragged(canvas_test::Canvas::mouse(v, flags), 0);
    }
    static void release(const QPointF& v, quint32 flags = 0)
    {
        Handlers::shared().mouseUp(canvas_test::Canvas::mouse(v, flags), 0);
    }
    // Arms a tool and drags from one image point to another.
    static ProtoObject* draw(const QString& tool, const QPointF& from, const QPointF& to, quint32 flags = 0)
    {
        ObjectHandlers& m = ObjectHandlers::shared();
        m.deactivate();
        m.createOnClick = tool;
        press(view(from.x(), from.y()), flags);
        drag(view(to.x(), to.y()), flags);
        release(view(to.x(), to.y()), flags);
        return m.activeObj();
    }
    static void hit(const KeyEvt& k) { Handlers::shared().keyDown(nullptr, k); }
    static void lift(const KeyEvt& k) { Handlers::shared().keyUp(nullptr, k); }

    // An instant repaint of the canvas, as the end of an input event makes it.
    static void paint() { Painter::shared().repaint(false); }
    // The object's layer drawn as the final image draws it: image pixels, origin at the bottom left.
    static QImage render(const ProtoObject& o, QSize size = QSize(400, 300))
    {
        paint();
        return layers::LayerPainter::renderImage(*o.layer, size, 1.0, true);
    }
    // The colour at an image point (origin at the bottom left) of a rendered picture.
    static QColor pixel(const QImage& img, int x, int y) { return img.pixelColor(x, img.height() - 1 - y); }
};

} // namespace objects_test
