/*
 * Builds and runs the content of the capture preview: a layered panel, the thumbnail, a row of
 * buttons and a tooltip. The constructor creates the widgets once; setupLook() then applies
 * settings and colours and ends in layoutViews(), which places them by hand from paddingTop,
 * containerWidth and the view's size. Pointer moves come from the view itself and, through the
 * event filter, from its buttons and the drag handle, and meet in pointerAt(). Clicks on the row's
 * buttons report to Telemetry and pass the work to OutputHost.
 */
#include "output/PreviewViewController.h"

#include "capture/TextRecognition.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/ImageAssets.h"
#include "foundation/controls/TooltipUnderPoint.h"
#include "output/CtrlDragOutView.h"
#include "output/ImageViewNoHit.h"
#include "output/OutputHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kButton = 28;
constexpr int kGap = 2;
// The 45 splits into 9 above the row, the 28 of a button and 8 below it; the window's height
// formula counts on the same sum.
constexpr int kBelow = 45; // under the thumbnail: the button row and its margins

void presetButton(const char* type)
{
    Telemetry::shared().setPreset(QString::fromLatin1(type), {{"method", "preview:Button"}});
}

bool autoClosing()
{
    return Settings::shared().getString(QStringLiteral("thumbnailClosing"), QStringLiteral("manual")) ==
        QLatin1String("auto");
}

} // namespace

PreviewViewController::Surface::Surface(QWidget* parent)
    : QWidget(parent)
{
    // The surfaces cover the whole panel; letting the mouse through lets presses on the background
    // reach the window, which moves by them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PreviewViewController::Surface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is drawn half on either side of its path, so the path moves in by half the width; a 1
    // point outline would otherwise lose its outer half at the widget's edge.
    const double h = borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), radius, radius);
    if (fill.isValid())
        p.fillPath(path, fill);
    if (borderWidth > 0 && border.isValid())
        p.strokePath(path, QPen(border, borderWidth));
}

PreviewViewController::PreviewViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewViewController"));
    setMouseTracking(true);

    // Back to front: the panel's backdrop, its translucent curtain, its outline, then the content.
    vEffect = new Surface(this);
    vEffect->radius = 12;
    vCurtain = new Surface(this);
    vCurtain->radius = 12;
    vCurtain->borderWidth = 0.5;
    vBorder = new Surface(this);
    // The outline's path runs 0.5 inside the view with radius 12.5, so its inner edge lies 1
    // inside with radius 12, just where layoutViews() puts the backdrop and its corners.
    vBorder->radius = 12.5;
    vBorder->borderWidth = 1;

    viewImgContainer = new QWidget(this);
    imgPreview = new ImageView(viewImgContainer);
    imgPreview->cornerRadius = 6;
    dragOut = new CtrlDragOutView(viewImgContainer);
    dragOut->installEventFilter(this); // it takes the pointer's moves over the thumbnail

    viewBtnContainer = new QWidget(this);
    auto* row = new QHBoxLayout(viewBtnContainer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    btnCopy = makeButton("16-preview-copy", "Copy (Ctrl+C)", &PreviewViewController::clickCopy);
    btnSave = makeButton("16-preview-save", "Save (Ctrl+S)", &PreviewViewController::clickSave);
    btnEdit = makeButton("16-preview-edit", "Edit (Enter)", &PreviewViewController::clickEdit);
    btnOCR = makeButton("16-preview-ocr", "Copy Text (Ctrl+O)", &PreviewViewController::clickOCR);
    btnUpload = makeButton("16-preview-upload", "Upload (Ctrl+E)", &PreviewViewController::clickUpload);
    btnPin = makeButton("16-preview-pin", "Pin (Ctrl+P)", &PreviewViewController::clickPin);
    for (CtrlButton* b : {btnCopy, btnSave, btnEdit, btnOCR, btnUpload, btnPin})
        row->addWidget(b);

    btnClose = makeButton("16-preview-close", "Close", &PreviewViewController::clickClose);
    // makeButton() puts the button in the row's container; moving it out keeps it from being
    // counted among the row's buttons in layoutViews().
    btnClose->setParent(this);
    btnClose->setFixedSize(18, 18);
    btnClose->cornerRadius = 9;
    btnClose->backgroundColor = CtrlColor::rgba(0, 0, 0, 0.08);
    btnClose->backgroundColorHover = CtrlColor::rgba(0, 0, 0, 0.16);
    btnClose->backgroundColorPressed = CtrlColor::rgba(0, 0, 0, 0.24);
    btnClose->setIconSize(QSize(10, 10));
    viewGrip = new ImageViewNoHit(this);
    viewGrip->setImage(Appearance::iconPixmap(ImageAssets::image("28-preview-grip"), QSize(28, 8), 2,
                                              QColor::fromRgbF(0, 0, 0, 0.35))
                           .toImage());
    viewGrip->setToolTip(QString());

    ctrlHelperTooltip = new CtrlHelper(this);
    ctrlHelperTooltip->transient = false;
    ctrlHelperTooltip->removeMonitor();
    ctrlHelperTooltip->cornerRadius = 6;
    // The tooltip lies over the lower part of the thumbnail; if it took the mouse, it would cut
    // the drag handle beneath off from moves and presses.
    ctrlHelperTooltip->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* tip = new QHBoxLayout(ctrlHelperTooltip);
    tip->setContentsMargins(8, 2, 8, 2);
    tip->setSpacing(4);
    labelTooltip = new QLabel(ctrlHelperTooltip);
    labelTooltip->setTextFormat(Qt::PlainText);
    labelTooltipKey = new QLabel(ctrlHelperTooltip);
    labelTooltipKey->setTextFormat(Qt::PlainText);
    tip->addStretch();
    tip->addWidget(labelTooltip);
    tip->addWidget(labelTooltipKey);
    tip->addStretch();

    btnUpload->hide();
    ctrlHelperTooltip->hideNow();
    setupLook();
}

