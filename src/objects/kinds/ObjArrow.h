#pragma once

#include "objects/ProtoObject.h"
#include "objects/kinds/ArrHelper.h"
#include "platform/layers/ShapeLayer.h"

#include <QPainterPath>
#include <QPointF>

#include <array>
#include <optional>
#include <vector>

// The arrow: from the start (rect.x1, rect.y1) along the vector (rect.width, rect.height), which
// keeps its signs; straight, or bent into a circular arc through the curve handle. Its type is its
// look: 0 a filled outline from a template, 1 a stroked line with an open head, 2 heads at both
// ends, 4 hand-drawn, reproducible from a seed kept in its saved form.
class ObjArrow : public ProtoObject {
public:
    ObjArrow(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    QString typeName() const override { return QStringLiteral("Glimra.ObjArrow"); }

    // Body widths in points per size index.
    static constexpr std::array<double, 10> arrowWidths = {1, 2, 3, 4, 6, 10, 14, 20, 28, 40};
    // Per style: body width at the tail, at the head, and head length, in template units.
    struct Profile {
        double w1, w2, h;
    };

    int style = 0;
    int type = 0;
    double midpa = 0; // curve angle from the start-to-end direction to the curve handle, radians
    double midpd = 0.5; // the curve handle's distance from the start, in arrow lengths
    QPointF center;
    double radius = 0;
    double width = 0; // body width in image pixels, as last laid out
    bool reversed = false;
    QString pathStamp;
    std::vector<Profile> arrProfiles = {{28, 36, 98}, {22, 28, 78}, {24, 24, 46}, {60, 60, 43}};
    std::optional<quint64> seed;
    std::vector<double> rnd;
    layers::ShapeLayer::Ptr lshape;

    void layout() override;
    QString hitTest(double x, double y) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void cycleStyle(const QPointF& point, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    void keyUp(const QKeyEvent* event, const KeyEvt& key) override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;

    // The curved template arrow (type 0): its body along the arc and the template's head.
    virtual QPainterPath curvedPath(double x, double y, double dx, double dy, double headScale, double tailScale,
                                    const ArrHelper::Shape& shapes);
    // The hand-drawn arrow (type 4), straight and curved, and its head.
    virtual QPainterPath handDrawnPath(double x, double y, double dx, double dy, double headScale, double w);
    virtual QPainterPath handDrawnCurvedPath(double x, double y, double dx, double dy, double headScale, double w);
    virtual QPainterPath handDrawnHead(bool closed, const QPointF& tip, const QPointF& base, double w);
    // The cache key of the hand-drawn shape: geometry, style, type, curve, size and seed.
    virtual QString stamp(double x, double y, double dx, double dy) const;
    // Draws a seed when there is none, and derives the 100 numbers of the hand-drawn shape from it.
    virtual void makeRandom();
    void nextStyle();

    // The body width (image pixels) of an arrow of a length at a size index and ratio.
    static double bodyWidth(double length, int size, double dpr);
    // How much the head and the tail of an arrow of a length are scaled: long arrows get a larger
    // head and a thinner tail, short ones shrink as a whole.
    struct Scales {
        double head, tail;
    };
    static Scales lengthScales(double length, int size);
    // The 100 numbers in [0, 1] a seed gives.
    static std::vector<double> randomNumbers(quint64 seed);

private:
    void placeKnobs();
    void recomputeCircle();
    // A fresh seed (type 4's "changeStyle" and Command-R).
    void reseed();
    QString activeKindName() const;
};

namespace kinds {
void registerObjArrow();
} // namespace kinds
