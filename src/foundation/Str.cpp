/*
 * Offers stateless helpers for regular-expression search, digests and conversions between numbers
 * and text. The search functions share compile, which builds the expression anew on each call, and
 * they check isValid before matching, so a bad pattern ends as an empty result. firstCaptureGroup
 * relies on the row layout that captureGroups produces.
 */
#include "foundation/Str.h"

#include "platform/crypto/Crypto.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace Str {

namespace {

QRegularExpression compile(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

} // namespace

QByteArray sha256(const QByteArray& bytes)
{
    return platform::crypto::sha256(bytes);
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

std::optional<QString> firstMatch(const QString& text, const QString& regex)
{
    const QRegularExpression re = compile(regex);
    if (!re.isValid())
        return std::nullopt;
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // A match of zero length returns an empty string, which callers can tell apart from no match
    // at all.
    return m.captured(0);
}

QStringList matches(const QString& text, const QString& regex)
{
    QStringList out;
    const QRegularExpression re = compile(regex);
    if (!re.isValid())
        return out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out.append(it.next().captured(0));
    return out;
}

std::vector<std::vector<std::optional<QString>>> captureGroups(const QString& text, const QString& regex)
{
    std::vector<std::vector<std::optional<QString>>> out;
    const QRegularExpression re = compile(regex);
    if (!re.isValid())
        return out;
    // captureCount leaves out the whole match, hence the extra slot in each row and the inclusive
    // loop bound below.
    const int groups = re.captureCount();
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        std::vector<std::optional<QString>> row;
        row.reserve(static_cast<size_t>(groups) + 1);
        for (int i = 0; i <= groups; ++i) {
            // A start of -1 marks a group that took no part, as opposed to one that matched empty
            // text. For "(a)|(b)" on "xb" the row is "b", nothing, "b".
            if (m.capturedStart(i) < 0)
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(m.captured(i));
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::optional<QString> firstCaptureGroup(const QString& text, const QString& regex)
{
    const auto all = captureGroups(text, regex);
    // Row slot 0 is the whole match, so a row shorter than 2 means the pattern has no groups.
    if (all.empty() || all.front().size() < 2)
        return std::nullopt;
    return all.front()[1];
}

QString letterCode(qint64 number)
{
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz";
    QString out;
    if (number < 1)
        return out;
    while (number >= 1) {
        // Digits come out lowest first, so each is put in front. "a" is zero: 1 gives "b", 25
        // gives "z", and 26 gives "a", then "b" before it, so "ba".
        out.prepend(QLatin1Char(kDigits[number % 26]));
        number /= 26;
    }
    return out;
}

qint64 digitsInt(const QString& text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString numberText(double value)
{
    // Infinities and NaN leave here because the suffix step below would turn them into text such
    // as "inf.0".
    if (!std::isfinite(value))
        return QString::number(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    // Text in exponent form is left alone: 3 becomes "3.0", but 100000 is shortest as "1e+05" and
    // stays so.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace Str
