#pragma once

#include "foundation/Rect.h"

#include <QPainterPath>
#include <QPointF>
#include <QString>

class TextEditorView;

// The text annotations' helpers: the one editor view all texts share, and the outline of a
// speech-bubble pointer.
namespace OTHelper {

// Created at first use and kept for the life of the process.
TextEditorView* sharedTextEditorView();
// Drops the shared view (tests start afresh).
void resetSharedTextEditorView();

// The pointer's outline for a box, the edge it leaves ("t", "b", "l", "r"), its place along the
// edge as a fraction, the tip's distance from the edge and the font size in points; empty for a
// box narrower than 15 pixels.
QPainterPath pointerPath(const QString& side, const Rect& rect, double perc, double dist, double fontSize);

// The outline from a base point A through a rounded tip at C (radius r) to the base point B; k
// (+1 or −1) keeps the outline from crossing itself.
QPainterPath bubbleTailGeometry(const QPointF& A, const QPointF& C, const QPointF& B, int k, double r);

} // namespace OTHelper
