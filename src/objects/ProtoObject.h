#pragma once

#include "canvas/CanvasEvents.h"
#include "canvas/KeyEvt.h"
#include "foundation/Rect.h"
#include "objects/Knob.h"
#include "platform/layers/Layer.h"

#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ObjectHandlers;

// The base of every annotation: its rectangle in image pixels (origin bottom left, y up), its
// state name, colour and size index, its handles, its layer among the objects and its layer
// among the handles. Pointer positions handed to it are canvas device pixels.
class ProtoObject {
public:
    virtual ~ProtoObject() = default;
    ProtoObject(const ProtoObject&) = delete;
    ProtoObject& operator=(const ProtoObject&) = delete;

    // The module-qualified type name ("Glimra.ObjArrow").
    virtual QString typeName() const = 0;
    // The kind name: the type name after its first ".".
    QString kindName() const;

    layers::Layer::Ptr layer;
    layers::Layer::Ptr lcontrol;
    Rect rect{0, 0, 0, 0};
    QString state = QStringLiteral("creating");
    ObjectHandlers* parent = nullptr;
    double mdsx = 0;
    double mdsy = 0;
    Rect mouseDownRect{0, 0, 100, 100};
    QColor color;
    // An index into the kind's size table; kept as read or restored, so every use clamps it
    // (sizeIndex). The size steps and the size parameter keep it within 0...kMaxSize.
    static constexpr int kMaxSize = 7;
    int size = 1;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::optional<QStringList> preferredPalette;
    bool wantsSpotlight = false;

    // The size index within a table of count entries.
    int sizeIndex(int count) const { return clampIndex(size, count); }
    static int clampIndex(qint64 value, int count);

    // Highlights the handles within the tolerance of a canvas point.
    void highlightKnobs(double x, double y);

    virtual void attach(const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    // Moves the given edges (image pixels); answers, per edge in the order left, bottom, right,
    // top, whether it now lies exactly on its value.
    struct EdgeFlags {
        bool left = false, bottom = false, right = false, top = false;
    };
    virtual EdgeFlags setRect(std::optional<double> left, std::optional<double> bottom, std::optional<double> right,
                              std::optional<double> top);
    virtual Rect bounds() const { return effectiveRect(); }
    virtual Rect snapRect() const { return effectiveRect(); }
    virtual void shift(double dx, double dy);
    virtual void layout();
    virtual std::optional<QPainterPath> cutoutPath() const { return std::nullopt; }
    virtual void deselect();
    virtual void select();
    virtual void escape();
    virtual QString getCursor(double x, double y);
    virtual QString hitTest(double x, double y);
    virtual void mouseDown(double x, double y, const MouseEvt& event, int button);
    virtual void move(double dx, double dy);
    virtual void mouseDrag(double x, double y, const MouseEvt& event, int button);
    virtual void mouseUp(double x, double y, const MouseEvt& event, int button);
    // The alternate style of kinds that have one; the base has none.
    virtual void cycleStyle(const QPointF& point, const MouseEvt& event, int button)
    {
        (void)point; (void)event; (void)button;
    }
    // event is null for keys made from modifier changes.
    virtual void keyDown(const QKeyEvent* event, const KeyEvt& key);
    // How far an arrow key moves or sizes: a pixel with "realPixels", else a point; ten with Shift.
    static double arrowKeyStep(const KeyEvt& key);
    // The arrow keys on the rectangle: a move, or with Command a resize that keeps the top edge.
    // False for any other key.
    bool moveOrSizeByArrow(const KeyEvt& key, double step);
    virtual void keyUp(const QKeyEvent* event, const KeyEvt& key) { (void)event; (void)key; }
    // Letter keys the object acts on while it is selected, which the editor's own one-key
    // commands (the tool keys) then leave to it.
    virtual bool takesKey(const KeyEvt& key) const { (void)key; return false; }
    // Detaches the object's layers and handles.
    virtual void remove();
    virtual bool isEmpty() const { return rect.width == 0 && rect.height == 0; }
    // Whether a creation released at once under 5 points each way counts as an accidental click.
    virtual bool dropsWhenClickSized() const { return true; }
    virtual Rect effectiveRect() const;
    virtual void prepareForExport() {}
    // The number a counter shows, the text a text object holds (the summaries of a document).
    virtual std::optional<int> counterNumber() const { return std::nullopt; }
    virtual QString labelText() const { return QString(); }
    // Adds text at the end of the text being typed (text objects).
    virtual void appendText(const QString& text) { (void)text; }
    // Ends an edit in progress (typing) so that the saved form holds it; dump() never does this.
    virtual void commitEdit() {}

    // Parameters by name: numbers as decimal text, colours as "#RRGGBB", flags "true"/"false".
    virtual void stepSize(int delta);
    virtual std::optional<QString> getParam(const QString& name) const;
    virtual void setParam(const QString& name, const QString& value);
    // The remembered defaults of this object's class ("Glimra.ObjArrow: arrowStyle").
    void saveDefault(const QString& name, const QString& value) const;
    QString loadDefault(const QString& name, const QString& defaultValue) const;

    // The saved form as JSON text; restore() of a text that does not decode changes nothing.
    virtual QString dump() const;
    virtual void restore(const QString& json);

    void keepInsideCanvas();
    void cropToCanvas();

    // Reads the remembered "size" of the object's own class; the manager calls it right after
    // construction, when the most derived type name is known.
    void loadRememberedSize();

    // A decimal integer: an optional sign, then digits only; nothing for anything else.
    static std::optional<qint64> parseDecimal(const QString& text);

protected:
    ProtoObject(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    // The fields every kind's saved form starts with.
    struct BaseDump {
        Rect rect;
        int size = 0;
        QString color;
    };
    nlohmann::json baseDump() const;
    // Nothing when a required key is missing or of the wrong type.
    static std::optional<BaseDump> readBaseDump(const nlohmann::json& record, bool withColor = true);
    void applyBaseDump(const BaseDump& d);

    // Whether a canvas point hits a shown handle; its cursor, or an empty text.
    QString knobAt(double x, double y) const;
};

// An annotation that carries a picture (the image overlay): pasted pictures go into it and a
// copy of it puts the picture on the clipboard.
class HoldsImage {
public:
    virtual ~HoldsImage() = default;
    virtual void setImage(const QImage& image) = 0;
    virtual std::optional<QImage> heldImage() const = 0;
};
