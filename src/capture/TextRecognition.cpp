/*
 * Runs the recognition on a thread of the global pool, then posts the outcome as one queued call
 * to the application object's thread.
 */
#include "capture/TextRecognition.h"

#include "capture/PixelMagic.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <optional>

namespace TextRecognition {

void recognize(const QImage& area, std::function<void(const QString& text)> onText,
               std::function<void(const QString& reason)> onFailure)
{
    QThreadPool::globalInstance()->start([area, onText = std::move(onText), onFailure = std::move(onFailure)]() mutable {
        std::optional<QString> text;
        std::optional<QString> failure;
        // Relies on ocr calling back before it returns: both lambdas write to locals of this task,
        // which are copied right afterwards.
        PixelMagic::ocr(
            area, [&text](const QString& t) { text = t; }, [&failure](const QString& reason) { failure = reason; });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [onText = std::move(onText), onFailure = std::move(onFailure), text, failure] {
                // A text wins over a failure; with neither, onFailure gets an empty reason.
                if (text)
                    onText(*text);
                else if (onFailure)
                    onFailure(failure.value_or(QString()));
            },
            Qt::QueuedConnection);
    });
}

} // namespace TextRecognition
