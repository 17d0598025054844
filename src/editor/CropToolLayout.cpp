// The crop tool's drawing (shade, frame, labels, hint) and its keys.
#include "editor/CropTool.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/KeyLabel.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/keys/KeyCodes.h"
#include "platform/layers/Transaction.h"

#include <QGuiApplication>
#include <QLocale>

#include <atomic>
#include <cmath>

namespace keys = platform::keys;

namespace {

const QString kHint = QStringLiteral("Hit Enter to crop");

QColor labelBackground(double alpha)
{
    return QColor::fromRgbF(0.04f, 0.07f, 0.08f, float(alpha));
}

// The anchor at 0, 0 is shared with the other layers, so layout can place them all by their frames
// alone.
void styleLabel(const layers::TextLayer::Ptr& text)
{
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Medium);
    text->setFont(font);
    text->setFontSize(11);
    text->setForegroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1));
    text->setAlignment(Qt::AlignHCenter);
    text->setAnchorPoint(QPointF(0, 0));
}

// The shortest decimal that reads back as the same number, with at least one digit after the point.
QString shortestDecimal(double v)
{
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    // A whole number such as 21 prints without a point and becomes "21.0", while 4.5 stays as it
    // is. Exponents, infinities and NaN are left alone, since a suffix would spoil them.
    if (!s.contains('.') && !s.contains('e') && !s.contains("inf") && !s.contains("nan"))
        s += QStringLiteral(".0");
    return s;
}


// The counter is incremented before use, so the first tool gets 1 and later tools get other
// numbers. updateContrast compares them to drop results meant for an earlier tool.
std::atomic<quint64> serials{0};

} // namespace

// Builds the layer tree once, with fixed colours and borders. From then on layout moves, fills and
// hides these same layers, and mouseMoved recolours the label backgrounds.
CropTool::CropTool()
    : lshade(layers::ShapeLayer::create())
    , lwhite(layers::Layer::create())
    , lblack(layers::Layer::create())
    , lsuggestion(layers::Layer::create())
    , ltext(layers::TextLayer::create())
    , ltextContrast(layers::TextLayer::create())
    , ltcrop(layers::TextLayer::create())
    , ltextbg(layers::Layer::create())
    , ltextbgContrast(layers::Layer::create())
    , layer(layers::Layer::create())
    , serial_(++serials)
{
    layers::Transaction::Scope still;
    layer->setName("crop");
    layer->setHidden(true);
    layer->setAnchorPoint(QPointF(0, 0));
    lshade->setAnchorPoint(QPointF(0, 0));
    lshade->setFillColor(QColor::fromRgbF(0, 0.01f, 0.01f, 0.25f));
    // The shade's path holds the whole area and the selection inside it. With the odd-even rule
    // the inner rectangle is crossed twice and stays unshaded.
    lshade->setFillRule(Qt::OddEvenFill);
    lshade->setStrokeColor(QColor());
    for (const auto& l : {lwhite, lblack, lsuggestion, ltextbg, ltextbgContrast})
        l->setAnchorPoint(QPointF(0, 0));
    lwhite->setBorderWidth(1);
    lwhite->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.4f));
    lblack->setBorderWidth(1);
    lblack->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.6f));
    lsuggestion->setBorderWidth(1);
    lsuggestion->setBorderColor(QColor::fromRgbF(0.07f, 0.65f, 1.0f, 1.0f));
    lsuggestion->setBackgroundColor(QColor::fromRgbF(0.07f, 0.65f, 1.0f, 0.1f));
    lsuggestion->setHidden(true);
    styleLabel(ltext);
    styleLabel(ltextContrast);
    styleLabel(ltcrop);
    ltcrop->setString(kHint);
    ltextbg->setBackgroundColor(labelBackground(0.5));
    ltextbgContrast->setBackgroundColor(labelBackground(0.5));
    // There is no measurement yet; layout shows both contrast layers once contrast has a value.
    ltextContrast->setHidden(true);
    ltextbgContrast->setHidden(true);
    // The order of adding sets the stacking: the shade goes first, and each label background goes
    // before its text so that it doesn't cover it.
    for (const layers::Layer::Ptr& l : std::initializer_list<layers::Layer::Ptr>{
             lshade, lblack, lwhite, lsuggestion, ltextbg, ltextbgContrast, ltext, ltextContrast, ltcrop})
        layer->addSublayer(l);
}

// Sizes are rounded up after the division: 301 pixels at a ratio of 2 are 150.5 and read as 151
// pt. The absolute value allows for a selection dragged backwards, and a hair space separates the
// unit.
QString CropTool::sizeLabel(const Rect& s, double dpr, bool points)
{
    const double u = points ? dpr : 1.0;
    const qint64 w = qint64(std::ceil(std::abs(s.width) / u));
    const qint64 h = qint64(std::ceil(std::abs(s.height) / u));
    return QString::number(w) + QChar(0x00D7) + QString::number(h) + QChar(0x200A) +
           (points ? QStringLiteral("pt") : QStringLiteral("px"));
}

