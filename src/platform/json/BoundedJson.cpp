/*
 * Scans the raw bytes once for nesting depth and only then hands them to the parser, so both
 * checks must pass before a value comes back.
 */
#include "platform/json/BoundedJson.h"

namespace platform {

std::optional<nlohmann::json> parseJsonBounded(const QByteArray& bytes, QString* error)
{
    // The depth is measured on the text first, so a hostile document never becomes a value.
    int depth = 0;
    // Brackets inside strings are text: "[[[" adds no depth, and an escaped quote does not end the
    // string.
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 512 open levels pass; the 513th returns before any parsing.
            if (++depth > kMaxJsonDepth) {
                if (error)
                    *error = QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth);
                return std::nullopt;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // The false turns exceptions off, so malformed text yields a discarded value instead of a
    // throw.
    nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        if (error)
            *error = QStringLiteral("Not valid JSON");
        return std::nullopt;
    }
    return value;
}

} // namespace platform
