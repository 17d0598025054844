/*
 * Builds the editor's main window, a toolbar above the ViewController's content, and keeps it
 * alive for the whole run by hiding it instead of closing it. Key events arrive through
 * keyPressEvent() or, for a few keys, earlier through the application-wide event filter; both lead
 * to handleKeyDown(), which passes them to the logo's game or to Handlers. A resize flows into the
 * shared Framer, which places the image, and then to the Painter. The toolbar must exist before
 * windowDidLoad() runs, since that sets up its widgets.
 */
#include "editor/MainWindowController.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/KeyEvt.h"
#include "canvas/Painter.h"
#include "capture/ColorFormats.h"
#include "editor/CtrlLogoSnake.h"
#include "editor/EditorWindowHost.h"
#include "editor/Handlers.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/Animator.h"
#include "foundation/Clock.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "foundation/controls/ImageAssets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "output/CtrlDragOut.h"
#include "platform/workspace/LoginItem.h"
#include "updates/Updater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShowEvent>
#include <QSpinBox>
#include <QTextEdit>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

MainWindowController::MainWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("MainWindowController"));
    setWindowTitle(QStringLiteral("Glimra"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildTopBar();
    layout->addWidget(toolbarMain);
    viewController_ = new ViewController(this);
    // The stretch of 1 gives the content all the height that the fixed toolbar leaves.
    layout->addWidget(viewController_, 1);
    viewController_->viewDidLoad();
    windowDidLoad();
}

MainWindowController::~MainWindowController()
{
    // Closing the window moves the focus while its parts are already gone.
    disconnect(focusWatch_);
    // The filter is taken off while the members it compares against still exist, so events sent
    // during the teardown no longer enter eventFilter().
    qApp->removeEventFilter(this);
}

void MainWindowController::setMenuBar(QMenuBar* bar)
{
    menuBar_ = bar;
    layout()->setMenuBar(bar);
}

int MainWindowController::menuBarHeight() const
{
    // isHidden() is tested rather than isVisible(), because a child of a window not yet shown is
    // not visible either, and its height would be missed. Without a bar, or with a hidden one, the
    // height is 0.
    return menuBar_ && !menuBar_->isHidden() ? menuBar_->sizeHint().height() : 0;
}

// Searches the top-level widgets by type and returns null when there is no such window; with
// several, the last one in Qt's list wins.
MainWindowController* MainWindowController::find()
{
    MainWindowController* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* c = qobject_cast<MainWindowController*>(w))
            found = c;
    }
    return found;
}

void MainWindowController::releaseNativeWindow()
{
    // Only a hidden window that has a native handle is released. destroy() gives up the platform
    // window but keeps the widget, and Qt creates a new handle when it is shown again.
    if (isVisible() || !testAttribute(Qt::WA_WState_Created))
        return;
    destroy();
}

