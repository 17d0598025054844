#pragma once

#include "platform/json/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace Util {

// The deepest nesting of arrays and objects that JSON from outside may have.
inline constexpr int kMaxJsonDepth = platform::kMaxJsonDepth;

// Parses JSON text from outside. Nothing for text that is not JSON or that nests deeper than
// kMaxJsonDepth; the reason goes to *error when given.
std::optional<nlohmann::json> parseJsonBounded(const QByteArray& bytes, QString* error = nullptr);

// The JSON text of an object or array with sorted keys and no extra blanks. Nothing for values
// that JSON cannot hold as a document (a bare string or number, NaN, infinities, binary data),
// with "Not JSON-compatible" printed; nothing with an error line when writing fails.
std::optional<QString> encodeAny(const nlohmann::json& value);

// The image redrawn at another pixel size (width and height truncated to whole pixels), smooth
// or with the nearest pixel; a null image for sizes that are not finite, below 1 or too large.
QImage resample(const QImage& image, bool smooth, double width, double height);

} // namespace Util
