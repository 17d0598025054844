/*
 * Handles input, styling, saving and removal for a text note that is edited in one text editor
 * shared between notes. A press sets state to the gesture under the mouse, drags work from the
 * rect saved at that press, and the release either opens editing or returns to "selected". A
 * change of style, size or wrap width goes through loadEditor() and then preRender(), except while
 * the note is already in the editor, where it is adjusted in place. editorOwner() tells which note
 * holds the editor, so each gives up only its own claim.
 */
#include "objects/kinds/ObjText.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Clock.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/BoxShape.h"
#include "objects/kinds/ElFit.h"
#include "objects/kinds/OTHelper.h"
#include "objects/kinds/TextEditorView.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"
#include "platform/layers/Transaction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keys = platform::keys;

namespace {

void requestRepaint(int kind)
{
    Painter::shared().repaintRequested = kind;
}

// The longest a wrap width may be, in points; a saved form cannot ask for larger shots.
constexpr double kMaxWrapWidth = 20000;

} // namespace

ObjText::ObjText(ObjectHandlers* parent, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(parent, canvas, control)
    , lbox(layers::Layer::create())
    , lpointer(layers::ShapeLayer::create())
    , ltshot(layers::Layer::create())
{
    editor = OTHelper::sharedTextEditorView();
    const double dpr = boxshape::dpr();
    layers::Transaction::Scope still;
    layer->addSublayer(lbox);
    layer->addSublayer(lpointer);
    layer->addSublayer(ltshot);
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.08);
    layer->setShadowRadius(10 * dpr);
    // y grows upwards here, so the negative offset drops the shadow below the note.
    layer->setShadowOffset(QPointF(0, -10 * dpr));
    lpointer->setMagnificationFilter(layers::SamplingFilter::Nearest);
    lbox->setHidden(true);
    ltshot->setAnchorPoint(QPointF(0, 0));
    lbox->setAnchorPoint(QPointF(0, 0));

    // A pointer distance of 0 means no pointer. The side and share still get values, so that a
    // pointer can be pulled out later.
    if (loadDefault(QStringLiteral("pointerPresent"), QStringLiteral("true")) != "true") {
        pPerc = 0.5;
        pDist = 0;
        pSide = QStringLiteral("t");
    }
    if (parseDecimal(loadDefault(QStringLiteral("style"), QStringLiteral("0"))) == 1) {
        style = AnnotationStyles::goofy;
        nobg = true;
    }
    for (const char* name : {"point-pointer", "l-resize", "r-resize"})
        knobs.push_back(std::make_unique<Knob>(lcontrol, QString::fromLatin1(name)));
}

ObjText::~ObjText()
{
    QObject::disconnect(editorChanged_);
    // Another note may hold the shared editor by now; its claim must stay.
    if (editorOwner() == this)
        editorOwner() = nullptr;
}

// The starting wrap width grows with the font: a font size of 20 gives 20 × 8 + 188 = 348 points.
void ObjText::attach(const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
{
    ProtoObject::attach(canvas, control);
    // The size the manager read for this kind is known now.
    maxWidth = fontSize() * 8 + 188;
}

double ObjText::fontSize() const
{
    return fontsizes[size_t(sizeIndex(int(fontsizes.size())))];
}

void ObjText::restyle()
{
    if (textMode == "editor") {
        applyEditorGeometry();
        applyEditorStyle();
    } else {
        loadEditor();
        preRender();
    }
}

void ObjText::mouseDown(double x, double y, const MouseEvt& event, int button)
{
    (void)button;
    Framer& f = Framer::shared();
    const QPointF p = f.viewToImage(QPointF(x, y));
    const double ix = p.x(), iy = p.y();
    mdsx = ix;
    mdsy = iy;
    mouseDownRect = rect;
    if (state == "creating") {
        const double fs = fontSize(), dpr = boxshape::dpr();
        rect.x1 = std::floor(ix);
        // Centres the first line on the click: with a font size of 20, a ratio of 2 and iy = 500,
        // top is 536, the height 72 and y1 464.
        const double top = std::ceil(iy + 0.9 * fs * dpr);
        rect.height = roundHalfAway(1.8 * fs * dpr);
        rect.y1 = top - rect.height;
        rect.width = 100 * dpr;
        if (f.zoom() < 1) {
            // Text is typed at full size: the view zooms to 1 about the clicked point.
            f.setZoom(1);
            // Chooses the origin that keeps the clicked point under the mouse: for x = 300 and ix
            // = 600 at zoom 1 it is -300, and -300 + 600 is 300 again.
            f.placeOrigin(x - ix * f.zoom(), y - iy * f.zoom());
            f.updateDestFull();
            f.constrain(false);
            EditorHost::current().refreshStatusBar();
            requestRepaint(1);
        }
        startEditing();
    } else if (state == "selected") {
        // Returns before a gesture is set, so state stays "selected" and dragging on does not move
        // the note.
        if (event.modifierFlags & keys::CommandFlag) {
            nobg = !nobg;
            restyle();
            Telemetry::shared().track("edit", {{"editType", "transparency"}, {"object", "ObjText"}, {"value", nobg}});
            return;
        }
        mouseDownTime = Clock::nowSeconds();
        state = ProtoObject::hitTest(x, y);
        // A resize wraps the text anew on each drag step, which needs the note in the editor;
        // mouseUp() renders it again.
        if (state.contains("resize"))
            attachEditor();
        if (state.contains("point") && pDist == 0)
            pDist = 12;
    }
}

void ObjText::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    (void)button;
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    if (state == "move" || state.contains("resize") || state.contains("point")) {
        double dx = roundHalfAway(p.x() - mdsx), dy = roundHalfAway(p.y() - mdsy);
        // Starts again from the rect at the press, because dx and dy are totals since then and
        // would otherwise add up.
        rect = mouseDownRect;
        const double dpr = boxshape::dpr();
        if (state == "move") {
            if (event.modifierFlags & keys::ShiftFlag) {
                if (std::abs(dx) > std::abs(dy))
                    dy = 0;
                else
                    dx = 0;
            }
            rect.x1 += dx;
            rect.y1 += dy;
        } else if (state == "l-resize" || state == "r-resize") {
            if (state == "l-resize") {
                // The right edge stays put: x1 = 100 and width 200 dragged by 30 become 130 and
                // 170, still ending at 300.
                rect.x1 += dx;
                rect.width -= dx;
            } else {
                rect.width += dx;
            }
            // The wrap limit is one point wider than the box and at least 40: 170 pixels at a
            // ratio of 2 give 86.
            maxWidth = std::max(rect.width / dpr + 1, 40.0);
            applyEditorGeometry();
            placeEditor();
        } else if (state == "point-pointer") {
            const ElFit::Pointer fit = ElFit::fitPointer(rect, p);
            pPerc = fit.perc;
            pDist = fit.dist;
            pSide = fit.side;
        }
        if (state == "move")
            schedule(text.size() < 51);
    }
    requestRepaint(1);
}

