/*
 * Turns JSON into text and back and redraws images at a new pixel size. Input that cannot be
 * handled gives an empty optional or a null image, so callers must test the result.
 */
#include "foundation/Util.h"

#include "foundation/Telemetry.h"

#include <QColorSpace>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace Util {

namespace {

// Walks the whole tree, and one bad leaf rejects it all. The check has to come before dump(),
// which would write NaN or an infinity as null instead of failing.
bool isJsonCompatible(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array:
        for (const auto& item : value)
            if (!isJsonCompatible(item))
                return false;
        return true;
    case nlohmann::json::value_t::number_float:
        return std::isfinite(value.get<double>());
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        return false;
    default:
        return true;
    }
}

// Painting stops at 32767 pixels per side, and a raster image must stay addressable.
constexpr double kMaxSide = 32767;
constexpr double kMaxBytes = 2147483647.0;

} // namespace

std::optional<nlohmann::json> parseJsonBounded(const QByteArray& bytes, QString* error)
{
    return platform::parseJsonBounded(bytes, error);
}

std::optional<QString> encodeAny(const nlohmann::json& value)
{
    if (!value.is_structured() || !isJsonCompatible(value)) {
        std::printf("Not JSON-compatible\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    // Strict handling throws on strings that are not valid UTF-8, which isJsonCompatible() does
    // not look at.
    try {
        // Objects keep their keys sorted, so dump() writes them in order.
        return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    } catch (const nlohmann::json::exception&) {
        Telemetry::shared().oops(QStringLiteral("encodeAny(_:)"), QStringLiteral("Failed to serialize object"));
        return std::nullopt;
    }
}

QImage resample(const QImage& image, bool smooth, double width, double height)
{
    if (image.isNull() || !std::isfinite(width) || !std::isfinite(height))
        return {};
    const double w = std::trunc(width);
    const double h = std::trunc(height);
    // The product is taken in doubles, so it cannot overflow. 30000 by 20000 passes the side limit
    // but needs 2.4 billion bytes at four per pixel and is refused; a width of 0.9 was truncated
    // to 0 and is refused too.
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || w * h * 4 > kMaxBytes)
        return {};
    // Keep the source's pixel layout when it can be painted on; others become the standard one.
    QImage::Format format = image.format();
    switch (format) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA64_Premultiplied:
        break;
    default:
        format = QImage::Format_ARGB32_Premultiplied;
    }
    QImage out(static_cast<int>(w), static_cast<int>(h), format);
    if (out.isNull())
        return {};
    // Drawing copies the colour values as they are, so the result needs the same colour space to
    // look the same.
    if (image.colorSpace().isValid())
        out.setColorSpace(image.colorSpace());
    // A new QImage starts with undefined pixels.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // Source mode replaces the destination pixels, alpha included, instead of blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(QRectF(0, 0, w, h), image);
    painter.end();
    out.setDevicePixelRatio(1.0);
    return out;
}

} // namespace Util
