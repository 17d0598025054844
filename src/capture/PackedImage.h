#pragma once

#include <QColorSpace>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// A picture kept losslessly compressed, for as long as nobody needs its pixels: unpack() gives
// back an image equal to the packed one byte for byte, with its format, colour space, resolution,
// device-pixel ratio and texts. Bands of rows are compressed and restored in parallel on the work
// queue (the calling thread takes its share), so a 4K screen takes milliseconds either way.
class PackedImage {
public:
    // None when the image is null, its format is not 32 bits a pixel, the compression fails or it
    // would not be smaller than the pixels themselves: the caller then keeps the image as it is.
    static std::optional<PackedImage> pack(const QImage& image);

    // The image as packed; a null image when the bytes do not inflate to it (never for a packed
    // image that was left alone).
    QImage unpack() const;

    QSize size() const { return size_; }
    // What the packed form holds in memory.
    qsizetype packedBytes() const;

private:
    struct Band {
        int firstRow = 0;
        int rows = 0;
        std::vector<unsigned char> data;
    };
    QSize size_;
    QImage::Format format_ = QImage::Format_Invalid;
    QColorSpace colorSpace_;
    double devicePixelRatio_ = 1;
    int dotsPerMeterX_ = 0;
    int dotsPerMeterY_ = 0;
    QMap<QString, QString> texts_;
    // Shared, so that copies of a packed image do not copy the bytes.
    std::shared_ptr<const std::vector<Band>> bands_;
};
