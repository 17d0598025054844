#pragma once

#include "objects/kinds/ObjRectangleBasic.h"

#include <QImage>

#include <map>
#include <optional>

// A picture placed over the screenshot: moved, resized with its proportions kept at the corners,
// framed with a rounded border, made half transparent, and written with the screenshot under it
// as the two frames of a GIF.
class ObjImage : public ObjRectangleBasic, public HoldsImage {
public:
    ObjImage(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjImage"); }

    std::optional<QImage> image;
    QString imageHash;

    // The pictures of every overlay of this run, by image hash: the saved form carries only the hash.
    static std::map<QString, QImage>& overlayImages();

    void setImage(const QImage& img) override;
    std::optional<QImage> heldImage() const override { return image; }
    // The two-frame GIF of the overlay and the screenshot under it.
    virtual void saveGIF();

    void layout() override;
    QString hitTest(double x, double y) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    bool takesKey(const KeyEvt& key) const override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;
};

namespace kinds {
// Makes the kind known to the object manager under its kind name.
void registerObjImage();
} // namespace kinds
