/*
 * Builds the backdrop pane's widgets and turns what the user does with them into changes of the
 * shared Backdrop configuration, usually followed by a rebuild and an undo snapshot. Data also
 * flows back: updateControls reads the configuration into the widgets, and the updating_ flag
 * keeps that from being taken for user input. The constructor only creates the widgets;
 * viewDidLoad then fills the swatch rows, and viewWillAppear refreshes the controls. Tabs and
 * gradient types are recognised by their label text, so the labels are part of the logic and not
 * just captions.
 */
#include "backdrop/pane/BackdropViewController.h"

#include "backdrop/Backdrop.h"
#include "backdrop/pane/BackdropSliders.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlRadioImage.h"
#include "foundation/controls/CtrlWrappedStack.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/Undo.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace {

// QSlider holds integers only, so a position is stored in hundredths: position 12.5 is slider
// value 1250.
constexpr double kSliderSteps = 100.0; // slider units per position

void track(const char* type, const nlohmann::json& data)
{
    Telemetry::shared().trackCollapsing(QString::fromLatin1(type), data);
}

// Returns a reference into the shared renderer, so an assignment through it changes the live
// configuration at once.
Backdrop::Config& config()
{
    return Backdrop::shared().c;
}

} // namespace

// The controller and its root view are both created as children of the same parent widget, so Qt
// deletes them with it and the raw widget pointers need no cleanup here.
BackdropViewController::BackdropViewController(QWidget* parent)
    : QObject(parent)
    , gradTemplates(BackdropTemplates::gradients())
    , solidTemplates(BackdropTemplates::solids())
{
    buildView(parent);
}

BackdropViewController::~BackdropViewController() = default;

// The parent must already have a QVBoxLayout, since the cast result is used without a test;
// buildView therefore creates each group's layout before it adds sliders. The action receives a
// position and not the raw slider value.
QSlider* BackdropViewController::addSlider(QWidget* parent, const QString& title, double maxPosition,
                                           void (BackdropViewController::*action)(double))
{
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(title, parent);
    label->setMinimumWidth(84);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    // With a maximum of 20 the range is 0 to 2000. An arrow key then moves by 25, a quarter
    // position, and a page step by 100, one whole position.
    slider->setRange(0, int(maxPosition * kSliderSteps));
    slider->setSingleStep(int(kSliderSteps / 4));
    slider->setPageStep(int(kSliderSteps));
    row->addWidget(label);
    row->addWidget(slider, 1);
    qobject_cast<QVBoxLayout*>(parent->layout())->addLayout(row);
    // valueChanged also fires when code moves the slider. Without the updating_ test, setSlider
    // would run the action and write a rounded value back into the configuration.
    connect(slider, &QSlider::valueChanged, this, [this, slider, action] {
        if (!updating_)
            (this->*action)(position(slider));
    });
    return slider;
}

