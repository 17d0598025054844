#pragma once

#include "canvas/KeyEvt.h"
#include "foundation/Rect.h"
#include "objects/Knob.h"

#include <nlohmann/json.hpp>

#include <QColor>
#include <QKeyEvent>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ProtoObject;

// What the rectangle-shaped kinds (ovals, rectangles, spotlights, basic rectangles) share: the
// line-width table, the fill and border switches with their keys and their "fill" parameter, the
// eight handles around the box and the mouse-up that normalises the box.
namespace boxshape {

// The view's device-pixel ratio (1 while it is unset).
double dpr();

// Runs on the main thread, waiting for it when called from another.
void onMainThread(const std::function<void()>& work);

// The colour of an annotation under the pointer.
QColor highlightColor();

// A colour's sRGB red, green and blue with another alpha.
QColor transparentColor(const QColor& clr, double alpha);

// The widths of outlines in points, indexed by the size.
const std::vector<double>& defaultWidths();
// The entry at an index, the nearest entry for an index outside the table.
double widthAt(const std::vector<double>& widths, int size);

// The fill and outline of a shape.
struct Fill {
    bool showBorder = true;
    bool showBackground = false;
    double backgroundAlpha = 0.3;
};

// The handle names of a box, in their order.
void addBoxKnobs(ProtoObject& object);

// Places the eight handles around a box at a margin in device pixels; each side on a whole
// device pixel, or on the nearest device pixel of a point when snapped (basic rectangle).
void placeBoxKnobs(ProtoObject& object, double widthPoints, bool snapToDevicePixel);

// The first shown handle within 10 points of a view point in the states that show handles; an
// empty text otherwise.
QString knobHit(const ProtoObject& object, double x, double y);

// Keys of a selected box: the base handling with the box put back when it ends empty, B and F
// (never leaving neither outline nor fill; a fill switched on without an alpha takes the kind's
// defaultAlpha), and the digits that set the fill's alpha. Answers whether the platform event
// held Command (after which a kind handles nothing more).
bool boxKeyDown(ProtoObject& object, Fill& fill, const QKeyEvent* event, const KeyEvt& key, double defaultAlpha);
// B and F, the outline and fill switches.
bool isFillKey(const KeyEvt& key);

// The fill of "fill" values: v / 100 (0 for a negative v with clampNegative), 0.01 for text
// that is no number; the outline on.
void setFillParam(Fill& fill, const QString& value, bool clampNegative);
// "100" for an opaque fill, "40" for a translucent one, "0" without.
QString fillParam(const Fill& fill);

// A negative width or height made positive by moving the origin.
void normalise(Rect& rect);
// The end of a gesture on a box: the box normalised, the object selected, a repaint asked for.
void boxMouseUp(ProtoObject& object);

// The outline and fill in a saved form, and read back: nothing unless all three keys are there
// with values of their type.
void writeFill(nlohmann::json& record, const Fill& fill);
std::optional<Fill> readFill(const nlohmann::json& record);

// Whether a key code is a digit of the digit row or of the keypad.
bool isDigitKey(int code);
// The characters a key typed: its text, "0" when no platform event came with it.
QString typedText(const QKeyEvent* event);
// Whether the platform event's modifiers hold Command.
bool eventHasCommand(const QKeyEvent* event);

} // namespace boxshape
