#pragma once

#include "capture/PixelSnapshot.h"

#include "foundation/Telemetry.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <vector>

// Small images for the pixel-analysis tests.
namespace fixtures {

inline QImage solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// A filled rectangle given in top-left (Qt) coordinates.
inline void fillRect(QImage& img, int x, int y, int w, int h, QColor c)
{
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(x, y, w, h, c);
}

// The state of a loaded image cropped to a part given in the image's pixels, rows from the top.
inline CurrentImage cropped(const QImage& img, QRect crop)
{
    CurrentImage s = CurrentImage::ofImage(img);
    s.crop = crop;
    s.working = crop.size();
    return s;
}

inline int countEvents(const QString& type)
{
    int n = 0;
    for (const auto& e : Telemetry::shared().events())
        if (e.value("type", "") == type.toStdString())
            ++n;
    return n;
}

inline std::vector<Telemetry::Event> eventsOf(const QString& type)
{
    std::vector<Telemetry::Event> out;
    for (const auto& e : Telemetry::shared().events())
        if (e.value("type", "") == type.toStdString())
            out.push_back(e);
    return out;
}

} // namespace fixtures
