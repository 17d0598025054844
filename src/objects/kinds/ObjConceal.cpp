/*
 * Hides a rectangle of the capture behind a bitmap that erases or pixelates either the whole area
 * or only the text in it. Edits end in reconceal(), which renders the bitmap, and postReconceal()
 * then shows it and stamps it with the geometry it was made for. The text modes first cover the
 * whole area, recognise the text on a pool thread and let recognitionDone() swap in the finer
 * bitmap on the main thread. A generation number discards results of older renders, and a failed
 * render leaves the area black. Export calls prepareForExport() first, while coverConcealed()
 * paints the same areas into other copies of the capture.
 */
#include "objects/kinds/ObjConceal.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "foundation/Notifier.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/BoxShape.h"
#include "objects/kinds/KindValues.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"
#include "platform/layers/Transaction.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <future>

namespace keys = platform::keys;

namespace {

// The request flag is raised just for this repaint and cleared afterwards, which also drops a
// request that was already waiting.
void repaintNow()
{
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
}

} // namespace

// One recognition job, shared so that it outlives the reset of pending_ while its result is still
// being used. An empty optional as result means the recogniser delivered nothing, whereas an empty
// list means it found no text. The future is a shared one because the result may be asked for by a
// waiting export or by the queued call.
struct ObjConceal::Recognition {
    quint64 generation = 0;
    QString base; // the fill of the recognised boxes
    Rect rect;    // the area the text was recognised in
    std::shared_future<std::optional<std::vector<PixelMagic::TextBox>>> result;
};

ObjConceal::ObjConceal(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(owner, canvas, control)
    , lbitmap(layers::Layer::create())
{
    layers::Transaction::Scope still;
    layer->setBorderWidth(kindvalues::dpr());
    layer->setBorderColor(QColor::fromRgbF(1, 1, 1, 1));
    layer->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.1f));
    // A hidden lbitmap stands for "no current render" throughout the class: layout(), mouseUp()
    // and isRendered() all read it that way.
    lbitmap->setHidden(true);
    layer->addSublayer(lbitmap);
    // layout() places the knobs by index, so this order has to match its list of positions.
    for (const char* name :
         {"bl-resize", "tl-resize", "br-resize", "tr-resize", "l-resize", "t-resize", "r-resize", "b-resize"})
        knobs.push_back(std::make_unique<Knob>(lcontrol, QString::fromLatin1(name)));
    layer->setMagnificationFilter(layers::SamplingFilter::Nearest);
}

// Everything a finished bitmap depends on, as text. isRendered() and showsCurrentBitmap() compare
// it with the stamp stored at the last render, so a change of area, mode, size, crop or ratio
// makes the bitmap outdated without any explicit notice.
QString ObjConceal::renderStamp() const
{
    const Rect& c = Framer::shared().crop;
    // The pixelation's cells follow the display's ratio, so a render is current for one ratio.
    return QStringLiteral("%1 %2 %3 %4|%5|%6|%7 %8|%9")
        .arg(rect.x1)
        .arg(rect.y1)
        .arg(rect.width)
        .arg(rect.height)
        .arg(fillMode)
        .arg(size)
        .arg(c.x1)
        .arg(c.y1)
        .arg(Framer::shared().dpr());
}

// A pending recognition counts as not rendered, although the temporary cover already carries the
// current stamp.
bool ObjConceal::isRendered() const
{
    return !lbitmap->isHidden() && !failed_ && !pending_ && stamp_ == renderStamp();
}

bool ObjConceal::recognitionPending() const
{
    return pending_ != nullptr;
}

// Blocks until the pool thread has its result, then handles it at once. The worker fulfils the
// promise before it queues its call to the main thread, so this wait does not depend on the event
// loop; the queued call later finds the job gone and does nothing.
void ObjConceal::finishPendingRecognition()
{
    if (!pending_)
        return;
    const std::shared_ptr<Recognition> job = pending_;
    job->result.wait();
    recognitionDone(job->generation, job->result.get());
}