void BackdropViewController::buildView(QWidget* parent)
{
    root_ = new CtrlHelper(parent);
    root_->setObjectName(QStringLiteral("backdropView"));
    root_->transient = false;
    auto* column = new QVBoxLayout(root_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    tabMode = new QTabBar(root_);
    // tabPickMode and updateModeGroup look for "solid" and "image" in the lower-cased label and
    // treat anything else as the gradient tab. The order counts too: updateControls selects the
    // tabs by index 0, 1 and 2.
    tabMode->addTab(QStringLiteral("Solid"));
    tabMode->addTab(QStringLiteral("Gradient"));
    tabMode->addTab(QStringLiteral("Image"));
    tabMode->setExpanding(true);
    column->addWidget(tabMode);
    // tabBarClicked reports user clicks only, so setCurrentIndex in updateControls does not start
    // a mode change. It comes with -1 for a click beside the tabs, and it also comes for the tab
    // that is already current.
    connect(tabMode, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index < 0)
            return;
        // The click is reported before the bar switches by itself, and updateModeGroup, reached
        // through tabPickMode, reads the current index. The new tab must therefore be set first.
        tabMode->setCurrentIndex(index);
        tabPickMode(index);
    });

    groupSolid = new QWidget(root_);
    auto* solid = new QVBoxLayout(groupSolid);
    solid->setContentsMargins(0, 0, 0, 0);
    wsSolids = new CtrlWrappedStack(groupSolid);
    solid->addWidget(wsSolids);
    column->addWidget(groupSolid);

    groupColormix = new QWidget(root_);
    auto* mix = new QVBoxLayout(groupColormix);
    mix->setContentsMargins(0, 0, 0, 0);
    auto* typeRow = new QHBoxLayout();
    ddlGradientType = new QComboBox(groupColormix);
    // updateControls selects these entries by index, Mesh 0 to Radial 3, while pickGradientType
    // goes by their text. A change of order or wording has to be made in all three places.
    ddlGradientType->addItems({QStringLiteral("Mesh"), QStringLiteral("Vertical"), QStringLiteral("Diagonal"),
                               QStringLiteral("Radial")});
    btnRandomize = new QPushButton(QStringLiteral("Randomize"), groupColormix);
    btnReverse = new QPushButton(QStringLiteral("Reverse"), groupColormix);
    typeRow->addWidget(ddlGradientType, 1);
    typeRow->addWidget(btnRandomize);
    typeRow->addWidget(btnReverse);
    mix->addLayout(typeRow);
    // activated is emitted for a choice by the user and not for setCurrentIndex.
    connect(ddlGradientType, &QComboBox::activated, this, [this] {
        if (!updating_)
            pickGradientType(ddlGradientType->currentText());
    });
    connect(btnRandomize, &QPushButton::clicked, this, [this] { clickRandomize(); });
    connect(btnReverse, &QPushButton::clicked, this, [this] { clickReverse(); });
    wsGradients = new CtrlWrappedStack(groupColormix);
    mix->addWidget(wsGradients);
    boxCustomGrad = new QFrame(groupColormix);
    boxCustomGrad->setFrameShape(QFrame::StyledPanel);
    auto* box = new QHBoxLayout(boxCustomGrad);
    btnGradFrom = new QPushButton(QStringLiteral("From"), boxCustomGrad);
    btnGradTo = new QPushButton(QStringLiteral("To"), boxCustomGrad);
    auto* boxOk = new QPushButton(QStringLiteral("OK"), boxCustomGrad);
    box->addWidget(btnGradFrom);
    box->addWidget(btnGradTo);
    box->addWidget(boxOk);
    connect(btnGradFrom, &QPushButton::clicked, this, [this] { clickGradFrom(); });
    connect(btnGradTo, &QPushButton::clicked, this, [this] { clickGradTo(); });
    connect(boxOk, &QPushButton::clicked, this, [this] { clickCustomGradOk(); });
    mix->addWidget(boxCustomGrad);
    column->addWidget(groupColormix);

    groupImage = new QWidget(root_);
    auto* image = new QVBoxLayout(groupImage);
    image->setContentsMargins(0, 0, 0, 0);
    wsImages = new CtrlWrappedStack(groupImage);
    image->addWidget(wsImages);
    sliderBlur = addSlider(groupImage, QStringLiteral("Blur"), 30, &BackdropViewController::slideBlur);
    column->addWidget(groupImage);

    auto* aspectRow = new QHBoxLayout();
    aspectRow->addWidget(new QLabel(QStringLiteral("Aspect"), root_));
    ddlAspect = new QPushButton(QStringLiteral("•••"), root_);
    aspectMenu = new QMenu(ddlAspect);
    for (const char* title : {"Free", "16:9", "4:3", "3:2", "1:1", "9:16", "Twitter", "Facebook", "LinkedIn",
                              "Pinterest", "YouTube", "Reset"}) {
        QAction* a = aspectMenu->addAction(QString::fromUtf8(title));
        connect(a, &QAction::triggered, this, [this, a] { pickAspect(a->text()); });
    }
    ddlAspect->setMenu(aspectMenu);
    aspectRow->addWidget(ddlAspect, 1);
    column->addLayout(aspectRow);

    sliderPadding = addSlider(root_, QStringLiteral("Padding"), 20, &BackdropViewController::slidePadding);
    sliderShadow = addSlider(root_, QStringLiteral("Shadow"), 20, &BackdropViewController::slideShadow);
    sliderInset = addSlider(root_, QStringLiteral("Inset"), 16, &BackdropViewController::slideInset);
    sliderOuterRadius = addSlider(root_, QStringLiteral("Outer radius"), 50, &BackdropViewController::slideOuterRadius);
    sliderInnerRadius = addSlider(root_, QStringLiteral("Inner radius"), 40, &BackdropViewController::slideInnerRadius);

    auto* buttons = new QHBoxLayout();
    auto* autocrop = new QPushButton(QStringLiteral("Autocrop"), root_);
    auto* reset = new QPushButton(QStringLiteral("Reset"), root_);
    auto* ok = new QPushButton(QStringLiteral("OK"), root_);
    buttons->addWidget(autocrop);
    buttons->addStretch(1);
    buttons->addWidget(reset);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    connect(autocrop, &QPushButton::clicked, this, [this] { clickAutocrop(); });
    connect(reset, &QPushButton::clicked, this, [this] { clickReset(); });
    connect(ok, &QPushButton::clicked, this, [this] { clickOk(); });
    // The width is fixed, so the later adjustSize calls change only the height as groups are shown
    // or hidden.
    root_->setFixedWidth(300);
}

