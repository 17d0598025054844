#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QWidget;

// Light and dark appearance of the controls, and drawing of tinted images.
namespace Appearance {

// A widget is dark when its window colour is closer to black than to white.
bool isDark(const QWidget* widget);
// White at the alpha under a dark appearance, black at the alpha otherwise.
QColor overlayColor(bool dark, double alpha);
QColor labelColor(bool dark);
QColor secondaryLabelColor(bool dark);
QColor tertiaryLabelColor(bool dark);
QColor accentColor(const QWidget* widget);
// The icon at the size in points; a mask (template) icon is filled with the tint when one is given.
QPixmap iconPixmap(const QIcon& icon, QSize size, qreal dpr, const QColor& tint = QColor());

} // namespace Appearance