// Any type other than "apca" shows the WCAG ratio. Both prefixes must stay three characters long,
// because contrastLabelClicked cuts them off by length.
QString CropTool::contrastLabel(const ContrastPair& value, const QString& contrastType)
{
    if (contrastType == QLatin1String("apca"))
        return QStringLiteral("A: ") + shortestDecimal(value.second);
    return QStringLiteral("W: ") + shortestDecimal(value.first);
}

// Places every layer from the current selection, contrast and suggestion. The view coordinates
// from the framer are device pixels and are divided by the pixel ratio to give layer units.
void CropTool::layout(bool animated)
{
    layer->setHidden(!on);
    // With the tool off only the hidden flag is updated; the frames keep their last values until
    // it is on again.
    if (!on)
        return;
    const Framer& f = Framer::shared();
    const double dpr = dprValue();
    const QRectF area(f.area.x1, f.area.y1, f.area.width, f.area.height);
    layer->setFrame(area);
    lshade->setFrame(area);

    const QRectF v = f.imageToView(selection).normalized();
    // The edges are rounded, not the size, so each edge lands on its own nearest whole unit. Edges
    // at 10.4 and 20.6 become 10 and 21, a width of 11, where rounding the width of 10.2 would
    // give 10.
    const double rx = roundHalfAway(v.left() / dpr), ry = roundHalfAway(v.top() / dpr);
    const QRectF R(rx, ry, roundHalfAway(v.right() / dpr) - rx, roundHalfAway(v.bottom() / dpr) - ry);

    QPainterPath path;
    path.addRect(area);
    path.addRect(R);
    path.setFillRule(Qt::OddEvenFill);
    // The animation starts from the path still set on the shade, so it must be added before
    // setPath replaces it. On the first layout that path is empty and there is nothing to animate
    // from.
    if (animated && !lshade->path().isEmpty()) {
        layers::BasicAnimation a;
        a.keyPath = QStringLiteral("path");
        a.from = lshade->path();
        a.to = path;
        a.duration = 0.15;
        lshade->addAnimation(a, QStringLiteral("path"));
    }
    {
        layers::Transaction::Scope still;
        lshade->setPath(path);
        // The black border sits one unit outside the white one, so the frame shows on both light
        // and dark images.
        lblack->setFrame(R.adjusted(-1, -1, 1, 1));
        lwhite->setFrame(R);
    }

    const bool points = pointsMode();
    double fw = 0, fh = 0, cx = 0, bottom = 0;
    {
        layers::Transaction::Scope still;
        const QPointF o = f.imageToView(QPointF(selection.x1, selection.y1)) / dpr;
        const double w = selection.width * f.zoom() / dpr, h = selection.height * f.zoom() / dpr;
        // The size may be negative, so the left and bottom edges are taken as the smaller of the
        // two ends. The labels then sit correctly whichever way the selection was dragged.
        const double left = std::min(o.x(), o.x() + w);
        bottom = std::min(o.y(), o.y() + h);
        cx = left + std::abs(w) / 2;

        ltext->setString(sizeLabel(selection, dpr, points));
        const QSizeF t = ltext->preferredFrameSize();
        fw = t.width();
        fh = t.height();
        // y grows upwards here, so the size label hangs below the selection. With bottom 100 and a
        // text height of 14, the text starts at 78 and its background covers 75 to 95.
        ltext->setFrame(QRectF(roundHalfAway(cx - fw / 2 - 2), roundHalfAway(bottom - fh - 8), fw + 4, fh));
        ltextbg->setFrame(QRectF(roundHalfAway(cx - fw / 2 - 5), roundHalfAway(bottom - fh - 8 - 3), fw + 10, fh + 6));
        ltextbg->setCornerRadius(3);

        if (contrast) {
            const QString type = Settings::shared().getString(QStringLiteral("contrastType"), QStringLiteral("wcag2"));
            ltextContrast->setString(contrastLabel(*contrast, type));
        }
        const QSizeF c = ltextContrast->preferredFrameSize();
        // The contrast label goes on the opposite side, 8 units above the upper edge; its
        // background reaches 5 units further at each side and 3 above and below.
        const double top = std::max(bottom, bottom + std::abs(h));
        const QRectF cf(roundHalfAway(cx - c.width() / 2), roundHalfAway(top + 8), c.width(), c.height());
        ltextContrast->setFrame(cf);
        ltextbgContrast->setFrame(
            QRectF(roundHalfAway(cf.left() - 5), roundHalfAway(top + 8 - 3), c.width() + 10, c.height() + 6));
        ltextbgContrast->setCornerRadius(3);
        // The frames are set even without a measurement, and the text then keeps its old string,
        // so hiding is what keeps an outdated value off the screen.
        ltextContrast->setHidden(!contrast);
        ltextbgContrast->setHidden(!contrast);
    }

    // The hint disappears while the mouse button is down, but its frame is still kept up to date
    // below.
    ltcrop->setOpacity(mousePressed ? 0 : 1);
    const QSizeF hint = ltcrop->preferredFrameSize();
    {
        layers::Transaction::Scope still;
        // The hint goes under the size label, so the label's height is subtracted too. With bottom
        // 100 and both heights 14, it starts at 58 and ends at 72, 6 units below the label's text.
        ltcrop->setFrame(QRectF(roundHalfAway(cx - hint.width() / 2 - 2),
                                roundHalfAway(bottom - hint.height() - 6 - fh - 8), hint.width() + 4, hint.height()));
        if (!suggestion) {
            lsuggestion->setHidden(true);
        } else {
            const QPointF so = f.imageToView(QPointF(suggestion->x1, suggestion->y1)) / dpr;
            // Normalizing turns a suggestion with a negative size into a proper rectangle before
            // it is widened by one unit on each side.
            const QRectF sr = QRectF(so.x(), so.y(), suggestion->width * f.zoom() / dpr,
                                     suggestion->height * f.zoom() / dpr).normalized();
            lsuggestion->setFrame(sr.adjusted(-1, -1, 1, 1));
            lsuggestion->setHidden(false);
        }
    }
}

