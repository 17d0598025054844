/*
 * Builds a pin's picture, tool bar and context menu, and turns clicks, menu choices and wheel
 * events into copying, editing, transparency, zooming or closing. The picture is held here, in the
 * view and in the drag handle, so setImage() and releaseImage() change all three together. Size
 * and closing belong to the surrounding window, which pin() looks up at each use; that window
 * calls back showZoom() when its size has changed. Edit and Copy run the same code from button and
 * menu, differing in the label preset for telemetry. The tool bar hides through a delayed call
 * guarded by a generation number.
 */
#include "output/PinViewController.h"

#include "canvas/CanvasEvents.h"
#include "canvas/Framer.h"
#include "capture/Capturer.h"
#include "foundation/Clock.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlMouseListener.h"
#include "foundation/controls/ImageAssets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "output/CtrlDragOut.h"
#include "output/Exporter.h"
#include "output/ImageView.h"
#include "output/OutputHost.h"
#include "output/PinWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QScreen>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int kToolbarHeight = 28;
constexpr double kHideAfter = 0.4;

// A dark, rounded panel behind the tool bar.
class ToolbarPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(path, QColor(30, 30, 32, 225));
    }
};

// Stores how a command was started under the event's type beforehand, because the code that tracks
// the event later does not know whether a button, a menu or the wheel led to it.
void presetMethod(const char* type, const char* method)
{
    Telemetry::shared().setPreset(QString::fromLatin1(type), {{"method", method}});
}

