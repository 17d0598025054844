/*
 * Builds the editor's content in code and connects its controls to the settings, the updater and
 * the frame handlers. viewDidLoad must run before the panels are used: it creates the canvas, the
 * introduction, the helpers and the backdrop pane, in that order, and then places them.
 * placeHelpers repeats the placing on each resize and keeps the panels stacked above the canvas.
 * Panels start hidden, and hideHelpers closes the ones that count as popovers. Loading an image
 * hides the introduction.
 */
#include "editor/ViewController.h"

#include "backdrop/Backdrop.h"
#include "backdrop/pane/BackdropViewController.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/ColorFormats.h"
#include "editor/ColorPicker.h"
#include "editor/EditorWindowHost.h"
#include "editor/FrameHandlers.h"
#include "editor/MainWindowController.h"
#include "editor/ShotView.h"
#include "foundation/Clock.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "platform/workspace/LoginItem.h"
#include "updates/Updater.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ViewController::ViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewController"));
}

ViewController::~ViewController() = default;

void ViewController::showTooltip(const QString& text, int x)
{
    // The text is split at the bracket to style the shortcut apart: "Crop (C)" gives "Crop" and
    // "C)", and the bracket lost in the split is put back below. Empty parts are skipped, so "(C)"
    // alone is a single piece and shows no key. Pieces after the second are dropped.
    QStringList pieces = text.contains('(') ? text.split('(', Qt::SkipEmptyParts) : QStringList{text};
    // A text made only of brackets leaves no pieces; the empty one keeps pieces[0] valid.
    if (pieces.isEmpty())
        pieces << QString();
    labelTooltip->setText(pieces[0].trimmed());
    int extra = 32;
    if (pieces.size() == 1) {
        labelTooltipKey->clear();
        labelTooltipKey->setVisible(false);
    } else {
        labelTooltipKey->setText('(' + pieces[1]);
        labelTooltipKey->setVisible(true);
        extra = 40;
    }
    ctrlHelperTooltip->show();
    // A hidden key label must not widen the tooltip, so its width counts only when there is a
    // second piece.
    const int natural = labelTooltip->sizeHint().width() + (pieces.size() > 1 ? labelTooltipKey->sizeHint().width() : 0);
    // The tooltip is centred on x: a natural width of 68 plus 32 makes 100, so its left edge lands
    // at x - 50.
    const int w = extra + natural;
    const int h = std::max(ctrlHelperTooltip->height(), ctrlHelperTooltip->sizeHint().height());
    // Just under the top edge of the content, which starts below the window's tool bar.
    ctrlHelperTooltip->setGeometry(x - int(std::lround(w / 2.0)), 5, w, h);
}

void ViewController::viewDidLoad()
{
    // Created first, so that it lies at the bottom of the sibling stack, under the introduction
    // and the panels.
    shotView = new ShotView(this);
    shotView->setObjectName(QStringLiteral("shotView"));
    buildIntro();

    btnStartup->setVisible(!platform::LoginItem::isEnabled());
    btnSetupHotkeys->setVisible(!Settings::shared().getBool(QStringLiteral("everVisitedHotkeys"), false));
    // The two introduction blocks exclude each other: either the update offer or the standard text
    // is visible.
    const bool update = Updater::shared().canAutoupdate();
    introNewVersion->setVisible(update);
    introStandard->setVisible(!update);

    buildHelpers();
    backdropViewController = new BackdropViewController(this);
    backdropView = backdropViewController->view();
    backdropView->opacity = 0.85;
    backdropView->hideNow();
    backdropViewController->viewDidLoad();
    // While the backdrop pane shows, the view-port fits and centres beside it, not under it.
    Framer::setBackdropPaneWidthSource([pane = QPointer<QWidget>(backdropView)]() -> std::optional<double> {
        // The source is held by Framer and may be asked after the pane is gone; the QPointer then
        // reads null and the answer is nullopt, as for a hidden pane.
        if (!pane || !pane->isVisible())
            return std::nullopt;
        return double(pane->width());
    });
    EditorWindowHost::current().colorValueChanged();
    // Comes last because placing measures the panels, which must have their contents by then.
    placeHelpers();
}

