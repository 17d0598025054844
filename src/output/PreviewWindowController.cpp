/*
 * Runs the window that shows a capture as a thumbnail beside the pointer. show() sizes the window
 * from the picture, places it, refreshes the content and goes on to bringToFront(), at once or
 * after a short wait when other windows of the program are put away first. Keys come in through
 * keyPressEvent() and, for Escape and Tab, through a filter on the whole application; both lead to
 * handleKey(), which hands most of the work to OutputHost. Closing, whether by hide() or from
 * outside, passes through closeEvent(), which empties the thumbnail.
 */
#include "output/PreviewWindowController.h"

#include "capture/TextRecognition.h"
#include "foundation/Clock.h"
#include "foundation/KeyLabel.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "output/Exporter.h"
#include "output/FloatingOrder.h"
#include "output/ImageView.h"
#include "output/OutputHost.h"
#include "output/PreviewViewController.h"
#include "platform/notify/Compositing.h"
#include "platform/workspace/ActivationPolicy.h"
#include "platform/workspace/FloatingWindow.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keys = platform::keys;

namespace {

// Must agree with the view's own reading of this setting: the view picks its top padding by it and
// geometry() the matching window height.
bool autoClosing()
{
    return Settings::shared().getString(QStringLiteral("thumbnailClosing"), QStringLiteral("manual")) ==
        QLatin1String("auto");
}

void preset(const char* type, const QString& method)
{
    Telemetry::shared().setPreset(QString::fromLatin1(type), {{"method", method.toStdString()}});
}

} // namespace

PreviewWindowController::PreviewWindowController(QWidget* parent)
    : KeyableWindow(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("PreviewWindowController"));
    setWindowTitle(QStringLiteral("Glimra Preview"));
    setAttribute(Qt::WA_TranslucentBackground);
    // A clear window has a clear window colour; the content keeps the desktop's light or dark.
    setPalette(QApplication::palette());
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    controller_ = new PreviewViewController(this);
    layout->addWidget(controller_);
    resize(kWidth, 256);
    // Escape and Tab reach the thumbnail before any button can take them.
    qApp->installEventFilter(this);
}

PreviewWindowController::~PreviewWindowController()
{
    qApp->removeEventFilter(this);
}

// Fits the picture into 186 by 190 and derives the window's height. 1920 x 1080 gives an exact
// height of 104.625, so t is 105 and a manual window 175 high; 500 x 2000 would be 744 high, is
// cut to 190 and gets a frame 48 wide. A very flat picture still gets 20 of height, and an empty
// one counts as 1 x 1.
PreviewWindowController::Geometry PreviewWindowController::geometry(QSize pixels, bool isAuto)
{
    Geometry g;
    const double w = std::max(1, pixels.width());
    const double h = std::max(1, pixels.height());
    const double exact = std::min(h * 186 / w, 190.0);
    g.t = static_cast<int>(std::min(std::round(h * 186 / w), 190.0));
    g.windowHeight = (isAuto ? 54 : 70) + std::max(g.t, 20);
    // From the exact height, so that rounding never widens the frame past the window's room.
    g.containerWidth = std::clamp(static_cast<int>(std::round(exact * w / h)), 1, 186);
    return g;
}

