#include "editor/CropTool.h"

#include "editor/Framer.h"
#include "editor/Painter.h"
#include "platform/layers/Transaction.h"

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<CropTool>& slot()
{
    static std::unique_ptr<CropTool> s;
    return s;
}

double handleDepth(double s)
{
    if (s > 150)
        return 30;
    if (s >= 36)
        return s / 5;
    return 0;
}

} // namespace

CropTool& CropTool::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new CropTool());
    return *s;
}

void CropTool::resetShared()
{
    slot().reset();
}

CropTool::CropTool()
    : layer(layers::Layer::create())
{
    layers::Transaction::Scope still;
    layer->setName("crop");
    layer->setHidden(true);
}

QString CropTool::mouseMode(const QPointF& p) const
{
    if (!on)
        return QStringLiteral("default");
    const Framer& f = Framer::shared();
    const QPointF a = f.imageToView(QPointF(selection.x1, selection.y1));
    const QPointF b = f.imageToView(QPointF(selection.x1 + selection.width, selection.y1 + selection.height));
    const double minX = std::min(a.x(), b.x()), maxX = std::max(a.x(), b.x());
    const double minY = std::min(a.y(), b.y()), maxY = std::max(a.y(), b.y());
    const double dx = handleDepth(maxX - minX), dy = handleDepth(maxY - minY);
    if (p.x() < minX - 30 || p.x() > maxX + 30 || p.y() < minY - 30 || p.y() > maxY + 30)
        return QStringLiteral("default");
    const QString h = p.x() < minX + dx ? "l" : p.x() > maxX - dx ? "r" : "";
    const QString v = p.y() < minY + dy ? "b" : p.y() > maxY - dy ? "t" : "";
    if (h.isEmpty() && v.isEmpty())
        return QStringLiteral("move");
    return v + h + QStringLiteral("-resize");
}

QString CropTool::cursorName(const QPointF& at) const
{
    return mouseMode(at);
}

void CropTool::reset()
{
    on = false;
    mmode = QStringLiteral("default");
    Painter::shared().repaintRequested = 1;
}

void CropTool::setSelection(const std::optional<Rect>& rect)
{
    if (rect) {
        selection = *rect;
        on = true;
    } else {
        on = false;
    }
    Painter::shared().repaintRequested = 1;
}

void CropTool::layout(bool animated)
{
    (void)animated;
    layer->setHidden(!on);
}

void CropTool::mouseDown(const QPointF& at, const MouseEvt& event, int button)
{
    (void)at; (void)event; (void)button;
    mousePressed = true;
}

void CropTool::mouseDragged(const QPointF& at, const MouseEvt& event)
{
    (void)at; (void)event;
}

void CropTool::mouseUp(const QPointF& at, const MouseEvt& event)
{
    (void)at; (void)event;
    mousePressed = false;
}

void CropTool::mouseMoved(const QPointF& at)
{
    (void)at;
}

void CropTool::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event; (void)key;
}
