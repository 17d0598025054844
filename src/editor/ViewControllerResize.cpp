// The resize panel: the new width and height (aspect kept), six presets, and the resize itself.
#include "editor/ViewController.h"

#include "canvas/Framer.h"
#include "editor/EditorWindowHost.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "foundation/Notifier.h"
#include "foundation/Str.h"
#include "foundation/Telemetry.h"
#include "output/Exporter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The computed sizes and the preset matching share this rounding, so a width written from a factor
// compares equal when the same product is taken again.
qint64 roundWhole(double v)
{
    return qint64(roundHalfAway(v));
}

// Every failure of the panel: a warning for 5 s and the beep; the image stays as it was.
void refuse(const QString& header, const QString& message)
{
    // The Notifier is shared, so an action left there by an earlier notification is dropped before
    // the warning is shown.
    Notifier& notifier = Notifier::shared();
    notifier.notificationAction = nullptr;
    notifier.showNotification(header, message, std::nullopt, std::nullopt, true, 5.0);
    QApplication::beep();
}

// Limit for each side in pixels. resizeImage tests the sides before the area, so w * h is formed
// only from values up to 22000 and stays within 484,000,000. Against the area limit of
// 121,000,000, 22000 × 5500 just passes and 22000 × 5501 is refused.
constexpr qint64 kMaxSide = 22000;
// The most pixels a resized image may have (as the largest canvas the editor takes).
constexpr qint64 kMaxArea = 22000LL * 22000LL / 4;

} // namespace

// The size from which the aspect ratio and the presets are computed. It is read anew on each call,
// so nothing here has to be refreshed when the backdrop changes.
QSizeF ViewController::referenceSize()
{
    const Rect r = Framer::shared().backdropRect();
    return QSizeF(r.width, r.height);
}

void ViewController::buildResizePanel(QVBoxLayout* column)
{
    auto* fields = new QHBoxLayout();
    txtWidth = new QLineEdit(ctrlHelperPixels);
    txtWidth->setObjectName(QStringLiteral("txtWidth"));
    txtHeight = new QLineEdit(ctrlHelperPixels);
    txtHeight->setObjectName(QStringLiteral("txtHeight"));
    for (QLineEdit* field : {txtWidth, txtHeight}) {
        field->setFixedWidth(64);
        field->setAlignment(Qt::AlignRight);
    }
    fields->addWidget(txtWidth);
    fields->addWidget(new QLabel(QStringLiteral("×"), ctrlHelperPixels));
    fields->addWidget(txtHeight);
    fields->addWidget(new QLabel(QStringLiteral("px"), ctrlHelperPixels));
    column->addLayout(fields);
    scSizes = new CtrlTooltippedSegments(ctrlHelperPixels);
    scSizes->setObjectName(QStringLiteral("scSizes"));
    // The position is the preset number: applySizePreset uses it as the index into kSizePresets
    // and markSizePreset selects by the same numbers, so a new order has to be made in all three
    // places.
    const QStringList labels = {"¼", "⅓", "½", "1×", "2×", "4×"};
    scSizes->setSegmentCount(int(labels.size()));
    for (int i = 0; i < labels.size(); ++i)
        scSizes->setLabel(i, labels[i]);
    column->addWidget(scSizes);
    btnResize = new QPushButton(QStringLiteral("Resize"), ctrlHelperPixels);
    btnResize->setObjectName(QStringLiteral("btnResize"));
    column->addWidget(btnResize);
    // textEdited fires for typing but not for setText, so filling in the other field does not call
    // back and the two fields cannot chase each other.
    connect(txtWidth, &QLineEdit::textEdited, this, [this] { controlTextDidChange(txtWidth); });
    connect(txtHeight, &QLineEdit::textEdited, this, [this] { controlTextDidChange(txtHeight); });
    connect(txtWidth, &QLineEdit::editingFinished, this, [this] { changeWidth(); });
    connect(txtHeight, &QLineEdit::editingFinished, this, [this] { changeHeight(); });
    connect(txtWidth, &QLineEdit::returnPressed, this, [this] { resizeImage(); });
    connect(txtHeight, &QLineEdit::returnPressed, this, [this] { resizeImage(); });
    connect(scSizes, &CtrlTooltippedSegments::segmentClicked, this, [this](int i) { applySizePreset(i); });
    connect(btnResize, &QPushButton::clicked, this, [this] { resizeImage(); });
}

