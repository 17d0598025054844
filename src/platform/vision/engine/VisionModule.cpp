// The entry points of the recognition module, which the program loads at the first recognition
// (VisionEngine.cpp), so that starting the program does not load the engines and the many
// libraries they bring.

#include "platform/vision/engine/TesseractEngines.h"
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

// The text engines kept set up between recognitions: how many are idle, and letting them go.
__attribute__((visibility("default"))) std::size_t glimra_vision_idle_engines()
{
    return platform::vision::idleEngineCount();
}

__attribute__((visibility("default"))) void glimra_vision_release_idle()
{
    platform::vision::releaseIdleEngines();
}

__attribute__((visibility("default"))) void glimra_vision_shut_down()
{
    platform::vision::closeEngineCache();
}

} // extern "C"