void ObjConceal::recognitionDone(quint64 generation,
                                 const std::optional<std::vector<PixelMagic::TextBox>>& boxes)
{
    // Drops results of superseded renders: if a second reconceal() raised the generation from 4 to
    // 5, the boxes of 4 are ignored.
    if (!pending_ || pending_->generation != generation)
        return;
    const std::shared_ptr<Recognition> job = pending_;
    // Cleared before drawing, so the same result cannot be applied twice and the finished area can
    // count as rendered.
    pending_.reset();
    // The area changed since the text was read (a drag in progress): its next render reads it again.
    if (!(job->rect == rect))
        return;
    if (!boxes) {
        // The recogniser failed and said so; the text it could not find stays hidden.
        coverAfterFailure(QStringLiteral("its text could not be recognised"));
        return;
    }
    // A fresh transparent bitmap replaces the full cover, so the picture shows again everywhere
    // except under the text boxes.
    QImage bitmap = areaBitmap();
    if (bitmap.isNull())
        return;
    QPainter ctx(&bitmap);
    flipToBottomLeft(ctx, bitmap.height());
    // The painter has to end before its image is handed on. Capturing locals by reference works
    // because concealTextBoxes() calls this before it returns.
    concealTextBoxes(*boxes, job->base, ctx, [&] {
        ctx.end();
        postReconceal(bitmap);
        Stopwatch::print(QStringLiteral("reconceal"));
    });
}

void ObjConceal::layout()
{
    if (rect.width == 0 && rect.height == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const double dpr = kindvalues::dpr(), zoom = kindvalues::zoom();
    // The highlight comes first and changes only the border, so an area covered after a failure
    // keeps its black background.
    if (state == "highlighted") {
        layer->setBorderWidth(2 * dpr / zoom);
        layer->setBorderColor(boxshape::highlightColor());
    } else if (failed_) {
        // After a failed render the area stays covered: the picture below never shows through.
        layer->setBorderWidth(0);
        layer->setBackgroundColor(Qt::black);
    } else if (lbitmap->isHidden()) {
        layer->setBorderColor(QColor::fromRgbF(1, 1, 1, 1));
        layer->setBorderWidth(dpr / zoom);
        layer->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.1f));
    } else {
        layer->setBorderColor(QColor::fromRgbF(1, 1, 1, 0));
        layer->setBorderWidth(0);
        layer->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0));
    }
    // During a drag the width and height may be negative; the frame takes the lower corner and
    // absolute sizes.
    const double left = std::min(rect.x1, rect.x1 + rect.width), bottom = std::min(rect.y1, rect.y1 + rect.height);
    layer->setFrame(QRectF(left, bottom, std::abs(rect.width), std::abs(rect.height)));
    layer->setZPosition(-50);

    if (state == "selected") {
        const Framer& f = Framer::shared();
        const QPointF v = f.imageToView(QPointF(rect.x1, rect.y1));
        const double vw = rect.width * f.zoom(), vh = rect.height * f.zoom();
        const double minX = std::min(v.x(), v.x() + vw), maxX = std::max(v.x(), v.x() + vw);
        const double minY = std::min(v.y(), v.y() + vh), maxY = std::max(v.y(), v.y() + vh);
        // The knobs sit 6 points outside the area, rounded to whole view pixels before the
        // division into points: at ratio 2, a left edge of 101.3 gives 89 pixels, or 44.5 points.
        const double s = 6 * dpr;
        const double l = std::round(minX - s) / dpr, b = std::round(minY - s) / dpr;
        const double r = std::round(maxX + s) / dpr, t = std::round(maxY + s) / dpr;
        const double mx = (l + r) / 2, my = (b + t) / 2;
        // Corners first, then the middles of the sides, in the order in which the constructor
        // creates the knobs.
        const QPointF at[] = {{l, b}, {l, t}, {r, b}, {r, t}, {l, my}, {mx, t}, {r, my}, {mx, b}};
        for (size_t i = 0; i < knobs.size() && i < 8; ++i)
            knobs[i]->update(at[i].x(), at[i].y());
    }
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}

// Finishes the edit: the area is normalised and rendered again before the parent is deactivated.
// An unselected area ignores the key.
void ObjConceal::escape()
{
    if (state == "unselected")
        return;
    boxshape::normalise(rect);
    reconceal();
    Painter::shared().repaintRequested = 1;
    if (parent)
        parent->deactivate();
}

