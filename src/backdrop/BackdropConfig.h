#pragma once

#include <nlohmann/json.hpp>

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// Everything that decides how a backdrop looks. Stored as JSON text in the setting "bdrConfig"
// and in every undo state.
struct BackdropConfig {
    QString name = QStringLiteral("default");
    QString mode = QStringLiteral("mesh");
    QString colors = QStringLiteral("091022,0D2162,144CA0,2B91E2,56C3FF,9AEBFF");
    QString stops = QStringLiteral("0.15,0.3,0.6,0.8");
    QString gradStart = QStringLiteral("0.5,1.1");
    QString gradEnd = QStringLiteral("-0.33,-0.15");
    QString gradType = QStringLiteral("radial");
    std::optional<QString> meshType = QStringLiteral("mesh");
    double noise = 0.03;
    double padding = 68;
    double inset = -1;
    double innerRadius = 10;
    double outerRadius = 0;
    double ratio = 0;
    double minWidth = 0;
    qint64 seed = randomSeed();
    double shadowIntensity = 0.5;
    qint64 isOn = 0;
    QString filepath;
    double blur = 0;

    // A seed drawn uniformly from 0 to 31,999,999.
    static qint64 randomSeed();

    // The JSON record: every field, meshType only when it holds a text; reals that are whole
    // numbers written as integers. A real that is not finite is written as its default.
    nlohmann::json toJson() const;
    // The record as compact text, keys sorted, "/" written as "\/".
    QString toJsonText() const;
    // Decodes a record: fields in order until the first missing or mistyped one; the rest keep
    // their defaults. Anything but an object gives the default configuration.
    static BackdropConfig fromJson(const nlohmann::json& json);
};

namespace BackdropText {

// The colours of a colour list: each piece without "#", trimmed, six hex digits in any case;
// any other piece is opaque black. Empty pieces are dropped.
QList<QColor> colorList(const QString& text);
// The numbers of a stop list or point text; a piece that is not a number in full reads as 0.
std::vector<double> numberList(const QString& text);
// The shortest decimal text that reads back as the same double, keeping ".0" on whole numbers.
QString shortestDouble(double v);

} // namespace BackdropText
