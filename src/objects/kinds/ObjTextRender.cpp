// Drawing a text annotation: the layers it places on every layout, and the render of its text,
// with its box or its outline, into the image its shot layer shows.
#include "objects/kinds/ObjText.h"

#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/Contrast.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/BoxShape.h"
#include "objects/kinds/OTHelper.h"
#include "objects/kinds/TextEditorView.h"
#include "objects/ObjectHandlers.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/layers/Transaction.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A device on which one point is one pixel: texts are laid out in points.
QPaintDevice* pointDevice()
{
    // 2835 dots per metre is about 72 per inch, which makes a font's point one pixel. The image is
    // static, so the pointer handed out stays valid for layouts that keep it.
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(2835);
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return &device;
}

// The text laid out in lines of a fixed height, wrapped at a width, in points.
struct LaidOut {
    // Held by pointer because a QTextLayout cannot be copied; the layouts are kept so that they
    // can be drawn after measuring.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    QSizeF used;
};

// Splits at line breaks and stacks each paragraph's wrapped lines at a fixed step. An empty
// paragraph still yields one line, so "ab", a blank line and "cd" at a line height of 23 are 69
// high. The formats are optional and change the drawing, not the wrapping.
LaidOut layOut(const QString& text, const QFont& font, double width, double lineHeight,
               const QList<QTextLayout::FormatRange>& formats = {})
{
    LaidOut out;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    double y = 0, used = 0;
    bool glyphs = false;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font, pointDevice());
        layout->setTextOption(option);
        if (!formats.isEmpty()) {
            QList<QTextLayout::FormatRange> ranges = formats;
            // Each range is stretched to the paragraph at hand, so a caller gives only the start
            // and the format.
            for (auto& r : ranges)
                r.length = int(paragraph.size());
            layout->setFormats(ranges);
        }
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += lineHeight;
            // The advance is capped at the wrap width, so a line running past it cannot widen the
            // box.
            used = std::max(used, std::min(line.horizontalAdvance(), width));
        }
        layout->endLayout();
        glyphs = glyphs || !paragraph.trimmed().isEmpty() || paragraph.size() > 0;
        out.paragraphs.push_back(std::move(layout));
    }
    // Line breaks alone have no advance, so such a text measures zero however many lines it has,
    // and callers treat it as empty.
    out.used = glyphs && used > 0 ? QSizeF(used, y) : QSizeF(0, 0);
    return out;
}


} // namespace

// A boxed text gets wider insets as it grows longer. At 20 points, 50 characters give the factor
// 1.25 and S = 25, so the insets are 10 across and 6 down. Boxless at 20 points they are 5 and 2.
// The length is that of the text field, not of what the view holds.
QPointF ObjText::textInsets() const
{
    const double fs = fontSize();
    if (nobg)
        return QPointF(roundHalfAway(0.03 * fs + 4), roundHalfAway(0.11 * fs));
    const qsizetype n = text.toUcs4().size();
    const double factor = n <= 40 ? 1.0 : n <= 80 ? 1.25 : n <= 120 ? 1.5 : n <= 160 ? 1.75 : 2.0;
    const double S = factor * fs;
    return QPointF(roundHalfAway(0.417 * S), roundHalfAway(0.25 * S));
}