QString ObjConceal::hitTest(double x, double y)
{
    // Knobs are tested before the area, since they win where both are hit, and only in the states
    // in which the area is being edited.
    if (state == "selected" || state == "move" || state.contains("resize")) {
        const QString knob = knobAt(x, y);
        if (!knob.isEmpty())
            return knob;
    }
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    const double left = std::min(rect.x1, rect.x1 + rect.width), right = std::max(rect.x1, rect.x1 + rect.width);
    const double bottom = std::min(rect.y1, rect.y1 + rect.height), top = std::max(rect.y1, rect.y1 + rect.height);
    if (left < p.x() && p.x() < right && bottom < p.y() && p.y() < top)
        return QStringLiteral("move");
    return QStringLiteral("default");
}

void ObjConceal::move(double dx, double dy)
{
    ProtoObject::move(dx, dy);
    // Other pixels lie beneath the area after a move, so the old bitmap no longer fits.
    reconceal();
}

void ObjConceal::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    ProtoObject::mouseDrag(x, y, event, button);
    // The bitmap belongs to the area before the drag, so it is hidden; mouseUp() also reads this
    // as the sign that a new render is due.
    if (state != "creating")
        lbitmap->setHidden(true);
    if (state == "move") {
        keepInsideCanvas();
    } else if (state == "creating") {
        const Rect& s = Framer::shared().source;
        const bool inside = s.x1 < mdsx && mdsx < s.x1 + s.width && s.y1 < mdsy && mdsy < s.y1 + s.height;
        // A drag begun inside the picture is cut at the canvas edge. One begun outside gets at
        // most 20 points per side, 40 pixels at ratio 2, and is moved inside instead.
        if (inside) {
            cropToCanvas();
        } else {
            const double most = 20 * kindvalues::dpr();
            rect.width = std::min(most, rect.width);
            rect.height = std::min(most, rect.height);
            keepInsideCanvas();
        }
    } else {
        cropToCanvas();
    }
}

void ObjConceal::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)event; (void)button;
    boxshape::normalise(rect);
    select();
    Painter::shared().repaintRequested = 1;
    // A plain click changes nothing and keeps its render. A drag that returns to the same place
    // has hidden the bitmap, so it still renders again.
    if (rect == mouseDownRect && !lbitmap->isHidden())
        return;
    reconceal();
}

void ObjConceal::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    const Rect before = rect;
    ProtoObject::keyDown(event, key);
    // Undoes a key step that leaves neither width nor height positive.
    if (rect.width <= 0 && rect.height <= 0)
        rect = before;
    // The comparison relies on the four arrow key codes lying next to each other, from left to up.
    if (key.code >= keys::LeftArrow && key.code <= keys::UpArrow)
        reconceal();
}

void ObjConceal::stepSize(int delta)
{
    ProtoObject::stepSize(delta);
    reconceal();
}

std::optional<QString> ObjConceal::getParam(const QString& name) const
{
    if (name == "concealType")
        return fillMode;
    if (name == "size" || name == "color")
        return ProtoObject::getParam(name);
    // An empty answer tells the caller that this kind has no such parameter.
    return std::nullopt;
}

void ObjConceal::setParam(const QString& name, const QString& value)
{
    if (name == "concealType")
        fillMode = value;
    else
        ProtoObject::setParam(name, value);
    // Runs for every parameter, whether or not it affects the bitmap.
    reconceal();
}

// The bitmap is not saved; restore() renders it again from these three values.
QString ObjConceal::dump() const
{
    return encode({{"fillMode", fillMode.toStdString()}, {"rect", rect.toJson()}, {"size", size}});
}

void ObjConceal::restore(const QString& json)
{
    // All checks come before the first assignment, so a malformed record leaves the object as it
    // was.
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record || !record->is_object())
        return;
    const auto mode = record->find("fillMode");
    if (mode == record->end() || !mode->is_string())
        return;
    const std::optional<BaseDump> d = readBaseDump(*record, false);
    if (!d)
        return;
    rect = d->rect;
    size = d->size;
    fillMode = QString::fromStdString(mode->get<std::string>());
    reconceal();
}

// Leaves every non-empty area either rendered for its present state or covered in black. It first
// waits for a running recognition, then renders once more if the result is missing or outdated,
// waiting again because the text modes start a new job. An earlier failure gets a second try here
// as well.
void ObjConceal::prepareForExport()
{
    if (rect.width == 0 && rect.height == 0)
        return;
    finishPendingRecognition();
    if (!isRendered()) {
        reconceal();
        finishPendingRecognition();
    }
    if (!isRendered() && !failed_)
        coverAfterFailure(QStringLiteral("the area could not be rendered"));
}