void ViewController::buildIntro()
{
    introView = new QWidget(this);
    introView->setObjectName(QStringLiteral("introView"));
    auto* column = new QVBoxLayout(introView);
    column->setAlignment(Qt::AlignCenter);
    introStandard = new QWidget(introView);
    auto* standard = new QVBoxLayout(introStandard);
    auto* title = new QLabel(QStringLiteral("Glimra is ready"), introStandard);
    QFont big = title->font();
    // Scaled from the inherited font rather than fixed, so the title follows the system size: 10
    // points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("Capture an area, a window or the screen with the shortcuts or from the "
                                           "tray icon. The capture opens here."),
                            introStandard);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    // A fixed width lets the text take the height its lines need, with or without the buttons.
    text->setFixedWidth(kIntroTextWidth);
    introText = text;
    standard->addWidget(title);
    standard->addWidget(text, 0, Qt::AlignCenter);
    column->addWidget(introStandard);

    introNewVersion = new QWidget(introView);
    auto* newer = new QVBoxLayout(introNewVersion);
    auto* newText = new QLabel(QStringLiteral("A new version of Glimra is available."), introNewVersion);
    newText->setAlignment(Qt::AlignCenter);
    auto* install = new QPushButton(QStringLiteral("Update"), introNewVersion);
    auto* later = new QPushButton(QStringLiteral("Next time"), introNewVersion);
    // As with the other introduction buttons, the action runs first and the focus goes to the
    // canvas afterwards.
    connect(install, &QPushButton::clicked, this, [this] {
        clickIntroNewVersion();
        giveKeysToCanvas();
    });
    connect(later, &QPushButton::clicked, this, [this] {
        clickIntroNextTime();
        giveKeysToCanvas();
    });
    newer->addWidget(newText);
    newer->addWidget(install);
    newer->addWidget(later);
    column->addWidget(introNewVersion);

    auto* buttons = new QHBoxLayout();
    btnStartup = new QPushButton(QStringLiteral("Launch at Startup"), introView);
    btnSetupHotkeys = new CtrlButton(QStringLiteral("Set up Shortcuts"), introView);
    connect(btnStartup, &QPushButton::clicked, this, [this] {
        runAtStartup();
        giveKeysToCanvas();
    });
    connect(btnSetupHotkeys, &QPushButton::clicked, this, [this] {
        setupHotkeys();
        giveKeysToCanvas();
    });
    buttons->addWidget(btnStartup);
    buttons->addWidget(btnSetupHotkeys);
    column->addLayout(buttons);
}

void ViewController::giveKeysToCanvas()
{
    // A clicked button keeps the focus and would take the arrow keys that the ruler and the crop
    // tool read; the editor's keys belong to the canvas.
    if (shotView)
        shotView->setFocus(Qt::OtherFocusReason);
}

