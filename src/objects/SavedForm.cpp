#include "objects/SavedForm.h"

#include "foundation/Telemetry.h"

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
    if (allFinite(record)) {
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
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    bool tooDeep = false;
    nlohmann::json::parser_callback_t limit = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                                          nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start
             || event == nlohmann::json::parse_event_t::array_start)
            && depth >= kSavedFormMaxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), limit, false);
    if (tooDeep || value.is_discarded())
        return std::nullopt;
    return value;
}
