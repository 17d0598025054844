#pragma once

#include "canvas/CanvasEvents.h"
#include "canvas/KeyEvt.h"
#include "capture/PixelSnapshot.h"
#include "foundation/Rect.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QKeyEvent>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>

// The editor's selection tool: the one selection rectangle of the canvas, in image pixels
// (origin bottom left, y up), with its eight handles, its labels and its keys. One shared instance.
// Sources: CropTool.cpp (selection and mouse), CropToolLayout.cpp (layers, labels, keys),
// CropToolAdjust.cpp (edge adjustment, flood fill), CropToolContrast.cpp (contrast read-out).
class CropTool {
public:
    static CropTool& shared();
    static bool exists();
    static void resetShared();

    // (WCAG ratio, APCA lightness contrast)
    using ContrastPair = std::pair<double, double>;

    bool on = false;
    Rect selection{0, 0, 100, 100};
    std::optional<Rect> suggestion;
    QString mmode = QStringLiteral("default");
    double mdsx = 0, mdsy = 0;
    Rect mouseDownSelection{0, 0, 100, 100};
    std::optional<ContrastPair> contrast;
    layers::ShapeLayer::Ptr lshade;
    layers::Layer::Ptr lwhite;
    layers::Layer::Ptr lblack;
    layers::Layer::Ptr lsuggestion;
    layers::TextLayer::Ptr ltext;
    layers::TextLayer::Ptr ltextContrast;
    layers::TextLayer::Ptr ltcrop;
    layers::Layer::Ptr ltextbg;
    layers::Layer::Ptr ltextbgContrast;
    layers::Layer::Ptr layer;
    double tmMouseDown = 0;
    bool mousePressed = false;

    // ---- Selection and mouse (CropTool.cpp) ---------------------------------------------------
    void normalizeSelection();
    void mouseDown(const QPointF& at, const MouseEvt& event, int button);
    void mouseDragged(const QPointF& at, const MouseEvt& event);
    void mouseUp(const QPointF& at, const MouseEvt& event);
    void keepSelectionInside();
    void clampEdges(const QString& edge);
    // The gesture a press at a view point would start ("default", "move", "l-resize", ...).
    QString mouseMode(const QPointF& at) const;
    QString cursorName(const QPointF& at) const;
    void reset();
    void setSelection(const std::optional<Rect>& rect);

    // ---- Layers, labels and keys (CropToolLayout.cpp) ----------------------------------------
    void layout(bool animated);
    void mouseMoved(const QPointF& at);
    void keyDown(const QKeyEvent* event, const KeyEvt& key);
    void expandSelection();
    // The size label's text: "640×480" + hair space + "px", or in points.
    static QString sizeLabel(const Rect& selection, double dpr, bool points);
    // The contrast label's text for a read-out and the "contrastType" setting.
    static QString contrastLabel(const ContrastPair& value, const QString& contrastType);

    // ---- Edge adjustment and flood fill (CropToolAdjust.cpp) -----------------------------------
    void smartAdjust();
    void adjustSide(const QString& side);
    void floodFillSelect(const QPointF& at);
    // The four trims in their fixed order: left, right, bottom, top.
    static Rect fourEdgeAdjustment(const Rect& rect);

    // ---- Contrast read-out (CropToolContrast.cpp) --------------------------------------------
    std::optional<ContrastPair> getContrast(const Rect& crop) const;
    void updateContrast();
    // The measurement itself, on a copy of the state: the pixel copy, the crop of the current
    // image in it, the selection. Safe on any thread.
    static std::optional<ContrastPair> measureContrast(const CurrentImage& image, const Rect& crop,
                                                       const Rect& selection);
    // The sampling step for a selection: at most about 640,000 pixels are read.
    static double samplingStep(double width, double height);
    // The press on the contrast label: Option flips the kind, otherwise the explanation.
    void contrastLabelClicked(bool option);
    // Measurements started so far; a result is shown only while it is the newest.
    quint64 contrastGeneration() const { return contrastGeneration_; }

private:
    CropTool();
    void requestRepaint();
    bool pointsMode() const;
    double dprValue() const;

    quint64 contrastGeneration_ = 0;
    quint64 serial_ = 0;
};