// The style is applied after the user's typeface, so an installed handwriting face wins over it. A
// typeface that is not installed is passed over and the system font stays. A bright colour takes
// the normal weight, a darker one the medium.
QFont ObjText::textFont() const
{
    const double fs = fontSize();
    const bool bright = PixelMagic::brightness(color) > 0.6;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(bright ? QFont::Normal : QFont::Medium);
    font.setPointSizeF(fs);
    const std::optional<QString> typeface = platform::UserDefaults::standard().string(QStringLiteral("typeface"));
    if (typeface && !typeface->isEmpty() && QFontDatabase::hasFamily(*typeface))
        font.setFamily(*typeface);
    if (style == AnnotationStyles::goofy) {
        // The handwriting face, when it is installed; the plain face otherwise.
        const QString hand = QStringLiteral("Comic Neue");
        if (QFontDatabase::hasFamily(hand)) {
            font.setFamily(hand);
            font.setWeight(QFont::Bold);
            font.setPointSizeF(fs * 1.2);
        }
    }
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QColor ObjText::textColor() const
{
    if (nobg)
        return color.isValid() ? color : QColor(Qt::black);
    return PixelMagic::brightness(color) > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

// Rounded to whole points: at 20 points the plain style gives 23 and the goofy one 32. The editor
// and the headless layout both take their line step from here, which keeps their lines at the same
// height.
double ObjText::lineHeight() const
{
    const double fs = fontSize();
    return roundHalfAway(style == AnnotationStyles::goofy ? fs * 1.2 * 1.324 : fs * 1.15);
}

// At 20 points with short text the insets are 8 and 5, so a used size of 100.3 by 46 gives 101 + 2
// + 16 = 119 by 56. The rounding and the 2 extra points belong to this box only; renderHeadless
// takes the bare laid-out width.
QSizeF ObjText::boxSize(const QString& content) const
{
    const QPointF inset = textInsets();
    const double width = std::max(maxWidth - 2 * inset.x(), 1.0);
    const LaidOut l = layOut(content, textFont(), width, lineHeight());
    // An empty text still shows a line with the caret.
    const QSizeF used = l.used.isEmpty() ? QSizeF(0, lineHeight()) : l.used;
    return QSizeF(std::ceil(used.width()) + 2 + 2 * inset.x(), used.height() + 2 * inset.y());
}

void ObjText::preRender()
{
    boxshape::onMainThread([this] { preRenderMainThread(); });
}

// Draws the shot without the view or through it, by setting. Each use of the shared view is
// guarded by viewBusyElsewhere, because a text being typed elsewhere would otherwise lose its
// caret or its view; in that case the headless way is taken whatever the setting says.
void ObjText::preRenderMainThread()
{
    if (editor && !viewBusyElsewhere()) {
        editor->setReadOnly(true);
        QTextCursor start = editor->textCursor();
        // Moving the caret also drops any selection.
        start.setPosition(0);
        editor->setTextCursor(start);
    }
    if (Settings::shared().getBool(QStringLiteral("headlessTextRendering"), true) || !editor || viewBusyElsewhere())
        renderHeadless();
    else
        renderView();
    // While this text itself is being typed the view stays up and stays its own.
    if (editor && !viewBusyElsewhere() && state != "editing") {
        editor->hide();
        if (editorOwner() == this)
            editorOwner() = nullptr;
    }
    textMode = QStringLiteral("layer");
}

void ObjText::renderHeadless()
{
    const QPointF inset = textInsets();
    const double dx = inset.x(), dy = inset.y();
    const double cw = std::max(maxWidth - 2 * dx, 1.0);
    const double fs = fontSize();
    const QFont font = textFont();
    const double lh = lineHeight();
    const LaidOut laid = layOut(text, font, cw, lh);
    layers::Transaction::Scope still;
    if (laid.used.isEmpty()) {
        ltshot->setContents(QImage());
        textMode = QStringLiteral("layer");
        return;
    }
    // The shot has at least one pixel per point, even if the reported ratio is lower.
    const double s = std::max(boxshape::dpr(), 1.0);
    const double W = laid.used.width() + 2 * dx, H = laid.used.height() + 2 * dy;
    // With a ratio of 2, a box of 116.4 by 56 points becomes 232 by 112 pixels; fractions are cut
    // off.
    const int pw = int(s * W), ph = int(s * H);
    if (pw < 1 || ph < 1) {
        ltshot->setContents(QImage());
        textMode = QStringLiteral("layer");
        return;
    }
    QImage shot(pw, ph, QImage::Format_ARGB32_Premultiplied);
    // An image too large to allocate comes back null; the shot shown before then stays.
    if (shot.isNull())
        return;
    shot.fill(Qt::transparent);
    // The same resolution as pointDevice, so the glyphs are drawn at the size they were laid out
    // for. With the painter scaled by s, everything below is in points.
    shot.setDotsPerMeterX(2835);
    shot.setDotsPerMeterY(2835);
    {
        QPainter p(&shot);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.scale(s, s);
        if (!nobg) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(0, 0, W, H), fs * 0.25, fs * 0.25);
        } else if (text.size() < 1000 && (!parent || parent->lcurtain->isHidden())) {
            // Samples the image under the rect as it stands, before showShot gives it the new
            // size.
            const QColor bg = PixelMagic::detectBG(QRectF(rect.x1, rect.y1, rect.width, rect.height), 400);
            // The outline is left out where the colour behind is unknown, fully transparent or too
            // close to the text's own colour.
            if (bg.isValid() && bg.alphaF() > 0 && Contrast::ratio(bg, color) > 1.3) {
                QTextLayout::FormatRange outline;
                outline.start = 0;
                QColor edge = bg.toRgb();
                edge.setAlphaF(0.8f);
                // The pen runs along the glyph's edge, half inside and half outside: at 20 points
                // it is 2 wide and shows 1 beyond the letter. The text drawn afterwards covers the
                // inner half.
                outline.format.setTextOutline(QPen(edge, fs * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                outline.format.setForeground(Qt::transparent);
                // Laid out with the same font, width and line height as the text, so that every
                // outline falls on its own letter.
                const LaidOut halo = layOut(text, font, cw, lh, {outline});
                for (const auto& l : halo.paragraphs)
                    l->draw(&p, QPointF(dx, dy));
            }
        }
        p.setPen(textColor());
        for (const auto& l : laid.paragraphs)
            l->draw(&p, QPointF(dx, dy));
    }
    showShot(shot, QSizeF(W, H));
    textMode = QStringLiteral("layer");
}

void ObjText::showShot(const QImage& shot, const QSizeF& points)
{
    // The box takes the shot's size; its top edge stays.
    layers::Transaction::Scope still;
    const double dpr = boxshape::dpr(), top = rect.y1 + rect.height;
    // The rect is in points times the device-pixel ratio. Its y grows upwards, so y1 is worked out
    // again from the kept top edge.
    rect.width = points.width() * dpr;
    rect.height = points.height() * dpr;
    rect.y1 = top - rect.height;
    ltshot->setMagnificationFilter(layers::SamplingFilter::Nearest);
    ltshot->setContents(shot);
    ltshot->setFrame(QRectF(rect.x1, rect.y1, rect.width, rect.height));
    ltshot->setHidden(false);
    lpointer->setHidden(nobg);
}

// Setting drawingView_ makes editorScale() return 1, so the geometry and style calls lay the
// shared view out at full size. They are repeated after the flag is cleared to bring the view back
// to the canvas's zoom. The line-height cache is reset before each pass, since the scale has
// changed.
void ObjText::renderView()
{
    // The view at full size, its text as it stands, drawn at the device-pixel ratio.
    drawingView_ = true;
    editor->setPlainText(text);
    cachedLineHeight() = -1;
    applyEditorGeometry();
    applyEditorStyle();
    editor->ensurePolished();
    const QSize frame = editor->size();
    const double s = std::max(boxshape::dpr(), 1.0);
    QImage shot(int(frame.width() * s), int(frame.height() * s), QImage::Format_ARGB32_Premultiplied);
    if (!shot.isNull() && !frame.isEmpty()) {
        shot.fill(Qt::transparent);
        shot.setDevicePixelRatio(s);
        editor->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        // The ratio is needed only while the widget draws itself; the shot is handed on as plain
        // pixels, as renderHeadless does.
        shot.setDevicePixelRatio(1);
        showShot(shot, QSizeF(frame));
    } else {
        Telemetry::shared().oops("preRenderMainThread()", "Can't create a cached display");
    }
    drawingView_ = false;
    cachedLineHeight() = -1;
    applyEditorGeometry();
    applyEditorStyle();
    // The margin and line-height changes made above count as undo steps of the document; without
    // this, undo during typing would step through them.
    if (editor->isVisible())
        editor->document()->clearUndoRedoStacks();
    Painter::shared().animationForbidden = false;
}

// Only a boxless text depends on the image behind it, so only that is rendered again. For calls at
// 0, 0.1 and 0.15 seconds the throttled form keeps the first timer and renders at 0.2, while the
// debounced form restarts it and renders at 0.35. A call when no render is wanted cancels a
// waiting one.
void ObjText::schedule(bool throttled)
{
    const bool wanted = nobg && textMode != "editor";
    if (throttled && wanted && tmrRender.isValid())
        return;
    tmrRender.stop();
    if (!wanted)
        return;
    tmrRender.start(0.2, [this] {
        // Asked again, because the text may have gained a box or gone into editing during the
        // wait.
        if (nobg && textMode != "editor") {
            loadEditor();
            preRender();
            Painter::shared().repaintRequested = 1;
            Painter::shared().honourRequest();
        }
    });
}

void ObjText::scheduleRenderThrottled()
{
    schedule(true);
}

void ObjText::scheduleRenderDebounced()
{
    schedule(false);
}

void ObjText::layout()
{
    if (state != "editing" && text.isEmpty()) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const double dpr = boxshape::dpr(), zoom = Framer::shared().zoom(), fs = fontSize();
    const QColor highlight = boxshape::highlightColor();
    layers::Transaction::Scope still;
    if (state.contains("resize")) {
        lbox->setHidden(false);
        lbox->setCornerRadius(fs * dpr * 0.25);
        lbox->setBackgroundColor(boxshape::transparentColor(color, 0.3));
        lbox->setBorderWidth(0);
        lbox->setFrame(QRectF(rect.x1, rect.y1, rect.width, rect.height));
    } else if (state == "highlighted") {
        lbox->setHidden(false);
        lbox->setCornerRadius(fs * dpr * 0.25 + 1);
        lbox->setBackgroundColor(highlight);
        lbox->setBorderWidth(0);
        QRectF frame(rect.x1 - 2, rect.y1 - 2, rect.width + 4, rect.height + 4);
        if (nobg) {
            lbox->setBorderColor(highlight);
            lbox->setBackgroundColor(Qt::transparent);
            lbox->setBorderWidth(2 * dpr);
            // The boxless frame is shortened a little by style: at 20 points and a ratio of 2, by
            // 4 for pointy and 0.4 for goofy.
            frame.setHeight(frame.height() - fs * dpr * (style == AnnotationStyles::pointy ? 0.1 : 0.01));
        }
        lbox->setFrame(frame);
    } else {
        lbox->setHidden(true);
    }
    lpointer->setFillColor(color);
    if (!knobs.empty())
        knobs[0]->shown = !nobg;
    lpointer->setHidden(nobg || state.contains("resize") || textMode == "editor");
    if (state == "highlighted") {
        lpointer->setStrokeColor(highlight);
        lpointer->setLineWidth(2);
    } else {
        lpointer->setStrokeColor(QColor());
        lpointer->setLineWidth(0);
    }
    // A pointer of no length is shown as a faint one of length 12 while selected, so there is
    // something to pull out.
    if (pDist == 0 && state == "selected") {
        lpointer->setFillColor(boxshape::transparentColor(color, 0.3));
        lpointer->setPath(OTHelper::pointerPath(pSide, rect, pPerc, 12, fs));
    } else if (state == "editing") {
        lpointer->setPath(QPainterPath());
    } else {
        lpointer->setPath(OTHelper::pointerPath(pSide, rect, pPerc, pDist, fs));
    }
    ltshot->setFrame(QRectF(rect.x1, rect.y1, rect.width, rect.height));
    if (textMode == "editor" && editorOwner() == this) {
        // Zoomed while typing: the editor takes the canvas's new scale.
        if (zoom != editorZoom_) {
            // Both sizes follow the new zoom, and followEditor(false) skips the repaint request
            // because a layout is already running.
            applyEditorGeometry();
            followEditor(false);
        }
        placeEditor();
        applyEditorStyle();
    }
    if (state == "selected" && knobs.size() == 3) {
        const Framer& f = Framer::shared();
        const QPointF v = f.imageToView(QPointF(rect.x1, rect.y1));
        const QRectF box = QRectF(v.x() / dpr, v.y() / dpr, rect.width * zoom / dpr, rect.height * zoom / dpr).normalized();
        knobs[1]->update(roundHalfAway(box.left() - 6), box.center().y());
        knobs[2]->update(roundHalfAway(box.right() + 6), box.center().y());
        // With no pointer length the knob still needs a place off the box: at zoom 2 it sits 10 /
        // 2 + 12 = 17 away.
        const double d = pDist != 0 ? pDist : 10 / zoom + 12;
        QPointF tip;
        // pPerc runs along the side the pointer leaves from. For "b" with x1 100, y1 50, width
        // 200, share 0.38 and distance 30 the tip is at (176, 20). A side other than "t", "b" or
        // "r" counts as left.
        if (pSide == "t")
            tip = QPointF(rect.x1 + rect.width * pPerc, rect.y1 + rect.height + d);
        else if (pSide == "b")
            tip = QPointF(rect.x1 + rect.width * pPerc, rect.y1 - d);
        else if (pSide == "r")
            tip = QPointF(rect.x1 + rect.width + d, rect.y1 + rect.height * pPerc);
        else
            tip = QPointF(rect.x1 - d, rect.y1 + rect.height * pPerc);
        const QPointF at = f.imageToView(tip);
        knobs[0]->update(at.x() / dpr, at.y() / dpr);
    }
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}