CtrlButton* toolbarButton(QWidget* parent, const char* icon, const char* tip)
{
    auto* b = new CtrlButton(parent);
    b->setImage(ImageAssets::image(QString::fromLatin1(icon)));
    b->setIconSize(QSize(14, 14));
    b->imageOnly = true;
    b->setText(QString::fromLatin1(tip));
    b->setToolTip(QString::fromLatin1(tip));
    b->setFixedSize(22, 22);
    b->cornerRadius = 5;
    b->contentTintColor = QColor(255, 255, 255);
    b->backgroundColor = CtrlColor::rgba(1, 1, 1, 0);
    b->backgroundColorHover = CtrlColor::rgba(1, 1, 1, 0.15);
    b->backgroundColorPressed = CtrlColor::rgba(1, 1, 1, 0.25);
    // With the keyboard focus a button would answer keys such as Space itself; the keys belong to
    // the pin window's shortcuts.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

PinViewController::PinViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PinViewController"));
    // Qt reports moves without a pressed button only to widgets that track the mouse. The window's
    // resize cursor relies on such moves, so the picture and its containers all switch tracking
    // on.
    setMouseTracking(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    mainView = new CtrlMouseListener(this);
    mainView->setMouseTracking(true);
    mainView->layerCornerRadius = 8;
    root->addWidget(mainView);

    viewImage = new ImageView(mainView);
    // The frame is rounded to whole pixels and can differ slightly from the picture's shape;
    // filling leaves no clear strip at an edge.
    viewImage->gravity = ImageView::Gravity::ResizeAspectFill;
    viewImage->cornerRadius = 8;
    viewImage->setMouseTracking(true);
    viewImage->setContextMenuPolicy(Qt::CustomContextMenu);

    menuContextual = new QMenu(this);
    menuContextual->addAction(QStringLiteral("Edit"), this, &PinViewController::menuEdit);
    menuContextual->addAction(QStringLiteral("Copy"), this, &PinViewController::menuCopy);
    menuContextual->addSeparator();
    menuContextual->addAction(QStringLiteral("100%"), this, &PinViewController::menu100);
    menuContextual->addAction(QStringLiteral("50%"), this, &PinViewController::menu50);
    menuContextual->addAction(QStringLiteral("200%"), this, &PinViewController::menu200);
    menuContextual->addSeparator();
    miTransparency = menuContextual->addAction(QStringLiteral("Transparency"), this, &PinViewController::menuTransparency);
    miTransparency->setCheckable(true);
    menuContextual->addSeparator();
    menuContextual->addAction(QStringLiteral("Close"), this, &PinViewController::menuClose);
    // The position arrives in the picture's own coordinates, while popup() wants global ones.
    // popup() returns at once and the chosen action runs later.
    connect(viewImage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menuContextual->popup(viewImage->mapToGlobal(at)); });

    // Created after the picture, so it is stacked above it; within the bar the curtain comes
    // before the buttons and so lies behind them.
    viewToolbar = new QWidget(mainView);
    viewToolbarCurtain = new ToolbarPanel(viewToolbar);
    stackButtons = new QWidget(viewToolbar);
    auto* row = new QHBoxLayout(stackButtons);
    row->setContentsMargins(4, 3, 6, 3);
    row->setSpacing(2);

    btnClose = new CtrlButton(stackButtons);
    btnClose->setFixedSize(14, 14);
    btnClose->cornerRadius = 7;
    btnClose->borderWidth = 0.5;
    btnClose->borderColor = CtrlColor::rgba(0, 0, 0, 0.4);
    btnClose->backgroundColor = CtrlColor::rgba(1.0, 0.37, 0.34, 1.0);
    btnClose->backgroundColorHover = CtrlColor::rgba(1.0, 0.37, 0.34, 1.0);
    btnClose->backgroundColorPressed = CtrlColor::rgba(0.75, 0.28, 0.25, 1.0);
    btnClose->setToolTip(QStringLiteral("Close"));
    btnClose->setFocusPolicy(Qt::NoFocus);
    btnCopy = toolbarButton(stackButtons, "16-preview-copy", "Copy");
    btnEdit = toolbarButton(stackButtons, "16-preview-edit", "Edit");
    btnDragger = new CtrlDragOut(stackButtons);
    btnDragger->setImage(ImageAssets::image(QStringLiteral("16-pin-drag")));
    btnDragger->setIconSize(QSize(14, 14));
    btnDragger->imageOnly = true;
    btnDragger->setFixedSize(22, 22);
    btnDragger->contentTintColor = QColor(255, 255, 255);
    btnDragger->backgroundColor = CtrlColor::rgba(1, 1, 1, 0);
    btnDragger->backgroundColorHover = CtrlColor::rgba(1, 1, 1, 0.15);
    btnDragger->setToolTip(QStringLiteral("Drag out as a file"));
    viewZoom = new QWidget(stackButtons);
    auto* zoomRow = new QHBoxLayout(viewZoom);
    zoomRow->setContentsMargins(4, 0, 2, 0);
    textZoom = new QLabel(QStringLiteral("100%"), viewZoom);
    textZoom->setTextFormat(Qt::PlainText);
    textZoom->setStyleSheet(QStringLiteral("color: white;"));
    zoomRow->addWidget(textZoom);
    row->addWidget(btnClose);
    row->addWidget(btnCopy);
    row->addWidget(btnEdit);
    row->addWidget(btnDragger);
    row->addWidget(viewZoom);

    connect(btnClose, &QPushButton::clicked, this, &PinViewController::clickClose);
    connect(btnCopy, &QPushButton::clicked, this, &PinViewController::clickCopy);
    connect(btnEdit, &QPushButton::clicked, this, &PinViewController::clickEdit);

    viewToolbar->hide();
    mainView->mouseInside = [this](bool inside) { mouseInside(inside); };
}

PinViewController::~PinViewController() = default;

// Null when the top-level window is not a pin window, which is why callers test the result.
PinWindowController* PinViewController::pin() const
{
    return qobject_cast<PinWindowController*>(window());
}

void PinViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The picture and the tool bar are in no layout, so each resize has to place them by hand.
    viewImage->setGeometry(mainView->rect());
    layoutToolbar();
}

