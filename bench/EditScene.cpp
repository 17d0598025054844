/*
 * Builds an edited document by feeding the object router the calls a pointer would cause. Paths
 * are given in image pixels, mapped through Framer to view points, and sent to ObjectHandlers as a
 * press, drags and a release for the tool named in createOnClick. The constructor resets the
 * shared services, loads the picture and runs the event loop for a while; after that drawTheMix()
 * fills the shared object list and checks it, and backdrop() sets the surround. The state lives in
 * process-wide singletons, so two scenes cannot exist side by side.
 */
#include "EditScene.h"

#include "ScreenshotImages.h"

#include "app/AppLogic.h"
#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "editor/MainWindowController.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/Settings.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjFreehand.h"
#include "objects/kinds/ObjText.h"
#include "objects/kinds/OTHelper.h"
#include "objects/kinds/TextEditorView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <cmath>
#include <vector>

namespace benchscene {

namespace {

ObjectHandlers& objects()
{
    return ObjectHandlers::shared();
}

// The pointer event and the router's point of an image point (pixels, origin at the bottom left).
MouseEvt mouseAt(const QPointF& view)
{
    MouseEvt e;
    e.location = Framer::shared().viewToWidget(view);
    e.clickCount = 1;
    return e;
}

QPointF view(const QPointF& image)
{
    // The mapping is asked for at each point, so paths stay in image pixels whatever the current
    // fit of the picture in the view.
    return Framer::shared().imageToView(image);
}

// A press at the first point, drags through the others and a release at the last, with a tool.
void drawWith(const QString& tool, const std::vector<QPointF>& path)
{
    ObjectHandlers& m = objects();
    m.createOnClick = tool;
    // The path needs at least one point, as front() and back() are read without a test. With
    // exactly one the loop below does nothing, and press and release on the same spot make a plain
    // click, which is how the counters are placed.
    const QPointF first = view(path.front());
    m.mouseDown(mouseAt(first), first, 0);
    for (size_t i = 1; i < path.size(); ++i) {
        const QPointF v = view(path[i]);
        m.mouseDrag(mouseAt(v), v, 0);
    }
    const QPointF last = view(path.back());
    m.mouseUp(mouseAt(last), last, 0);
    m.deactivate();
}

std::vector<QPointF> drag(QPointF from, QPointF to, int steps = 12)
{
    // Gives steps + 1 points with both ends included: from (0, 0) to (120, 60) in 12 steps, point
    // 3 is (30, 15). steps must be above zero, since it divides.
    std::vector<QPointF> out;
    for (int i = 0; i <= steps; ++i)
        out.push_back(from + (to - from) * (double(i) / steps));
    return out;
}

// A hand-drawn stroke: a wave along a line, a sample every couple of pixels.
std::vector<QPointF> stroke(QPointF from, QPointF to, double wave)
{
    std::vector<QPointF> out;
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // Unit vector at right angles to the line, so wave is the largest sideways shift in pixels.
    // The two ends must differ, or the length divides by zero.
    const QPointF normal(-d.y() / length, d.x() / length);
    // One step for about 3 px: a line of (600, -40) is 601.3 px long, so n is 200 and 201 points
    // come out. A line under 3 px would give n = 0 and no usable t.
    const int n = int(length / 3);
    for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        out.push_back(from + d * t + normal * (wave * std::sin(t * 9)));
    }
    return out;
}

void typeText(QPointF at, const QString& words, int sizeIndex)
{
    ObjectHandlers& m = objects();
    m.createOnClick = QStringLiteral("ObjText");
    const QPointF v = view(at);
    m.mouseDown(mouseAt(v), v, 0);
    m.mouseUp(mouseAt(v), v, 0);
    // The click is expected to leave the new text active with its editor open. The cast gives null
    // for another kind or for no object; nothing is typed then, and the checks at the end of
    // drawTheMix() report the shortfall.
    auto* text = dynamic_cast<ObjText*>(m.activeObj());
    if (!text || !text->editor)
        return;
    text->editor->setPlainText(words);
    text->stopEditing();
    // Parameters travel as text, so index 5 is passed as "5". It is set on the object once editing
    // has ended.
    text->setParam(QStringLiteral("size"), QString::number(sizeIndex));
    m.deactivate();
}

// An object of a kind dragged over a rectangle, with parameters set as the tool bar sets them.
void dragOut(const QString& kind, QPointF from, QPointF to, const std::map<QString, QString>& params = {})
{
    drawWith(kind, drag(from, to));
    if (params.empty() || objects().objects.empty())
        return;
    // Relies on the drag having just appended its object to the end of the list; the parameters go
    // to that last one.
    ProtoObject* made = objects().objects.back().get();
    for (const auto& [name, value] : params)
        made->setParam(name, value);
}

} // namespace

