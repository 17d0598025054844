#pragma once

#include "editor/CanvasFixture.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/OTHelper.h"
#include "platform/defaults/UserDefaults.h"

#include <QKeyEvent>

namespace kinds_test {

using canvas_test::key;

// A canvas of 800 × 500 points at a ratio of 2 with a 400 × 300 image at zoom 1, with the
// program's own annotation kinds and a fresh history.
struct Kinds : canvas_test::Canvas {
    explicit Kinds(const QImage& img = canvas_test::solidImage(400, 300), double dpr = 2)
        : canvas_test::Canvas(img, dpr)
    {
        kinds::registerBuiltinKinds();
        Undo::resetShared();
        Undo::shared().snapshot(QString());
    }
    ~Kinds()
    {
        ObjectHandlers::shared().clearObjects();
        OTHelper::resetSharedTextEditorView();
        Undo::resetShared();
    }

    static ObjectHandlers& objects() { return ObjectHandlers::shared(); }
    // An object of a kind at a rectangle, selected, as the controller adds one.
    template <typename T> static T* add(const QString& kind, const Rect& r)
    {
        auto o = ObjectHandlers::shared().addObject(kind, r);
        return dynamic_cast<T*>(o.get());
    }
    static QPointF view(double x, double y) { return Framer::shared().imageToView(QPointF(x, y)); }
    static void setDefault(const QString& key, const QString& value)
    {
        platform::UserDefaults::standard().set(key, value.toStdString());
    }
    static QString storedDefault(const QString& key)
    {
        return platform::UserDefaults::standard().string(key).value_or(QString());
    }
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
