#pragma once

// A tall generated page for the scrolling captures: bands of distinct colours, each with its own
// text, a long run of identical rows in the middle, and a header that stays in place while the
// rest scrolls.

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>

struct ScrollPage {
    int width = 400;
    int contentHeight = 1400;
    int headerHeight = 40; // 0: no header
    int viewHeight = 300;  // the window's height, header included
    int offset = 0;        // the first content row in view
    int clickPx = 37;      // rows one wheel click moves (not a divisor of the capture's step)
    int runHeight = 160;   // the identical rows in the middle of the content
    // 0: bands of distinct colours. Otherwise a document: dark text on white in lines this many
    // rows apart, so that the page looks alike at every multiple of the spacing.
    int lineSpacing = 0;

    QImage content() const
    {
        if (lineSpacing > 0)
            return document();
        QImage img(width, contentHeight, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(250, 250, 248));
        QPainter p(&img);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        p.setFont(f);
        const int runFrom = runStart(), runTo = runFrom + runHeight;
        for (int y = 0, i = 0; y < contentHeight; y += 23, ++i) {
            if (y + 23 > runFrom && y < runTo)
                continue;
            p.fillRect(QRect(0, y, width, 23), QColor::fromHsv((i * 47) % 360, 60 + (i * 13) % 120, 230));
            p.setPen(QColor::fromHsv((i * 71) % 360, 200, 80));
            p.drawText(QRect(12 + (i * 17) % 90, y, width - 24, 23), Qt::AlignVCenter,
                       QStringLiteral("Line %1 of the page, item %2").arg(i).arg(i * 7919 % 1000));
        }
        p.fillRect(QRect(0, runFrom, width, runTo - runFrom), QColor(30, 120, 200)); // identical rows
        return img;
    }

    int runStart() const { return contentHeight / 2 - runHeight / 2; }

    QImage document() const
    {
        QImage img(width, contentHeight, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(QColor(30, 30, 30));
        static const char* words[] = {"capture", "window", "scroll", "page", "line", "of", "the", "text",
                                      "a", "table", "row", "code", "listing", "and", "every", "grab"};
        const int runFrom = runStart(), runTo = runFrom + runHeight;
        for (int y = 0, i = 0; y < contentHeight; y += lineSpacing, ++i) {
            if (y + lineSpacing > runFrom && y < runTo)
                continue;
            QString line = QStringLiteral("%1.").arg(i + 1);
            for (int k = 0; k < 6 + (i * 5) % 9; ++k)
                line += QLatin1Char(' ') + QLatin1String(words[(i * 7 + k * 3) % 16]);
            p.drawText(QRect(20, y, width - 40, lineSpacing), Qt::AlignVCenter, line);
        }
        if (runHeight > 0)
            p.fillRect(QRect(0, runFrom, width, runTo - runFrom), QColor(235, 235, 235)); // identical rows
        return img;
    }

    QImage header() const
    {
        QImage img(width, std::max(1, headerHeight), QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(40, 40, 48));
        QPainter p(&img);
        p.setPen(Qt::white);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(img.rect().adjusted(10, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Sticky header"));
        return img;
    }

    int maxOffset() const { return contentHeight - (viewHeight - headerHeight); }

    // The page as a whole: the header over all of the content.
    QImage whole() const
    {
        QImage img(width, headerHeight + contentHeight, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        if (headerHeight > 0)
            p.drawImage(0, 0, header());
        p.drawImage(0, headerHeight, content());
        return img;
    }

    // What the window shows at the current offset.
    QImage view(const QImage& content, const QImage& head) const
    {
        QImage img(width, viewHeight, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        p.drawImage(QPoint(0, headerHeight), content, QRect(0, offset, width, viewHeight - headerHeight));
        if (headerHeight > 0)
            p.drawImage(0, 0, head);
        return img;
    }

    // One wheel turn of whole clicks, negative towards the end of the page.
    void wheel(int clicks) { offset = std::clamp(offset - clicks * clickPx, 0, maxOffset()); }
};