void ViewController::refreshResizeFields()
{
    // The fraction is cut, not rounded. markSizePreset cuts the reference width the same way, so
    // freshly filled fields mark 1×.
    const QSizeF ref = referenceSize();
    txtWidth->setText(QString::number(qint64(ref.width())));
    txtHeight->setText(QString::number(qint64(ref.height())));
    markSizePreset(qint64(ref.width()));
}

void ViewController::changeWidth()
{
    txtWidth->setText(QString::number(Str::digitsInt(txtWidth->text())));
}

void ViewController::changeHeight()
{
    txtHeight->setText(QString::number(Str::digitsInt(txtHeight->text())));
}

void ViewController::controlTextDidChange(QLineEdit* sender)
{
    const QSizeF ref = referenceSize();
    // Both sides serve as divisors below, so an empty reference leaves the fields as typed.
    if (ref.width() <= 0 || ref.height() <= 0)
        return;
    // With a 1200 × 800 reference, typing the width 600 gives the height 800 * 600 / 1200 = 400
    // and marks ½. A number below 1 counts as 1, so the other field never drops below 1; the field
    // being typed in is left alone.
    if (sender == txtWidth) {
        const qint64 w = std::max<qint64>(Str::digitsInt(txtWidth->text()), 1);
        txtHeight->setText(QString::number(std::max<qint64>(roundWhole(ref.height() * double(w) / ref.width()), 1)));
        markSizePreset(w);
    } else if (sender == txtHeight) {
        const qint64 h = std::max<qint64>(Str::digitsInt(txtHeight->text()), 1);
        const qint64 w = std::max<qint64>(roundWhole(ref.width() * double(h) / ref.height()), 1);
        txtWidth->setText(QString::number(w));
        markSizePreset(w);
    }
}

void ViewController::applySizePreset(int segment)
{
    if (segment < 0 || segment >= 6)
        return;
    const QSizeF ref = referenceSize();
    const double f = kSizePresets[segment];
    txtWidth->setText(QString::number(roundWhole(ref.width() * f)));
    txtHeight->setText(QString::number(roundWhole(ref.height() * f)));
    scSizes->setSelectedSegment(segment);
}

// Finds the segment whose factor gives this width, or -1 for none. 1× is tested first, then the
// first match in the table wins. With a reference width of 1200, 400 gives segment 1 and 500 gives
// -1; with a width of 3, both ¼ and ⅓ round to 1, and segment 0 is taken.
void ViewController::markSizePreset(qint64 width)
{
    const double W = referenceSize().width();
    const std::pair<double, int> tests[] = {{0.25, 0}, {0.333333333333333, 1}, {0.5, 2}, {2, 4}, {4, 5}};
    int segment = -1;
    if (width == qint64(W))
        segment = 3;
    for (const auto& [factor, index] : tests)
        if (segment < 0 && width == roundWhole(W * factor))
            segment = index;
    scSizes->setSelectedSegment(segment);
}

void ViewController::resizeImage()
{
    const std::optional<QImage> image = Exporter::compileImage(false);
    if (!image) {
        refuse(QStringLiteral("Error"), QStringLiteral("No image to resize"));
        return;
    }
    // The fields are parsed again here, so the resize does not depend on editingFinished having
    // tidied their text first.
    const qint64 w = Str::digitsInt(txtWidth->text()), h = Str::digitsInt(txtHeight->text());
    if (w < 1 || h < 1) {
        refuse(QStringLiteral("Can't resize the image"), QStringLiteral("New size is too small"));
        return;
    }
    // The height and the area are bounded as the width is: a typed height of millions of pixels
    // would otherwise ask for an image that cannot be made.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxArea) {
        refuse(QStringLiteral("Can't resize the image"), QStringLiteral("New size is too large"));
        return;
    }
    if (w == image->width()) {
        ctrlHelperPixels->hide();
        return;
    }
    const QImage scaled = Exporter::resize(*image, int(w), int(h));
    EditorWindowHost& host = EditorWindowHost::current();
    if (scaled.isNull() || !host.loadImage(scaled, true)) {
        refuse(QStringLiteral("Something went wrong"), QStringLiteral("Not sure what though"));
        return;
    }
    // The new width as a share of the old, to two decimals: from 1200 to 400 is 33.33, rounded to
    // 33, so 0.33. image still holds the picture from before the load, while the host is asked for
    // its size after it.
    const double scale = roundHalfAway(double(w) * 100.0 / image->width()) / 100.0;
    const QSize now = host.workingImageSize().value_or(QSize(0, 0));
    Telemetry::shared().track(QStringLiteral("resizeImage"),
                              {{"scale", scale}, {"width", now.width()}, {"height", now.height()}});
    ctrlHelperPixels->hide();
}
