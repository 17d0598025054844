/*
 * Builds a working editor canvas for tests without the real controller. A Canvas resets the shared
 * singletons, installs a FakeHost, registers simple object kinds and loads an image into Framer,
 * Painter and PixelMagic. Tests then feed in events made by mouse() and key() and judge the
 * outcome from the host's call log, the telemetry events or the singletons themselves. Since that
 * state is shared by the whole process, only one Canvas may be alive at a time, and points must be
 * converted after load() has placed the image.
 */
#pragma once

#include "backdrop/Backdrop.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "capture/PixelMagic.h"
#include "editor/CropTool.h"
#include "editor/FrameHandlers.h"
#include "editor/Handlers.h"
#include "editor/Ruler.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "support/CanvasReset.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <QImage>
#include <QStringList>

#include <optional>

namespace canvas_test {

// The controller as the canvas sees it: every command is written down.
struct FakeHost : EditorHost {
    bool image = true;
    // Filled by load() with the image size, but handed out only while image is true, so a test can
    // take the image away with one flag.
    std::optional<QSize> working;
    QStringList calls;
    QString cursor = "default";
    bool popover = false;
    bool helpers = false;
    // Counted apart from calls, as the cursor is kept apart, so that neither adds entries to the
    // command log.
    int statusRefreshes = 0;