// The widgets stand from left to right in the order they are added, so moving a block moves its
// control. Their parents own them, and the members only point at them.
void MainWindowController::buildTopBar()
{
    toolbarMain = new QWidget(this);
    toolbarMain->setObjectName(QStringLiteral("toolbarMain"));
    toolbarMain->setFixedHeight(kToolbarHeight);
    auto* bar = new QHBoxLayout(toolbarMain);
    bar->setContentsMargins(10, 4, 10, 4);
    bar->setSpacing(8);

    imgToolbarLogo = new CtrlLogoSnake(toolbarMain);
    imgToolbarLogo->setObjectName(QStringLiteral("imgToolbarLogo"));
    bar->addWidget(imgToolbarLogo);

    toolbarInstruments = new CtrlToolbar(toolbarMain);
    // The stretch lets the instruments take the spare width, which pushes the controls after them
    // to the right edge.
    bar->addWidget(toolbarInstruments, 1);

    btnCrop = new CtrlButton(QStringLiteral("Crop"), toolbarMain);
    btnCrop->setObjectName(QStringLiteral("btnCrop"));
    btnCrop->setFixedWidth(72);
    // Stays hidden until updateToolbar() is told of a selection.
    btnCrop->hide();
    connect(btnCrop, &QPushButton::clicked, this, [this] { clickBtnCrop(); });
    bar->addWidget(btnCrop);

    buildToolbarControls(bar);

    btnUpdate = new CtrlButton(QStringLiteral("Update"), toolbarMain);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    bar->addWidget(btnUpdate);

    // The drag-out handle: the rendered image leaves the editor as a file.
    auto* dragger = new CtrlDragOut(toolbarMain);
    dragger->setObjectName(QStringLiteral("btnDragOut"));
    dragger->setImage(ImageAssets::image(QStringLiteral("16-pin-drag")));
    dragger->setIconSize(QSize(16, 16));
    dragger->imageOnly = true;
    dragger->setFixedSize(28, 28);
    dragger->setToolTip(QStringLiteral("Drag the image out as a file"));
    btnDragOut = dragger;
    bar->addWidget(dragger);
    connect(btnUpdate, &QPushButton::clicked, this, [] { Updater::shared().suggestAutoupdate(QStringLiteral("toolbar")); });

    viewInfoGroup = new QWidget(toolbarMain);
    viewInfoGroup->setObjectName(QStringLiteral("viewInfoGroup"));
    auto* info = new QHBoxLayout(viewInfoGroup);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(6);
    auto* sizeColumn = new QVBoxLayout();
    sizeColumn->setSpacing(0);
    labelSizeDescription = new QLabel(QStringLiteral("Image size"), viewInfoGroup);
    labelSizeDescription->setObjectName(QStringLiteral("labelSizeDescription"));
    QFont small = labelSizeDescription->font();
    // The caption is set at four fifths of the default size, so 10 points become 8.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    labelSizeDescription->setFont(small);
    labelSize = new QLabel(viewInfoGroup);
    labelSize->setObjectName(QStringLiteral("labelSize"));
    sizeColumn->addWidget(labelSizeDescription);
    sizeColumn->addWidget(labelSize);
    info->addLayout(sizeColumn);
    labelZoom = new QLabel(viewInfoGroup);
    labelZoom->setObjectName(QStringLiteral("labelZoom"));
    labelZoom->setMinimumWidth(44);
    labelZoom->setAlignment(Qt::AlignCenter);
    info->addWidget(labelZoom);
    boxColor = new QFrame(viewInfoGroup);
    boxColor->setObjectName(QStringLiteral("boxColor"));
    boxColor->setFixedSize(16, 16);
    boxColor->setAutoFillBackground(true);
    info->addWidget(boxColor);
    labelColor = new QLabel(viewInfoGroup);
    labelColor->setObjectName(QStringLiteral("labelColor"));
    labelColor->setTextInteractionFlags(Qt::NoTextInteraction);
    info->addWidget(labelColor);
    bar->addWidget(viewInfoGroup);
}

void MainWindowController::windowDidLoad()
{
    EditorWindowHost::current().windowLoaded(this);

    // Until an image is loaded the window shows the introduction alone.
    toolbarMain->setVisible(false);
    boxColor->setStyleSheet(QStringLiteral("QFrame#boxColor { border: 1px solid rgba(0, 0, 0, 36); }"));
    // Set before the window is first shown, since Qt hides a visible window whose flags change.
    if (Settings::shared().getBool(QStringLiteral("alwaysOnTop"), false))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // An update already known from an earlier reply is offered at once.
    btnUpdate->setVisible(Updater::shared().canAutoupdate());
    updateColorWidth();
    // Only the light appearance is painted white; the dark one keeps the palette it has.
    if (!Appearance::isDark(this)) {
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        setAutoFillBackground(true);
    }
    scSelectionButtons->setVisible(false);
    // The connection is kept so that the destructor can cut it before the window's parts go.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keysBackToCanvas(now); });
    setupInstruments();
    setupExportButtons();
    setupTooltips();
    // The hand cursor marks the read-outs that open a helper when pressed; eventFilter() does the
    // opening.
    for (QWidget* box : {static_cast<QWidget*>(boxColor), static_cast<QWidget*>(labelColor),
                         static_cast<QWidget*>(labelSize), static_cast<QWidget*>(labelSizeDescription),
                         static_cast<QWidget*>(labelZoom)})
        box->setCursor(Qt::PointingHandCursor);
    // Installed on the application, the filter sees the events of other widgets too, so it has to
    // check what is being watched.
    qApp->installEventFilter(this);
    introHiding();
    setMinimumSize(400, 200);
    // The introduction gets the size of the smallest editor.
    resize(836, 418);
}

