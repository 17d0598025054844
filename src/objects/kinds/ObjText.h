#pragma once

#include "canvas/OneShotTimer.h"
#include "objects/ProtoObject.h"
#include "platform/layers/ShapeLayer.h"

#include <QFont>
#include <QPointer>

#include <vector>

class TextEditorView;

// A block of plain text typed on the image: in a filled rounded box of the object's colour with
// a speech-bubble pointer, or boxless in the object's colour with an outline in the colour
// behind it. Typed into the one editor view all texts share; rendered once per change into an
// image (the "shot") that the canvas only composites.
class ObjText : public ProtoObject {
public:
    enum class AnnotationStyles { pointy = 0, goofy = 1 };

    ObjText(ObjectHandlers* parent, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control);
    ~ObjText() override;

    QString typeName() const override { return QStringLiteral("Glimra.ObjText"); }

    std::vector<double> fontsizes = {12, 14, 17, 20, 28, 40, 55, 77, 110, 150};
    QPointer<TextEditorView> editor;
    QString text;
    layers::Layer::Ptr lbox;
    layers::ShapeLayer::Ptr lpointer;
    layers::Layer::Ptr ltshot;
    QString textMode = QStringLiteral("editor");
    double maxWidth = 300;
    double mouseDownTime = 0;
    bool nobg = false;
    AnnotationStyles style = AnnotationStyles::pointy;
    double pPerc = 0.38;
    double pDist = 30;
    QString pSide = QStringLiteral("b");
    bool initialized = false;
    OneShotTimer tmrRender;

    // The font size in points of the size index (the nearest entry outside the table).
    double fontSize() const;

    // Editing (the shared view).
    void appendText(const QString& addition) override;
    void startEditing();
    void stopEditing();
    void attachEditor();
    void applyEditorGeometry();
    void applyEditorStyle();
    void applyLineHeight(double height);
    void refreshEditor();
    void loadEditor();
    void loadEditorHeadless();
    void commitEdit() override;

    // Rendering.
    void preRender();
    void scheduleRenderThrottled();
    void scheduleRenderDebounced();
    // Lays the text out without a view and draws it, with its box or its outline, into the shot.
    void renderHeadless();
    // The distance in points between the box's edge and the text, across and down.
    QPointF textInsets() const;
    // The text's font and colour, and the fixed height of its lines, in points.
    QFont textFont() const;
    QColor textColor() const;
    double lineHeight() const;

    void attach(const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control) override;
    void layout() override;
    void deselect() override;
    void escape() override;
    QString getCursor(double x, double y) override;
    void mouseDown(double x, double y, const MouseEvt& event, int button) override;
    void mouseDrag(double x, double y, const MouseEvt& event, int button) override;
    void mouseUp(double x, double y, const MouseEvt& event, int button) override;
    void keyDown(const QKeyEvent* event, const KeyEvt& key) override;
    void keyUp(const QKeyEvent* event, const KeyEvt& key) override;
    bool isEmpty() const override;
    Rect effectiveRect() const override;
    void stepSize(int delta) override;
    std::optional<QString> getParam(const QString& name) const override;
    void setParam(const QString& name, const QString& value) override;
    QString dump() const override;
    void restore(const QString& json) override;
    void remove() override;
    QString labelText() const override { return text; }

    // The line-height cache of the shared view.
    static double& cachedLineHeight();
    // The text the shared view shows for editing, if any.
    static ObjText*& editorOwner();

    // The box the text needs, in points: its used width and height plus the insets.
    QSizeF boxSize(const QString& content) const;

private:
    void restyle();
    void stopEditingMainThread();
    void preRenderMainThread();
    void placeEditor();
    // The box follows the editor's size while typing (top edge kept).
    void followEditor(bool repaint = true);
    void schedule(bool throttled);
    bool isEditingNow() const { return state == "editing"; }
    // Whether loading the shared view now would take it from a text being typed elsewhere.
    bool viewBusyElsewhere() const;
    QMetaObject::Connection editorChanged_;
    double editorZoom_ = 0; // the zoom the editor was last laid out for
    // The scale the editor shows the text at: the canvas's zoom, or 1 while the view itself is
    // drawn into the shot.
    double editorScale() const;
    bool drawingView_ = false;
    // Draws the shared view, laid out at full size, into the shot.
    void renderView();
    // Shows a rendered image of a size in points.
    void showShot(const QImage& shot, const QSizeF& points);
    QString editorSheet_;
};

namespace kinds {
void registerObjText();
} // namespace kinds
