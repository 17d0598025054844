#pragma once

#include <QImage>
#include <QString>

#include <functional>

// Recognises the text (or QR code) of an area on the work queue and hands the text to the main
// thread: the empty text when nothing was found or recognition failed.
namespace TextRecognition {

void recognize(const QImage& area, std::function<void(const QString& text)> onMain);

} // namespace TextRecognition