// Here c is the pointer. For a rectangle from (100, 100) to (500, 400) with the pointer at (500,
// 400), a window of 200 x 170 goes to (300, 230), up and left of it.
QPoint PreviewWindowController::placement(const QRectF& r, QPointF c, QSize size, const QList<QRectF>& screens)
{
    // Beside the pointer, on the side of the rectangle it is farther from; on a tie to the
    // right and above.
    double x = std::abs(r.right() - c.x()) < std::abs(r.left() - c.x()) ? c.x() - size.width() : c.x();
    double y = std::abs(r.top() - c.y()) < std::abs(r.bottom() - c.y()) ? c.y() : c.y() - size.height();
    // A screen that does not hold the pointer sets no limit; if none does, the position stays as
    // computed. If the window is larger than the screen, its right edge and its top are the ones
    // kept inside.
    for (const QRectF& f : screens) {
        if (!f.contains(c))
            continue;
        x = std::min(std::max(x, f.left()), f.right() - size.width());
        y = std::max(std::min(y, f.bottom() - size.height()), f.top());
    }
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

void PreviewWindowController::show(const QImage& image, const QRectF& nearRect)
{
    PreviewViewController* vc = controller_;
    vc->imgPreview->setImage(image);
    // Kept besides the thumbnail's picture, so that bringToFront() can set it again should the
    // thumbnail be emptied during the wait below.
    pending_ = image;
    vc->ctrlHelperTooltip->hide();
    const bool isAuto = autoClosing();
    const Geometry g = geometry(image.size(), isAuto);
    // The frame's width and the window's size come before placement(), which is given size(), and
    // before setupLook(), which lays the views out.
    vc->containerWidth = g.containerWidth;
    setFixedSize(kWidth, g.windowHeight);

    QList<QRectF> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens << QRectF(s->geometry());
    move(placement(nearRect, QCursor::pos(), size(), screens));

    vc->setupLook();
    // Without a compositor the window's clear corners would show black: then only the panel shows.
    if (!platform::compositingActive()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
    Telemetry::shared().track(QStringLiteral("preview"), {{"width", g.containerWidth}, {"height", g.t}});

    OutputHost& host = OutputHost::current();
    if (platform::ActivationPolicy::shared().policy() == platform::ActivationPolicy::Policy::Regular) {
        if (QWidget* preferences = host.preferencesWindow())
            preferences->close();
        host.hide();
        Clock::schedule(0.1, this, [this] { bringToFront(); });
    } else {
        bringToFront();
    }
    for (CtrlButton* b : {vc->btnEdit, vc->btnCopy, vc->btnSave, vc->btnUpload, vc->btnOCR}) {
        b->mouseState = QStringLiteral("normal");
        b->updateAppearance();
    }
}

void PreviewWindowController::bringToFront()
{
    if (!pending_.isNull()) {
        controller_->imgPreview->setImage(pending_);
        // Dropped once set, so that this window keeps no second hold on the capture after the
        // thumbnail is emptied.
        pending_ = QImage();
    }
    platform::ActivationPolicy& policy = platform::ActivationPolicy::shared();
    // Prohibited is meant to last just while the window is shown and activated; the step to
    // Accessory below is skipped if the policy has become another one meanwhile.
    policy.setPolicy(platform::ActivationPolicy::Policy::Prohibited);
    QWidget::show();
    raise();
    platform::ActivationPolicy::activateWindow(this);
    platform::FloatingWindow::keepOnAllDesktops(this);
    FloatingOrder::watch();
    if (policy.policy() == platform::ActivationPolicy::Policy::Prohibited)
        policy.setPolicy(platform::ActivationPolicy::Policy::Accessory);
    // The window manager may hand the focus over a moment later; ask once more then.
    Clock::schedule(0.01, this, [this] {
        // The window may have been closed within the 0.01 seconds; it must not be activated then.
        if (isVisible() && !isActiveWindow())
            platform::ActivationPolicy::activateWindow(this);
    });
}

void PreviewWindowController::hide()
{
    controller_->imgPreview->clearImage();
    close();
    Telemetry::shared().track(QStringLiteral("hidePreview"));
}

void PreviewWindowController::closeEvent(QCloseEvent* event)
{
    // Whoever closes the window, no capture stays in it.
    controller_->imgPreview->clearImage();
    KeyableWindow::closeEvent(event);
}

void PreviewWindowController::changeEvent(QEvent* event)
{
    KeyableWindow::changeEvent(event);
    // The same event comes when the window gains focus, so only a loss goes on; in manual mode the
    // window stays open even then.
    if (event->type() != QEvent::ActivationChange || isActiveWindow())
        return;
    if (autoClosing()) {
        Telemetry::shared().setPreset(QStringLiteral("hidePreview"), {{"method", "blur"}});
        hide();
    }
}

void PreviewWindowController::mousePressEvent(QMouseEvent* event)
{
    // The whole background moves the window.
    if (event->button() == Qt::LeftButton) {
        if (QWindow* w = windowHandle())
            w->startSystemMove();
    }
}

void PreviewWindowController::keyPressEvent(QKeyEvent* event)
{
    handleKey(KeyEvt::fromKeyEvent(*event));
}

// As a filter on the application this sees events of other windows too, so it narrows down to key
// presses for widgets of this window while it is active and no modal dialog is open. Returning
// true ends the delivery, so a key taken here does not come again through keyPressEvent().
bool PreviewWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !isVisible() || !isActiveWindow() || QApplication::activeModalWidget())
        return KeyableWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return KeyableWindow::eventFilter(watched, event);
    const KeyEvt key = KeyEvt::fromKeyEvent(*static_cast<QKeyEvent*>(event));
    // handleKey() has no case for Tab, so taking it here just keeps the focus from moving to
    // another widget.
    if (key.code != keys::Escape && key.code != keys::Tab)
        return KeyableWindow::eventFilter(watched, event);
    handleKey(key);
    return true;
}

