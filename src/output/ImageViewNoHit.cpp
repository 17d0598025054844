/*
 * Hands a left press to the window system, which then moves the whole window; other buttons do
 * nothing here.
 */
#include "output/ImageViewNoHit.h"

#include <QMouseEvent>
#include <QWindow>

ImageViewNoHit::ImageViewNoHit(QWidget* parent)
    : ImageView(parent)
{
    setCursor(Qt::OpenHandCursor);
}

void ImageViewNoHit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (QWindow* w = window()->windowHandle())
            w->startSystemMove();
    }
}
