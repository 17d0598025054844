#pragma once

#include "foundation/Rect.h"

#include <QPointF>
#include <QString>

// Fits a text's speech-bubble pointer to a point the user drags its tip to.
namespace ElFit {

struct Pointer {
    double perc = 0.5;
    double dist = 0;
    QString side = QStringLiteral("t");
};

// The edge the tip leaves, where along it and how far from it; a point inside the box removes
// the pointer: (0.5, 0, "t").
Pointer fitPointer(const Rect& rect, const QPointF& point);

} // namespace ElFit
