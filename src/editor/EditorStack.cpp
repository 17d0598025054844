/*
 * Joins the layers owned by the editor's singletons under the painter's parent layer and keeps
 * them laid out. attach() also hands the painter pointers to these layers, so it has to run before
 * the painter can use them. layout() then works through the singletons in turn, the backdrop
 * first.
 */
#include "editor/EditorStack.h"

#include "backdrop/Backdrop.h"
#include "editor/CropTool.h"
#include "editor/FrameHandlers.h"
#include "editor/Ruler.h"
#include "objects/ObjectHandlers.h"

namespace {

void attachTo(const layers::Layer::Ptr& parent, const layers::Layer::Ptr& layer)
{
    // Either side may be null and then nothing is added, so attach() can take a painter without a
    // parent.
    if (parent && layer)
        parent->addSublayer(layer);
}

} // namespace

EditorStack& EditorStack::shared()
{
    static EditorStack stack;
    return stack;
}

void EditorStack::attach(Painter& painter)
{
    const layers::Layer::Ptr& parent = painter.parent;
    Backdrop& backdrop = Backdrop::shared();
    if (parent) {
        parent->addSublayer(backdrop.lbackdrop);
        painter.lbackdrop = backdrop.lbackdrop;
    }
    ObjectHandlers& objects = ObjectHandlers::shared();
    attachTo(parent, objects.lcanvasBorder);
    attachTo(parent, objects.layer);
    painter.lobjects = objects.layer;
    objects.lcanvas->addSublayer(painter.lscr);
    objects.layer->addSublayer(objects.lcurtain);
    // The negative position keeps the curtain beneath siblings left at zero, although it is added
    // later.
    objects.lcurtain->setZPosition(-10);

    attachTo(parent, objects.lcontrol);
    painter.lobjectsControl = objects.lcontrol;

    painter.lcrop = CropTool::shared().layer;
    painter.lzmarquee = FrameHandlers::shared().lmarquee;
    painter.lruler = Ruler::shared().layer;
    attachTo(parent, painter.lcrop);
    attachTo(parent, painter.lzmarquee);
    attachTo(parent, painter.lruler);
}

void EditorStack::updatePadding()
{
    Backdrop::shared().updateCanvasPadding();
}

QPointF EditorStack::imageOffset() const
{
    const Backdrop& backdrop = Backdrop::shared();
    // Left and bottom padding, because y runs upwards and the offset counts from the lower left
    // corner.
    return QPointF(backdrop.padCL, backdrop.padCB);
}

void EditorStack::layout(bool animate)
{
    Backdrop& backdrop = Backdrop::shared();
    backdrop.layout();
    // The canvas around the image takes the image's edge colour (found once per crop).
    ObjectHandlers::shared().lcanvas->setBackgroundColor(backdrop.bestCanvasColor());
    ObjectHandlers::shared().updateCurtain();
    CropTool::shared().layout(animate);
    Ruler::shared().layout();
}