// Replaces the bitmap with a black background and tells the user once; further failures stay
// silent until postReconceal() clears failed_. The serial changes on each call, so
// concealedStamp() differs even if the geometry does not.
void ObjConceal::coverAfterFailure(const QString& why)
{
    {
        layers::Transaction::Scope still;
        lbitmap->setHidden(true);
        lbitmap->setContents(QImage());
        layer->setBackgroundColor(QColor(Qt::black));
    }
    ++serial_;
    if (!failed_)
        Notifier::shared().notify(QStringLiteral("Area covered"),
                                  QStringLiteral("A concealed area could not be rendered (%1); it is covered in black.")
                                      .arg(why));
    failed_ = true;
    Painter::shared().repaintRequested = 1;
}

// Reports and covers a failure itself, so callers only have to return on a null image.
QImage ObjConceal::areaBitmap()
{
    QImage bitmap = newBitmap(int(rect.width), int(rect.height));
    if (bitmap.isNull()) {
        Telemetry::shared().oops(QStringLiteral("reconceal()"), QStringLiteral("Can't create context"));
        coverAfterFailure(QStringLiteral("no room for its picture"));
    }
    return bitmap;
}

QImage ObjConceal::newBitmap(int width, int height)
{
    // Sizes are cut to whole pixels by the caller, so an area 0.6 wide arrives as 0 and gives a
    // null image.
    if (width < 1 || height < 1)
        return QImage();
    QImage bitmap(width, height, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised; clearing them makes the parts that are not painted
    // let the picture through.
    if (!bitmap.isNull())
        bitmap.fill(Qt::transparent);
    return bitmap;
}

// The areas count y upwards while QImage counts rows downwards. After this, y 0 lands on the
// bottom edge: with height 100 it maps to 100, and y 100 maps to 0.
void ObjConceal::flipToBottomLeft(QPainter& p, int height)
{
    p.translate(0, height);
    p.scale(1, -1);
}

// Every change of the area, mode or size ends here. It drops any running recognition, fits the
// area to the capture and renders it; the text modes show a full cover and leave the finer bitmap
// to recognitionDone(). An area without any size is left alone.
void ObjConceal::reconceal()
{
    if (rect.width == 0 && rect.height == 0)
        return;
    // Whatever was being recognised belongs to an older render.
    ++generation_;
    pending_.reset();
    keepInsideCanvas();
    const Rect& crop = Framer::shared().crop;
    // Cuts off what lies left of the capture while keeping the right edge: x1 -20 and width 50
    // with a crop of 5 become x1 -5 and width 35. The same is done below for the lower edge.
    if (rect.x1 + crop.x1 < 0) {
        const double right = rect.x1 + rect.width;
        rect.x1 = -crop.x1;
        rect.width = right - rect.x1;
    }
    if (rect.y1 + crop.y1 < 0) {
        const double top = rect.y1 + rect.height;
        rect.y1 = -crop.y1;
        rect.height = top - rect.y1;
    }
    // A collapsed side grows to one pixel, because newBitmap() refuses anything smaller.
    if (rect.width <= 0)
        rect.width = 1;
    if (rect.height <= 0)
        rect.height = 1;
    if (!EditorHost::current().workingImage())
        return;

    QImage bitmap = areaBitmap();
    if (bitmap.isNull())
        return;
    Stopwatch::start(QStringLiteral("reconceal"));
    const QRectF whole(rect.x1, rect.y1, rect.width, rect.height);
    QPainter ctx(&bitmap);
    flipToBottomLeft(ctx, bitmap.height());
    if (fillMode == "erase") {
        erase(ctx, whole, QPointF(0, 0));
    } else if (fillMode == "pixelate") {
        pixelate(ctx, whole, QPointF(0, 0));
    } else if (fillMode.contains("text")) {
        const QString base = QString(fillMode).remove(QStringLiteral("-text"));
        const std::optional<QImage> source = sourceImage();
        if (!source)
            return;
        // Recognition takes long: it runs on the work queue, and until its boxes are in the whole
        // area is covered in the base fill, so that no text shows (or is exported) meanwhile.
        if (base.contains("pixelate"))
            pixelate(ctx, whole, QPointF(0, 0));
        else
            erase(ctx, whole, QPointF(0, 0));
        ctx.end();
        // A cover after a failure stays until the text is read: it is told once.
        const bool hadFailed = failed_;
        postReconceal(bitmap);
        failed_ = hadFailed;
        // Shared because a promise can only be moved, while the pool's function object has to be
        // copyable.
        auto promise = std::make_shared<std::promise<std::optional<std::vector<PixelMagic::TextBox>>>>();
        auto job = std::make_shared<Recognition>();
        job->generation = generation_;
        job->base = base;
        job->rect = rect;
        job->result = promise->get_future().share();
        pending_ = job;
        // The worker carries this only to pass it on. The object may be gone by then, so the
        // queued call tests this weak pointer before touching any member.
        const std::weak_ptr<int> alive = alive_;
        const quint64 generation = generation_;
        const QImage picture = *source;
        QThreadPool::globalInstance()->start([this, alive, generation, picture, promise] {
            // Stays empty if the callback is not called, which recognitionDone() treats as a
            // failure. It is read right after textRects(), so the callback has to run before that
            // returns.
            std::optional<std::vector<PixelMagic::TextBox>> found;
            PixelMagic::textRects(picture, [&found](const std::vector<PixelMagic::TextBox>& boxes) { found = boxes; });
            // Has to come before the queued call, whose get() then returns at once instead of
            // blocking the main thread.
            promise->set_value(found);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive, generation] {
                    // Only on the main thread, where the object is also destroyed.
                    if (alive.expired() || !pending_ || pending_->generation != generation)
                        return;
                    recognitionDone(generation, pending_->result.get());
                },
                Qt::QueuedConnection);
        });
        return;
    }
    ctx.end();
    postReconceal(bitmap);
    Stopwatch::print(QStringLiteral("reconceal"));
}

