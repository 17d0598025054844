/*
 * Supplies the answers used when nothing else is installed: the bare image rectangle, empty
 * configurations and smooth scaling.
 */
#include "objects/ObjectsHost.h"

#include "canvas/Framer.h"

#include <algorithm>
#include <cmath>

ObjectsHost::Canvas ObjectsHost::canvas() const
{
    return Canvas{Framer::shared().source, 0, false};
}

std::pair<QString, QString> ObjectsHost::backdropConfigTexts() const
{
    return {QStringLiteral("{}"), QStringLiteral("{}")};
}

QImage ObjectsHost::scaled(const QImage& image, int width, int height) const
{
    if (image.isNull() || image.width() < 1 || width < 1)
        return image;
    // The product is formed in 64 bits: 4000 × 3000 at width 1000 gives 750, and a very flat image
    // keeps one row.
    if (height < 1)
        height = std::max(1, int(std::trunc(double(qint64(image.height()) * width) / image.width())));
    const QImage out = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out.isNull() ? image : out;
}
