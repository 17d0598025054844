// Printing the picture on one page, fitted to the page and centred.
#include "output/Exporter.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace {

// Holds the dialog that setPrintDialog installs; while it is empty, print() falls back to
// runPrintDialog. It is returned by reference so that the setter can assign into the one static.
Exporter::PrintDialog& printDialog()
{
    static Exporter::PrintDialog dialog;
    return dialog;
}

bool runPrintDialog(QPrinter& printer)
{
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle(QStringLiteral("Print"));
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void Exporter::setPrintDialog(PrintDialog dialog)
{
    printDialog() = std::move(dialog);
}

// The smaller of the two ratios wins, so the whole picture fits: a 1200x800 image on a 600x800
// page gives min(0.5, 1) = 0.5, drawn at 600x400. An empty size on either side gives 1 and avoids
// a division by zero.
double Exporter::printScale(QSizeF imageable, QSize image)
{
    if (image.width() < 1 || image.height() < 1 || imageable.width() <= 0 || imageable.height() <= 0)
        return 1;
    return std::min(imageable.width() / image.width(), imageable.height() / image.height());
}

void Exporter::orientPrinter(QPrinter& printer, QSize image)
{
    QPageLayout::Orientation orientation =
        image.width() < image.height() ? QPageLayout::Portrait : QPageLayout::Landscape;
    // Only the first letter counts, in either case; anything else, "auto" included, keeps the
    // choice made from the picture's shape, where a square is landscape.
    const QString asked = Settings::shared().getString(QStringLiteral("printOrientation"), QStringLiteral("auto")).toLower();
    if (asked.startsWith(QLatin1Char('p')))
        orientation = QPageLayout::Portrait;
    else if (asked.startsWith(QLatin1Char('l')))
        orientation = QPageLayout::Landscape;
    printer.setPageOrientation(orientation);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

bool Exporter::printTo(QPrinter& printer, const QImage& image, bool orientationSet)
{
    if (image.isNull())
        return false;
    // print() orients the printer before its dialog and passes true here, so a choice made in the
    // dialog is not overwritten.
    if (!orientationSet)
        orientPrinter(printer, image.size());
    // One point per pixel, scaled to fit the imageable part of the page both ways.
    const QRectF page = printer.pageLayout().paintRectPoints();
    const double scale = printScale(page.size(), image.size());
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(page.x() + (page.width() - size.width()) / 2, page.y() + (page.height() - size.height()) / 2,
                        size.width(), size.height());
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // The painter works in the printer's device pixels; the layout is in points.
    const double perPoint = printer.resolution() / 72.0;
    p.scale(perPoint, perPoint);
    // The painter's origin is the corner of the paintable area, while target is measured from the
    // corner of the paper, so the offset is taken back. It follows the scale because it is in
    // points.
    p.translate(-page.x(), -page.y());
    // Smoothing is off when an image pixel covers a whole number of device pixels: scale 1 at 144
    // dpi gives 2 and stays sharp, at 300 dpi about 4.17 and is smoothed.
    p.setRenderHint(QPainter::SmoothPixmapTransform, !sharpScale(scale * perPoint));
    p.drawImage(target, image);
    return p.end();
}

bool Exporter::print(const QImage& image)
{
    if (image.isNull())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    orientPrinter(printer, image.size());
    const PrintDialog& ask = printDialog();
    // A cancelled dialog also returns false, but only a failed print is reported to telemetry.
    if (!(ask ? ask(printer) : runPrintDialog(printer)))
        return false;
    if (!printTo(printer, image, true)) {
        Telemetry::shared().oops(QStringLiteral("print(image:)"), QStringLiteral("Can't print the image"));
        return false;
    }
    return true;
}