// Puts a finished bitmap on screen and records what it was made for. A successful call also ends
// an earlier failure; reconceal() puts that flag back for its temporary cover. The new serial lets
// concealedStamp() notice changed pixels in an unchanged place.
void ObjConceal::postReconceal(const QImage& bitmap)
{
    if (bitmap.isNull()) {
        Telemetry::shared().oops(QStringLiteral("postReconceal(ctx:)"),
                                 QStringLiteral("Can't create an image out of the context"));
        coverAfterFailure(QStringLiteral("its picture could not be made"));
        return;
    }
    {
        layers::Transaction::Scope still;
        lbitmap->setContents(bitmap);
        lbitmap->setMagnificationFilter(layers::SamplingFilter::Nearest);
        lbitmap->setMinificationFilter(layers::SamplingFilter::Nearest);
        lbitmap->setFrame(QRectF(0, 0, std::abs(rect.width), std::abs(rect.height)));
        lbitmap->setHidden(false);
        layer->setBorderWidth(0);
    }
    failed_ = false;
    stamp_ = renderStamp();
    ++serial_;
    repaintNow();
}

// Copies the part of the capture under the area, which the recogniser reads. Gives nothing without
// a capture or when the area lies outside it.
std::optional<QImage> ObjConceal::sourceImage()
{
    boxshape::normalise(rect);
    if (rect.width <= 0 || rect.height <= 0)
        return std::nullopt;
    const std::optional<QImage> capture = EditorHost::current().loadedCapture();
    if (!capture || capture->isNull())
        return std::nullopt;
    const Framer& f = Framer::shared();
    const double x = rect.x1 + f.crop.x1;
    // Turns upward y into rows counted from the top: with source height 1000, y1 100, height 50
    // and no crop, the part runs from row 850 to 900.
    const double top = (f.source.height - (rect.y1 + rect.height)) + f.crop.y1;
    const double right = rect.x1 + rect.width + f.crop.x1, bottom = top + rect.height;
    // Rounded outwards to whole pixels. A QRect made from two points includes both corners, hence
    // the -1: a right edge of 30.2 ends at pixel 30.
    const QRect wanted(QPoint(int(std::floor(std::max(x, 0.0))), int(std::floor(std::max(top, 0.0)))),
                       QPoint(int(std::ceil(right)) - 1, int(std::ceil(bottom)) - 1));
    const QRect part = wanted.intersected(capture->rect());
    if (part.isEmpty())
        return std::nullopt;
    return capture->copy(part);
}

