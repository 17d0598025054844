/*
 * Hands the pixels of a QImage to ZXing, which looks for QR codes only, and returns the text of
 * each valid result, or an empty list for a null image.
 */
#include "platform/vision/engine/ZxingQr.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace platform::vision {

std::vector<QString> readQRWithZxing(const QImage& image)
{
    if (image.isNull())
        return {};
    // The view below reads four bytes a pixel, so other layouts are converted first. px also keeps
    // the pixels alive while the view points into them.
    const QImage px = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    // Bytes blue, green, red, alpha in memory.
    const ZXing::ImageView view(px.constBits(), px.width(), px.height(), ZXing::ImageFormat::BGRX,
                                int(px.bytesPerLine()));
    std::vector<QString> out;
    for (const auto& r : ZXing::ReadBarcodes(view, hints))
        if (r.isValid())
            out.push_back(QString::fromStdString(r.text()));
    return out;
}

} // namespace platform::vision