// Chooses among three starts. With showIntro other than 1, the hotkeys visited and no update
// waiting, the window starts hidden. Otherwise, if the program is a login item and the same last
// two conditions hold, it shows for 750 ms and then hides. In the remaining cases it stays up, as
// it does with default settings because showIntro defaults to 1.
void MainWindowController::introHiding()
{
    Settings& settings = Settings::shared();
    const bool hotkeysVisited = settings.getBool(QStringLiteral("everVisitedHotkeys"), false);
    const bool canAutoupdate = Updater::shared().canAutoupdate();
    if (settings.getInt(QStringLiteral("showIntro"), 1) != 1 && hotkeysVisited && !canAutoupdate) {
        hiddenAtStart_ = true;
        // Nearly transparent until the second hide 0.02 s later, so a show that comes in between
        // is hardly seen.
        setWindowOpacity(0.01);
        EditorWindowHost::current().hide();
        Clock::schedule(0.02, this, [this] {
            EditorWindowHost::current().hide();
            setWindowOpacity(1.0);
        });
        // Two later checks catch a window that has come up after all: each reports it and hides it
        // again.
        for (const auto& [delay, label] : {std::pair{0.04, "0.04"}, std::pair{0.1, "0.1"}}) {
            // The text is copied into the callback, because the loop's variables are gone by the
            // time the timer fires.
            const QString which = QString::fromLatin1(label);
            Clock::schedule(delay, this, [which] {
                QWidget* win = EditorWindowHost::current().editorWindow();
                if (!win) {
                    Telemetry::shared().oops(QStringLiteral("windowDidLoad()"),
                                             "No winMain in " + which + " intro hide timer");
                    return;
                }
                if (win->isVisible()) {
                    Telemetry::shared().oops(QStringLiteral("windowDidLoad()"),
                                             "winMain is visible in " + which + " intro hide timer");
                    EditorWindowHost::current().hide();
                }
            });
        }
        return;
    }
    if (platform::LoginItem::isEnabled() && hotkeysVisited && !canAutoupdate) {
        tmrHide = new QTimer(this);
        tmrHide->setSingleShot(true);
        connect(tmrHide, &QTimer::timeout, this, [] {
            EditorWindowHost& host = EditorWindowHost::current();
            // Asked when the time is up, not when the timer starts, so what happened during the
            // 750 ms counts.
            if (host.autohideForbidden())
                return;
            host.hide();
        });
        tmrHide->start(750);
        hiddenAtStart_ = false;
    }
}

void MainWindowController::updateColorWidth()
{
    const QString format = Settings::shared().getString(QStringLiteral("colorFormat"), QStringLiteral("HEX"));
    const auto& formats = colorFormats();
    // The first row is the fallback for a format the table does not know, so the table must not be
    // empty. A fixed width keeps the toolbar from shifting as the colour text changes.
    const ColorFormat* row = &formats.front();
    for (const ColorFormat& f : formats)
        if (f.identifier == format) {
            row = &f;
            break;
        }
    labelColor->setFixedWidth(row->widthValue());
}

// The name picks one of three layouts. "selection" swaps the instruments for the crop controls; a
// name containing "Obj", such as "ObjArrow", shows the instruments and the tool's settings;
// anything else shows the instruments alone.
void MainWindowController::updateToolbar(const QString& tool)
{
    ViewController* vc = viewController_;
    if (tool == QLatin1String("selection")) {
        Animator::animatedHide(toolbarInstruments, 0);
        if (btnDragOut)
            Animator::animatedHide(btnDragOut, 0);
        Animator::show(btnCrop, 0.1);
        Animator::animatedShow(scSelectionButtons, false, 0.1);
        if (vc && vc->svEditor)
            vc->svEditor->hide();
    } else if (tool.contains(QLatin1String("Obj"))) {
        Animator::show(toolbarInstruments, 0);
        if (btnDragOut)
            Animator::show(btnDragOut, 0);
        btnCrop->setVisible(false);
        scSelectionButtons->setVisible(false);
        if (vc) {
            // The settings are updated for the new tool before their strip is shown, so the
            // previous tool's do not appear first.
            vc->updateToolSettings(tool);
            if (vc->svEditor)
                vc->svEditor->show();
        }
    } else {
        Animator::animatedShow(toolbarInstruments, false, 0.1);
        if (btnDragOut)
            Animator::show(btnDragOut, 0.1);
        Animator::animatedHide(btnCrop, 0);
        Animator::animatedHide(scSelectionButtons, 0);
        if (vc && vc->svEditor)
            vc->svEditor->hide();
    }
    if (vc && vc->ctrlHelperTooltip)
        vc->ctrlHelperTooltip->hide();
}