CtrlButton* PreviewViewController::makeButton(const QString& icon, const QString& tooltip,
                                              void (PreviewViewController::*action)())
{
    auto* b = new CtrlButton(viewBtnContainer);
    b->setImage(ImageAssets::image(icon));
    b->setIconSize(QSize(16, 16));
    b->imageOnly = true;
    b->setFixedSize(kButton, kButton);
    b->cornerRadius = 6;
    b->setToolTip(tooltip);
    b->setText(tooltip.section(QLatin1Char('('), 0, 0).trimmed());
    b->setFocusPolicy(Qt::NoFocus);
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, action);
    return b;
}

// Runs at construction and again from the window's show(), which picks up changed settings. The
// padding and the upload button's visibility must be set before layoutViews(), which reads both.
void PreviewViewController::setupLook()
{
    const bool isAuto = autoClosing();
    btnClose->setVisible(!isAuto);
    viewGrip->setVisible(!isAuto);
    // With the 45 below the thumbnail this makes 54 or 70, the amounts
    // PreviewWindowController::geometry() adds to the thumbnail's height; changing one side alone
    // squeezes or stretches the picture's frame.
    paddingTop = isAuto ? 9 : 25;

    const bool dark = Appearance::isDark(this);
    const QColor hover = QColor::fromRgbF(0, 0, 0, dark ? 0.3 : 0.1);
    for (CtrlButton* b : {btnEdit, btnSave, btnCopy, btnOCR, btnUpload, btnPin}) {
        b->backgroundColor = CtrlColor::rgba(0, 0, 0, 0);
        b->backgroundColorHover = hover;
        b->backgroundColorPressed = hover;
        b->updateAppearance();
    }
    vBorder->border = QColor::fromRgbF(0, 0, 0, dark ? 1.0 : 0.1);
    // The desktop's picture cannot be blurred behind the window here: the backdrop is a plain
    // panel of the material's colour.
    vEffect->fill = dark ? QColor(38, 39, 41, 235) : QColor(236, 236, 238, 235);
    vCurtain->border = QColor::fromRgbF(1, 1, 1, dark ? 0.25 : 1.0);
    vCurtain->fill = dark ? QColor::fromRgbF(0.17, 0.18, 0.19, 0.5) : QColor::fromRgbF(1, 1, 1, 0.35);
    const QColor text = Appearance::labelColor(dark);
    labelTooltip->setStyleSheet(QStringLiteral("color: %1;").arg(text.name(QColor::HexArgb)));
    labelTooltipKey->setStyleSheet(
        QStringLiteral("color: %1;").arg(Appearance::secondaryLabelColor(dark).name(QColor::HexArgb)));
    for (Surface* s : {vEffect, vCurtain, vBorder})
        s->update();

    const QString mode = Settings::shared().getString(QStringLiteral("uploadMode"), QStringLiteral("none"));
    btnUpload->setVisible(mode != QLatin1String("none"));
    // Uploading is another part of the program; until it is there the button cannot be used.
    btnUpload->setEnabled(OutputHost::current().canUpload());
    layoutViews();
}