void PinViewController::layoutToolbar()
{
    // The zoom read-out goes first when the pin is too narrow for the whole row.
    viewZoom->setVisible(true);
    // Measured at every layout with the read-out shown, so it comes back as soon as the pin is
    // wide enough again.
    QSize want = stackButtons->sizeHint();
    // The 12 pixels are a margin of 6 on either side: a row 150 wide needs a pin of at least 162
    // to keep the read-out.
    if (want.width() + 12 > mainView->width()) {
        viewZoom->setVisible(false);
        want = stackButtons->sizeHint();
    }
    // The bar is cut to the room there is while the row inside keeps its full width, so buttons
    // that do not fit are clipped at the right instead of squeezed.
    const int w = std::min(want.width(), std::max(0, mainView->width() - 12));
    viewToolbar->setGeometry(6, 6, w, kToolbarHeight);
    viewToolbarCurtain->setGeometry(viewToolbar->rect());
    stackButtons->setGeometry(0, 0, want.width(), kToolbarHeight);
}

void PinViewController::setImage(const QImage& img)
{
    // Copies of a QImage share their pixels until one is changed, so several holders cost the
    // memory of one picture.
    image = img;
    viewImage->setImage(img);
    btnDragger->holdImage = img;
    // A later drag writes the pinned picture under the name it had when the pin opened.
    btnDragger->holdName = Exporter::fileName();
}

// After this, edit and copy find no image and return. The pixels are freed only when the last
// holder lets go, and the window keeps a copy of its own.
void PinViewController::releaseImage()
{
    image.reset();
    viewImage->clearImage();
    btnDragger->holdImage.reset();
}

void PinViewController::showZoom(int percent)
{
    // The text is set before the layout, since its width decides whether the read-out fits.
    textZoom->setText(QString::number(percent) + QLatin1Char('%'));
    layoutToolbar();
    // Each zoom change starts the delay afresh, so a visible bar goes 0.4 seconds after the last
    // change unless the pointer enters the pin meanwhile.
    restartHideTimer();
    // Enlarged pixels stay sharp from twice the size on.
    viewImage->nearestFilter = percent >= 200;
    viewImage->update();
}

// The percentage is an opacity: 100 is solid, 50 half see-through. The menu item is checked for
// anything below 100, and the window's shadow stays only from 90 up.
void PinViewController::setTransparency(int percent)
{
    transparency = percent;
    viewImage->opacity = percent / 100.0;
    viewImage->update();
    miTransparency->setChecked(percent < 100);
    if (PinWindowController* p = pin())
        p->setHasShadow(percent >= 90);
    Telemetry::shared().track(QStringLiteral("pin:transparency"), {{"transparency", percent}});
}

void PinViewController::openInEditor()
{
    if (!image)
        return;
    // The scale comes from the last captured screen, else the primary screen, else the first
    // top-level window. With none of them it stays 0 and the framer keeps its ratio.
    double scale = 0;
    if (auto last = Capturer::lastScreen())
        scale = last->scale;
    else if (const QScreen* main = QGuiApplication::primaryScreen())
        scale = main->devicePixelRatio();
    else if (const auto windows = QApplication::topLevelWidgets(); !windows.isEmpty())
        scale = windows.first()->devicePixelRatioF();
    // Set before the load, so the ratio is in place when the editor takes the picture.
    if (scale > 0)
        Framer::shared().setDpr(scale);
    OutputHost& host = OutputHost::current();
    if (!host.loadImage(*image, false))
        return; // the pin keeps its picture: the editor did not take it
    // Metadata belongs to the host's current image, so it can be written only once the pin's
    // picture has become that image.
    host.setMetadataValue(QStringLiteral("mode"), QStringLiteral("pin"));
    Telemetry::shared().track(QStringLiteral("pin:edit"));
    host.show();
    // Closing comes last and deletes the window through deleteLater(), so this object is still
    // alive when the call returns.
    if (PinWindowController* p = pin())
        p->closePin();
}

void PinViewController::edit(const char* method)
{
    presetMethod("pin:edit", method);
    openInEditor();
}

void PinViewController::copy(const char* method)
{
    presetMethod("copyImage", method);
    if (!image)
        return;
    Exporter::copyToClipboard(*image);
    Telemetry::shared().track(QStringLiteral("copyImage"), OutputHost::current().imageUsageProperties());
}

