#pragma once

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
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

// The largest difference of any channel between two pictures once both are premultiplied (255
// when their sizes differ).
inline int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    const QImage p = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage q = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int most = 0;
    for (int y = 0; y < p.height(); ++y) {
        const auto* pr = reinterpret_cast<const QRgb*>(p.constScanLine(y));
        const auto* qr = reinterpret_cast<const QRgb*>(q.constScanLine(y));
        for (int x = 0; x < p.width(); ++x)
            most = std::max({most, std::abs(qRed(pr[x]) - qRed(qr[x])), std::abs(qGreen(pr[x]) - qGreen(qr[x])),
                             std::abs(qBlue(pr[x]) - qBlue(qr[x])), std::abs(qAlpha(pr[x]) - qAlpha(qr[x]))});
    }
    return most;
}
