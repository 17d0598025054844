#pragma once

#include "library/LibTextRecognizer.h"

// The library's text recognition on the program's recognition engine, at the accurate level.
class VisionTextRecognizer final : public LibTextRecognizer {
public:
    Outcome recognize(const QImage& image, const QStringList& languages, double minimumTextHeight,
                      double deadlineSeconds) override;
};
