#pragma once

#include "canvas/KeyEvt.h"
#include "objects/ProtoObject.h"

#include <QColor>
#include <QPointF>
#include <QString>

// Editing shared by the kinds drawn from a start (rect.x1, rect.y1) along a vector (rect.width,
// rect.height): the arrow and the line.
namespace TwoPointEdit {

// A drag at an image point: while creating, the end follows the pointer (the whole shape with
// Space held; Shift makes it horizontal or vertical); "move" and the end handles "point-1" and
// "point-2" follow the delta from the press, in whole pixels, Shift keeping its larger component.
// Other states are left alone.
void drag(ProtoObject& o, const QPointF& p, bool shift);

// The arrow keys of a selected shape: without Command they move it, with Command they move its
// end; a step that would leave no vector is refused. False for any other key.
bool arrowKey(ProtoObject& o, const KeyEvt& key);

} // namespace TwoPointEdit

// The colour a hovered annotation draws in.
inline QColor highlightColor()
{
    return QColor::fromRgbF(0, 0.495f, 0.85f, 1);
}

// The shortest decimal text that reads back as the same number.
QString shortestText(double v);
