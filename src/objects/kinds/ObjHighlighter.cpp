/*
 * Draws a broad marker stroke on top of the freehand pen and adapts its blending to the picture
 * beneath. Mouse, key, colour and restore handlers let the pen code run first, then call
 * recolor(), which samples the image along the finished outline and sets layer opacity, blend mode
 * and color. baseColor holds the chosen colour and color the one shown, which may be a saturated
 * variant; reading the parameter and saving therefore use baseColor.
 */
#include "objects/kinds/ObjHighlighter.h"

#include "canvas/Framer.h"
#include "capture/PixelMagic.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/layers/Transaction.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kTypeName = QStringLiteral("Glimra.ObjHighlighter");

} // namespace

// One table for the constructor and drawPlaceholder(), so the tip preview and the stroke agree on
// widths.
const std::vector<double>& ObjHighlighter::highlighterWidths()
{
    static const std::vector<double> w{14, 20, 28, 38, 54, 76, 108, 154};
    return w;
}

ObjHighlighter::ObjHighlighter(ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                               const layers::Layer::Ptr& control)
    : ObjFreehand(owner, canvas, control)
    , baseColor(QColor::fromRgbF(1.0f, 0.95f, 0.76f, 1.0f))
{
    widths = highlighterWidths();
    variability = 0.05;
    smoothing = 0.9;
    // Makes mouseDrag() of the pen rebuild the full outline on each move, which gives recolor() an
    // up-to-date shape to sample while drawing.
    realtimeShape = true;
    const std::optional<qint64> cap = parseDecimal(loadDefault(QStringLiteral("capStyle"), QStringLiteral("3")));
    // A stored value that is no number or lies beyond a million either way falls back to 3; the
    // range matches the one restoreRecord() accepts.
    capStyle = cap && *cap >= -1000000 && *cap <= 1000000 ? int(*cap) : 3;
    // Being non-empty, this also makes autoCorrectShape() return at once, so a marker stroke is
    // not turned into a shape after release.
    shapeCorrection = QStringLiteral("h");
    layer->setCompositingMode(QPainter::CompositionMode_Multiply);
    color = PixelMagic::cgColor(loadDefault(QStringLiteral("color"), QStringLiteral("FFF68D")), 1.0);
    baseColor = color;
    preferredPalette = QStringList{"#ADF6FF", "#C2EAFE", "#E6E6FF", "#FFDAEF",
                                   "#FFF68D", "#F2FE01", "#D8FF55", "#DDF5C6"};
}

QString ObjHighlighter::getCursor(double x, double y)
{
    if (state == "creating")
        return QStringLiteral("crosshair");
    return ProtoObject::getCursor(x, y);
}

// The order matters: the pen code adds the sample and rebuilds shape, which recolor() then reads.
void ObjHighlighter::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    ObjFreehand::mouseDrag(x, y, event, button);
    recolor();
}

void ObjHighlighter::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    ObjFreehand::mouseUp(x, y, event, button);
    recolor();
}

void ObjHighlighter::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    ObjFreehand::keyDown(event, key);
    recolor();
}

void ObjHighlighter::cycleStyle()
{
    capStyle = (capStyle + 1) % 4;
    // The remainder keeps the sign in C++, and a stored or restored capStyle may be negative: -6
    // gives -5 % 4 = -1, which becomes 3.
    if (capStyle < 0)
        capStyle += 4;
    saveDefault(QStringLiteral("capStyle"), QString::number(capStyle));
    rebuild();
}

std::optional<QString> ObjHighlighter::getParam(const QString& name) const
{
    if (name == "color")
        return PixelMagic::hexString(baseColor);
    return ObjFreehand::getParam(name);
}

void ObjHighlighter::setParam(const QString& name, const QString& value)
{
    ObjFreehand::setParam(name, value);
    if (name == "color") {
        // Must be copied before recolor(), which may overwrite color with the saturated variant.
        baseColor = color;
        saveDefault(QStringLiteral("color"), value);
        recolor();
    }
}

QString ObjHighlighter::dump() const
{
    return dumpWithColor(baseColor);
}

void ObjHighlighter::restore(const QString& json)
{
    // A rejected record changes nothing, so baseColor must stay too. After success color holds the
    // saved base colour, as dump() wrote it.
    if (!restoreRecord(json))
        return;
    baseColor = color;
    recolor();
}

