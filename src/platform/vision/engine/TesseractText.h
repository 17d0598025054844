#pragma once

#include "platform/vision/VisionEngine.h"

namespace platform::vision {

// Text lines of an image by Tesseract (LSTM engine, automatic page segmentation) with the given
// language packs ("eng", "deu+eng" …) from the tessdata folder dir.
TextResult recognizeWithTesseract(const QImage& image, const TextRequest& request, const QStringList& packs,
                                  const QString& dir);

} // namespace platform::vision
