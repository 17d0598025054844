#pragma once

#include <QImage>
#include <QString>

#include <functional>

// Recognises the text (or QR code) of an area on the work queue and hands the outcome to the main
// thread: the text (empty when nothing was found), or the reason the recognition failed.
namespace TextRecognition {

void recognize(const QImage& area, std::function<void(const QString& text)> onText,
               std::function<void(const QString& reason)> onFailure);

} // namespace TextRecognition
