// The tool-settings strip: the controls of the armed tool or the selected annotation, each
// writing one named parameter of the active annotation.
#include "editor/ViewController.h"

#include "canvas/EditorHost.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "editor/cellSliderSize.h"
#include "editor/ColorPicker.h"
#include "foundation/controls/CtrlColorButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

namespace {

// Null while no annotation is active, so the helpers below test it before use.
ProtoObject* activeObject()
{
    return ObjectHandlers::shared().activeObj();
}

// Gives nullopt when nothing is active as well, so callers cover both that and an absent parameter
// with one value_or.
std::optional<QString> activeParam(const QString& name)
{
    ProtoObject* o = activeObject();
    return o ? o->getParam(name) : std::nullopt;
}

QString activeKind()
{
    ProtoObject* o = activeObject();
    return o ? o->kindName() : QString();
}

void honourPending()
{
    Painter::shared().honourRequest();
}

// Labels and tips are matched by position. The tips may be fewer than the labels; the segments
// past their end then get none.
CtrlTooltippedSegments* segments(QWidget* parent, const char* name, const QStringList& labels, const QStringList& tips)
{
    auto* s = new CtrlTooltippedSegments(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setSegmentCount(int(labels.size()));
    for (int i = 0; i < labels.size(); ++i) {
        s->setLabel(i, labels[i]);
        if (i < tips.size())
            s->setToolTip(i, tips[i]);
    }
    return s;
}

} // namespace

// The one table that ties a control to its parameter and to the text stored for each segment.
// Codes follow the order of the labels in buildToolSettings: the third fill segment, "40 %",
// stores "40", and the second arrow segment stores "4". The first code also stands in for an
// absent parameter. The pointers are copied as they are now, so the controls must exist before the
// call.
std::vector<ViewController::SegParam> ViewController::segParams() const
{
    return {
        {scLineType, "lineType", {"line", "dash"}},
        {scArrowType, "arrowType", {"0", "4", "1", "2"}},
        {scConcealType, "concealType", {"pixelate", "pixelate-text", "erase", "erase-text"}},
        {scRulerPixels, "rulerPixels", {"px", "pt"}},
        {scFill, "fill", {"-1", "0", "40", "100"}},
        {scShape, "shape", {"rect", "oval"}},
        {scText, "style", {"0", "1"}},
        {scShapeCorrection, "correction", {"x", "s", "c"}},
    };
}

void ViewController::buildToolSettings()
{
    auto* row = new QHBoxLayout(svEditor);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    scLineType = segments(svEditor, "scLineType", {"Solid", "Dashed"}, {"Solid line", "Dashed line"});
    scArrowType = segments(svEditor, "scArrowType", {"➤", "↝", "→", "↔"},
                           {"Arrow", "Hand-drawn arrow", "Line arrow", "Two heads"});
    btnArrowStyle = new QPushButton(QStringLiteral("Style"), svEditor);
    btnArrowStyle->setObjectName(QStringLiteral("btnArrowStyle"));
    scConcealType = segments(svEditor, "scConcealType", {"Pixelate", "Pixelate text", "Erase", "Erase text"},
                             {"Pixelate the area", "Pixelate only the text in the area", "Erase the area",
                              "Erase only the text in the area"});
    scRulerPixels = segments(svEditor, "scRulerPixels", {"px", "pt"}, {"Pixels", "Points"});
    btnTransparency = new QCheckBox(QStringLiteral("Transparency"), svEditor);
    btnTransparency->setObjectName(QStringLiteral("btnTransparency"));
    btnGIF = new QPushButton(QStringLiteral("GIF"), svEditor);
    btnGIF->setObjectName(QStringLiteral("btnGIF"));
    scFill = segments(svEditor, "scFill", {"Hand-drawn", "Outline", "40 %", "Solid"},
                      {"Hand-drawn outline", "Outline only", "Translucent fill", "Solid fill"});
    scShape = segments(svEditor, "scShape", {"▭", "◯"}, {"Rectangle", "Oval"});
    scText = segments(svEditor, "scText", {"Plain", "Handwritten"}, {"Plain text", "Handwritten text"});
    scShapeCorrection = segments(svEditor, "scShapeCorrection", {"Free", "▭", "◯"},
                                 {"No shape correction", "Pull toward a rectangle", "Pull toward an oval"});
    sliderSize = new cellSliderSize(svEditor);
    sliderSize->setObjectName(QStringLiteral("sliderSize"));
    // The sizes every kind keeps.
    sliderSize->setRange(0, ProtoObject::kMaxSize);
    sliderSize->setFixedWidth(110);
    btnColor = new CtrlColorButton(svEditor);
    btnColor->setObjectName(QStringLiteral("btnColor"));
    btnColor->setFixedSize(22, 22);
    btnUnselect = new QPushButton(QStringLiteral("Done"), svEditor);
    btnUnselect->setObjectName(QStringLiteral("btnUnselect"));

    // The controls exist by now, as segParams needs. The table's order is also their order in the
    // row.
    for (const SegParam& p : segParams()) {
        row->addWidget(p.view);
        // The connection outlives the loop and its temporary vector, so the lambda takes its own
        // copy of the entry.
        const SegParam param = p;
        connect(p.view, &CtrlTooltippedSegments::segmentClicked, this, [this, param](int) {
            // The clicked index is ignored because setSegValue asks the control for its selected
            // segment.
            setSegValue(param.view, param.key, param.codes);
            // Whether the Style button is enabled depends on the arrow type, so the strip is set
            // up again after the new type has been stored.
            if (param.key == QLatin1String("arrowType"))
                updateToolSettings(QStringLiteral("ObjArrow"));
        });
    }
    for (QWidget* w : {static_cast<QWidget*>(btnArrowStyle), static_cast<QWidget*>(btnTransparency),
                       static_cast<QWidget*>(btnGIF), static_cast<QWidget*>(sliderSize),
                       static_cast<QWidget*>(btnColor), static_cast<QWidget*>(btnUnselect)})
        row->addWidget(w);
    // One change per finished gesture: a drag is written when the knob is let go.
    connect(sliderSize, &QSlider::valueChanged, this, [this] {
        // Changes made without holding the knob, such as wheel steps, are written at once. Those
        // made during a drag are skipped, and sliderReleased writes the last value.
        if (!sliderSize->isSliderDown())
            editorSetSize();
    });
    connect(sliderSize, &QSlider::sliderReleased, this, [this] { editorSetSize(); });
    connect(btnArrowStyle, &QPushButton::clicked, this, [this] { editorChangeArrowStyle(); });
    connect(btnTransparency, &QCheckBox::clicked, this, [this] { editorSetTransparency(); });
    connect(btnGIF, &QPushButton::clicked, this, [this] { editorGIF(); });
    connect(btnUnselect, &QPushButton::clicked, this, [this] { editorUnselect(); });
    connect(btnColor, &QPushButton::clicked, this, [this] {
        // Holding Alt or Control during the click asks the picker for its custom mode.
        const auto m = QApplication::keyboardModifiers();
        pickColor(btnColor, m.testFlag(Qt::AltModifier) || m.testFlag(Qt::ControlModifier));
    });
    // Clicking a control must not take the keyboard focus from where it is. This runs last because
    // it reaches only the direct children that exist by now.
    for (QWidget* w : svEditor->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setFocusPolicy(Qt::NoFocus);
}

// Shows the control and selects the segment of the stored text: "40" for "fill" is found at index
// 2. An absent parameter takes the first code, and a text outside the codes gives -1, which falls
// back to segment 0.
void ViewController::loadSegValue(CtrlTooltippedSegments* view, const QString& key, const QStringList& codes)
{
    view->setVisible(true);
    const QString value = activeParam(key).value_or(codes.value(0));
    const int index = int(codes.indexOf(value));
    view->setSelectedSegment(index < 0 ? 0 : index);
}

void ViewController::setSegValue(CtrlTooltippedSegments* view, const QString& key, const QStringList& codes)
{
    // The selection may be none or lie past the codes; that is reported and the annotation stays
    // unchanged. Otherwise the index picks the text, so segment 3 of scFill stores "100".
    const int i = view->selectedSegment();
    if (i < 0 || i >= codes.size()) {
        Telemetry::shared().oops(QStringLiteral("setSegValue(view:key:codes:)"),
                                 QStringLiteral("codes[] doesn't have element #") + QString::number(i));
        return;
    }
    ObjectHandlers::shared().setActiveParam(key, codes[i]);
    honourPending();
}

// Sets the strip up for a tool or annotation kind. The optional controls are hidden first, then
// each test shows what it needs. The tests look for a part of the name and are mostly independent,
// so one name may bring up several controls. The values come from the active annotation, with
// defaults when there is none.
void ViewController::updateToolSettings(const QString& tool)
{
    for (const SegParam& p : segParams())
        p.view->setVisible(false);
    for (QWidget* w : {static_cast<QWidget*>(btnArrowStyle), static_cast<QWidget*>(btnTransparency),
                       static_cast<QWidget*>(btnGIF)})
        w->setVisible(false);
    // One copy of the table serves all the loads below. The lambda holds it by reference, which is
    // enough because it is not kept beyond this call.
    const std::vector<SegParam> params = segParams();
    auto load = [this, &params](CtrlTooltippedSegments* view) {
        for (const SegParam& p : params)
            if (p.view == view)
                loadSegValue(p.view, p.key, p.codes);
    };

    if (tool.contains("Line"))
        load(scLineType);
    if (tool.contains("Arrow")) {
        load(scArrowType);
        // Only types "0" and "4", the first two segments, have the button enabled, and only with
        // an active annotation. Without one the type reads as empty and the button is shown
        // disabled.
        const QString type = activeParam("arrowType").value_or(QString());
        btnArrowStyle->setVisible(true);
        btnArrowStyle->setEnabled(activeObject() && (type == "0" || type == "4"));
    }
    if (tool.contains("Counter")) {
        btnArrowStyle->setVisible(true);
        // The button is shared with the arrows, which may have left it disabled.
        btnArrowStyle->setEnabled(true);
    }
    if (tool.contains("Conceal")) {
        load(scConcealType);
        btnColor->setVisible(false);
    } else {
        btnColor->setVisible(true);
        // An absent color reads as black, and so does a text that does not give a valid color.
        const QColor c = PixelMagic::cgColor(activeParam("color").value_or(QStringLiteral("#000000")), 1.0);
        btnColor->backgroundColor = c.isValid() ? c : QColor(Qt::black);
        btnColor->refreshLayers();
    }
    if (tool.contains("Ruler")) {
        sliderSize->setVisible(false);
        load(scRulerPixels);
    } else {
        sliderSize->setVisible(true);
        bool ok = false;
        const int size = activeParam("size").value_or(QString()).toInt(&ok);
        // Without the blocker, setValue would emit valueChanged and editorSetSize would write the
        // value back to the annotation as if the user had chosen it. A size that is absent or not
        // a number shows as 0.
        const QSignalBlocker quiet(sliderSize);
        sliderSize->setValue(ok ? size : 0);
    }
    if (tool.contains("Image")) {
        btnTransparency->setVisible(true);
        btnGIF->setVisible(true);
        // setChecked does not emit clicked, the signal connected to editorSetTransparency, so
        // loading the state writes nothing back.
        btnTransparency->setChecked(activeParam("transparency").value_or(QString()) == "true");
    }
    if (tool.contains("Rectangle") || tool.contains("Oval"))
        load(scFill);
    if (tool.contains("Spotlight") || tool.contains("Magnifier"))
        load(scShape);
    if (tool.contains("Freehand"))
        load(scShapeCorrection);
    if (tool.contains("Text"))
        load(scText);
    // The size is taken after the controls have been shown or hidden, since the position depends
    // on it. In a view 800 wide, a strip 300 wide goes to x = 496, which leaves 4 at the right
    // edge.
    svEditor->adjustSize();
    svEditor->move(width() - 4 - svEditor->width(), 4);
}

void ViewController::muteToolSettings()
{
    svEditor->scheduleMute(0.3);
}

// Stores the number as decimal text, the form updateToolSettings parses when it loads the slider.
void ViewController::editorSetSize()
{
    ObjectHandlers::shared().setActiveParam(QStringLiteral("size"), QString::number(sliderSize->value()));
    honourPending();
}

void ViewController::editorChangeArrowStyle()
{
    ObjectHandlers::shared().setActiveParam(QStringLiteral("changeStyle"), QString());
    honourPending();
}

void ViewController::editorSetTransparency()
{
    // The stored words matter: updateToolSettings checks the box for exactly "true".
    ObjectHandlers::shared().setActiveParam(QStringLiteral("transparency"),
                                            btnTransparency->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    honourPending();
}

void ViewController::editorGIF()
{
    // An action sent by the same route as a setting; no control of the strip is read for it.
    ObjectHandlers::shared().setActiveParam(QStringLiteral("saveGIF"), QString());
}

void ViewController::editorUnselect()
{
    // The annotation is released before the tool changes, and the repaint comes last so that it
    // draws the state after both.
    ObjectHandlers::shared().deactivate();
    EditorHost::current().selectCropTool();
    Painter::shared().repaintNow(false);
}

void ViewController::pickColor(CtrlColorButton* sender, bool custom)
{
    // The picker is made on first use and kept. Its colors are set on every opening, because
    // another annotation may be active by then.
    if (!colorPicker)
        colorPicker = std::make_unique<ColorPicker>();
    const QString consumer = activeKind();
    colorPicker->setColors(ObjectHandlers::shared().activePalette(), consumer);
    colorPicker->show(sender, consumer, custom, [this](const QColor& c) { colorPicked(c); });
}

// The kind is looked up when a color arrives, not when the picker opened. The color also becomes
// the default for new work unless the active kind is a Highlighter; with nothing active the kind
// is empty, so the default is set then too.
void ViewController::colorPicked(const QColor& color)
{
    const QString hex = PixelMagic::hexString(color);
    if (!activeKind().contains(QLatin1String("Highlighter")))
        Settings::shared().setDefaultColor(hex);
    ObjectHandlers::shared().setActiveParam(QStringLiteral("color"), hex);
}
