/*
 * Turns counts, byte sizes and timestamps into display text. The image counts build on
 * formattedCount(), and fileDescription() joins a date and a size; the size brings its own bullet,
 * so without one no separator is left hanging.
 */
#include "library/LibTexts.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace LibTexts {

QString formattedCount(qint64 n)
{
    QLocale locale;
    // Clearing the flag brings back group separators where the default locale omits them.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString text = locale.toString(n);
    return text.isEmpty() ? QString::number(n) : text;
}

QString sizePart(qint64 bytes)
{
    if (bytes <= 0)
        return {};
    static const QString bullet = QStringLiteral("  \u2219  ");
    if (bytes > 1048576) {
        // Scaling by 10 before rounding keeps one decimal: 1,600,000 bytes give 1.5.
        const double mb = std::round(double(bytes) * 10.0 / 1024.0 / 1024.0) / 10.0;
        return bullet + QString::number(mb, 'f', 1) + QStringLiteral("mb");
    }
    return bullet + QString::number(qint64(std::round(double(bytes) / 1024.0))) + QStringLiteral("kb");
}

QString dateText(qint64 secondsSince1970)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secondsSince1970);
    // The C locale keeps month names English whatever the user's locale.
    return QLocale::c().toString(when, QStringLiteral("MMM d, yyyy 'at' h:mmap"));
}

QString fileDescription(qint64 ts, qint64 bytes)
{
    return dateText(ts) + sizePart(bytes);
}

QString imageCount(qint64 n)
{
    return formattedCount(n) + (n == 1 ? QStringLiteral(" image") : QStringLiteral(" images"));
}

QString foundCount(qint64 n)
{
    return formattedCount(n) + (n == 1 ? QStringLiteral(" image found") : QStringLiteral(" images found"));
}

} // namespace LibTexts