void ObjText::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)event; (void)button;
    if (state.contains("resize") && textMode == "editor")
        preRender();
    // A press under 0.2 seconds that moved less than 10 image pixels, both axes added, counts as a
    // click: 4 across and 5 up still open editing, 5 and 5 do not. The small movement is undone
    // first.
    if (state == "move" && Clock::nowSeconds() - mouseDownTime < 0.2
        && std::abs(rect.x1 - mouseDownRect.x1) + std::abs(rect.y1 - mouseDownRect.y1) < 10) {
        rect = mouseDownRect;
        startEditing();
    }
    if (state.contains("point-pointer")) {
        Telemetry::shared().setPreset("edit", {{"editType", "point-pointer"},
                                               {"object", "ObjText"},
                                               {"pPerc", pPerc},
                                               {"pDist", pDist},
                                               {"pSide", pSide.toStdString()}});
        saveDefault(QStringLiteral("pointerPresent"), pDist > 0 ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // A click that has just opened editing must keep that state; other gestures end as a plain
    // selection.
    if (state != "editing") {
        state = QStringLiteral("selected");
        if (parent)
            parent->selectionChanged();
    }
    requestRepaint(1);
}

void ObjText::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    // Escape does not return here; if the note is selected afterwards, the code below ignores the
    // key.
    if (key.code == keys::Escape) {
        if (state == "editing")
            stopEditing();
        else if (parent)
            parent->deactivate();
    }
    if (state != "selected")
        return;
    const double dpr = boxshape::dpr();
    // One step is one image pixel with "realPixels" on, otherwise one point; Shift makes it ten.
    double step = Settings::shared().getBool(QStringLiteral("realPixels"), false) ? 1.0 : dpr;
    if (key.modifiers.shift)
        step *= 10;
    if (key.modifiers.command) {
        if (key.code != keys::LeftArrow && key.code != keys::RightArrow)
            return;
        // Narrowing starts from the drawn width, which may be well below the limit: with a limit
        // of 348 and a box of 200 points, a step down from 348 would show no change. Widening
        // starts from the limit itself.
        maxWidth = key.code == keys::LeftArrow ? std::max(rect.width / dpr - step, 40.0)
                                               : std::max(maxWidth + step, 40.0);
        loadEditor();
        preRender();
        return;
    }
    switch (key.code) {
    case keys::LeftArrow: rect.x1 -= step; break;
    case keys::RightArrow: rect.x1 += step; break;
    case keys::DownArrow: rect.y1 -= step; break;
    case keys::UpArrow: rect.y1 += step; break;
    default: return;
    }
    schedule(text.size() < 51);
}

void ObjText::keyUp(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    // Opening on release means the press of Return has already passed, so it can't reach the
    // editor as a line break.
    if (state == "selected" && (key.code == keys::Return || key.code == keys::KeypadEnter))
        startEditing();
}

QString ObjText::getCursor(double x, double y)
{
    if (state == "editing" || state == "creating")
        return QStringLiteral("ibeam");
    if (state == "move")
        return QStringLiteral("move");
    const QString hit = ProtoObject::hitTest(x, y);
    return hit.contains("point") ? QStringLiteral("point") : hit;
}

