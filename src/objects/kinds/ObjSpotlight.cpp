/*
 * Makes an oval object double as an opening in the manager's curtain, rectangular or oval. The
 * curtain belongs to the parent and is shared, so the darkness set here applies to the whole
 * image, not to one spotlight. Shape and darkness are also saved as defaults, which the
 * constructor reads back.
 */
#include "objects/kinds/ObjSpotlight.h"

#include "canvas/Painter.h"
#include "objects/ObjectHandlers.h"

#include <QLocale>

ObjSpotlight::ObjSpotlight(ObjectHandlers* parent, const layers::Layer::Ptr& canvas,
                           const layers::Layer::Ptr& control)
    : ObjOval(parent, canvas, control)
{
    wantsSpotlight = true;
    handdrawn = false;
    widths = {0, 2, 3, 4, 6, 8, 11, 15, 21, 30};
    shape = loadDefault(QStringLiteral("shape"), QStringLiteral("rect"));
    if (parent) {
        bool ok = false;
        const double alpha = loadDefault(QStringLiteral("transparency"), QStringLiteral("0.214")).toDouble(&ok);
        // Stored text that isn't a finite number falls back to 0.214.
        setCurtainAlpha(ok && std::isfinite(alpha) ? alpha : 0.214);
    }
}

void ObjSpotlight::setCurtainAlpha(double alpha)
{
    if (parent)
        parent->lcurtain->setFillColor(QColor::fromRgbF(0, 0, 0, float(std::clamp(alpha, 0.0, 1.0))));
}

void ObjSpotlight::cycleStyle(const QPointF& point, const MouseEvt& event, int button)
{
    (void)point; (void)event; (void)button;
    shape = shape == "oval" ? QStringLiteral("rect") : QStringLiteral("oval");
    saveDefault(QStringLiteral("shape"), shape);
}

void ObjSpotlight::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    // Kept so that a key which shrinks both sides to nothing can be undone.
    const Rect before = rect;
    ObjOval::keyDown(event, key);
    if (rect.width <= 0 && rect.height <= 0)
        rect = before;
    // Undoes any border or fill change the inherited handler made, since this kind draws an
    // outline only.
    showBorder = true;
    showBackground = false;
    if (boxshape::eventHasCommand(event) || !boxshape::isDigitKey(key.code))
        return;
    const std::optional<qint64> n = parseDecimal(boxshape::typedText(event));
    if (!n || *n < 1)
        return;
    // Typing 3 gives 3 / 14, about 0.214, the same as the constructor's fallback; 9 gives about
    // 0.64. Zero was turned away above.
    const double t = double(*n) / 14;
    setCurtainAlpha(t);
    saveDefault(QStringLiteral("transparency"), QString::number(t, 'g', QLocale::FloatingPointShortest));
}

std::optional<QString> ObjSpotlight::getParam(const QString& name) const
{
    if (name == "shape")
        return shape;
    return ObjOval::getParam(name);
}

void ObjSpotlight::setParam(const QString& name, const QString& value)
{
    if (name != "shape") {
        ObjOval::setParam(name, value);
        return;
    }
    // Any value other than "rect" becomes an oval.
    shape = value == "rect" ? QStringLiteral("rect") : QStringLiteral("oval");
    saveDefault(QStringLiteral("shape"), shape);
    // The new outline shows at once, not as a morph between two unlike paths.
    Painter::shared().repaintNow(false);
}

void kinds::registerObjSpotlight()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjSpotlight"), [](ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                                        const layers::Layer::Ptr& control) {
        return std::make_shared<ObjSpotlight>(owner, canvas, control);
    });
}