void ViewController::buildHelpers()
{
    // Hides each panel as it is made, so none appears together with the window; a panel is shown
    // only on request.
    auto makeHelper = [this](const char* name) {
        auto* h = new CtrlHelper(this);
        h->setObjectName(QString::fromLatin1(name));
        h->hideNow();
        return h;
    };
    svEditor = makeHelper("svEditor");
    // The tool-settings strip is also left out of the lists in isAnyPopoverShown and hideHelpers,
    // so closing the popovers leaves it up.
    svEditor->transient = false;
    svEditor->cornerRadius = 4;
    buildToolSettings();

    ctrlHelperZoom = makeHelper("ctrlHelperZoom");
    {
        auto* row = new QHBoxLayout(ctrlHelperZoom);
        auto* out = new QPushButton(QStringLiteral("−"), ctrlHelperZoom);
        labelZoom = new QLabel(QStringLiteral("100%"), ctrlHelperZoom);
        auto* in = new QPushButton(QStringLiteral("+"), ctrlHelperZoom);
        auto* to100 = new QPushButton(QStringLiteral("100%"), ctrlHelperZoom);
        connect(out, &QPushButton::clicked, this, [this] { clickZoomOut(); });
        connect(in, &QPushButton::clicked, this, [this] { clickZoomIn(); });
        connect(to100, &QPushButton::clicked, this, [this] { clickZoomPercentage(); });
        row->addWidget(out);
        row->addWidget(labelZoom);
        row->addWidget(in);
        row->addWidget(to100);
    }
    ctrlHelperColor = makeHelper("ctrlHelperColor");
    {
        auto* row = new QHBoxLayout(ctrlHelperColor);
        ddlColorFormat = new QComboBox(ctrlHelperColor);
        // Items are added in the order of colorFormats(), and changeColorFormat uses the combo's
        // index to look up that same list. The two orders must stay equal.
        for (const ColorFormat& format : colorFormats())
            ddlColorFormat->addItem(format.label);
        const QString current = Settings::shared().getString(QStringLiteral("colorFormat"), QStringLiteral("HEX"));
        // If the stored identifier matches no format, the combo stays on the first item, which Qt
        // selects when it is added.
        for (size_t i = 0; i < colorFormats().size(); ++i) {
            if (colorFormats()[i].identifier == current)
                ddlColorFormat->setCurrentIndex(int(i));
        }
        // The activated signal fires only on a choice by the user, so setting the index from code
        // does not write the setting back.
        connect(ddlColorFormat, &QComboBox::activated, this, [this] { changeColorFormat(ddlColorFormat); });
        row->addWidget(ddlColorFormat);
    }
    ctrlHelperPixels = makeHelper("ctrlHelperPixels");
    {
        auto* column = new QVBoxLayout(ctrlHelperPixels);
        buildResizePanel(column);
        swPixelsPoints = new QCheckBox(QStringLiteral("Points"), ctrlHelperPixels);
        // The box is the inverse of the setting: checked means points, so realPixels = false, the
        // default, shows it checked.
        swPixelsPoints->setChecked(!Settings::shared().getBool(QStringLiteral("realPixels"), false));
        // clicked, unlike toggled, is not sent by setChecked, so loading the stored state does not
        // trigger a change.
        connect(swPixelsPoints, &QCheckBox::clicked, this, [this] { changeRealPixels(swPixelsPoints); });
        column->addWidget(swPixelsPoints);
    }
    ctrlHelperHelp = makeHelper("ctrlHelperHelp");
    {
        auto* col = new QVBoxLayout(ctrlHelperHelp);
        auto* text = new QLabel(QStringLiteral("Scroll or pinch to zoom, hold Space and drag to pan."), ctrlHelperHelp);
        auto* close = new QPushButton(QStringLiteral("Close"), ctrlHelperHelp);
        connect(close, &QPushButton::clicked, this, [this] { clickCloseHelp(); });
        col->addWidget(text);
        col->addWidget(close);
    }
    ctrlHelperTooltip = makeHelper("ctrlHelperTooltip");
    {
        auto* row = new QHBoxLayout(ctrlHelperTooltip);
        labelTooltip = new QLabel(ctrlHelperTooltip);
        labelTooltipKey = new QLabel(ctrlHelperTooltip);
        row->addWidget(labelTooltip);
        row->addWidget(labelTooltipKey);
    }
}

void ViewController::placeHelpers()
{
    // Every pointer is tested because a resize can arrive before viewDidLoad has created the
    // children.
    if (shotView)
        shotView->setGeometry(rect());
    // Leaves 40 points of margin in a narrow window, within bounds: a width of 300 gives 260, 800
    // gives the full 420, and 100 gives 120.
    if (introText)
        introText->setFixedWidth(std::clamp(width() - 40, 120, kIntroTextWidth));
    if (introView)
        introView->setGeometry(rect());
    auto pinTopRight = [this](QWidget* w, int top, int right) {
        if (!w)
            return;
        // The size must be settled before the move, since the left edge depends on it: in a view
        // 1000 wide, a panel of 200 with a right margin of 20 goes to x = 780.
        w->adjustSize();
        w->move(width() - right - w->width(), top);
    };
    pinTopRight(svEditor, 4, 4);
    pinTopRight(ctrlHelperZoom, 20, 20);
    pinTopRight(ctrlHelperColor, 20, 20);
    pinTopRight(ctrlHelperPixels, 20, 20);
    pinTopRight(backdropView, 20, 20);
    if (ctrlHelperHelp) {
        ctrlHelperHelp->adjustSize();
        ctrlHelperHelp->move((width() - ctrlHelperHelp->width()) / 2, 20);
    }
    // Raised in list order, so the backdrop pane ends on top. The tooltip is raised here too, but
    // its position comes from showTooltip.
    for (QWidget* w : {static_cast<QWidget*>(svEditor), static_cast<QWidget*>(ctrlHelperZoom),
                       static_cast<QWidget*>(ctrlHelperColor), static_cast<QWidget*>(ctrlHelperPixels),
                       static_cast<QWidget*>(ctrlHelperHelp), static_cast<QWidget*>(ctrlHelperTooltip),
                       static_cast<QWidget*>(backdropView)}) {
        if (w)
            w->raise();
    }
}

void ViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHelpers();
}

void ViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the view reappears; the flag lets viewDidAppear run for the
    // first one only.
    if (!appeared_) {
        appeared_ = true;
        viewDidAppear();
    }
}