void MainWindowController::updateCanvasArea()
{
    Framer& f = Framer::shared();
    // A ratio of zero or less counts as 1, so the area below does not collapse.
    const double dpr = f.dpr() > 0 ? f.dpr() : 1.0;
    const double zoom = f.zoom();
    const QSize content = viewController_ ? viewController_->size() : size();
    // The image point at the centre of the old area must be read before f.area is overwritten, as
    // it is the point to be held in place.
    const QPointF p = f.viewToImage(QPointF(f.area.x1 + f.area.width / 2, f.area.y1 + f.area.height / 2));
    const double w = content.width() * dpr;
    const double h = content.height() * dpr;
    f.area = Rect{0, 0, w, h};
    // Puts that point at the new centre. For an area of 1000 by 700, a zoom of 2 and the point
    // (100, 50), the origin is (500 - 200, 350 - 100) = (300, 250). constrain() comes after and
    // may have the last word on the position.
    f.placeOrigin(w / 2 - p.x() * zoom, h / 2 - p.y() * zoom);
    f.updateDestFull();
    f.constrain(false);
    if (imgToolbarLogo) {
        // Below 920 the logo gives up its room to the controls; at the starting width of 836 it is
        // hidden.
        if (width() < 920)
            imgToolbarLogo->setVisible(false);
        else
            Animator::animatedShow(imgToolbarLogo, false, 0);
    }
    Painter& painter = Painter::shared();
    painter.updateCheckersFrame();
    painter.repaint(false);
}

void MainWindowController::clickBtnCrop()
{
    Telemetry::shared().setPreset(QStringLiteral("crop"), {{"method", "toolbar"}});
    EditorHost::current().cropToSelection(false);
}

void MainWindowController::showEvent(QShowEvent* event)
{
    // Before the canvas is drawn, whatever road showed the window.
    EditorWindowHost::current().windowShowing();
    QWidget::showEvent(event);
}

void MainWindowController::closeEvent(QCloseEvent* event)
{
    // The window is never closed, only hidden, unless the program is quitting.
    if (EditorWindowHost::current().isTerminating()) {
        event->accept();
        return;
    }
    // Ignoring the event is what makes Qt keep the window, so hiding it is left to the host.
    event->ignore();
    Telemetry::shared().setPreset(QStringLiteral("hide"), {{"method", "close"}});
    EditorWindowHost::current().hide();
}

void MainWindowController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateCanvasArea();
}

void MainWindowController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const bool fullScreen = isFullScreen();
    // Only the step out of full screen counts, not other state changes such as minimising. A hide
    // asked for during full screen is carried out here, once the window is back to normal.
    if (wasFullScreen_ && !fullScreen) {
        EditorWindowHost& host = EditorWindowHost::current();
        if (host.takeHideWhenExitFullScreen())
            host.hide();
    }
    wasFullScreen_ = fullScreen;
}

// Both keyPressEvent() and the early catch in eventFilter() come through here, so the game gets
// Escape and Tab as well.
void MainWindowController::handleKeyDown(QKeyEvent* event)
{
    // While the logo's game is on, it has the keyboard.
    if (imgToolbarLogo && imgToolbarLogo->isOn) {
        imgToolbarLogo->keyDown(platform::keys::fromKeyEvent(*event));
        return;
    }
    Handlers::shared().keyDown(event, KeyEvt::fromKeyEvent(*event));
}

