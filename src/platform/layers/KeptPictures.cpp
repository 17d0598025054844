/*
 * Hands out per-thread stores of drawn shadow and group pictures, and builds the keys that tell
 * whether two drawings would look alike. A key gathers the values a plain layer's look depends on;
 * a layer whose look those values cannot describe gets no key. The group key reuses the shadow key
 * for the group's own layer and for its visible sublayers.
 */
#include "platform/layers/KeptPictures.h"

#include "platform/layers/Reach.h"

#include <cmath>
#include <typeinfo>

namespace layers::LayerPainter {

bool& picturesKept()
{
    // One flag for all threads, unlike the stores below; the functions here do not consult it.
    static bool kept = true;
    return kept;
}

KeptPictures<ShadowKey>& shadowCache()
{
    // Shadows are kept at the blur's reduced size.
    thread_local KeptPictures<ShadowKey> cache(16, qsizetype(16) << 20);
    return cache;
}

KeptPictures<GroupKey>& groupCache()
{
    // Enough for the group of a full-screen view; an export's larger picture is made afresh.
    thread_local KeptPictures<GroupKey> cache(2, qsizetype(32) << 20);
    return cache;
}

std::optional<ShadowKey> plainShadowKey(const Layer& layer, QSize region, const QTransform& inRegion, double radius, int k,
                                        const QColor& tint)
{
    // The exact type is required because a subclass may draw what the key does not hold.
    if (typeid(layer) != typeid(Layer) || !layer.contents().isNull() || layer.backgroundBrush())
        return std::nullopt;
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    const QColor border = layer.presentedAs("borderColor", layer.borderColor());
    // Positions that differ by less than the rounding of the layout's arithmetic are one position.
    const auto q = [](double v, double step) { return std::round(v / step) * step; };
    // A dx of 10.001 becomes 2560 / 256 = 10, while 10.003 becomes 2561 / 256. The scale terms
    // need the finer step because coordinates multiply their error.
    const QTransform at(q(inRegion.m11(), 1e-9), q(inRegion.m12(), 1e-9), q(inRegion.m21(), 1e-9), q(inRegion.m22(), 1e-9),
                        q(inRegion.dx(), 1.0 / 256), q(inRegion.dy(), 1.0 / 256));
    // An unset colour becomes 0, since an invalid QColor's rgba is opaque black and would match a
    // real black.
    return ShadowKey{region,
                     at,
                     radius,
                     k,
                     tint.rgba(),
                     layer.presentedAs("bounds", layer.bounds()),
                     layer.presentedAs("cornerRadius", layer.cornerRadius()),
                     background.isValid() ? background.rgba() : 0,
                     layer.presentedAs("borderWidth", layer.borderWidth()),
                     border.isValid() ? border.rgba() : 0,
                     QRect()};
}

std::optional<GroupKey> plainGroupKey(const Layer& layer, const QRect& region, const QTransform& inRegion, QPoint origin,
                                      const QRect& hidden, int hints)
{
    std::optional<ShadowKey> own = plainShadowKey(layer, QSize(), inRegion, 0, 0, QColor());
    if (!own || layer.masksToBounds())
        return std::nullopt;
    // Where a group that draws nothing itself lies matters only through where its sublayers lie.
    if (drawingReach(layer).isNull()) {
        // The sublayers' keys below still use the full inRegion, so a shift that moves them
        // changes the key.
        own->inRegion = QTransform();
        own->bounds = QRectF();
    }
    GroupKey key{region, origin, hidden, hints, {*own}, {}};
    for (const auto& sub : layer.sublayers()) {
        const Layer& s = *sub;
        // Tested before the refusals, so an invisible sublayer neither prevents a key nor alters
        // it.
        if (s.isHidden() || s.presentedAs("opacity", s.opacity()) <= 0)
            continue;
        if (!s.sublayers().empty() || s.mask() || !s.filters().empty() || s.shadowPath() || s.masksToBounds())
            return std::nullopt;
        const QColor tint = s.presentedAs("shadowColor", s.shadowColor());
        const std::optional<ShadowKey> look = plainShadowKey(s, QSize(), s.toSuperlayer(true) * inRegion,
                                                            s.presentedAs("shadowRadius", s.shadowRadius()), 0,
                                                            tint.isValid() ? tint : QColor(Qt::transparent));
        if (!look)
            return std::nullopt;
        key.sublayers.push_back(*look);
        const QPointF offset = s.presentedAs("shadowOffset", s.shadowOffset());
        // Six numbers per sublayer, in the order the looks are added; the fixed count keeps one
        // sublayer's values from passing for another's.
        key.shadows.insert(key.shadows.end(), {offset.x(), offset.y(), s.presentedAs("shadowOpacity", s.shadowOpacity()),
                                               s.presentedAs("opacity", s.opacity()), s.presentedAs("zPosition", s.zPosition()),
                                               double(int(s.compositingMode()))});
    }
    return key;
}

} // namespace layers::LayerPainter