// Hit tests use the label frames from the last layout. Every branch sets both backgrounds and the
// hint, so nothing stays highlighted when the pointer goes straight from one label to the other.
void CropTool::mouseMoved(const QPointF& at)
{
    const QPointF q = at / dprValue();
    // The right and bottom edges don't count as inside, so labels that touch would not both claim
    // a point.
    auto inside = [&q](const QRectF& r) {
        return q.x() >= r.left() && q.x() < r.right() && q.y() >= r.top() && q.y() < r.bottom();
    };
    layers::Transaction::Scope still;
    if (inside(ltextbg->frame())) {
        ltextbg->setBackgroundColor(labelBackground(0.9));
        ltextbgContrast->setBackgroundColor(labelBackground(0.5));
        ltcrop->setString(QStringLiteral("Click to switch PX/PT"));
    } else if (inside(ltextbgContrast->frame())) {
        ltextbg->setBackgroundColor(labelBackground(0.5));
        ltextbgContrast->setBackgroundColor(labelBackground(0.9));
        const bool apca = Settings::shared().getString(QStringLiteral("contrastType"), QStringLiteral("wcag2")) == "apca";
        ltcrop->setString(apca ? QStringLiteral("APCA Contrast Ratio") : QStringLiteral("WCAG 2.0 Contrast Ratio"));
    } else {
        ltextbg->setBackgroundColor(labelBackground(0.5));
        ltextbgContrast->setBackgroundColor(labelBackground(0.5));
        ltcrop->setString(kHint);
    }
}

// Grows the selection by 10 points on each side: at a ratio of 2, d is 20 and the width gains 40
// image pixels.
void CropTool::expandSelection()
{
    const double d = 10 * dprValue();
    const Rect before = selection;
    selection = Rect{selection.x1 - d, selection.y1 - d, selection.width + 2 * d, selection.height + 2 * d};
    if (selection.width <= 0 || selection.height <= 0) {
        selection = before;
    } else {
        // These are the same steps as keepBoth in keyDown; keep the two alike, so that growing by
        // command or by key obeys the same limits.
        keepSelectionInside();
        keepSelectionInside();
        for (const char* e : {"x", "x2", "y", "y2"})
            clampEdges(QString::fromLatin1(e));
    }
    EditorHost::current().undoSnapshot(QString());
    Painter::shared().repaintNow(false);
}

