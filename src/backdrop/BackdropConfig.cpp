#include "backdrop/BackdropConfig.h"

#include "capture/PixelMagic.h"
#include "objects/SavedForm.h"

#include <charconv>
#include <cmath>
#include <random>

namespace {

// A JSON number written in its shortest form: whole reals become integers.
nlohmann::json realValue(double v, double fallback)
{
    if (!std::isfinite(v))
        v = fallback;
    if (v == std::trunc(v) && std::abs(v) < 9007199254740992.0)
        return static_cast<qint64>(v);
    return v;
}

bool readReal(const nlohmann::json& v, double& out)
{
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            return false;
        out = d;
        return true;
    }
    if (v.is_number_integer()) {
        out = double(v.get<qint64>());
        return true;
    }
    if (v.is_number_unsigned()) {
        out = double(v.get<quint64>());
        return true;
    }
    return false;
}

bool readInteger(const nlohmann::json& v, qint64& out)
{
    if (v.is_number_unsigned()) {
        if (v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        out = qint64(v.get<quint64>());
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<qint64>();
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9.2e18)
            return false;
        out = qint64(d);
        return true;
    }
    return false;
}

} // namespace

qint64 BackdropConfig::randomSeed()
{
    static std::mt19937_64 rng{std::random_device{}()};
    return std::uniform_int_distribution<qint64>(0, 31999999)(rng);
}

nlohmann::json BackdropConfig::toJson() const
{
    const BackdropConfig d;
    nlohmann::json j = {
        {"name", name.toStdString()},
        {"mode", mode.toStdString()},
        {"colors", colors.toStdString()},
        {"stops", stops.toStdString()},
        {"gradStart", gradStart.toStdString()},
        {"gradEnd", gradEnd.toStdString()},
        {"gradType", gradType.toStdString()},
        {"noise", realValue(noise, d.noise)},
        {"padding", realValue(padding, d.padding)},
        {"inset", realValue(inset, d.inset)},
        {"innerRadius", realValue(innerRadius, d.innerRadius)},
        {"outerRadius", realValue(outerRadius, d.outerRadius)},
        {"ratio", realValue(ratio, d.ratio)},
        {"minWidth", realValue(minWidth, d.minWidth)},
        {"seed", seed},
        {"shadowIntensity", realValue(shadowIntensity, d.shadowIntensity)},
        {"isOn", isOn},
        {"filepath", filepath.toStdString()},
        {"blur", realValue(blur, d.blur)},
    };
    if (meshType)
        j["meshType"] = meshType->toStdString();
    return j;
}

QString BackdropConfig::toJsonText() const
{
    QString text = encode(toJson());
    // A slash occurs only inside strings, where "\/" reads back the same.
    text.replace(QLatin1Char('/'), QStringLiteral("\\/"));
    return text;
}

BackdropConfig BackdropConfig::fromJson(const nlohmann::json& json)
{
    BackdropConfig c;
    if (!json.is_object())
        return c;
    BackdropConfig read = c;
    const auto text = [&json](const char* key, QString& field) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return false;
        field = QString::fromStdString(it->get<std::string>());
        return true;
    };
    const auto real = [&json](const char* key, double& field) {
        const auto it = json.find(key);
        return it != json.end() && readReal(*it, field);
    };
    const auto integer = [&json](const char* key, qint64& field) {
        const auto it = json.find(key);
        return it != json.end() && readInteger(*it, field);
    };
    const auto mesh = [&json](std::optional<QString>& field) {
        const auto it = json.find("meshType");
        if (it == json.end() || it->is_null()) {
            field.reset();
            return true;
        }
        if (!it->is_string())
            return false;
        field = QString::fromStdString(it->get<std::string>());
        return true;
    };
    // Reading stops at the first field that is missing or of another type.
    (void)(text("name", read.name) && text("mode", read.mode) && text("colors", read.colors)
           && text("stops", read.stops) && text("gradStart", read.gradStart) && text("gradEnd", read.gradEnd)
           && text("gradType", read.gradType) && mesh(read.meshType) && real("noise", read.noise)
           && real("padding", read.padding) && real("inset", read.inset) && real("innerRadius", read.innerRadius)
           && real("outerRadius", read.outerRadius) && real("ratio", read.ratio) && real("minWidth", read.minWidth)
           && integer("seed", read.seed) && real("shadowIntensity", read.shadowIntensity)
           && integer("isOn", read.isOn) && text("filepath", read.filepath) && real("blur", read.blur));
    return read;
}

namespace BackdropText {

QList<QColor> colorList(const QString& text)
{
    QList<QColor> out;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(PixelMagic::cgColor(piece, 1.0));
    return out;
}

std::vector<double> numberList(const QString& text)
{
    std::vector<double> out;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::string s = piece.toStdString();
        double v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        out.push_back(ec == std::errc() && end == s.data() + s.size() && std::isfinite(v) ? v : 0.0);
    }
    return out;
}

QString shortestDouble(double v)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc())
        return QStringLiteral("0.0");
    QString s = QString::fromLatin1(buf, int(end - buf));
    if (std::isfinite(v) && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

} // namespace BackdropText