// The percentage refers to the picture's own size, not to the present frame: 50 turns a 400x300
// picture into a 200x150 pin whatever the zoom was. It also becomes part of the event's name, as
// in "pin:zoomTo50".
void PinViewController::zoomTo(int percent)
{
    Telemetry::shared().track(QStringLiteral("pin:zoomTo") + QString::number(percent), {{"method", "pin:context"}});
    if (PinWindowController* p = pin())
        p->resizeCentred(QSizeF(p->width * percent / 100, p->height * percent / 100));
}

void PinViewController::clickEdit() { edit("pin:button"); }
void PinViewController::clickCopy() { copy("pin:button"); }
void PinViewController::menuEdit() { edit("pin:contextmenu"); }
void PinViewController::menuCopy() { copy("pin:contextmenu"); }
void PinViewController::menu100() { zoomTo(100); }
void PinViewController::menu50() { zoomTo(50); }
void PinViewController::menu200() { zoomTo(200); }

void PinViewController::menuTransparency()
{
    presetMethod("pin:transparency", "pin:context");
    // Only a fully solid pin turns half see-through; any other value goes back to 100.
    setTransparency(transparency == 100 ? 50 : 100);
}

void PinViewController::clickClose()
{
    if (PinWindowController* p = pin())
        p->closePin();
}

void PinViewController::menuClose() { clickClose(); }

void PinViewController::scrollWheel(const ScrollEvt& event)
{
    // The glide after the fingers left the touchpad does not zoom.
    if (event.momentumPhase == GesturePhase::Changed)
        return;
    // Events with a subtype are added up, and a step is due only when the sum passes 20 in either
    // direction; the others give one step per event that has a delta.
    if (event.subtype != 0) {
        totalScrollDelta += event.deltaY;
        if (std::abs(totalScrollDelta) <= 20)
            return;
        // The rest is carried over: deltas of 12 and 12 make 24, which gives one step and leaves 4
        // for the next event.
        totalScrollDelta += totalScrollDelta > 0 ? -20 : 20;
    } else if (event.deltaY == 0) {
        return;
    }
    // As in the editor: the other direction when "altZoomDirection" is on.
    const bool alt = Settings::shared().getBool(QStringLiteral("altZoomDirection"), false);
    const bool in = alt ? event.deltaY < 0 : event.deltaY > 0;
    presetMethod(in ? "pin:zoomIn" : "pin:zoomOut", "scroll");
    if (PinWindowController* p = pin())
        p->zoom(in);
}

void PinViewController::wheelEvent(QWheelEvent* event)
{
    // Accepting keeps Qt from passing the event up to the parent widgets.
    event->accept();
    scrollWheel(ScrollEvt::fromWheelEvent(*event));
}

// Entering drops a pending hide and leaving only starts the delay, so a pointer that strays out
// for less than 0.4 seconds does not make the bar flicker.
void PinViewController::mouseInside(bool inside)
{
    cancelHideTimer();
    if (inside) {
        viewToolbar->show();
        viewToolbar->raise();
    } else {
        restartHideTimer();
    }
}

// A scheduled call is not withdrawn but outdated: it finds a newer generation than its own and
// returns.
void PinViewController::cancelHideTimer()
{
    ++hideTimerGen_;
    hideTimerPending_ = false;
}

void PinViewController::restartHideTimer()
{
    // The call remembers the number it was made with. After restarts numbered 4 and 5, the call
    // carrying 4 does nothing and the one carrying 5 hides the bar.
    const quint64 gen = ++hideTimerGen_;
    hideTimerPending_ = true;
    Clock::schedule(kHideAfter, this, [this, gen] {
        if (gen != hideTimerGen_)
            return;
        hideTimerPending_ = false;
        viewToolbar->hide();
    });
}

void PinViewController::hideToolbarNow()
{
    // Cancelled first, so that no late call follows and hideTimerPending() agrees with the hidden
    // bar.
    cancelHideTimer();
    viewToolbar->hide();
}