bool ObjText::isEmpty() const
{
    // text is not current during editing, so an unfinished note must not count as empty.
    return state != "editing" && text.isEmpty();
}

Rect ObjText::effectiveRect() const
{
    if (state == "creating") {
        std::printf("WTF?\n");
        std::fflush(stdout);
    }
    return rect;
}

void ObjText::deselect()
{
    if (state == "editing")
        stopEditing();
    ProtoObject::deselect();
}

void ObjText::escape()
{
    if (state == "editing")
        stopEditing();
    else if (parent)
        parent->deactivate();
}

void ObjText::commitEdit()
{
    if (state == "editing")
        stopEditing();
}

void ObjText::stepSize(int delta)
{
    const double before = fontSize();
    ProtoObject::stepSize(delta);
    // Scaling the limit with the font keeps the line breaks roughly in place: from size 20 to 30,
    // 348 points become 522. The old size has to be read before the base changes it.
    maxWidth = std::min(maxWidth * fontSize() / before, kMaxWrapWidth);
    restyle();
}

std::optional<QString> ObjText::getParam(const QString& name) const
{
    if (name == "style")
        return style == AnnotationStyles::goofy ? QStringLiteral("1") : QStringLiteral("0");
    return ProtoObject::getParam(name);
}

void ObjText::setParam(const QString& name, const QString& value)
{
    if (editor && editor->toPlainText().isEmpty())
        editor->setPlainText(QStringLiteral("Hello"));
    if (name == "size") {
        const double before = fontSize();
        // Text that does not parse counts as 1, and the clamp keeps the result a valid index into
        // fontsizes.
        size = clampIndex(parseDecimal(value).value_or(1), int(fontsizes.size()));
        saveDefault(QStringLiteral("size"), QString::number(size));
        maxWidth = std::min(maxWidth * fontSize() / before, kMaxWrapWidth);
    } else if (name == "style") {
        const bool goofy = value == "1";
        style = goofy ? AnnotationStyles::goofy : AnnotationStyles::pointy;
        nobg = goofy;
        saveDefault(QStringLiteral("style"), goofy ? QStringLiteral("1") : QStringLiteral("0"));
    } else {
        ProtoObject::setParam(name, value);
    }
    restyle();
}

QString ObjText::dump() const
{
    // A text being typed is saved as it stands; committing it is the manager's step before a
    // snapshot, never a side effect of writing the saved form.
    const QString current = state == "editing" && editor ? editor->toPlainText() : text;
    nlohmann::json record = baseDump();
    record["nobg"] = nobg;
    record["style"] = int(style);
    record["text"] = current.toStdString();
    record["maxWidth"] = maxWidth;
    record["pPerc"] = pPerc;
    record["pDist"] = pDist;
    record["pSide"] = pSide.toStdString();
    return encode(record);
}

void ObjText::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record)
        return;
    const std::optional<BaseDump> base = readBaseDump(*record);
    if (!base)
        return;
    const auto find = [&record](const char* k) { return record->find(k); };
    const auto nb = find("nobg"), st = find("style"), tx = find("text"), mw = find("maxWidth"), pp = find("pPerc"),
               pd = find("pDist"), ps = find("pSide");
    const auto end = record->end();
    const auto finite = [end](const auto& it) { return it != end && it->is_number() && std::isfinite(it->template get<double>()); };
    if (nb == end || !nb->is_boolean() || st == end || !st->is_number_integer() || tx == end || !tx->is_string()
        || !finite(mw) || !finite(pp) || !finite(pd) || ps == end || !ps->is_string())
        return;
    // All fields have been checked by now, so a faulty form leaves the note untouched.
    applyBaseDump(*base);
    size = clampIndex(size, int(fontsizes.size()));
    text = QString::fromStdString(tx->get<std::string>());
    nobg = nb->get<bool>();
    style = st->get<qint64>() == 1 ? AnnotationStyles::goofy : AnnotationStyles::pointy;
    // A saved 50000 becomes 20000, and zero or less becomes 1.
    maxWidth = std::clamp(mw->get<double>(), 1.0, kMaxWrapWidth);
    pPerc = pp->get<double>();
    pDist = std::clamp(pd->get<double>(), 0.0, 2000.0);
    pSide = QString::fromStdString(ps->get<std::string>());
    loadEditor();
    preRender();
}

void ObjText::remove()
{
    // Stops a pending render from running for a note that is gone.
    tmrRender.stop();
    // Only the note that holds the shared editor may hide it and allow animation again; otherwise
    // removing one note would close another's editing.
    if (editorOwner() == this) {
        QObject::disconnect(editorChanged_);
        editorOwner() = nullptr;
        if (editor)
            editor->hide();
        Painter::shared().animationForbidden = false;
    }
    ProtoObject::remove();
}

void kinds::registerObjText()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjText"), [](ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                                               const layers::Layer::Ptr& control) {
        return std::make_shared<ObjText>(owner, canvas, control);
    });
}
