/*
 * Shows a picture as a framed box over the screenshot and exports the two together as an
 * animation. setImage takes the picture in, gives it a random key and places it; after that rect
 * holds the geometry, which dragging changes and which layout, hitTest and saveGIF read through a
 * normalised copy, so that negative sides do no harm. The pixels travel outside the saved form:
 * dump puts them in a table shared by the whole run and restore looks them up there, so a record
 * gets its picture back only if the table still holds its key.
 */
#include "objects/kinds/ObjImage.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "capture/PixelMagic.h"
#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/KindValues.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace keys = platform::keys;

namespace {

// A cut of an image that lies wholly inside it and holds a pixel; none otherwise.
std::optional<QImage> cut(const QImage& img, const QRect& part)
{
    if (img.isNull() || part.isEmpty() || !img.rect().contains(part))
        return std::nullopt;
    return img.copy(part);
}

} // namespace

std::map<QString, QImage>& ObjImage::overlayImages()
{
    // Built on first use and handed out by reference, so dump's changes are what restore later
    // sees.
    static std::map<QString, QImage> table;
    return table;
}

ObjImage::ObjImage(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ObjRectangleBasic(owner, canvas, control)
{
    widths = {0, 1, 2, 3, 4, 6, 8, 11, 15, 21};
    backgroundAlpha = 1.0;
}

void ObjImage::setImage(const QImage& img)
{
    image = img;
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Despite its name the key is not computed from the pixels: it is 24 random characters, so the
    // same picture placed twice gets two entries in the table.
    for (int i = 0; i < 24; ++i)
        imageHash += QLatin1Char(digits[QRandomGenerator::global()->bounded(36)]);
    const Framer& f = Framer::shared();
    const double iw = img.width(), ih = img.height();
    // The centre of the visible area in image coordinates, so a new picture appears where the user
    // is looking, even when zoomed in or scrolled.
    const QPointF p = f.viewToImage(QPointF(f.area.x1 + f.area.width / 2, f.area.y1 + f.area.height / 2));
    const double cw = f.crop.width, ch = f.crop.height;
    // A picture narrower than the crop is centred on that point: 400 wide around x = 500 starts at
    // 300. One as wide or wider starts at half the crop width, but at most at 100. The height is
    // decided separately by the same rule.
    rect.x1 = cw > iw ? std::round(p.x() - iw / 2) : std::min(cw / 2, 100.0);
    rect.y1 = ch > ih ? std::round(p.y() - ih / 2) : std::min(ch / 2, 100.0);
    rect.width = iw;
    rect.height = ih;
    select();
}

void ObjImage::layout()
{
    ObjRectangleBasic::layout();
    if (rect.width == 0 && rect.height == 0)
        return;
    const double dpr = kindvalues::dpr();
    Rect n = rect;
    boxshape::normalise(n);
    layer->setFrame(QRectF(n.x1, n.y1, n.width, n.height));
    // The radius never exceeds a quarter of either side, so a thick border cannot round a small
    // picture away: at 200 by 80 it stops at 20.
    layer->setCornerRadius(std::min({2 * ws() * dpr, n.width / 4, n.height / 4}));
    layer->setMasksToBounds(true);
    // Reduced pictures are smoothed; at one to one or enlarged they keep crisp pixels.
    const bool reduced = image && image->width() > int(n.width);
    const layers::SamplingFilter filter = reduced ? layers::SamplingFilter::Linear : layers::SamplingFilter::Nearest;
    layer->setMagnificationFilter(filter);
    layer->setMinificationFilter(filter);
    layer->setOpacity(backgroundAlpha);
    layer->setZPosition(-30);
    layer->setContents(image.value_or(QImage()));
    // The width table starts at 0, so a highlighted picture gets a minimum border to make the
    // highlight visible.
    if (state == "highlighted")
        layer->setBorderWidth(std::max(layer->borderWidth(), 2 * dpr));
}

QString ObjImage::hitTest(double x, double y)
{
    // A running resize keeps its handle even when the pointer crosses the picture.
    if (state.contains("resize"))
        return state;
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    Rect n = rect;
    boxshape::normalise(n);
    // The whole interior drags the picture, not just its edge; points on or outside the edge go to
    // the base class.
    if (n.x1 < p.x() && p.x() < n.x1 + n.width && n.y1 < p.y() && p.y() < n.y1 + n.height)
        return QStringLiteral("move");
    return ObjRectangleBasic::hitTest(x, y);
}

void ObjImage::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    ObjRectangleBasic::mouseDrag(x, y, event, button);
    static const QStringList corners = {"tr-resize", "bl-resize", "tl-resize", "br-resize"};
    if (!corners.contains(state))
        return;
    const double aspect = image && image->height() > 0 ? double(image->width()) / image->height() : 1.0;
    const double w = rect.width, h = rect.height;
    // The side that is too short for the proportions grows, so the box covers what was dragged.
    // With a 2:1 picture, 150 by 100 becomes 200 by 100, and 300 by 100 becomes 300 by 150.
    if (w < aspect * h) {
        const double nw = std::round(aspect * h);
        // Left corners move x1 by the same amount, which keeps the right edge still: in the first
        // case x1 goes down by 50.
        if (state == "bl-resize" || state == "tl-resize")
            rect.x1 += w - nw;
        rect.width = nw;
    } else {
        const double nh = std::round(w / aspect);
        // y runs upwards here, so y1 is the bottom edge; a bottom corner moves it to keep the top
        // edge still.
        if (state == "bl-resize" || state == "br-resize")
            rect.y1 += h - nh;
        rect.height = nh;
    }
}

