// The picture as the user sees it: the capture and the working image with every concealed area
// concealed. Every road that hands out the picture's pixels or its text (recognition, the cut-out,
// the colour and edge readers) reads it, so what a concealed area hides on screen stays hidden.
#include "app/AppLogic.h"

#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/ObjectHandlers.h"
#include "output/Exporter.h"

#include <QApplication>
#include <QThread>

#include <cmath>

CurrentImage AppLogic::currentImage()
{
    CurrentImage state = capturedImage();
    if (!state.pixels)
        return state;
    if (QThread::currentThread() != qApp->thread()) {
        // The document lives on the main thread: another thread's reader gets what was made there
        // last, and no pixels at all when that was made from another capture.
        std::lock_guard guard(lockImageData);
        if (!shown_.stamp.isEmpty())
            state.pixels = shown_.from.lock() == state.pixels ? shown_.pixels : nullptr;
        return state;
    }
    const ObjectHandlers* document = &ObjectHandlers::shared();
    const QString stamp = ObjConceal::concealedStamp(document);
    {
        std::lock_guard guard(lockImageData);
        if (stamp.isEmpty()) {
            shown_ = {};
            return state;
        }
        if (shown_.stamp == stamp && shown_.from.lock() == state.pixels) {
            state.pixels = shown_.pixels;
            return state;
        }
    }
    QImage picture = state.pixels->image().copy();
    ObjConceal::coverConcealed(picture, QPoint(0, 0), document);
    // Without room for the copy a reader finds no pixels rather than the concealed ones.
    std::shared_ptr<const PixelSnapshot> made = picture.isNull() ? nullptr : PixelSnapshot::fromImage(picture);
    std::lock_guard guard(lockImageData);
    shown_ = ShownPixels{made, state.pixels, stamp};
    state.pixels = made;
    return state;
}

std::optional<QImage> AppLogic::shownWorkingImage()
{
    if (!imgPrecompiled || imgPrecompiled->isNull())
        return std::nullopt;
    QImage picture = *imgPrecompiled;
    const Framer& f = Framer::shared();
    ObjConceal::coverConcealed(picture, QPoint(int(f.crop.x1), int(f.crop.y1)), &ObjectHandlers::shared());
    return picture;
}

std::optional<QImage> AppLogic::shownCapturePart(const QRect& wanted)
{
    if (!imgSource)
        return std::nullopt;
    const QRect part = wanted.intersected(imgSource->rect());
    if (part.isEmpty())
        return std::nullopt;
    QImage picture = imgSource->copy(part);
    ObjConceal::coverConcealed(picture, part.topLeft(), &ObjectHandlers::shared());
    return picture;
}

std::optional<QImage> AppLogic::renderedWorkingImage(layers::Layer* leftOut)
{
    if (!imgPrecompiled)
        return std::nullopt;
    ObjectHandlers& objects = ObjectHandlers::shared();
    const std::shared_ptr<ProtoObject> active =
        objects.active && *objects.active >= 0 && *objects.active < int(objects.objects.size())
            ? objects.objects[size_t(*objects.active)]
            : nullptr;
    const std::optional<QImage> render = Exporter::compileImage(true, leftOut);
    // The render lays the document out as it is saved; the annotation being worked on comes back.
    if (active)
        if (const std::optional<int> index = objects.indexOf(active.get()))
            objects.select(*index);
    if (!render)
        return std::nullopt;
    // The render keeps the margins of the canvas and the backdrop around the working image.
    if (render->size() == imgPrecompiled->size())
        return render;
    const Backdrop& b = Backdrop::shared();
    const int w = imgPrecompiled->width(), h = imgPrecompiled->height();
    // Image space runs upwards from the render's bottom margin; the render's rows run downwards.
    const QRect working(int(std::round(b.padBL + b.padCL)), int(std::round(render->height() - (b.padBB + b.padCB) - h)),
                        w, h);
    const QRect part = working.intersected(render->rect());
    if (part.isEmpty())
        return std::nullopt;
    return render->copy(part);
}
