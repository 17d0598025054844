/*
 * Turns JSON records into text and back; failure is an empty text on the way out and an empty
 * optional on the way in.
 */
#include "objects/SavedForm.h"

#include "foundation/Telemetry.h"
#include "foundation/Util.h"

#include <cmath>

namespace {

bool allFinite(const nlohmann::json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value)
            if (!allFinite(item))
                return false;
    }
    return !value.is_binary() && !value.is_discarded();
}

} // namespace

QString encode(const nlohmann::json& record)
{
    // The library would write NaN or infinity as null without an error, so such a record is
    // refused before the dump.
    if (allFinite(record)) {
        // The strict handler throws on text that is not UTF-8, and the catch lets that case fall
        // through to the error line.
        try {
            const std::string text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
        } catch (const nlohmann::json::exception&) {
        }
    }
    Telemetry::shared().oops(QStringLiteral("encode(_:)"), QStringLiteral("Can't encode into JSON"));
    return QString();
}

std::optional<nlohmann::json> parseSavedForm(const QString& text)
{
    // An empty text is what encode returns on failure, so it is turned away before the parser.
    if (text.isEmpty())
        return std::nullopt;
    return Util::parseJsonBounded(text.toUtf8());
}