void ViewController::viewDidAppear()
{
    const double elapsed = Stopwatch::elapsed(QStringLiteral("KeyToRenderFullscreen"));
    if (elapsed > 0) {
        Telemetry::shared().track(QStringLiteral("timer"),
                                  {{"timername", "KeyToRenderFullscreen"}, {"timer", elapsed}});
        // Removed once reported, so that the same measurement is not sent twice.
        Stopwatch::remove(QStringLiteral("KeyToRenderFullscreen"));
    }
}

void ViewController::imgLoaded()
{
    Painter& painter = Painter::shared();
    // Attached once: later images find the parent set and keep it. The first call needs shotView,
    // so viewDidLoad must have run.
    if (!painter.parent)
        painter.parent = shotView->rootLayer();
    if (introView)
        introView->setVisible(false);
}

void ViewController::ensureWindowSize()
{
    QWidget* win = EditorWindowHost::current().editorWindow();
    if (!win)
        return;
    auto* controller = qobject_cast<MainWindowController*>(win);
    // The view's size excludes the tool bar and the menu bar, while the window's includes them, so
    // their heights are added back. A hidden tool bar adds nothing.
    const int bar = (controller && controller->toolbarMain->isVisible() ? MainWindowController::kToolbarHeight : 0) +
                    (controller ? controller->menuBarHeight() : 0);
    const QSize content(width(), height());
    // Grows the content to at least 1024 by 472 and never shrinks it: 800 by 600 becomes 1024 by
    // 600, with the bars on top of that.
    const QSize wanted(std::max(content.width(), 1024), int(std::floor(std::max<double>(content.height(), 472))));
    win->resize(wanted.width(), wanted.height() + bar);
    if (QScreen* screen = win->screen()) {
        const QRect s = screen->geometry();
        // The frame geometry includes the title bar and borders, and move() places that same outer
        // frame, so the two agree. Only an overshoot at the right or bottom edge shifts the
        // window.
        QRect frame = win->frameGeometry();
        if (frame.right() > s.right())
            frame.moveRight(s.right());
        if (frame.bottom() > s.bottom())
            frame.moveBottom(s.bottom());
        win->move(frame.topLeft());
    }
    if (backdropView) {
        // Must be tested before show(): viewWillAppear is meant for the change from hidden to
        // visible and is skipped when the pane is already up.
        if (!backdropView->isVisible() && backdropViewController)
            backdropViewController->viewWillAppear();
        backdropView->show();
        // The pane has just become visible and may have a new size, so it is measured and pinned
        // again.
        placeHelpers();
    }
}

void ViewController::refreshBackdropPanel()
{
    if (!backdropView)
        return;
    if (Backdrop::shared().c.isOn == 1) {
        // An active backdrop refreshes a visible pane but does not open a hidden one; opening is
        // left to ensureWindowSize.
        if (backdropView->isVisible() && backdropViewController) {
            backdropViewController->updateControls();
            backdropViewController->saveCustomSwatches();
        }
    } else {
        backdropView->hide();
        BackdropViewController::closeColorPanel();
    }
}

bool ViewController::isAnyPopoverShown() const
{
    // The same four panels as in hideHelpers, plus the backdrop pane; keep both lists in step. The
    // tooltip and the tool-settings strip do not count.
    for (const CtrlHelper* h : {ctrlHelperZoom, ctrlHelperColor, ctrlHelperPixels, ctrlHelperHelp}) {
        if (h && h->isVisible())
            return true;
    }
    return backdropView && backdropView->isVisible();
}

bool ViewController::hideHelpers()
{
    // The result tells the caller whether anything was closed, so a call with no popover open
    // returns false.
    bool any = false;
    for (CtrlHelper* h : {ctrlHelperZoom, ctrlHelperColor, ctrlHelperPixels, ctrlHelperHelp}) {
        if (h && h->isVisible()) {
            h->hide();
            any = true;
        }
    }
    if (backdropView && backdropView->isVisible()) {
        backdropView->hide();
        // Colour panels are separate from the pane and would stay open after it, so they are
        // closed along with it.
        closeColorPanels();
        return true;
    }
    return any;
}

void ViewController::closeColorPanels()
{
    // Both the picker and its panel may not exist yet, as either pointer can be null.
    if (colorPicker && colorPicker->colorPanel)
        colorPicker->colorPanel->close();
    BackdropViewController::closeColorPanel();
}