void BackdropViewController::viewDidLoad()
{
    root_->removeMonitor();
    root_->jump = 0.06;
    // The swatches have to exist before updateControls, which goes on to select the one that
    // matches the configuration.
    buildTemplates();
    // The folder scan is put off by half a second so that it does not hold up the pane's first
    // display. With this as the context object, the call is dropped if the controller is destroyed
    // earlier.
    QTimer::singleShot(500, this, [this] { scanCustomImages(); });
    updateControls();
}

void BackdropViewController::viewWillAppear()
{
    updateControls();
}

double BackdropViewController::position(const QSlider* slider) const
{
    return slider->value() / kSliderSteps;
}

// Moves a slider without running its action. The previous flag is restored instead of being
// cleared, because updateControls calls this repeatedly while it holds the flag itself. NaN and
// infinity become 0, and other values are clamped: position 25 on a slider that ends at 20 gives
// 2500, which is cut to 2000.
void BackdropViewController::setSlider(QSlider* slider, double v)
{
    if (!slider)
        return;
    const bool was = updating_;
    updating_ = true;
    slider->setValue(int(std::lround(std::clamp(std::isfinite(v) ? v * kSliderSteps : 0.0, double(slider->minimum()),
                                                double(slider->maximum())))));
    updating_ = was;
}

// The inner radius can be edited once there is padding or a fixed aspect ratio; with both at 0 the
// slider is disabled. Code that changes either value has to ask again, as slidePadding and
// pickAspect do.
bool BackdropViewController::innerRadiusEnabled() const
{
    return config().padding > 0 || config().ratio > 0;
}

// The request flag is raised just for this call. Clearing it afterwards also drops a request that
// was pending before.
void BackdropViewController::repaintNow()
{
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
}

void BackdropViewController::refit()
{
    refitFrameToBackdrop(true);
}

void BackdropViewController::updateControls()
{
    const Backdrop::Config& c = config();
    updating_ = true;
    setSlider(sliderPadding, BackdropSliders::paddingPosition(c.padding));
    setSlider(sliderShadow, BackdropSliders::shadowPosition(c.shadowIntensity));
    // insetPosition may have no answer for the stored inset; the slider then rests at 0 while the
    // configuration keeps its value.
    setSlider(sliderInset, BackdropSliders::insetPosition(c.inset).value_or(0));
    setSlider(sliderOuterRadius, BackdropSliders::radiusPosition(c.outerRadius));
    setSlider(sliderInnerRadius, BackdropSliders::radiusPosition(c.innerRadius));
    setSlider(sliderBlur, BackdropSliders::blurPosition(c.blur));
    sliderInnerRadius->setEnabled(innerRadiusEnabled());
    if (c.ratio == 0)
        ddlAspect->setText(QStringLiteral("•••"));
    // A mode not named below, such as the "flat" of the solid presets, leaves the Solid tab
    // selected.
    int tab = 0;
    if (c.mode == QLatin1String("mesh") || c.mode == QLatin1String("gradient"))
        tab = 1;
    else if (c.mode == QLatin1String("wallpaper") || c.mode == QLatin1String("image"))
        tab = 2;
    tabMode->setCurrentIndex(tab);
    int type = 0;
    if (c.mode == QLatin1String("gradient")) {
        // The type is not stored as such but recognised by the exact text of the start point that
        // pickGradientType writes. Vertical and radial differ only in "0.5,1.0" against "0.5,1.1",
        // so these strings must match the ones there character for character.
        if (c.gradStart == QLatin1String("0.5,1.0"))
            type = 1;
        else if (c.gradStart == QLatin1String("0.0,1.0"))
            type = 2;
        else if (c.gradStart == QLatin1String("0.5,1.1"))
            type = 3;
    }
    ddlGradientType->setCurrentIndex(type);
    updating_ = false;
    // Runs last because it reads the tab and the gradient type set just above.
    updateModeGroup();
    root_->adjustSize();
}

