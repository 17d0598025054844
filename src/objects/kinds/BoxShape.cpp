/*
 * Gives the box-like kinds one implementation of their handles, their fill and border switches,
 * their keys and the saved form of their fill. The functions hold no changing state: they work on
 * the ProtoObject, Rect or Fill handed to them. addBoxKnobs has to fill object.knobs before
 * placeBoxKnobs or knobHit can have any effect, and handle names are matched to positions by index
 * alone. A Fill is changed by boxKeyDown and setFillParam, and goes to a saved record and back
 * through writeFill and readFill.
 */
#include "objects/kinds/BoxShape.h"

#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "foundation/Telemetry.h"
#include "objects/ProtoObject.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace keys = platform::keys;

namespace boxshape {

double dpr()
{
    const double d = Framer::shared().dpr();
    return d > 0 ? d : 1.0;
}

void onMainThread(const std::function<void()>& work)
{
    // A blocking queued call made from the main thread would wait for itself for ever, so there
    // the work runs directly.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        work();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

QColor highlightColor()
{
    return QColor::fromRgbF(0, 0.495f, 0.85f, 1);
}

QColor transparentColor(const QColor& clr, double alpha)
{
    const QColor rgb = clr.toRgb();
    // An invalid colour comes back unchanged, with its old alpha, and the failure is logged.
    if (!clr.isValid() || !rgb.isValid()) {
        Telemetry::shared().oops("transparentColor(clr:alpha:)", "Can't get color's components");
        return clr;
    }
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), float(std::clamp(alpha, 0.0, 1.0)));
}

const std::vector<double>& defaultWidths()
{
    static const std::vector<double> widths = {1, 2, 3, 4, 6, 8, 11, 15, 21, 30};
    return widths;
}

double widthAt(const std::vector<double>& widths, int size)
{
    if (widths.empty())
        return 0;
    return widths[size_t(ProtoObject::clampIndex(size, int(widths.size())))];
}

void addBoxKnobs(ProtoObject& object)
{
    // This order is the index order of the positions in placeBoxKnobs. knobHit takes the first
    // match, so corners win over sides where handles crowd together.
    for (const char* name : {"bl-resize", "tl-resize", "br-resize", "tr-resize", "l-resize", "t-resize", "r-resize",
                             "b-resize"})
        object.knobs.push_back(std::make_unique<Knob>(object.lcontrol, QString::fromLatin1(name)));
}

void placeBoxKnobs(ProtoObject& object, double widthPoints, bool snapToDevicePixel)
{
    const Framer& f = Framer::shared();
    const double dpr = boxshape::dpr(), zoom = f.zoom();
    const QPointF corner = f.imageToView(QPointF(object.rect.x1, object.rect.y1));
    const double w = object.rect.width * zoom, h = object.rect.height * zoom;
    // A box may still have a negative width or height here; taking the smaller coordinate gives
    // the true left and bottom without changing the rect.
    const double left = std::min(corner.x(), corner.x() + w), bottom = std::min(corner.y(), corner.y() + h);
    const double wv = std::abs(w), hv = std::abs(h);
    // Half the outline plus six device pixels: a width of 4 at ratio 2 and zoom 1 gives 4 + 12 =
    // 16.
    const double o = widthPoints * 0.5 * dpr * zoom + 6 * dpr;
    const auto place = [snapToDevicePixel, dpr](double v) {
        // At ratio 2, v = 10.3 becomes 21 / 2 = 10.5 when snapped and 10 otherwise.
        return snapToDevicePixel ? roundHalfAway(v * dpr) / dpr : roundHalfAway(v);
    };
    const double xl = place(left - o), xr = place(left + wv + o);
    const double yb = place(bottom - o), yt = place(bottom + hv + o);
    const double xm = (xl + xr) / 2, ym = (yb + yt) / 2;
    const QPointF at[] = {{xl, yb}, {xl, yt}, {xr, yb}, {xr, yt}, {xl, ym}, {xm, yt}, {xr, ym}, {xm, yb}};
    for (size_t i = 0; i < object.knobs.size() && i < 8; ++i)
        object.knobs[i]->update(at[i].x() / dpr, at[i].y() / dpr);
}

QString knobHit(const ProtoObject& object, double x, double y)
{
    const QString& s = object.state;
    if (s != "selected" && s != "move" && !s.contains("resize") && !s.contains("point"))
        return QString();
    const double dpr = boxshape::dpr();
    for (const auto& k : object.knobs)
        if (k->hits(x, y, dpr))
            return k->cursor;
    return QString();
}

