#include "capture/TextRecognition.h"

#include "capture/PixelMagic.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace TextRecognition {

void recognize(const QImage& area, std::function<void(const QString& text)> onMain)
{
    QThreadPool::globalInstance()->start([area, onMain = std::move(onMain)]() mutable {
        QString text;
        PixelMagic::ocr(area, [&text](const QString& t) { text = t; });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [onMain = std::move(onMain), text] { onMain(text); }, Qt::QueuedConnection);
    });
}

} // namespace TextRecognition