void ViewController::clickZoomOut()
{
    // The preset naming the source is set before the zoom, so it is in place while the zoom runs;
    // the two methods below keep the same order.
    Telemetry::shared().setPreset(QStringLiteral("zoom"), {{"method", "helper:ZoomOut"}});
    FrameHandlers::shared().zoomOut();
}

void ViewController::clickZoomIn()
{
    Telemetry::shared().setPreset(QStringLiteral("zoom"), {{"method", "helper:ZoomIn"}});
    FrameHandlers::shared().zoomIn();
}

void ViewController::clickZoomPercentage()
{
    Telemetry::shared().setPreset(QStringLiteral("zoom"), {{"method", "helper:ZoomTo100"}});
    FrameHandlers::shared().zoomTo100();
}

void ViewController::changeColorFormat(QObject* sender)
{
    Telemetry::shared().setPreset(QStringLiteral("setting-colorFormat"), {{"method", "helper"}});
    auto* popup = qobject_cast<QComboBox*>(sender);
    // A combo without a selection reports -1, which is raised to 0, the first format. An empty
    // format list then fails the range test and nothing is saved.
    const int index = popup ? std::max(0, popup->currentIndex()) : 0;
    const auto& formats = colorFormats();
    if (size_t(index) >= formats.size())
        return;
    Settings::shared().setColorFormat(formats[size_t(index)].identifier);
    EditorWindowHost::current().colorValueChanged();
    // The cast gives null when the view sits in another kind of window, and the width update is
    // skipped.
    if (auto* controller = qobject_cast<MainWindowController*>(window()))
        controller->updateColorWidth();
}

void ViewController::changeRealPixels(QObject* sender)
{
    Telemetry::shared().setPreset(QStringLiteral("setting-realPixels"), {{"method", "helper"}});
    auto* sw = qobject_cast<QCheckBox*>(sender);
    // Inverts the box, as buildHelpers does when it loads the setting. A sender that is not a
    // check box counts as real pixels.
    const bool real = sw ? !sw->isChecked() : true;
    EditorHost::current().setRealPixels(real);
}

void ViewController::clickCloseHelp()
{
    hideHelpers();
}

void ViewController::runAtStartup()
{
    platform::LoginItem::setEnabled(true);
    // Hidden at once as feedback and to prevent a second click; the delayed check below brings it
    // back if the login item did not take.
    btnStartup->setVisible(false);
    Clock::schedule(0.1, this, [this] {
        // Reads the state back instead of assuming success, and the button, the host and the
        // telemetry all get this actual value rather than the requested one.
        const bool enabled = platform::LoginItem::isEnabled();
        if (!enabled)
            Telemetry::shared().oops(QStringLiteral("runAtStartup(_:)"), QStringLiteral("Launch At Login failed"));
        btnStartup->setVisible(!enabled);
        EditorWindowHost::current().autostartChanged(enabled);
        Telemetry::shared().track(QStringLiteral("setting-autostart"),
                                  {{"method", "welcome:button"}, {"setting", enabled}});
    });
}

void ViewController::setupHotkeys()
{
    // Hides the button for this view only: viewDidLoad decides from everVisitedHotkeys the next
    // time, and that setting is not written here.
    btnSetupHotkeys->setVisible(false);
    Telemetry::shared().setPreset(QStringLiteral("preferences"), {{"method", "welcome:button"}});
    EditorWindowHost::current().showPreferences(QStringLiteral("hotkeys"));
}

void ViewController::clickIntroNewVersion()
{
    Settings& s = Settings::shared();
    // A version or build missing from the settings is reported as 0.
    Telemetry::shared().track(QStringLiteral("autoupdate:initiated"),
                              {{"latestVersion", s.getInt(QStringLiteral("latestVersionCode"), 0)},
                               {"latestBuild", s.getInt(QStringLiteral("latestBuild"), 0)},
                               {"method", "intro"}});
    Updater::shared().autoupdate();
}

void ViewController::clickIntroNextTime()
{
    Settings& s = Settings::shared();
    Telemetry::shared().track(QStringLiteral("skipNewVersion"),
                              {{"latestVersion", s.getInt(QStringLiteral("latestVersionCode"), 0)},
                               {"latestBuild", s.getInt(QStringLiteral("latestBuild"), 0)},
                               {"method", "intro"}});
    // Only logs the choice and hides the window. No skipped version is stored here, so viewDidLoad
    // shows the offer again whenever the updater still reports an update.
    EditorWindowHost::current().hide();
}
