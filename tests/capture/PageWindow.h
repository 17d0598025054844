#pragma once

// The page window of the scrolling-capture tests: it shows a generated page and scrolls it by
// whole wheel clicks.

#include "ScrollPage.h"
#include "X11Desk.h"

#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

// A window that shows the page and scrolls it by whole wheel clicks, as many programs do.
class PageWindow : public QWidget {
public:
    ScrollPage page;
    QImage content, head;

    explicit PageWindow(int headerHeight, bool atEnd, const ScrollPage& from = {})
    {
        page = from;
        page.headerHeight = headerHeight;
        content = page.content();
        head = page.header();
        if (atEnd)
            page.offset = page.maxOffset();
        setWindowTitle(QStringLiteral("Glimra test: scrolling page"));
        setFixedSize(page.width, page.viewHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QRectF region() const { return QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size())); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, page.view(content, head));
    }
    void wheelEvent(QWheelEvent* e) override
    {
        page.wheel(e->angleDelta().y() / 120);
        update();
    }
};

inline bool shown(PageWindow& w)
{
    X11Input x;
    waitFor([&] { return x.windowManagerRunning(); });
    w.move(300, w.height() > 800 ? 40 : 200); // a tall window still fits the 1080-row screen
    w.show();
    return waitFor([&] {
        const QImage seen = platform::screen().captureRect(w.region());
        return !seen.isNull() && seen == w.page.view(w.content, w.head);
    });
}