void PreviewViewController::layoutViews()
{
    const QRect all = rect();
    vEffect->setGeometry(all.adjusted(1, 1, -1, -1));
    vCurtain->setGeometry(all.adjusted(1, 1, -1, -1));
    vBorder->setGeometry(all);
    // A manual window 170 high leaves 170 - 25 - 45 = 100 for the picture; the floor of 0 covers a
    // window shorter than the paddings.
    const int imageHeight = std::max(0, height() - paddingTop - kBelow);
    viewImgContainer->setGeometry((width() - containerWidth) / 2, paddingTop, containerWidth, imageHeight);
    imgPreview->setGeometry(viewImgContainer->rect());
    dragOut->setGeometry(viewImgContainer->rect());
    // isHidden() tells whether the button was itself hidden; isVisible() would also be false while
    // the window is not yet on screen. Six buttons make a row of 6 * 28 + 5 * 2 = 178, five
    // without upload 148.
    const int shown = static_cast<int>(viewBtnContainer->findChildren<CtrlButton*>().size()) -
        (btnUpload->isHidden() ? 1 : 0);
    const int rowWidth = shown * kButton + std::max(0, shown - 1) * kGap;
    viewBtnContainer->setGeometry((width() - rowWidth) / 2, paddingTop + imageHeight + 9, rowWidth, kButton);
    btnClose->move(7, 4);
    viewGrip->setGeometry((width() - 28) / 2, 8, 28, 8);
    const int tipWidth = std::min(width() - 12, 190);
    // The tooltip ends 4 above the thumbnail's lower edge: for 25 + 100 it spans 97 to 121. With a
    // thumbnail 20 high in auto mode the sum is 9 + 20 - 28 = 1, and the floor lifts it to 2.
    ctrlHelperTooltip->setGeometry((width() - tipWidth) / 2, std::max(2, paddingTop + imageHeight - 28), tipWidth, 24);
    ctrlHelperTooltip->raise();
    btnClose->raise();
}

void PreviewViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void PreviewViewController::clearAndClose()
{
    imgPreview->clearImage();
    if (QWidget* w = OutputHost::current().previewWindow())
        w->close();
}

// Always gives two entries, which showTooltip() relies on. Copy (Ctrl+C) becomes Copy and
// (Ctrl+C), with the bracket that the split removed put back; Close becomes Close and an empty
// string.
QStringList PreviewViewController::tooltipParts(const QString& text)
{
    QStringList pieces = text.contains(QLatin1Char('(')) ? text.split(QLatin1Char('('), Qt::SkipEmptyParts)
                                                         : QStringList{text};
    QStringList out;
    out << (pieces.isEmpty() ? QString() : pieces.first().trimmed());
    out << (pieces.size() >= 2 ? QStringLiteral("(") + pieces.at(1) : QString());
    return out;
}

void PreviewViewController::showTooltip(const QString& text)
{
    const QStringList parts = tooltipParts(text);
    labelTooltip->setText(parts.at(0));
    labelTooltipKey->setText(parts.at(1));
    labelTooltipKey->setVisible(!parts.at(1).isEmpty());
    ctrlHelperTooltip->show();
}

// Takes a point in this view's coordinates and looks for a tooltip among the direct children. The
// tooltip's own widget is left out, as it lies over the thumbnail and would be searched too.
void PreviewViewController::pointerAt(QPointF point)
{
    std::optional<QString> found;
    QList<QWidget*> views;
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != ctrlHelperTooltip)
            views << w;
    tooltipUnderPoint(views, point, QPointF(0, 0), found);
    if (found)
        showTooltip(*found);
    else
        ctrlHelperTooltip->hide();
}

void PreviewViewController::mouseMoveEvent(QMouseEvent* event)
{
    pointerAt(event->position());
    QWidget::mouseMoveEvent(event);
}

void PreviewViewController::leaveEvent(QEvent* event)
{
    ctrlHelperTooltip->hide();
    QWidget::leaveEvent(event);
}

bool PreviewViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The buttons take the pointer's moves; the tooltip follows them in this view's coordinates.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            // An Enter event is not a QMouseEvent, so the cast is made for moves alone; for Enter
            // the widget's centre stands in for the pointer.
            const QPointF local = event->type() == QEvent::MouseMove
                ? static_cast<QMouseEvent*>(event)->position()
                : QPointF(w->rect().center());
            pointerAt(w->mapTo(this, local));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewViewController::clickCopy()
{
    presetButton("copyImage");
    OutputHost::current().copyImage(false, false);
}

void PreviewViewController::clickSave()
{
    presetButton("saveImage");
    OutputHost::current().saveImage(false, false);
}

void PreviewViewController::clickEdit()
{
    presetButton("show");
    OutputHost::current().show();
    clearAndClose();
}

void PreviewViewController::clickUpload()
{
    presetButton("uploadImage");
    OutputHost::current().uploadImage();
}

// The picture comes from the host, not from the thumbnail. The callbacks capture nothing of this
// view and look the host up when they run, so they do not depend on the window still being open.
// With no picture loaded the click just closes.
void PreviewViewController::clickOCR()
{
    presetButton("ocr");
    if (const std::optional<QImage> image = OutputHost::current().loadedImage()) {
        // On the work queue, so that the desktop keeps answering; the text reaches the clipboard
        // through the controller's result step.
        TextRecognition::recognize(
            *image, [](const QString& text) { OutputHost::current().textRecognized(text); },
            [](const QString& reason) { OutputHost::current().textRecognitionFailed(reason); });
    }
    clearAndClose();
}

void PreviewViewController::clickPin()
{
    presetButton("pin");
    OutputHost::current().pinImage();
    clearAndClose();
}

// Just closes: no preset is reported, and the copy and save that Escape may trigger in the window
// are not run.
void PreviewViewController::clickClose()
{
    clearAndClose();
}
