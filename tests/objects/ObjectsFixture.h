#pragma once

#include "editor/CanvasFixture.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "platform/defaults/UserDefaults.h"

#include <QClipboard>
#include <QGuiApplication>

namespace objects_test {

using canvas_test::key;

// A plain box annotation with the eight corner and edge handles, laid out from its rectangle and
// the view's scale alone. It stands for the annotation kinds in the model's tests.
struct BoxKind : ProtoObject {
    BoxKind(ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l, QString type)
        : ProtoObject(o, c, l), type_(std::move(type))
    {
        // The order matters twice: layout() pairs these names with its positions by index, and a
        // hit test takes the first match in the list. Tests also use the index, with 6 for the
        // left edge.
        for (const char* name : {"tl-resize", "tr-resize", "bl-resize", "br-resize", "t-resize", "b-resize", "l-resize",
                                 "r-resize"})
            knobs.push_back(std::make_unique<Knob>(lcontrol, name));
    }
    QString typeName() const override { return type_; }
    void layout() override
    {
        ProtoObject::layout();
        const Framer& f = Framer::shared();
        const double d = f.dpr();
        // The sides are not sorted: with a negative width l is the right-hand one, so a handle
        // stays tied to the edge it changes.
        const double l = rect.x1, r = rect.x1 + rect.width, b = rect.y1, t = rect.y1 + rect.height;
        const double mx = (l + r) / 2, my = (b + t) / 2;
        const QPointF at[] = {{l, t}, {r, t}, {l, b}, {r, b}, {mx, t}, {mx, b}, {l, my}, {r, my}};
        // There are eight positions, so knobs may not grow beyond eight without a new entry in the
        // array.
        for (size_t i = 0; i < knobs.size(); ++i) {
            // The view position is in device pixels and a handle is placed in points, hence the
            // division by the ratio.
            const QPointF v = f.imageToView(at[i]);
            knobs[i]->update(v.x() / d, v.y() / d);
        }
        ++layouts;
    }
    void commitEdit() override
    {
        ++commits;
        // Lets a test imitate a kind that records its own history entry while an edit is being
        // committed.
        if (snapshotOnCommit)
            Undo::shared().snapshot("Text edit");
    }
    void remove() override
    {
        removedLabels().push_back(label);
        ProtoObject::remove();
    }
    // The log is static so that it can be read after the objects are gone. A Doc does not clear
    // it, so a test that reads it has to clear it first or allow for older entries.
    static std::vector<QString>& removedLabels()
    {
        static std::vector<QString> log;
        return log;
    }
    std::optional<QPainterPath> cutoutPath() const override { return cut; }
    void restore(const QString& json) override
    {
        ProtoObject::restore(json);
        // Takes a snapshot in the middle of a restore, whether or not the text was accepted, to
        // imitate a kind whose restoring calls back into the history.
        if (snapshotInRestore())
            Undo::shared().snapshot(QString());
    }
    static bool& snapshotInRestore()
    {
        static bool on = false;
        return on;
    }
    std::optional<int> counterNumber() const override { return number; }
    QString labelText() const override { return label; }

    QString type_;
    int layouts = 0;
    int commits = 0;
    bool snapshotOnCommit = false;
    std::optional<int> number;
    QString label;
    std::optional<QPainterPath> cut;
};

// An image overlay stand-in: it holds a picture.
struct PictureKind : BoxKind, HoldsImage {
    using BoxKind::BoxKind;
    // The rectangle takes the picture's size in pixels at the origin, so 30 × 20 gives 0,0,30,20.
    // The object then selects itself, but only if it is already in its controller's list; before
    // that indexOf finds nothing.
    void setImage(const QImage& image) override
    {
        picture = image;
        rect = Rect{0, 0, double(image.width()), double(image.height())};
        if (parent) {
            const std::optional<int> i = parent->indexOf(this);
            if (i)
                parent->select(*i);
        }
    }
    std::optional<QImage> heldImage() const override { return picture.isNull() ? std::nullopt : std::optional(picture); }
    QImage picture;
};

// Registering and unregistering both walk this list, so a name added here is covered by both.
inline const char* const kKinds[] = {"ObjOval",    "ObjSpotlight", "ObjRectangle", "ObjLine",   "ObjText",
                                     "ObjRuler",   "ObjArrow",     "ObjConceal",   "ObjCounter", "ObjMagnifier",
                                     "ObjImage",   "ObjFreehand",  "ObjHighlighter"};

inline void registerBoxKinds()
{
    // The maker captures the name as a bare pointer. That holds because the names are string
    // literals, which live as long as the program.
    for (const char* kind : kKinds)
        ObjectHandlers::registerKind(kind, [kind](ObjectHandlers* o, const layers::Layer::Ptr& c,
                                                  const layers::Layer::Ptr& l) -> std::shared_ptr<ProtoObject> {
            // The full type name carries the prefix, and it is this form that appears in the key
            // of a remembered size.
            const QString type = QString("Glimra.") + kind;
            if (QString(kind) == "ObjImage")
                return std::make_shared<PictureKind>(o, c, l, type);
            return std::make_shared<BoxKind>(o, c, l, type);
        });
}

// Puts an empty maker under the same names, so the box kinds do not outlast the Doc.
inline void unregisterKinds()
{
    for (const char* kind : kKinds)
        ObjectHandlers::registerKind(kind, nullptr);
}

// A canvas of 800 × 500 points at a ratio of 2 with a 400 × 300 image at zoom 1, every kind
// name served by the box kind, a fresh history and an empty clipboard.
struct Doc : canvas_test::Canvas {
    Doc()
    {
        registerBoxKinds();
        Undo::resetShared();
        QGuiApplication::clipboard()->clear();
        // Comes last so that the fresh history starts with one entry. Tests that count entries
        // therefore begin at 1.
        Undo::shared().snapshot(QString());
    }
    ~Doc()
    {
        // A static switch would otherwise stay on for the next test. The Canvas base is torn down
        // after this body, when the kinds are already unregistered.
        BoxKind::snapshotInRestore() = false;
        Undo::resetShared();
        unregisterKinds();
    }
    static ObjectHandlers& objects() { return ObjectHandlers::shared(); }
    // The cast is unchecked and relies on the names being served by box kinds. An index out of
    // range throws, and so does a negative one, which becomes huge as a size_t.
    static BoxKind* box(int i) { return static_cast<BoxKind*>(ObjectHandlers::shared().objects.at(size_t(i)).get()); }
    // The view point (device pixels) of an image point.
    static QPointF view(double x, double y) { return Framer::shared().imageToView(QPointF(x, y)); }
    // An object of a kind at a rectangle, selected, as the controller adds one.
    static BoxKind* add(const QString& kind, const Rect& r)
    {
        auto o = ObjectHandlers::shared().addObject(kind, r);
        // The pointer does not keep the object alive, so it must not be used once the object has
        // left the controller's list, for example after clearObjects().
        return static_cast<BoxKind*>(o.get());
    }
    static std::vector<Telemetry::Event> events(const QString& type) { return canvas_test::Canvas::events(type); }
    // Joins function and message into one text per error event, as in "encode(_:) / Can't encode
    // into JSON". A field that is absent counts as empty.
    static std::vector<std::string> oopsMessages()
    {
        std::vector<std::string> out;
        for (const auto& e : events("oops"))
            out.push_back(e.value("function", std::string()) + " / " + e.value("message", std::string()));
        return out;
    }
};

} // namespace objects_test