// Turns the press or release of a modifier into a key event of the editor's own kind, sent without
// a Qt event. The result is true for every modifier key, even if nothing was sent, so that the
// caller stops there; other keys give false.
bool MainWindowController::modifierChange(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Meta && key != Qt::Key_Alt &&
        key != Qt::Key_AltGr && key != Qt::Key_Super_L && key != Qt::Key_Super_R && key != Qt::Key_CapsLock)
        return false;
    // The flag of the changed key follows the press or release itself: what a key event reports
    // for its own modifier differs between platforms.
    platform::keys::Modifiers now = platform::keys::fromQt(event->modifiers());
    // Releasing Shift while Control is held gives shift off and command on, whatever the event
    // claims about Shift.
    const bool down = event->type() == QEvent::KeyPress;
    if (key == Qt::Key_Shift)
        now.shift = down;
    else if (key == Qt::Key_Control)
        now.command = down;
    const auto change = KeyEvt::fromModifierChange(platform::keys::fromKeyEvent(*event), now);
    if (change) {
        if (change->down)
            Handlers::shared().keyDown(nullptr, change->key);
        else
            Handlers::shared().keyUp(nullptr, change->key);
    }
    return true;
}

namespace {

// Fields that take text keep the focus while they are in use. A null widget gives false, as
// qobject_cast passes null through.
bool takesTyping(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

} // namespace

// Returns the keyboard to the canvas after a control of this window took the focus. Nothing
// happens when the focus went to another window, to the canvas itself or to a field for typing.
void MainWindowController::keysBackToCanvas(QWidget* focused)
{
    if (!focused || focused->window() != this || !viewController_ || focused == viewController_->shotView ||
        takesTyping(focused))
        return;
    // After the click or choice that gave the control the focus has been handled.
    QTimer::singleShot(0, this, [this, control = QPointer<QWidget>(focused)] {
        // By now the control may be deleted or the focus may have moved on; the QPointer and the
        // second look at hasFocus() cover both.
        if (control && control->hasFocus() && viewController_)
            viewController_->giveKeysToCanvas();
    });
}

void MainWindowController::keyPressEvent(QKeyEvent* event)
{
    // Modifiers are dealt with first and end here, otherwise one press would be dispatched twice.
    if (modifierChange(event))
        return;
    handleKeyDown(event);
}

void MainWindowController::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats as releases and presses here; only the real release ends what the key holds.
    if (event->isAutoRepeat())
        return;
    if (modifierChange(event))
        return;
    Handlers::shared().keyUp(event, KeyEvt::fromKeyEvent(*event));
}

// Returning true stops the event from reaching its receiver. Presses on the read-outs and the
// captured keys end here, while Return in a field is only watched: the field still handles it, and
// the zero timer moves the focus afterwards.
bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A label has no click signal, so the press is recognised by comparing the receiver with
        // the members.
        if (watched == boxColor || watched == labelColor) {
            showColorHelper();
            return true;
        }
        if (watched == labelSize || watched == labelSizeDescription) {
            showPixelsHelper();
            return true;
        }
        if (watched == labelZoom) {
            showZoomHelper();
            return true;
        }
    }
    // Escape and Tab reach the editor's key handling before focus moves or a widget takes them,
    // unless a modal dialog runs; so does the duplication key while a text is typed, which the
    // typing box would take as a deletion.
    if (event->type() == QEvent::KeyPress && isActiveWindow() && isVisible() && !QApplication::activeModalWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        // Return ends the typing in a field of the window (the resize fields): the keys go back.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && qobject_cast<QLineEdit*>(watched) &&
            static_cast<QWidget*>(watched)->window() == this && viewController_)
            QTimer::singleShot(0, viewController_, [vc = viewController_] { vc->giveKeysToCanvas(); });
        const bool duplicateWhileTyping = k == Qt::Key_D && platform::keys::fromQt(key->modifiers()).command &&
                                          ObjectHandlers::shared().isEditing();
        if (k == Qt::Key_Escape || k == Qt::Key_Tab || k == Qt::Key_Backtab || duplicateWhileTyping) {
            // The filter also sees a key on its way through the native window object, which is not
            // a widget. Acting only on a widget of this window handles the key once and leaves
            // Escape and Tab in other windows alone.
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->window() == this) {
                handleKeyDown(key);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