bool isDigitKey(int code)
{
    // The codes from Digit1 to Digit0 also take in Equal and Minus, and the keypad range takes in
    // F20, so a bare range test would count those as digits.
    const bool row = code >= keys::Digit1 && code <= keys::Digit0 && code != keys::Equal && code != keys::Minus;
    const bool pad = code >= keys::Keypad0 && code <= keys::Keypad9 && code != keys::F20;
    return row || pad;
}

QString typedText(const QKeyEvent* event)
{
    return event ? event->text() : QStringLiteral("0");
}

bool eventHasCommand(const QKeyEvent* event)
{
    return event && keys::fromQt(event->modifiers()).command;
}

bool isFillKey(const KeyEvt& key)
{
    return key.code == keys::B || key.code == keys::F;
}

bool boxKeyDown(ProtoObject& object, Fill& fill, const QKeyEvent* event, const KeyEvt& key, double defaultAlpha)
{
    const Rect before = object.rect;
    object.ProtoObject::keyDown(event, key);
    // Only a box with neither side positive is put back; one positive side is enough to keep the
    // new box.
    if (object.rect.width <= 0 && object.rect.height <= 0)
        object.rect = before;
    // A fill of alpha 0 (the "Outline" choice) shows nothing: it counts as off, and switching the
    // fill on gives it the kind's own alpha, so that the keys never leave a shape unseen.
    const bool filled = fill.showBackground && fill.backgroundAlpha > 0;
    if (key.code == keys::B) {
        if (!fill.showBorder)
            fill.showBorder = true;
        else if (filled)
            fill.showBorder = false;
    } else if (key.code == keys::F) {
        if (!filled) {
            fill.showBackground = true;
            if (!(fill.backgroundAlpha > 0))
                fill.backgroundAlpha = defaultAlpha;
        } else if (fill.showBorder) {
            fill.showBackground = false;
        }
    }
    // B and F have acted by now even with Command held. The digits below have not, so Command with
    // a digit leaves the alpha alone.
    if (eventHasCommand(event))
        return true;
    if (isDigitKey(key.code)) {
        // The typed text sets the value, not the key code: "3" gives 0.3 and "0" gives 1. Without
        // an event typedText answers "0", which makes the fill opaque.
        if (const std::optional<qint64> n = ProtoObject::parseDecimal(typedText(event)); n && *n >= 0 && *n <= 9) {
            fill.showBackground = true;
            fill.backgroundAlpha = *n == 0 ? 1.0 : double(*n) / 10;
        }
    }
    return false;
}

void setFillParam(Fill& fill, const QString& value, bool clampNegative)
{
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        fill.backgroundAlpha = 0.01;
    else if (v < 0 && clampNegative)
        fill.backgroundAlpha = 0;
    else
        fill.backgroundAlpha = v / 100;
    // "40" gives 0.4 and turns the fill on, "0" turns it off, and unreadable text leaves it on at
    // 0.01.
    fill.showBackground = fill.backgroundAlpha > 0;
    fill.showBorder = true;
}

QString fillParam(const Fill& fill)
{
    // Only two strengths are told apart: an alpha of 0.7 reads as "40", and setting that text
    // again would make it 0.4.
    if (fill.showBackground && fill.backgroundAlpha != 0)
        return fill.backgroundAlpha == 1 ? QStringLiteral("100") : QStringLiteral("40");
    return QStringLiteral("0");
}

void normalise(Rect& rect)
{
    if (rect.width < 0) {
        // The origin moves while the width is still negative: x1 = 50 with width -20 becomes x1 =
        // 30 with width 20.
        rect.x1 += rect.width;
        rect.width = -rect.width;
    }
    if (rect.height < 0) {
        rect.y1 += rect.height;
        rect.height = -rect.height;
    }
}

void boxMouseUp(ProtoObject& object)
{
    normalise(object.rect);
    object.select();
    Painter::shared().repaintRequested = 1;
}

void writeFill(nlohmann::json& record, const Fill& fill)
{
    record["showBackground"] = fill.showBackground;
    record["showBorder"] = fill.showBorder;
    record["backgroundAlpha"] = fill.backgroundAlpha;
}

std::optional<Fill> readFill(const nlohmann::json& record)
{
    const auto bg = record.find("showBackground"), border = record.find("showBorder"),
               alpha = record.find("backgroundAlpha");
    if (bg == record.end() || !bg->is_boolean() || border == record.end() || !border->is_boolean()
        || alpha == record.end() || !alpha->is_number() || !std::isfinite(alpha->get<double>()))
        return std::nullopt;
    // The values follow the declared order of Fill, border before background. Both are bool, so
    // swapping them would compile unnoticed.
    return Fill{border->get<bool>(), bg->get<bool>(), alpha->get<double>()};
}

} // namespace boxshape
