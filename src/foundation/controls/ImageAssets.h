#pragma once

#include <QIcon>
#include <QString>

// Named images of the program. An image is looked up under the search prefix "images:" (the
// program's resources first: :/images, then :/icons) as "<name>.svg" or "<name>.png"; those in the "template/" folder are
// masks that take the tint colour of the control that shows them. A missing name gives a null icon.
namespace ImageAssets {

QIcon image(const QString& name);
bool isTemplate(const QIcon& icon);
// Size in points of a named image (0 x 0 when missing).
QSize naturalSize(const QIcon& icon);

} // namespace ImageAssets
