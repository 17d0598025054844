#pragma once

#include <QString>

class QWidget;

// Shows and hides widgets with a short layer animation and a state per widget, so that a show
// and a hide that overlap leave the widget as the later one asked. In a burst of animated shows
// only the first moves: a show within 0.7 s of the last stamped show (or of a new image) is instant.
namespace Animator {

void show(QWidget* view, double delay);
void animatedShow(QWidget* view, bool dontStamp, double delay);
void animatedHide(QWidget* view, double delay);

// "showing", "shown", "hiding", "hidden", or empty for a widget never touched.
QString state(const QWidget* view);
// Seconds since 1970 of the last stamping show; the image loader sets it to now.
double lastShowTime();
void setLastShowTime(double secondsSince1970);
// Forgets every state and the stamp (tests).
void reset();

} // namespace Animator