// The first matching branch wins, so the order matters: arrows without command move, the remaining
// arrows resize, and C with command is tested before plain C.
void CropTool::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    const int c = key.code;
    const bool shift = key.modifiers.shift, command = key.modifiers.command;
    // The step is in image pixels. In points mode at a ratio of 2 it is 2, and 20 with shift; in
    // pixel mode it is 1 or 10.
    const double s = (pointsMode() ? dprValue() : 1.0) * (shift ? 10 : 1);
    const QString M = QStringLiteral("hotkey:") + keyLabel(c, shift, command);
    EditorHost& host = EditorHost::current();
    Telemetry& telemetry = Telemetry::shared();
    auto preset = [&](const char* type) { telemetry.setPreset(QString::fromLatin1(type), {{"method", M.toStdString()}}); };
    auto resizeEvent = [&] {
        telemetry.trackCollapsing(QStringLiteral("cutterMoveResize"),
                                  {{"method", M.toStdString()},
                                   {"width", qint64(selection.width)},
                                   {"height", qint64(selection.height)}});
    };
    // Applies a change; a change that leaves no width or height is taken back.
    auto guarded = [&](Rect changed, auto keep) {
        // The change is written to the field before keep runs, because the keep functions take no
        // rectangle and work on the selection itself.
        const Rect before = selection;
        selection = changed;
        if (selection.width <= 0 || selection.height <= 0)
            selection = before;
        else
            keep();
    };
    auto keepBoth = [this] {
        keepSelectionInside();
        keepSelectionInside();
        for (const char* e : {"x", "x2", "y", "y2"})
            clampEdges(QString::fromLatin1(e));
    };
    // The branches change this copy; the selection itself changes only through guarded or a called
    // method.
    Rect r = selection;
    const bool arrow = c == keys::LeftArrow || c == keys::RightArrow || c == keys::DownArrow || c == keys::UpArrow;
    if (arrow && !command) {
        const bool horizontal = c == keys::LeftArrow || c == keys::RightArrow;
        if (horizontal)
            r.x1 += c == keys::LeftArrow ? -s : s;
        else
            r.y1 += c == keys::DownArrow ? -s : s;
        // The size stays the same in a move, so only the two edges on the axis of movement are
        // clamped.
        guarded(r, [&] {
            keepSelectionInside();
            clampEdges(horizontal ? "x" : "y");
            clampEdges(horizontal ? "x2" : "y2");
        });
        updateContrast();
        resizeEvent();
    } else if (arrow) {
        if (c == keys::LeftArrow || c == keys::RightArrow) {
            // Only the width changes, so the left edge stays put and the right edge moves.
            r.width += c == keys::LeftArrow ? -s : s;
            guarded(r, [&] { clampEdges("x2"); });
        } else {
            // The origin and the height change by opposite amounts, which holds the top edge
            // still. From y 50 and height 20, a step of 1 down gives y 49 and height 21; the top
            // remains at 70.
            r.y1 += c == keys::DownArrow ? -s : s;
            r.height += c == keys::DownArrow ? s : -s;
            guarded(r, [&] { clampEdges("y"); });
        }
        updateContrast();
        resizeEvent();
    } else if (c == keys::RightBracket || c == keys::Digit9) {
        // The origin moves by one step and the size by two, so the centre stays in place unless
        // the limits push the selection.
        guarded(Rect{r.x1 - s, r.y1 - s, r.width + 2 * s, r.height + 2 * s}, keepBoth);
        host.undoSnapshot(QString());
        updateContrast();
        resizeEvent();
    } else if (c == keys::LeftBracket || c == keys::Digit8) {
        // Shrinking stops before the selection vanishes: with a step of 10, a width of 30 becomes
        // 10, and the next press would give -10 and is taken back.
        guarded(Rect{r.x1 + s, r.y1 + s, r.width - 2 * s, r.height - 2 * s}, keepBoth);
        updateContrast();
        host.undoSnapshot(QString());
        resizeEvent();
    } else if (c == keys::O && command) {
        preset("ocr");
        preset("hide");
        host.ocrSelection();
    } else if (c == keys::A) {
        preset("adjust");
        smartAdjust();
        // The snapshot follows the adjustment, so that it holds the trimmed selection.
        host.undoSnapshot(QString());
    } else if (c == keys::C && command) {
        host.copyImage(true, false);
    } else if (c == keys::C) {
        const PixelMagic::ColorSample avg =
            PixelMagic::avgColorFast(QRectF(selection.x1, selection.y1, selection.width, selection.height), "average");
        // The display form goes to telemetry and the copy form to the clipboard and its notice.
        const auto [display, copy] = PixelMagic::colorText(avg.rgb.r, avg.rgb.g, avg.rgb.b);
        telemetry.track(QStringLiteral("copyColorAvg"),
                        {{"method", M.toStdString()},
                         {"color", display.toStdString()},
                         {"format", Settings::shared().getString("colorFormat", "HEX").toStdString()},
                         {"width", selection.width},
                         {"height", selection.height}});
        preset("hide");
        host.copyText(copy, QStringLiteral("Average color: ") + copy, QStringLiteral("Copied to the clipboard"), avg.color);
    } else if (c == keys::Return || c == keys::KeypadEnter) {
        preset("crop");
        host.cropToSelection(false);
    } else if (c == keys::Escape) {
        reset();
        telemetry.track(QStringLiteral("resetCutter"), {{"method", M.toStdString()}});
        host.undoSnapshot(QString());
    }
    // Reached for every key, even one that matched no branch.
    requestRepaint();
}
