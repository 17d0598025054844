#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

// Screenshot-like images: a desktop, a window with a title bar, a side bar, paragraphs of text
// and a few coloured panels.
namespace benchimages {

inline QImage screenshot(int width, int height, double scale = 1.0)
{
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(48, 86, 128));
    QPainter p(&img);
    p.scale(scale, scale);
    const int w = int(width / scale), h = int(height / scale);
    p.fillRect(60, 40, w - 120, h - 100, QColor(250, 250, 250));      // window
    p.fillRect(60, 40, w - 120, 34, QColor(222, 222, 226));           // title bar
    p.fillRect(60, 74, 260, h - 134, QColor(238, 240, 244));          // side bar
    p.fillRect(w - 520, 120, 400, 220, QColor(255, 206, 84));         // panels
    p.fillRect(w - 520, 380, 400, 160, QColor(94, 180, 120));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(QColor(30, 30, 30));
    p.drawText(80, 62, QStringLiteral("Quarterly report - Glimra Editor"));
    const char* words[] = {"screen", "capture", "window", "report", "annual", "summary", "value",
                           "growth", "market", "the", "of", "and", "with", "for", "project", "team"};
    QRandomGenerator gen(42);
    for (int i = 0; i < 18; ++i)
        p.drawText(84, 110 + i * 28, QStringLiteral("Item %1 %2").arg(i + 1).arg(words[i % 16]));
    for (int para = 0; para < 3; ++para) {
        for (int line = 0; line < 8; ++line) {
            QString text;
            for (int k = 0; k < 9; ++k)
                text += QString::fromLatin1(words[gen.bounded(16)]) + QLatin1Char(' ');
            p.drawText(350, 120 + para * 260 + line * 26, text);
        }
    }
    return img;
}

} // namespace benchimages
