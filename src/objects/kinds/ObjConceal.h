#pragma once

#include "capture/PixelMagic.h"
#include "objects/ProtoObject.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

class ObjectHandlers;

// A concealed area: the pixels of the screenshot under a rectangle are replaced by a rendered
// bitmap, a pixelation of random blocks or a fill of gradients between the area's edges, over
// the whole area or only over the lines of text recognised in it. It always renders from the
// loaded screenshot, never from other annotations.
class ObjConceal : public ProtoObject {
public:
    ObjConceal(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjConceal"); }

    layers::Layer::Ptr lbitmap;
    QString fillMode = QStringLiteral("pixelate");

    // Renders the concealment of the current rectangle and mode into lbitmap.
    virtual void reconceal();
    // Shows a finished bitmap (bottom-left origin in its painter) and repaints.
    virtual void postReconceal(const QImage& bitmap);
    // The loaded capture under the area; nothing when there is none or the area is empty.
    virtual std::optional<QImage> sourceImage();
    // Draws the pixelation of a region (image pixels) at an offset of the bitmap.
    virtual void pixelate(QPainter& ctx, const QRectF& region, const QPointF& offset);
    // The smallest block of the pixelation of a region of the capture: a few points, more for
    // taller text, grown by the size.
    double pixelCell(const CurrentImage& captured, const QRectF& region) const;
    // Draws the gradient fill of a region (image pixels) at an offset of the bitmap.
    static void erase(QPainter& ctx, const QRectF& region, const QPointF& offset);
    // The recognised text boxes (pixels of the source image, origin bottom left) concealed by
    // the base mode, then the continuation.
    void concealTextBoxes(const std::vector<PixelMagic::TextBox>& boxes, const QString& mode, QPainter& ctx,
                          const std::function<void()>& then);

    // Whether the area shows a render of what lies under it now, and whether the last render
    // failed (the area is then covered opaquely).
    bool isRendered() const;
    bool renderFailed() const { return failed_; }
    // Whether the text of the area is being recognised; until it is, the whole area is covered.
    bool recognitionPending() const;
    // Waits for a pending recognition and shows its result now.
    void finishPendingRecognition();

    // Paints every concealed area of a document over a part of the loaded capture, whose top-left
    // pixel is at origin in the capture's own top-left pixel space. An area without a current
    // render is covered opaquely, so the part holds no pixel that an area hides.
    static void coverConcealed(QImage& part, const QPoint& origin, const ObjectHandlers* document);
    // A text that changes whenever what coverConcealed paints changes; empty without an area.
    static QString concealedStamp(const ObjectHandlers* document);

    void layout() override;
    void escape() override;
    QString hitTest(double x, double y) override;
    void move(double dx, double dy) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    void stepSize(int delta) override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;
    void prepareForExport() override;

    // A new bitmap of a size, fully transparent, and a painter on it whose origin is its bottom
    // left; a null image when it cannot be made.
    static QImage newBitmap(int width, int height);
    static void flipToBottomLeft(QPainter& p, int height);

private:
    // The text that says what the last render was made from; a render is current while it holds.
    QString renderStamp() const;
    // A transparent bitmap of the area's size; a null one, reported and covered, when there is no room.
    QImage areaBitmap();
    // Covers the area opaquely after a failed render and tells the user once.
    void coverAfterFailure(const QString& why);

    // The capture rectangle (top-left pixel space) of the normalised area.
    QRectF captureRect() const;
    // Whether the area shows a bitmap rendered for what it covers now (else it is covered).
    bool showsCurrentBitmap() const;
    // Shows the boxes recognised for a generation, unless a newer render has replaced it.
    void recognitionDone(quint64 generation, const std::optional<std::vector<PixelMagic::TextBox>>& boxes);

    struct Recognition;
    QString stamp_;
    bool failed_ = false;
    quint64 serial_ = 0;     // counts the bitmaps shown, so that a lens notices a new one
    quint64 generation_ = 0; // counts the renders asked for; a late recognition of an older one is dropped
    std::shared_ptr<Recognition> pending_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjConceal();
} // namespace kinds
