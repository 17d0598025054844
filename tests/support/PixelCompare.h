#pragma once

#include <QImage>
#include <QString>

#include <string>

// Where two pictures first differ, pixel for pixel once both are premultiplied ("" when equal).
inline std::string firstDifference(const QImage& got, const QImage& want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height());
    const QImage g = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage w = want.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < w.height(); ++y)
        for (int x = 0; x < w.width(); ++x)
            if (g.pixel(x, y) != w.pixel(x, y))
                return QString("at %1,%2: %3 for %4")
                    .arg(x)
                    .arg(y)
                    .arg(g.pixel(x, y), 8, 16, QChar('0'))
                    .arg(w.pixel(x, y), 8, 16, QChar('0'))
                    .toStdString();
    return {};
}
