// File names of saved screenshots: the template with its date, application and time-code tokens.
#include "output/Exporter.h"

#include "foundation/Clock.h"
#include "foundation/Settings.h"
#include "foundation/Str.h"
#include "output/OutputHost.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

QString two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The week of the year as the US calendar counts it: weeks begin on Sunday, and week 1 is the one
// that holds 1 January (so the last days of December can be in week 1 of the next year).
int usWeekOfYear(const QDate& date)
{
    const int sundayOffset = date.dayOfWeek() % 7; // days since the Sunday that began the week
    const QDate weekStart = date.addDays(-sundayOffset);
    const QDate nextNewYear(date.year() + 1, 1, 1);
    if (weekStart.addDays(6) >= nextNewYear)
        return 1;
    const QDate newYear(date.year(), 1, 1);
    const int newYearOffset = newYear.dayOfWeek() % 7;
    return (date.dayOfYear() - 1 + newYearOffset) / 7 + 1;
}

// A name from outside (the captured application's) loses what would break or hide a file name:
// control characters and leading dots. Path separators become "-" with the template's other
// unsafe characters.
QString cleanOutsideToken(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            continue;
        out.append(c);
    }
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out;
}

constexpr int kMaxNameBytes = 255;

} // namespace

const QString& Exporter::defaultTemplate()
{
    static const QString t = QStringLiteral("SCR-%Y%m%d-%t");
    return t;
}

QString Exporter::quarterSecondCode(int secondsOfDay, int milliseconds)
{
    const qint64 q = qint64(secondsOfDay) * 4 + milliseconds / 250 + 17576;
    return Str::letterCode(q);
}

QString Exporter::twoSecondCode(int secondsOfDay)
{
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    qint64 r = qint64(std::round(secondsOfDay / 2.0)) + 1296;
    QString out;
    while (r > 0) {
        out.prepend(QLatin1Char(kDigits[r % 36]));
        r /= 36;
    }
    return out;
}

QString Exporter::fitName(const QString& base, const QString& tail)
{
    const qsizetype room = kMaxNameBytes - tail.toUtf8().size();
    if (room <= 0)
        return {};
    QString out = base;
    while (!out.isEmpty() && out.toUtf8().size() > room) {
        out.chop(1);
        // Never leave half of a surrogate pair.
        if (!out.isEmpty() && out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

QString Exporter::fileName(const QString& templ, const QDateTime& when, const QString& app)
{
    const QDateTime local = when.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    const QString ampm = t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    const QString month = QString::fromLatin1(kMonths[d.month() - 1]);
    const QString weekday = QString::fromLatin1(kWeekdays[d.dayOfWeek() - 1]);

    const std::pair<const char*, QString> dateTokens[] = {
        {"%Y", QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))},
        {"%y", two(d.year() % 100)},
        {"%m", two(d.month())},
        {"%b", month.left(3)},
        {"%B", month},
        {"%d", two(d.day())},
        {"%j", QStringLiteral("%1").arg(d.dayOfYear(), 3, 10, QLatin1Char('0'))},
        {"%A", weekday},
        {"%a", weekday.left(3)},
        {"%W", two(usWeekOfYear(d))},
        {"%Q", QString::number((d.month() - 1) / 3 + 1)},
        {"%H", two(t.hour())},
        {"%I", two(hour12)},
        {"%p", ampm},
        {"%P", ampm.toLower()},
        {"%M", two(t.minute())},
        {"%S", two(t.second())},
    };
    QString text = templ.isEmpty() ? defaultTemplate() : templ;
    for (const auto& [token, value] : dateTokens)
        text.replace(QLatin1String(token), value);

    const int seconds = t.hour() * 3600 + t.minute() * 60 + t.second();
    text.replace(QLatin1String("%n"), cleanOutsideToken(app));
    text.replace(QLatin1String("%t"), quarterSecondCode(seconds, t.msec()));
    text.replace(QLatin1String("%T"), twoSecondCode(seconds));

    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|]+"));
    text.replace(unsafe, QStringLiteral("-"));
    while (!text.isEmpty() && (text.front() == QLatin1Char(' ') || text.front() == QLatin1Char('\t')))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
        text.chop(1);
    // A name that would be hidden, or none at all, takes the default template's.
    while (text.startsWith(QLatin1Char('.')))
        text.remove(0, 1);
    if (text.isEmpty() && templ != defaultTemplate())
        return fileName(defaultTemplate(), when, app);
    return fitName(text, QString());
}

QString Exporter::fileName(const std::optional<QString>& templ)
{
    QString t = templ.value_or(QString());
    if (t.isEmpty())
        t = Settings::shared().getString(QStringLiteral("fileNameTemplate"), defaultTemplate());
    const OutputHost& host = OutputHost::current();
    // Names follow the program's one clock, so that two saves in one moment are told apart by
    // number and not by a second that happened to pass.
    const QDateTime date = host.screenshotDate().value_or(QDateTime::fromMSecsSinceEpoch(qint64(Clock::nowMs())));
    return fileName(t, date, host.metadataValue(QStringLiteral("app")).value_or(QString()));
}

QString Exporter::templateMacros()
{
    QString t = Settings::shared().getString(QStringLiteral("fileNameTemplate"), defaultTemplate());
    if (t.isEmpty())
        t = defaultTemplate();
    static const QRegularExpression token(QStringLiteral("%[A-Za-z]"));
    QString out;
    for (auto it = token.globalMatch(t); it.hasNext();)
        out += it.next().captured(0);
    out.remove(QLatin1Char('%'));
    return out;
}