Editor::Editor()
{
    // The services outlive any one scene, so what an earlier one left in them is dropped before
    // the window is built on them. home_ already exists here, as members are constructed before
    // the body runs.
    Settings::resetShared();
    AppLogic::resetShared();
    Painter::resetShared();
    ObjectHandlers::resetShared();
    Backdrop::resetShared();
    Framer::resetShared();
    Undo::resetShared();
    // Drawing picks kinds by name, such as "ObjText", so they must be registered before the first
    // press.
    kinds::registerBuiltinKinds();
    window_ = std::make_unique<MainWindowController>();
    Framer::shared().setDpr(2);
    AppLogic::shared().loadImage(benchimages::screenshot(3840, 2160, 2), false);
    AppLogic::shared().show();
    // The window is placed and activated a moment after it shows.
    QElapsedTimer shown;
    shown.start();
    // A single call may return as soon as the queue is empty, so the loop keeps polling for the
    // full 200 ms instead of stopping at the first quiet moment.
    while (shown.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

Editor::~Editor()
{
    // Pool jobs, such as the reading of text under conceal areas, have to end before the objects
    // and services are torn down.
    QThreadPool::globalInstance()->waitForDone();
    // Destroyed by hand, because as a member it would otherwise go only after this body, when the
    // services have already been reset.
    window_.reset();
    ObjectHandlers::shared().clearObjects();
    OTHelper::resetSharedTextEditorView();
    AppLogic::resetShared();
    Painter::resetShared();
    Backdrop::resetShared();
    Undo::resetShared();
}

ShotView* Editor::canvas() const
{
    // Null while there is no window or no view controller, so callers test it.
    return window_ && window_->viewController() ? window_->viewController()->shotView : nullptr;
}

QString Editor::drawTheMix()
{
    // Texts of five sizes over the window's text and panels, short notes and a longer one.
    const struct {
        QPointF at;
        const char* words;
        // The index handed to typeText(); 0 to 6 all occur, 2 twice.
        int size;
    } texts[] = {
        {{420, 1900}, "Quarterly report: check the totals", 2},
        {{2400, 1950}, "New", 5},
        {{1500, 1500}, "These figures moved since last week", 1},
        {{2900, 1200}, "Ask the team", 3},
        {{700, 900}, "Step 1", 4},
        {{1800, 700}, "Wrong value here, see the note", 2},
        {{3100, 500}, "Done", 6},
        {{600, 300}, "Reviewed by the project team on Monday", 0},
    };
    for (const auto& t : texts)
        typeText(t.at, QString::fromLatin1(t.words), t.size);
    // Pen strokes: circles round a figure, underlines, a tick.
    for (int i = 0; i < 5; ++i) {
        const QPointF c(900 + i * 520, 1650 - i * 210);
        std::vector<QPointF> loop;
        // 80 steps make a full turn, so 90 steps run to 405° and the loop overlaps its own start
        // by 45°, as a hand-drawn circle does.
        for (int k = 0; k <= 90; ++k)
            loop.push_back(c + QPointF(170 * std::cos(k * M_PI / 40), 90 * std::sin(k * M_PI / 40)));
        drawWith(QStringLiteral("ObjFreehand"), i % 2 ? stroke(c, c + QPointF(600, -40), 6) : loop);
    }
    // Highlighter strokes over lines of text.
    for (int i = 0; i < 4; ++i)
        drawWith(QStringLiteral("ObjHighlighter"), stroke(QPointF(760, 1960 - i * 260), QPointF(1700, 1950 - i * 260), 2));
    // Every conceal mode, over text and panels.
    const char* modes[] = {"pixelate", "pixelate-text", "erase", "erase-text"};
    // Each area is 600 × 150 px and starts 260 px further right and 120 px lower than the last, so
    // neighbours overlap by 340 × 30 px.
    for (int i = 0; i < 4; ++i)
        dragOut(QStringLiteral("ObjConceal"), QPointF(700 + i * 260, 1400 - i * 120), QPointF(1300 + i * 260, 1250 - i * 120),
                {{QStringLiteral("concealType"), QString::fromLatin1(modes[i])}});
    dragOut(QStringLiteral("ObjMagnifier"), QPointF(2700, 1700), QPointF(3100, 1350));
    dragOut(QStringLiteral("ObjMagnifier"), QPointF(400, 700), QPointF(800, 450), {{QStringLiteral("shape"), QStringLiteral("rect")}});
    dragOut(QStringLiteral("ObjSpotlight"), QPointF(2760, 1900), QPointF(3560, 1000));
    for (int i = 0; i < 4; ++i)
        dragOut(QStringLiteral("ObjArrow"), QPointF(300 + i * 800, 1200), QPointF(600 + i * 800, 1000 - (i % 2) * 300));
    for (int i = 0; i < 3; ++i)
        dragOut(QStringLiteral("ObjRectangle"), QPointF(2500 + i * 300, 900 - i * 200), QPointF(2750 + i * 300, 700 - i * 200));
    dragOut(QStringLiteral("ObjOval"), QPointF(1300, 600), QPointF(1700, 350));
    dragOut(QStringLiteral("ObjOval"), QPointF(3300, 1700), QPointF(3700, 1500));
    dragOut(QStringLiteral("ObjLine"), QPointF(200, 150), QPointF(1800, 160));
    for (int i = 0; i < 3; ++i)
        drawWith(QStringLiteral("ObjCounter"), {QPointF(2200 + i * 220, 1800)});
    objects().deactivate();
    // The last click went to the canvas: it has the keys, not the texts' editor.
    if (ShotView* view = canvas())
        view->setFocus(Qt::MouseFocusReason);

    // The text conceal modes read the text under them on the work queue; their areas are drawn
    // once that is done.
    QThreadPool::globalInstance()->waitForDone();
    // The pool being idle is not enough: what its jobs left for this thread is handled only when
    // events are processed.
    QCoreApplication::processEvents();
    QStringList missing;
    // These counts mirror the drawing calls above and must change with them; together they make
    // 37. Only the kinds listed are compared, so an object of another kind goes unreported.
    const std::map<QString, int> want = {
        {"ObjText", 8}, {"ObjFreehand", 5}, {"ObjHighlighter", 4}, {"ObjConceal", 4}, {"ObjMagnifier", 2},
        {"ObjSpotlight", 1}, {"ObjArrow", 4}, {"ObjRectangle", 3}, {"ObjOval", 2}, {"ObjLine", 1}, {"ObjCounter", 3}};
    const std::map<QString, int> have = kinds();
    // A kind that is absent counts as 0 and reads, for example, "0 of 3 ObjCounter".
    for (const auto& [kind, count] : want)
        if (have.count(kind) == 0 || have.at(kind) != count)
            missing << QStringLiteral("%1 of %2 %3").arg(have.count(kind) ? have.at(kind) : 0).arg(count).arg(kind);
    for (const auto& object : objects().objects) {
        if (auto* text = dynamic_cast<ObjText*>(object.get()); text && text->text.isEmpty())
            missing << QStringLiteral("a text without words");
        if (auto* pen = dynamic_cast<ObjFreehand*>(object.get()); pen && pen->points.size() < 2)
            missing << QStringLiteral("a stroke without points");
        if (auto* area = dynamic_cast<ObjConceal*>(object.get())) {
            // Called before the test below, so that an area still waiting for its text is not
            // reported too early.
            area->finishPendingRecognition();
            if (!area->isRendered())
                missing << QStringLiteral("a conceal area (%1) not rendered").arg(area->fillMode);
        }
    }
    return missing.join(QStringLiteral(", "));
}

std::map<QString, int> Editor::kinds()
{
    std::map<QString, int> out;
    // Keeps what follows the last dot of the type name: "a.ObjText" counts as "ObjText", and a
    // name without a dot is used whole.
    for (const auto& object : objects().objects)
        ++out[object->typeName().section(QLatin1Char('.'), -1)];
    return out;
}

void Editor::backdrop(const QString& mode, double outerRadius, double padding)
{
    Backdrop& b = Backdrop::shared();
    b.enable(QStringLiteral("bench"));
    b.c.mode = mode;
    // One look in every run: the mesh's and the noise's pattern come from the seed.
    b.c.seed = 4242;
    b.c.gradType = QStringLiteral("radial");
    b.c.padding = padding;
    b.c.shadowIntensity = 0.5;
    b.c.outerRadius = outerRadius;
    b.c.innerRadius = 10;
    // The values above are set first, then setup() runs on them, then the frame is refitted, and
    // the repaint comes last so that it shows the final layout.
    b.setup(false);
    refitFrameToBackdrop(true);
    Painter::shared().repaint(false);
}

QString describe(const std::map<QString, int>& kinds)
{
    int total = 0;
    QStringList parts;
    // The map is sorted by kind, so equal documents give equal texts: 4 ObjArrow and 1 ObjLine
    // give "5 annotations (4 ObjArrow, 1 ObjLine)".
    for (const auto& [kind, count] : kinds) {
        total += count;
        parts << QStringLiteral("%1 %2").arg(count).arg(kind);
    }
    return QStringLiteral("%1 annotations (%2)").arg(total).arg(parts.join(QStringLiteral(", ")));
}

} // namespace benchscene
