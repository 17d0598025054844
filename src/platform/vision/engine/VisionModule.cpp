// The entry points of the recognition module, which the program loads at the first recognition
// (VisionEngine.cpp), so that starting the program does not load the engines and the many
// libraries they bring.

#include "platform/vision/engine/TesseractText.h"
#include "platform/vision/engine/ZxingQr.h"

extern "C" {

__attribute__((visibility("default"))) platform::vision::TextResult glimra_vision_recognize_text(
    const QImage& image, const platform::vision::TextRequest& request, const QStringList& packs, const QString& dir)
{
    return platform::vision::recognizeWithTesseract(image, request, packs, dir);
}

__attribute__((visibility("default"))) std::vector<QString> glimra_vision_read_qr(const QImage& image)
{
    return platform::vision::readQRWithZxing(image);
}

} // extern "C"
