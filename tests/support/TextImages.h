#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

// Text rendered in the pinned interface font, black on white, for recognition tests.
namespace textimages {

inline QImage render(const QStringList& lines, int pixelSize = 28, QSize size = {900, 0}, QPoint at = {30, 30})
{
    const int lineHeight = pixelSize * 2;
    if (size.height() == 0)
        size.setHeight(at.y() * 2 + lineHeight * int(lines.size()));
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    p.setFont(f);
    p.setPen(Qt::black);
    for (int i = 0; i < int(lines.size()); ++i)
        p.drawText(QRect(at.x(), at.y() + i * lineHeight, size.width() - at.x(), lineHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    return img;
}

} // namespace textimages