// Boxes are relative to the area. For each, region is its place in image coordinates and offset
// its place in the bitmap, both with a margin of 2 pixels. A box at x 10.4, 20 wide, in an area at
// 100 covers 108 to 132 and is drawn from 8. The callback runs once, before returning, even for an
// empty list.
void ObjConceal::concealTextBoxes(const std::vector<PixelMagic::TextBox>& boxes, const QString& mode, QPainter& ctx,
                                  const std::function<void()>& then)
{
    for (const PixelMagic::TextBox& box : boxes) {
        const QRectF& b = box.rect;
        const QPointF offset(std::round(b.x()) - 2, std::round(b.y()) - 2);
        const double left = std::round(b.x() + rect.x1) - 2, bottom = std::round(b.y() + rect.y1) - 2;
        const double right = std::round(rect.x1 + b.x() + b.width()) + 2;
        const double top = std::round(rect.y1 + b.y() + b.height()) + 2;
        const QRectF region(left, bottom, right - left, top - bottom);
        if (mode.contains("pixelate"))
            pixelate(ctx, region, offset);
        else
            erase(ctx, region, offset);
    }
    if (then)
        then();
}

// Works on a normalised copy, so a drag in progress is not disturbed. The vertical flip is the one
// sourceImage() uses, without clipping to the capture.
QRectF ObjConceal::captureRect() const
{
    Rect n = rect;
    boxshape::normalise(n);
    const Framer& f = Framer::shared();
    return QRectF(n.x1 + f.crop.x1, (f.source.height - (n.y1 + n.height)) + f.crop.y1, n.width, n.height);
}

// Paints the concealed areas of a document over a piece of the capture whose top left corner lies
// at origin. An area whose bitmap is outdated, hidden or failed is painted black, so the part
// shows no picture there even if nothing was rendered beforehand.
void ObjConceal::coverConcealed(QImage& part, const QPoint& origin, const ObjectHandlers* document)
{
    if (!document || part.isNull())
        return;
    const QRectF bounds(QPointF(origin), QSizeF(part.size()));
    // The painter starts at the first area that meets the part: a part without one is not copied.
    std::optional<QPainter> p;
    for (const auto& o : document->objects) {
        const auto* c = dynamic_cast<const ObjConceal*>(o.get());
        if (!c || (c->rect.width == 0 && c->rect.height == 0))
            continue;
        const QRectF at = c->captureRect();
        if (!at.intersects(bounds))
            continue;
        // Whole pixels, grown outward, so that no edge of the hidden area is left half shown.
        const QRect target = at.translated(-QPointF(origin)).toAlignedRect();
        if (!p)
            p.emplace(&part);
        if (c->showsCurrentBitmap())
            p->drawImage(target, c->lbitmap->contents());
        else
            p->fillRect(target, Qt::black);
    }
}

// Unlike isRendered(), this accepts the temporary cover of a running recognition, which already
// hides the whole area.
bool ObjConceal::showsCurrentBitmap() const
{
    return !lbitmap->isHidden() && !failed_ && stamp_ == renderStamp() && !lbitmap->contents().isNull();
}

// A key for images made with coverConcealed(): it changes when an area moves, is rendered again,
// fails, or switches between bitmap and black. Areas without any size add nothing, so a document
// without concealed areas gives an empty text.
QString ObjConceal::concealedStamp(const ObjectHandlers* document)
{
    QString stamp;
    if (!document)
        return stamp;
    for (const auto& o : document->objects)
        if (const auto* c = dynamic_cast<const ObjConceal*>(o.get()); c && (c->rect.width != 0 || c->rect.height != 0)) {
            // Where the area lies in the capture, and whether its bitmap or a cover is painted.
            const QRectF at = c->captureRect();
            stamp += QStringLiteral("|%1 %2 %3 %4 %5%6").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                         .arg(c->serial_).arg(c->showsCurrentBitmap() ? "s" : "c");
        }
    return stamp;
}

void kinds::registerObjConceal()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjConceal"),
                                 [](ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l) {
                                     return std::make_shared<ObjConceal>(o, c, l);
                                 });
}