void ObjHighlighter::recolor()
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(rawRect.width > 0) || !(rawRect.height > 0))
        return;
    const CurrentImage image = PixelMagic::currentImage();
    if (!image.pixels)
        return;
    const Rect& crop = Framer::shared().crop;
    std::vector<double> lums;
    lums.reserve(shape.size());
    for (const Point& s : shape) {
        // Outline points are relative to the origin of rawRect, so they are shifted to where the
        // stroke lies now.
        const double X = s.x - rawRect.x1 + rect.x1, Y = s.y - rawRect.y1 + rect.y1;
        // Image y grows upwards while pixel rows count downwards: with crop.y1 = 0 and a crop
        // height of 600, Y = 100.4 is row 500.
        const double column = std::trunc(crop.x1 + X), row = std::trunc(crop.y1 + crop.height - std::round(Y));
        // A sample beside the picture counts for nothing, never for a pixel of the next row.
        if (!(column >= 0 && row >= 0 && column < image.pixels->width() && row < image.pixels->height()))
            continue;
        const std::optional<PixelSnapshot::Pixel> px = image.pixels->pixel(int(column), int(row));
        if (!px)
            continue;
        // The usual luma weights, scaled so that black is 0 and white is 1.
        lums.push_back(px->r * 0.299 / 255 + px->g * 0.587 / 255 + px->b * 0.114 / 255);
    }
    // With 4 or more values the range averaged below is never empty, so the division is by at
    // least 2. With fewer, colour and blending stay as they were.
    if (lums.size() < 4) {
        Telemetry::shared().oops(QStringLiteral("recolor()"), QStringLiteral("No lum data points"));
        return;
    }
    std::sort(lums.begin(), lums.end());
    // Averages the middle half of the sorted values, so a few very dark or bright spots do not tip
    // the choice: 10 samples use indices 2 to 6.
    const size_t n = lums.size(), from = n / 4, to = 3 * n / 4;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += lums[i];
    const double m = sum / double(to - from);
    layers::Transaction::Scope still;
    // Multiplying can only darken and would hardly show on a dark picture, so there the stroke is
    // screened, which lightens. Bright ground takes the plain colour multiplied, and mid tones a
    // thin normal overlay.
    if (m <= 0.33) {
        layer->setOpacity(0.33);
        layer->setCompositingMode(QPainter::CompositionMode_Screen);
        color = PixelMagic::saturated(baseColor);
    } else if (m > 0.66) {
        layer->setOpacity(1.0);
        layer->setCompositingMode(QPainter::CompositionMode_Multiply);
        color = baseColor;
    } else {
        layer->setOpacity(0.25);
        layer->setCompositingMode(QPainter::CompositionMode_SourceOver);
        color = PixelMagic::saturated(baseColor);
    }
}

void ObjHighlighter::drawPlaceholder(layers::ShapeLayer& layer, layers::ShapeLayer* border, double x, double y)
{
    const auto stored = platform::UserDefaults::standard().object(kTypeName + QStringLiteral(": size"));
    std::optional<qint64> size;
    if (stored && stored->is_string())
        size = parseDecimal(QString::fromStdString(stored->get<std::string>()));
    const auto& widths = highlighterWidths();
    // A missing, unreadable or out-of-range size selects index 1, a width of 20.
    const int index = size && *size >= 0 && *size < qint64(widths.size()) ? int(*size) : 1;
    const double w = widths[size_t(index)] * Framer::shared().zoom();
    QPainterPath tip;
    // The tip is half as wide as it is tall, with fully rounded ends: width 20 at zoom 1 gives 10
    // by 20 with radius 5, and the border 12 by 22 with radius 6.
    tip.addRoundedRect(QRectF(x - w / 4, y - w / 2, w / 2, w), w / 4, w / 4);
    layer.setPath(tip);
    if (border) {
        QPainterPath around;
        around.addRoundedRect(QRectF(x - w / 4 - 1, y - w / 2 - 1, w / 2 + 2, w + 2), w / 4 + 1, w / 4 + 1);
        border->setPath(around);
    }
}

void kinds::registerObjHighlighter()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjHighlighter"),
                                 [](ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l) {
                                     return std::make_shared<ObjHighlighter>(o, c, l);
                                 });
}