    bool hasImageSource() const override { return image; }
    std::optional<QSize> workingImageSize() const override { return image ? working : std::nullopt; }
    QString colorCopyString() const override { return "#102030"; }
    QString colorDisplayString() const override { return "#102030"; }
    void setCursor(const QString& c, bool) override { cursor = c; }
    void refreshStatusBar() override { ++statusRefreshes; }
    void identifyColor(bool darkest, double x, double y) override
    {
        // A bool is written as 0 or 1 and a double in short form: (true, 12.5, 3) gives
        // "identifyColor(1,12.5,3)". Tests compare these strings exactly.
        calls << QString("identifyColor(%1,%2,%3)").arg(darkest).arg(x).arg(y);
    }
    void copyImage(bool selection, bool dontHide) override { calls << QString("copyImage(%1,%2)").arg(selection).arg(dontHide); }
    void saveImage(bool dontHide, bool quiet) override { calls << QString("saveImage(%1,%2)").arg(dontHide).arg(quiet); }
    void hide() override { calls << "hide"; }
    void quitOrClose(const QString& m) override { calls << "quitOrClose(" + m + ")"; }
    void uploadImage() override { calls << "uploadImage"; }
    void copyText(const QString& text, const QString& title, const QString& subtitle, const QColor&) override
    {
        calls << "copyText(" + text + "|" + title + "|" + subtitle + ")";
    }
    void setRealPixels(bool on) override { calls << QString("setRealPixels(%1)").arg(on); }
    void pinImage(std::optional<QPointF>) override { calls << "pinImage"; }
    void addCapture() override { calls << "addCapture"; }
    void selectTool(const QString& type, const QString& method) override { calls << "selectTool(" + type + "," + method + ")"; }
    void selectCropTool() override { calls << "selectCropTool"; }
    void toggleBackdrop(const QString& m) override { calls << "toggleBackdrop(" + m + ")"; }
    void imprintSelection(const QString& type, const KeyEvt&) override { calls << "imprintSelection(" + type + ")"; }
    void eraseSelection() override { calls << "eraseSelection"; }
    void cropToSelection(bool dontRepaint) override { calls << QString("cropToSelection(%1)").arg(dontRepaint); }
    void cutoutSelection(const QString& m) override { calls << "cutoutSelection(" + m + ")"; }
    void imprintSelectionSize() override { calls << "imprintSelectionSize"; }
    void ocrSelection() override { calls << "ocrSelection"; }
    bool isAnyPopoverShown() const override { return popover; }
    bool hideHelpers() override { return helpers; }
    // The argument is left out so that calls.count("undoSnapshot"), which matches whole entries,
    // finds each snapshot.
    void undoSnapshot(const QString&) override { calls << "undoSnapshot"; }
    void redo() override { calls << "redo"; }
    void initiateDragOut(QWidget*, const MouseEvt&) override { calls << "dragOut"; }
    bool droppedImageAt(const QString& file, double, double) override
    {
        calls << "dropped(" + file + ")";
        return true;
    }
};

// A plain annotation for the tests of routing.
struct TestObject : ProtoObject {
    // The base is constructed before type_ is set, so a typeName() call from ProtoObject's
    // constructor would not reach the override below.
    TestObject(ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l, QString type)
        : ProtoObject(o, c, l), type_(std::move(type))
    {
    }
    QString typeName() const override { return type_; }
    void cycleStyle(const QPointF&, const MouseEvt&, int) override { ++cycled; }
    int cycled = 0;
    QString type_;
};


inline QImage solidImage(int w, int h, QColor c = QColor(200, 200, 200))
{
    // A new QImage holds uninitialised pixels; the fill makes the content predictable.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// An editor with an image loaded into a canvas of 800 × 500 points at a ratio of 2.
struct Canvas {
    // Members are built in this order before the constructor body runs, so home and clock are in
    // place when the singletons are reset. They are destroyed in reverse, home last.
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    FakeHost host;
    QImage image;

    explicit Canvas(const QImage& img = solidImage(400, 300), double dpr = 2)
    {
        // Comes first, so that it cannot sweep away the host, kinds and image put in place below.
        resetCanvasSingletons();
        EditorHost::install(&host);
        // The lambda keeps only the pointer kind. That stays valid after the constructor returns
        // because it points to a string literal.
        for (const char* kind : {"ObjRuler", "ObjLine", "ObjText", "ObjConceal", "ObjArrow"})
            ObjectHandlers::registerKind(kind, [kind](ObjectHandlers* o, const layers::Layer::Ptr& c,
                                                      const layers::Layer::Ptr& l) {
                return std::make_shared<TestObject>(o, c, l, QString("Glimra.") + kind);
            });
        load(img, dpr);
    }
    ~Canvas()
    {
        // The singletons hold a plain pointer to the host member. This body runs before members
        // are destroyed, so the pointer is withdrawn while host still exists.
        EditorHost::install(nullptr);
        PixelMagic::setImageSource(nullptr);
        resetCanvasSingletons();
    }

    // May be called again on a live fixture to swap the image or the ratio; zoom and position then
    // start afresh.
    void load(const QImage& img, double dpr)
    {
        image = img;
        host.working = img.size();
        Framer& f = Framer::shared();
        f.setDpr(dpr);
        // The area is in device pixels: at a ratio of 2 it is 1600 × 1000, which is still 800 ×
        // 500 points.
        f.area = Rect{0, 0, 800 * dpr, 500 * dpr};
        f.source = f.original = f.crop = Rect{0, 0, double(img.width()), double(img.height())};
        f.setZoom(1);
        // Comes after the area, crop and zoom, which decide where the centred image lies.
        f.center();
        Painter& p = Painter::shared();
        // A parent that is already set is kept, so a test can hand Painter a real view's root
        // layer before calling load().
        if (!p.parent)
            p.parent = layers::Layer::create();
        p.setScreenshot(img);
        // Captures its own copy of the image, so the source outlives the caller's temporary and
        // does not follow later changes to the image member.
        PixelMagic::setImageSource([img] { return CurrentImage::ofImage(img); });
    }

    // A pointer location (widget points) whose router view point is v.
    static QPointF at(const QPointF& v) { return Framer::shared().viewToWidget(v); }
    // Uses the Framer's placement at the time of the call, so an event made before a zoom points
    // elsewhere afterwards. The timestamp is left for the caller to set.
    static MouseEvt mouse(const QPointF& v, quint32 flags = 0, int clicks = 1)
    {
        MouseEvt e;
        e.location = at(v);
        e.modifierFlags = flags;
        e.clickCount = clicks;
        return e;
    }

    // Returns copies in the order of the log, so back() is the newest. An event without a type
    // matches only an empty string.
    static std::vector<Telemetry::Event> events(const QString& type)
    {
        std::vector<Telemetry::Event> out;
        for (const auto& e : Telemetry::shared().events())
            if (e.value("type", std::string()) == type.toStdString())
                out.push_back(e);
        return out;
    }
    // An empty result means either that no such event exists or that the newest one has no method.
    static std::string lastMethod(const QString& type)
    {
        const auto list = events(type);
        return list.empty() ? std::string() : list.back().value("method", std::string());
    }
};

// The flags are positional: key(code, false, true) is Command alone, without Shift.
inline KeyEvt key(int code, bool shift = false, bool command = false, bool option = false, bool control = false,
                  std::optional<QString> chr = std::nullopt)
{
    KeyEvt k;
    k.code = code;
    k.modifiers = {shift, command, option, control};
    k.chr = std::move(chr);
    return k;
}

} // namespace canvas_test
