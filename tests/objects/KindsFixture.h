#pragma once

#include "editor/CanvasFixture.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/OTHelper.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/Transaction.h"

#include <QImage>
#include <QKeyEvent>
#include <QThreadPool>

#include <utility>
#include <vector>

namespace kinds_test {

using canvas_test::key;
using canvas_test::solidImage;

// The controller as the annotation kinds see it: the loaded capture, the working image and the
// GIFs asked for, besides every command written down.
struct KindHost : canvas_test::FakeHost {
    std::optional<QImage> capture;
    std::optional<QImage> render;
    std::vector<std::pair<QImage, QImage>> gifs;
    std::vector<double> gifDelays;

    std::optional<QImage> loadedCapture() const override { return capture; }
    std::optional<QImage> workingImage() const override { return render; }
    void saveGIF(const QImage& first, const QImage& second, double delay) override
    {
        gifs.emplace_back(first, second);
        gifDelays.push_back(delay);
    }
};

// A canvas of 800 × 500 points at a ratio of 2 with a 400 × 300 image at zoom 1, with the
// program's own annotation kinds and a fresh history.
struct Kinds : canvas_test::Canvas {
    KindHost kh;

    explicit Kinds(const QImage& img = solidImage(400, 300), double dpr = 2) : canvas_test::Canvas(img, dpr)
    {
        layers::Transaction::setImplicitAnimationsEnabled(false);
        kh.working = img.size();
        kh.capture = img;
        kh.render = img;
        EditorHost::install(&kh);
        kinds::registerBuiltinKinds();
        Undo::resetShared();
        Undo::shared().snapshot(QString());
    }
    ~Kinds()
    {
        // Recognitions of concealed text still running would outlive the test's engine.
        QThreadPool::globalInstance()->waitForDone();
        ObjectHandlers::shared().clearObjects();
        OTHelper::resetSharedTextEditorView();
        Undo::resetShared();
        layers::Transaction::setImplicitAnimationsEnabled(true);
    }

    static ObjectHandlers& objects() { return ObjectHandlers::shared(); }
    // An object of a kind at a rectangle, selected, as the controller adds one.
    template <typename T> static T* add(const QString& kind, const Rect& r)
    {
        auto o = ObjectHandlers::shared().addObject(kind, r);
        return dynamic_cast<T*>(o.get());
    }
    // The view point (device pixels) of an image point.
    static QPointF view(double x, double y) { return Framer::shared().imageToView(QPointF(x, y)); }
    using canvas_test::Canvas::mouse;
    // The pointer event at an image point.
    static MouseEvt mouse(double x, double y, quint32 flags = 0) { return canvas_test::Canvas::mouse(view(x, y), flags); }

    // A press, a drag and a release through the manager, at image points.
    static void gesture(const QPointF& from, const QPointF& to, quint32 flags = 0)
    {
        ObjectHandlers& m = objects();
        const QPointF a = view(from.x(), from.y()), b = view(to.x(), to.y());
        m.mouseDown(canvas_test::Canvas::mouse(a, flags), a, 0);
        m.mouseDrag(canvas_test::Canvas::mouse(b, flags), b, 0);
        m.mouseUp(canvas_test::Canvas::mouse(b, flags), b, 0);
    }

    static void setDefault(const QString& key, const QString& value)
    {
        platform::UserDefaults::standard().set(key, value.toStdString());
    }
    static QString storedDefault(const QString& key)
    {
        return platform::UserDefaults::standard().string(key).value_or(QString());
    }

    // The objects as the final image shows them over the screenshot: every object prepared and
    // laid out, then the annotation layer drawn in image pixels (origin at the bottom left).
    QImage exported() const
    {
        ObjectHandlers& m = objects();
        m.deactivate();
        for (const auto& o : m.objects)
            o->prepareForExport();
        m.updateCurtain();
        QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&out);
        p.translate(0, out.height());
        p.scale(1, -1);
        for (const auto& o : m.objects)
            if (!o->layer->isHidden())
                layers::LayerPainter::render(p, *o->layer);
        return out;
    }
    // The pixel at (x, y) counted from the bottom-left corner.
    static QColor upPixel(const QImage& img, int x, int y) { return img.pixelColor(x, img.height() - 1 - y); }
};

// A key press with the characters it typed, as the editor window hands it on.
struct TypedKey {
    QKeyEvent event;
    KeyEvt evt;
    TypedKey(int code, const QString& text, bool command = false)
        : event(QEvent::KeyPress, Qt::Key_unknown, command ? Qt::ControlModifier : Qt::NoModifier, text)
        , evt(key(code, false, command))
    {
    }
};

} // namespace kinds_test
