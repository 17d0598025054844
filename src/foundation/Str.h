#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Text and byte helpers. Regular expressions are case-insensitive; a pattern that does not
// compile finds nothing.
namespace Str {

// The 32-byte SHA-256 digest.
QByteArray sha256(const QByteArray& bytes);
// Two lowercase hex digits per byte, in byte order.
QString hex(const QByteArray& bytes);

std::optional<QString> firstMatch(const QString& text, const QString& regex);
QStringList matches(const QString& text, const QString& regex);
// One list per match: the whole match, then each capture group (nothing for a group that took
// no part in the match).
std::vector<std::vector<std::optional<QString>>> captureGroups(const QString& text, const QString& regex);
// The first group of the first match; nothing when there is no match or no group, or the group
// took no part.
std::optional<QString> firstCaptureGroup(const QString& text, const QString& regex);

// The number in base 26 with the digits "a" to "z", without leading zeros; "" below 1.
QString letterCode(qint64 number);
// The decimal number of the text's digits alone; 0 when there are none or it does not fit.
qint64 digitsInt(const QString& text);

// The shortest decimal text that reads back to the same double, with at least one digit after
// the point ("12.5", "3.0").
QString numberText(double value);

} // namespace Str
