#pragma once

#include <QString>

// How the library writes counts, sizes and dates.
namespace LibTexts {

// Decimal grouping, no fraction ("12,345" in an English locale); plain digits when the
// locale gives no text.
QString formattedCount(qint64 n);
// "  ∙  1024kb" up to 1 MiB, "  ∙  1.0mb" above; empty for no size.
QString sizePart(qint64 bytes);
// "Mar 5, 2024 at 3:07pm" in the current time zone.
QString dateText(qint64 secondsSince1970);
// The one-line description of a selected file: its date and size.
QString fileDescription(qint64 ts, qint64 bytes);
// "1 image", "12,345 images".
QString imageCount(qint64 n);
// "1 image found", "12 images found": what a search shows.
QString foundCount(qint64 n);

} // namespace LibTexts

using LibTexts::formattedCount;
