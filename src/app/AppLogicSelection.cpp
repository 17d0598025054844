// Selection commands: the crop tool's selection turned into annotation objects.
#include "app/AppLogic.h"

#include "canvas/Framer.h"
#include "canvas/KeyEvt.h"
#include "canvas/Painter.h"
#include "editor/CropTool.h"
#include "foundation/KeyLabel.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjRuler.h"
#include "objects/ObjectHandlers.h"

#include <cmath>

namespace {

// Turns the crop tool's selection into annotation objects: one of a given type, an erasing
// concealment, or a pair of rulers along its sides. The commands do nothing while the crop tool is
// off, and use the selection before they reset the tool. Imprinting only requests a repaint, while
// the other two repaint at once.
void trackDraw(const QString& object, const QString& method)
{
    Telemetry::shared().track(QStringLiteral("draw"),
                              {{"object", object.toStdString()},
                               {"color", Settings::shared().getString(QStringLiteral("defaultColor"), QStringLiteral("#FF0C01")).toStdString()},
                               {"method", method.toStdString()}});
}

} // namespace

void AppLogic::imprintSelection(const QString& type, const KeyEvt& key)
{
    CropTool& crop = CropTool::shared();
    if (!crop.on)
        return;
    ObjectHandlers::shared().addObject(type, crop.selection);
    crop.reset();
    trackDraw(type, QStringLiteral("imprint:") + keyLabel(key.code, key.modifiers.shift, key.modifiers.command));
    Painter::shared().repaintRequested = 1;
}

void AppLogic::eraseSelection()
{
    CropTool& crop = CropTool::shared();
    if (!crop.on)
        return;
    auto object = ObjectHandlers::shared().addObject(QStringLiteral("ObjConceal"), crop.selection);
    auto* conceal = dynamic_cast<ObjConceal*>(object.get());
    if (!conceal)
        return;
    // Set before reconceal(), so that the object is worked out anew in erase mode.
    conceal->fillMode = QStringLiteral("erase");
    conceal->reconceal();
    crop.reset();
    Painter::shared().repaintNow(false);
}

void AppLogic::imprintSelectionSize()
{
    CropTool& crop = CropTool::shared();
    if (!crop.on)
        return;
    const Rect s = crop.selection;
    // A selection dragged backwards has negative sides: x1 = 300 with width -100 becomes left 200
    // and width 100.
    const double left = std::min(s.x1, s.x1 + s.width), bottom = std::min(s.y1, s.y1 + s.height);
    const double width = std::abs(s.width), height = std::abs(s.height);
    const double r = Framer::shared().dpr();
    const double rulerDpr = Settings::shared().getBool(QStringLiteral("realPixels"), false) ? 1 : r;
    ObjectHandlers& objects = ObjectHandlers::shared();
    // One ruler stands to the right, one below, at distances scaled by the pixel ratio. With r =
    // 2, a selection at (100, 100) of 400 by 300 gives Rect{506, 100, 2, 300} and Rect{100, 92,
    // 400, 2}.
    struct Ruler {
        Rect rect;
        bool vertical;
        double tdist;
    } rulers[] = {{Rect{left + width + 3 * r, bottom, r, height}, true, 12.0},
                  {Rect{left, bottom - 4 * r, width, r}, false, -20.0}};
    for (const Ruler& ruler : rulers) {
        auto* made = dynamic_cast<ObjRuler*>(objects.addObject(QStringLiteral("ObjRuler"), ruler.rect).get());
        // If one object is not a ruler, the other is still set up.
        if (!made)
            continue;
        made->dpr = rulerDpr;
        made->setVertical(ruler.vertical);
        made->tperc = 0.5;
        made->tdist = ruler.tdist;
        made->flipIfNeeded = true;
    }
    crop.reset();
    objects.deactivate();
    trackDraw(QStringLiteral("ObjRuler"), QStringLiteral("imprintSelectionSize"));
    Painter::shared().repaintNow(false);
}
