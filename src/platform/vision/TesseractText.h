#pragma once

#include "platform/vision/VisionEngine.h"

namespace platform::vision {

// Text lines of an image by Tesseract (LSTM engine, automatic page segmentation).
TextResult recognizeWithTesseract(const QImage& image, const TextRequest& request);
// The packs ("eng", "deu", …) in the tessdata folder; empty when there is none.
QStringList installedTesseractPacks();
// The tessdata folder in use: $TESSDATA_PREFIX when it holds packs, else the system's.
QString tessdataDir();

} // namespace platform::vision
