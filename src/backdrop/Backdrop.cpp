#include "backdrop/Backdrop.h"

#include "editor/Framer.h"
#include "platform/layers/Transaction.h"

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<Backdrop>& slot()
{
    static std::unique_ptr<Backdrop> s;
    return s;
}

} // namespace

Backdrop& Backdrop::shared()
{
    auto& s = slot();
    if (!s) {
        s.reset(new Backdrop());
        Framer::setPaddingsSource([] {
            const Backdrop& b = Backdrop::shared();
            return CanvasPaddings{b.padBL, b.padBR, b.padBB, b.padBT, b.padCL, b.padCR, b.padCB, b.padCT};
        });
    }
    return *s;
}

void Backdrop::resetShared()
{
    if (slot())
        Framer::setPaddingsSource(nullptr);
    slot().reset();
}

Backdrop::Backdrop()
    : lbackdrop(layers::Layer::create())
    , lgradient(layers::Layer::create())
    , lnoise(layers::Layer::create())
    , lshadowGroup(layers::Layer::create())
{
    layers::Transaction::Scope still;
    lbackdrop->setName("backdrop");
    lbackdrop->setContentsGravity(layers::Gravity::ResizeAspectFill);
    lbackdrop->setMagnificationFilter(layers::SamplingFilter::Linear);
    lbackdrop->setHidden(true);
    lgradient->setContentsGravity(layers::Gravity::ResizeAspectFill);
    lbackdrop->addSublayer(lgradient);
    lbackdrop->addSublayer(lnoise);
    lshadowGroup->setMagnificationFilter(layers::SamplingFilter::Nearest);
    lbackdrop->addSublayer(lshadowGroup);
}

Rect Backdrop::backdropRect() const
{
    const Rect s = Framer::shared().source;
    return Rect{s.x1 - padBL - padCL, s.y1 - padBB - padCB, s.width + padBL + padCL + padBR + padCR,
                s.height + padBB + padCB + padBT + padCT};
}

Rect Backdrop::canvasRect() const
{
    const Rect s = Framer::shared().source;
    return Rect{s.x1 - padCL, s.y1 - padCB, s.width + padCL + padCR, s.height + padCB + padCT};
}

double Backdrop::outerRadiusPx() const
{
    return c.isOn == 1 ? c.outerRadius * Framer::shared().dpr() : 0;
}

double Backdrop::innerRadiusPx() const
{
    if (c.isOn != 1)
        return outerRadiusPx();
    const Rect canvas = canvasRect();
    return std::min({c.innerRadius * Framer::shared().dpr(), canvas.height / 2, canvas.width / 2});
}

void Backdrop::layout()
{
    // Only an enabled backdrop shows; the picture builders lay out the rest once it is on.
    lbackdrop->setHidden(c.isOn != 1 || (c.padding == 0 && c.ratio == 0 && c.minWidth == 0));
    if (c.isOn != 1)
        return;
    const Framer& f = Framer::shared();
    const double d = f.dpr() > 0 ? f.dpr() : 1.0, z = f.zoom();
    const Rect b = backdropRect();
    lbackdrop->setAnchorPoint(QPointF(0, 0));
    lbackdrop->setBounds(QRectF(0, 0, b.width, b.height));
    lbackdrop->setPosition(QPointF((f.bx() + b.x1 * z) / d, (f.by() + b.y1 * z) / d));
    lbackdrop->setTransform(QTransform::fromScale(z / d, z / d));
    lbackdrop->setCornerRadius(outerRadiusPx());
    lbackdrop->setMasksToBounds(true);
    lgradient->setFrame(lbackdrop->bounds());
    lnoise->setFrame(lbackdrop->bounds());
    lshadowGroup->setFrame(lbackdrop->bounds());
}

void Backdrop::handleKey(int keyCode, const platform::keys::Modifiers& modifiers,
                         const std::optional<QString>& characters)
{
    (void)modifiers;
    (void)characters;
    // Randomising (the quote key) and the shadow steps (30, 33) act only on a backdrop that is on.
    if (c.isOn != 1)
        return;
    if (keyCode == platform::keys::RightBracket || keyCode == platform::keys::LeftBracket) {
        const double step = keyCode == platform::keys::RightBracket ? 0.1 : -0.1;
        c.shadowIntensity = std::clamp(c.shadowIntensity + step, 0.0, 1.0);
    }
}

void Backdrop::reset()
{
    c.padding = 0;
    c.innerRadius = 0;
    c.outerRadius = 0;
    c.isOn = 0;
    padBT = padBB = padBL = padBR = 0;
    padCT = padCB = padCL = padCR = 0;
}