// Letters need the command modifier; F2, Enter and Escape act without it. The presets carry the
// key as preview: followed by its label.
void PreviewWindowController::handleKey(const KeyEvt& key)
{
    const keys::Modifiers m = key.modifiers;
    std::printf("preview: key %d flags %#x\n", key.code, m.flags());
    std::fflush(stdout);
    const QString label = keyLabel(key.code, m.shift, m.command);
    const QString M = QStringLiteral("preview:") + label;
    OutputHost& host = OutputHost::current();

    switch (key.code) {
    case keys::Q:
    case keys::W:
        if (m.command)
            host.hide();
        break;
    case keys::C:
        if (m.command) {
            preset("copyImage", M);
            host.copyImage(false, false);
        }
        break;
    case keys::S:
        if (m.command && !m.shift) {
            preset("saveImage", M);
            host.saveImage(false, false);
        } else if (m.command) {
            preset("saveImageAs", M);
            host.hide();
            host.saveImageAs(std::nullopt, Exporter::fileName(Exporter::defaultTemplate()));
        }
        break;
    case keys::E:
    case keys::F2:
        if (key.code == keys::F2 || m.command) {
            preset("uploadImage", M);
            host.uploadImage();
        }
        break;
    case keys::O:
        if (m.command) {
            preset("ocr", M);
            host.hide();
            if (const std::optional<QImage> image = host.loadedImage()) {
                TextRecognition::recognize(
                    *image, [](const QString& text) { OutputHost::current().textRecognized(text); },
                    [](const QString& reason) { OutputHost::current().textRecognitionFailed(reason); });
            }
        }
        break;
    case keys::P:
        if (m.command) {
            preset("pin", M);
            host.pinImage();
            hide();
        }
        break;
    case keys::Return:
    case keys::KeypadEnter:
        preset("show", M);
        host.show();
        hide();
        break;
    case keys::Escape:
        escape(label);
        break;
    default:
        break;
    }
}

// Copying and saving are separate settings, so Escape may do both, one or neither; unset, it
// copies and does not save. The close button and the loss of focus skip these steps.
void PreviewWindowController::escape(const QString& label)
{
    const QString M = QStringLiteral("preview:") + label;
    Telemetry::shared().track(QStringLiteral("hidePreview"), {{"method", ("hotkey:" + label).toStdString()}});
    Settings& settings = Settings::shared();
    OutputHost& host = OutputHost::current();
    if (settings.getBool(QStringLiteral("copyOnEsc"), true)) {
        preset("copyImage", M);
        host.copyImage(false, false);
    }
    if (settings.getBool(QStringLiteral("saveOnEsc"), false)) {
        preset("saveImage", M);
        host.saveImage(false, true);
    }
    hide();
}