namespace {

// Names match when equal, or when both contain "custom", so every custom name leads to the table's
// one custom row. A row without a text name never matches.
bool isCurrent(const nlohmann::json& row, const QString& name)
{
    const auto n = row.find("name");
    if (n == row.end() || !n->is_string())
        return false;
    const QString rowName = QString::fromStdString(n->get<std::string>());
    return rowName == name || (rowName.contains(QLatin1String("custom")) && name.contains(QLatin1String("custom")));
}

// Gives the swatch tag of the first row that matches. The preset tables come without tags, so a
// match that has not been given one yields nothing, and later rows are not tried.
std::optional<int> currentTag(const BackdropTemplates::Table& table, const QString& name)
{
    for (const auto& row : table) {
        if (!isCurrent(row, name))
            continue;
        const auto tag = row.find("tag");
        if (tag != row.end() && tag->is_number_integer())
            return tag->get<int>();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Shows the group that belongs to the current tab and marks the swatch in use. The configuration
// is only read here. When nothing matches, selectSwatch is not called and the row keeps the
// selection it had.
void BackdropViewController::updateModeGroup()
{
    const QString label = tabMode->currentIndex() >= 0 ? tabMode->tabText(tabMode->currentIndex()).toLower() : QString();
    const Backdrop::Config& c = config();
    if (label.contains(QLatin1String("solid"))) {
        groupSolid->show();
        groupColormix->hide();
        groupImage->hide();
        if (const auto tag = currentTag(solidTemplates, c.name))
            selectSwatch(QStringLiteral("solids"), tag, nullptr);
    } else if (label.contains(QLatin1String("image"))) {
        groupImage->show();
        groupSolid->hide();
        groupColormix->hide();
        // For pictures the tag is the index in imageLib. A path that is not in the list gives -1,
        // as happens while the list is still empty before the delayed scan.
        const int index = int(imageLib.indexOf(c.filepath));
        if (index >= 0)
            selectSwatch(QStringLiteral("images"), index, nullptr);
    } else {
        groupColormix->show();
        groupSolid->hide();
        groupImage->hide();
        if (const auto tag = currentTag(gradTemplates, c.name))
            selectSwatch(QStringLiteral("gradients"), tag, nullptr);
    }
    btnRandomize->setEnabled(ddlGradientType->currentText().toLower().contains(QLatin1String("mesh")));
    root_->adjustSize();
}

// Tries the new padding out first, since the resulting size is known only after
// updateBackdropPadding has run. If the picture gets too large, the configuration, the derived
// padding and the slider all go back to the old value, and no rebuild, telemetry or undo step
// follows. A size exactly at the limit is accepted.
void BackdropViewController::slidePadding(double v)
{
    Backdrop& b = Backdrop::shared();
    const double before = b.c.padding;
    b.c.padding = BackdropSliders::paddingValue(v);
    // The configuration holds the padding before scaling, and the renderer is given it times dpr:
    // 40 at a dpr of 2 is passed as 80.
    b.updateBackdropPadding(b.c.ratio, b.c.padding * Framer::shared().dpr());
    // The whole picture stays within the size limit: a margin beyond it is not taken.
    if (b.backdropMegapixels() > Backdrop::kMaxMegapixels) {
        b.c.padding = before;
        b.updateBackdropPadding(b.c.ratio, b.c.padding * Framer::shared().dpr());
        setSlider(sliderPadding, BackdropSliders::paddingPosition(before));
        return;
    }
    // The view is fitted to the new padding before the set-up lays the editor out and repaints it,
    // so that a step of the slider lays it out once; only a fit that the set-up changes repaints
    // again.
    const auto view = [] {
        // The tuple holds copies of the three values, so the state saved in fitted does not change
        // when the second refit moves the view.
        const Framer& f = Framer::shared();
        return std::tuple(f.zoom(), f.bx(), f.by());
    };
    refit();
    const auto fitted = view();
    b.setup(true);
    refit();
    if (view() != fitted)
        repaintNow();
    track("backdrop:padding", {{"method", "slider"}, {"value", b.c.padding}});
    sliderInnerRadius->setEnabled(innerRadiusEnabled());
    Undo::shared().snapshotDebounced();
}

// The order is the same in the simple slider actions: store the value, rebuild, report, record for
// undo. A drag calls this for every step, hence the debounced snapshot, where buttons and menus
// take theirs directly. The reported value is the converted one from the configuration, not the
// slider position.
void BackdropViewController::slideShadow(double v)
{
    config().shadowIntensity = BackdropSliders::shadowValue(v);
    Backdrop::shared().setup(true);
    track("backdrop:shadow", {{"method", "slider"}, {"value", config().shadowIntensity}});
    Undo::shared().snapshotDebounced();
}

void BackdropViewController::slideInset(double v)
{
    // The conversion depends on the present inset as well as on the position, and it may return
    // nothing. The action then ends before any rebuild or undo step.
    const std::optional<double> inset = BackdropSliders::insetValue(v, config().inset);
    if (!inset)
        return;
    config().inset = *inset;
    Backdrop::shared().setup(true);
    // Unlike shadow and the two radii, an inset change is followed by a new fit of the frame and
    // an immediate repaint.
    refit();
    repaintNow();
    track("backdrop:inset", {{"method", "slider"}, {"value", *inset}});
    Undo::shared().snapshotDebounced();
}

void BackdropViewController::slideOuterRadius(double v)
{
    config().outerRadius = BackdropSliders::radiusValue(v);
    Backdrop::shared().setup(true);
    track("backdrop:outer-radius", {{"method", "slider"}, {"value", config().outerRadius}});
    Undo::shared().snapshotDebounced();
}

void BackdropViewController::slideInnerRadius(double v)
{
    config().innerRadius = BackdropSliders::radiusValue(v);
    Backdrop::shared().setup(true);
    track("backdrop:inner-radius", {{"method", "slider"}, {"value", config().innerRadius}});
    Undo::shared().snapshotDebounced();
}

void BackdropViewController::slideBlur(double v)
{
    config().blur = BackdropSliders::blurValue(v);
    // Blur is the one slider that needs setupImage, and it runs after the new value is stored and
    // before the general set-up.
    Backdrop::shared().setupImage();
    Backdrop::shared().setup(true);
    track("backdrop:blur", {{"method", "slider"}, {"value", config().blur}});
    Undo::shared().snapshotDebounced();
}

// Choosing a tab changes the backdrop at once: Solid and Gradient apply the first swatch of their
// row, Image the configured picture. Clicking the tab that is already open does this again. If a
// row has no swatches yet, no preset is applied, but the rebuild and the undo snapshot still take
// place.
void BackdropViewController::tabPickMode(int index)
{
    const QString label = index >= 0 ? tabMode->tabText(index).toLower() : QString();
    if (label.contains(QLatin1String("solid"))) {
        if (auto* first = wsSolids->findChild<CtrlRadioImage*>(QString(), Qt::FindDirectChildrenOnly))
            onSolidClick(first);
    } else if (label.contains(QLatin1String("image"))) {
        config().mode = QStringLiteral("image");
        // The picture shown is named in the configuration, so that undo and redo find it again.
        if (config().filepath.isEmpty())
            config().filepath = QStringLiteral("wallpaper");
        Backdrop::shared().selectImage(config().filepath);
    } else {
        // The mode is set before the swatch is applied because gradient rows carry none. It
        // follows the type list: "Mesh" gives "mesh", the other three give "gradient".
        config().mode = ddlGradientType->currentText().toLower().contains(QLatin1String("mesh")) ? QStringLiteral("mesh")
                                                                                               : QStringLiteral("gradient");
        if (auto* first = wsGradients->findChild<CtrlRadioImage*>(QString(), Qt::FindDirectChildrenOnly))
            onGradientClick(first);
    }
    updateModeGroup();
    Backdrop::shared().setup(false);
    Undo::shared().snapshot(QString());
}

// Mesh changes only the mode and leaves the stored type and end points as they are. The other
// types write a start point of their own, by which updateControls finds the list entry again after
// undo or reopening.
void BackdropViewController::pickGradientType(const QString& title)
{
    const QString t = title.toLower();
    Backdrop::Config& c = config();
    if (t.contains(QLatin1String("mesh"))) {
        c.mode = QStringLiteral("mesh");
    } else if (t.contains(QLatin1String("vertical"))) {
        c.mode = QStringLiteral("gradient");
        c.gradType = QStringLiteral("linear");
        c.gradStart = QStringLiteral("0.5,1.0");
        c.gradEnd = QStringLiteral("0.5,0.0");
    } else if (t.contains(QLatin1String("diagonal"))) {
        c.mode = QStringLiteral("gradient");
        c.gradType = QStringLiteral("linear");
        c.gradStart = QStringLiteral("0.0,1.0");
        c.gradEnd = QStringLiteral("1.0,0.0");
    } else if (t.contains(QLatin1String("radial"))) {
        c.mode = QStringLiteral("gradient");
        c.gradType = QStringLiteral("radial");
        c.gradStart = QStringLiteral("0.5,1.1");
        c.gradEnd = QStringLiteral("-0.45,-0.15");
    }
    btnRandomize->setEnabled(t.contains(QLatin1String("mesh")));
    Backdrop::shared().setup(false);
    track("backdrop:gradient-type", {{"method", "ddl"}, {"value", t.toStdString()}});
    Undo::shared().snapshot(QString());
}

void BackdropViewController::pickAspect(const QString& title)
{
    // Menu titles are passed on in lower case, so "Twitter" becomes "twitter". "Reset" becomes
    // "0", and that is also the value reported to telemetry.
    QString text = title.toLower();
    if (text.contains(QLatin1String("reset")))
        text = QStringLiteral("0");
    Backdrop::shared().setAspect(text);
    ddlAspect->setText(BackdropSliders::aspectLabel(text));
    sliderInnerRadius->setEnabled(innerRadiusEnabled());
    track("backdrop:aspect", {{"method", "ddl"}, {"value", text.toStdString()}});
    Undo::shared().snapshot(QString());
}

// Available for mesh only, as the button is disabled for the other types. The origin "button" is
// handed to randomize, and no event is sent from here.
void BackdropViewController::clickRandomize()
{
    Backdrop::shared().randomize(QStringLiteral("button"));
    Undo::shared().snapshot(QString());
}

void BackdropViewController::clickReverse()
{
    Backdrop::shared().reverseColors();
    track("backdrop:reverse", {{"method", "button"}});
    Undo::shared().snapshot(QString());
}

void BackdropViewController::clickGradFrom()
{
    // One colour panel serves the whole program, so the end being edited is noted before it opens.
    // The second argument below is the start colour used while no custom one has been saved.
    macPickerType = QStringLiteral("gradFrom");
    showColorPanel(Settings::shared().getString(QStringLiteral("customGradFrom"), QStringLiteral("#221448")));
}

void BackdropViewController::clickGradTo()
{
    macPickerType = QStringLiteral("gradTo");
    showColorPanel(Settings::shared().getString(QStringLiteral("customGradTo"), QStringLiteral("#919BD2")));
}

void BackdropViewController::clickCustomGradOk()
{
    hideCustomGradientBox();
}

// There is nothing left to apply, since the controls have already written their changes. OK hides
// the pane, closes the colour panel, which is separate from it, and records an undo step.
void BackdropViewController::clickOk()
{
    root_->hide();
    closeColorPanel();
    Telemetry::shared().track(QStringLiteral("backdrop:ok"), {{"method", "button"}});
    Undo::shared().snapshot(QString());
}

// The controls are not refreshed in this method, as the pane is hidden; viewWillAppear reads them
// from the configuration again.
void BackdropViewController::clickReset()
{
    Backdrop::shared().reset();
    repaintNow();
    EditorHost::current().refreshStatusBar();
    root_->hide();
    closeColorPanel();
    Telemetry::shared().track(QStringLiteral("backdrop:reset"), {{"method", "button"}});
    Undo::shared().snapshot(QString());
}

void BackdropViewController::clickAutocrop()
{
    Backdrop::shared().smartAdjust();
    // smartAdjust works on the renderer and not on the widgets, so the sliders are brought up to
    // date from the configuration. The undo step is recorded before the frame is fitted and
    // repainted.
    updateControls();
    EditorHost::current().refreshStatusBar();
    track("backdrop:autocrop", {{"method", "button"}});
    Undo::shared().snapshot(QString());
    refit();
    repaintNow();
}