void ObjImage::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    ObjRectangleBasic::keyDown(event, key);
    if (key.code == keys::G)
        saveGIF();
    if (parent)
        EditorHost::current().refreshToolSettings();
}

bool ObjImage::takesKey(const KeyEvt& key) const
{
    // G must be claimed here as well as handled in keyDown.
    return ObjRectangleBasic::takesKey(key) || key.code == keys::G;
}

std::optional<QString> ObjImage::getParam(const QString& name) const
{
    // Any opacity other than 1.0 reads as transparent, including a value that came from a saved
    // record; setParam itself sets only 0.5 or 1.0.
    if (name == "transparency")
        return backgroundAlpha != 1.0 ? QStringLiteral("true") : QStringLiteral("false");
    return ObjRectangleBasic::getParam(name);
}

void ObjImage::setParam(const QString& name, const QString& value)
{
    ObjRectangleBasic::setParam(name, value);
    if (name == "transparency")
        backgroundAlpha = value == "true" ? 0.5 : 1.0;
    else if (name == "saveGIF")
        saveGIF();
}

// Cuts the same area out of the overlay's own picture and out of the rendered screenshot, then
// passes both on as frames. The overlay may be scaled and may hang over the edges, so its part is
// first converted to the picture's own pixels.
void ObjImage::saveGIF()
{
    if (rect.width * rect.height == 0) {
        Telemetry::shared().oops(QStringLiteral("saveGIF()"), QStringLiteral("Zero pixels selected: ") + encode(rect.toJson()));
        return;
    }
    // The second frame is what lies under the overlay as the user sees it: the screenshot with
    // every other annotation, concealed areas concealed.
    const std::optional<QImage> render = EditorHost::current().renderedWorkingImage(layer.get());
    const double H = render ? render->height() : 100;
    const Framer& f = Framer::shared();
    Rect n = rect;
    boxshape::normalise(n);
    // rect counts y upwards while image rows count downwards: with H = 800, a box at y1 = 100 and
    // 200 high starts at row 500.
    Rect r{n.x1, H - n.y1 - n.height, n.width, n.height};
    r.clip(f.source);

    std::optional<QImage> first, second;
    if (image && !image->isNull()) {
        const double iw = image->width(), ih = image->height();
        const double mx = n.x1, my = n.y1;
        // Picture rows from its bottom up to the top edge of the source, at most all of them.
        const double rows = std::min(std::round((f.source.y1 + f.source.height - my) * ih / n.height), ih);
        // Rows hanging below the source. A 300-row picture shown 150 high at y = -30 loses 60
        // rows, leaving vh = 240; with nothing cut at the top, topOffset is 300 - 240 - 60 = 0. A
        // negative b means nothing hangs below and counts as 0.
        double b = std::round(-my * ih / n.height);
        const double vh = b >= 0 ? rows - b : rows;
        b = std::max(b, 0.0);
        const double topOffset = ih - vh - b;
        // The same for columns: 400 columns shown 200 wide at x = -50 start at column 100.
        const double a = std::max(0.0, std::round(-mx * iw / n.width));
        const double right = std::min(std::round((r.x1 + r.width - mx) * iw / n.width), iw);
        first = cut(*image, QRect(int(a), int(topOffset), int(right - a), int(vh)));
    }
    if (render)
        second = cut(*render, QRect(int(std::round(r.x1)), int(std::round(r.y1)), int(std::round(r.width)),
                                    int(std::round(r.height))));
    // Either cut is missing when there is no picture or render, or when the overlay lies off the
    // screenshot; the user is then told to move it.
    if (first && second) {
        EditorHost::current().saveGIF(*first, *second, 0.4);
        return;
    }
    Notifier::shared().alert(QStringLiteral("The images should overlap"),
                             QStringLiteral("To create GIF with two frames, position overlay image on top of the "
                                            "original screenshot."));
}

QString ObjImage::dump() const
{
    // Saving also updates the shared table, although the method is const: the record below holds
    // only the key, and without this entry restore would find no picture.
    if (image)
        overlayImages()[imageHash] = *image;
    else
        overlayImages().erase(imageHash);
    nlohmann::json record = baseDump();
    record["showBackground"] = showBackground;
    record["showBorder"] = showBorder;
    record["backgroundAlpha"] = backgroundAlpha;
    record["imageHash"] = imageHash.toStdString();
    return encode(record);
}

void ObjImage::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record || !record->is_object() || !readBaseDump(*record))
        return;
    // All keys are checked before a field is changed here, so a damaged record does not leave a
    // half-restored object.
    const auto hash = record->find("imageHash"), bg = record->find("showBackground"),
               border = record->find("showBorder"), alpha = record->find("backgroundAlpha");
    if (hash == record->end() || !hash->is_string() || bg == record->end() || !bg->is_boolean()
        || border == record->end() || !border->is_boolean() || alpha == record->end() || !alpha->is_number()
        || !std::isfinite(alpha->get<double>()))
        return;
    // Every key decodes, so the rectangle's own fields are taken too.
    ObjRectangleBasic::restore(json);
    imageHash = QString::fromStdString(hash->get<std::string>());
    // An unknown key leaves the object without a picture but with its other fields restored.
    const auto stored = overlayImages().find(imageHash);
    image = stored == overlayImages().end() ? std::nullopt : std::optional<QImage>(stored->second);
}

void kinds::registerObjImage()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjImage"),
                                 [](ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l) {
                                     return std::make_shared<ObjImage>(o, c, l);
                                 });
}
