/*
 * Builds the general settings pane and keeps its controls and the shared Settings in step. The
 * constructor creates the controls, wires them to handlers and ends with loadSettings, which
 * copies stored values into the controls and runs again whenever the pane is shown. Handlers write
 * a change to Settings or pass it to PrefHost, and some then reload so that dependent controls
 * follow. Two rules cut across handlers: after a capture at least one of show, copy and save stays
 * on, and Save stays on only with a default folder.
 */
#include "preferences/PrefViewController.h"

#include "capture/PixelMagic.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Str.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlRadioImage.h"
#include "platform/workspace/LoginItem.h"
#include "preferences/PrefHost.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// Returns an unconnected button: the caller wires it to its own help text, and the parent owns it.
QPushButton* helpButton(QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("?"), parent);
    b->setFixedSize(22, 22);
    return b;
}

// Lays the widgets out left to right. Adding them to the layout reparents them to the holder, so
// the parent they were created with is only temporary. The trailing stretch takes the spare width
// and keeps them packed at the left.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    layout->addStretch(1);
    return holder;
}

// A small picture of a captured window on each choice of background: the desktop's picture, no
// background (a checkerboard), the solid colour (the swatch behind it), or the window alone.
QPixmap backgroundPreview(const QString& which)
{
    // Matches the 40 by 40 icon size set in the constructor, so the picture is not scaled down to
    // fit.
    const int n = 40;
    QPixmap pm(n, n);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // For "solid" neither branch below paints anything, so the pixmap stays transparent around the
    // window and the button's backgroundColor can show through.
    const bool trimmed = which == QLatin1String("trimmed");
    if (which == QLatin1String("wallpaper")) {
        QLinearGradient g(0, 0, n, n);
        g.setColorAt(0, QColor(72, 132, 214));
        g.setColorAt(1, QColor(186, 96, 170));
        p.fillRect(pm.rect(), g);
    } else if (which == QLatin1String("transparent") || trimmed) {
        // Cells are 5 pixels wide, and the parity of (x + y) / 5 picks the shade: (0,0) gives 0
        // and is white, (5,0) gives 1 and is grey, (5,5) gives 2 and is white again.
        for (int y = 0; y < n; y += 5)
            for (int x = 0; x < n; x += 5)
                p.fillRect(x, y, 5, 5, ((x + y) / 5) % 2 ? QColor(204, 204, 204) : QColor(255, 255, 255));
    }
    // Trimmed leaves a thin margin, a 32 by 28 window at (4,6). The others get 22 by 18 at (9,11),
    // which leaves room for the background and the shadow.
    const QRectF win = trimmed ? QRectF(4, 6, n - 8, n - 12) : QRectF(9, 11, n - 18, n - 22);
    if (!trimmed) {
        // The shadow is the window's shape moved down 2 and grown by 1 on each side. It must be
        // painted before the window, which then covers all but its rim.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(win.translated(0, 2).adjusted(-1, -1, 1, 1), 3, 3);
    }
    p.setPen(QPen(QColor(0, 0, 0, 70), 0.5));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(win, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 214, 218));
    // A title strip 4 pixels high, inset by half a pixel so that it does not paint over the
    // window's outline.
    p.drawRect(QRectF(win.left() + 0.5, win.top() + 0.5, win.width() - 1, 4));
    return pm;
}

} // namespace

// Buttons are wired through clicked and the combo box through activated, which Qt emits for user
// actions but not for setChecked or setCurrentIndex. That lets loadSettings fill them without its
// values being written straight back.
PrefViewController::PrefViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("general"));
    auto* form = new QFormLayout(this);

    // The order is a contract: position 1 to 4 becomes the tag that riWinBackground turns into a
    // stored value. The lower-cased title also serves as object name and as the key
    // backgroundPreview draws by, so renaming a title changes the picture too.
    const std::pair<CtrlRadioImage**, const char*> radios[] = {
        {&riWallpaper, "Wallpaper"}, {&riTransparent, "Transparent"}, {&riSolid, "Solid"}, {&riTrimmed, "Trimmed"}};
    auto* backgrounds = new QWidget(this);
    auto* grid = new QGridLayout(backgrounds);
    grid->setContentsMargins(0, 0, 0, 0);
    int tag = 1;
    for (const auto& [slot, title] : radios) {
        auto* ri = new CtrlRadioImage(backgrounds);
        ri->setObjectName(QString::fromLatin1(title).toLower());
        ri->setToolTip(QString::fromLatin1(title));
        ri->setIcon(backgroundPreview(ri->objectName()));
        ri->setIconSize(QSize(40, 40));
        // Each lambda needs its own copy of the number, since tag moves on with the loop. Columns
        // are t - 1, so the images fill 0 to 3 and the help button takes 4.
        const int t = tag++;
        connect(ri, &QAbstractButton::clicked, this, [this, t] { riWinBackground(t); });
        *slot = ri;
        grid->addWidget(ri, 0, t - 1, Qt::AlignHCenter);
        grid->addWidget(new QLabel(QString::fromLatin1(title), backgrounds), 1, t - 1, Qt::AlignHCenter);
    }
    btnHelpWindowBG = helpButton(this);
    connect(btnHelpWindowBG, &QPushButton::clicked, this, &PrefViewController::helpWindowBG);
    grid->addWidget(btnHelpWindowBG, 0, 4);
    form->addRow(QStringLiteral("Window background:"), backgrounds);

    tfSolidColor = new QLineEdit(this);
    tfSolidColor->setMaxLength(16);
    tfSolidColor->setFixedWidth(90);
    labelSolidColor = new QLabel(QStringLiteral("Pick Solid to set its colour"), this);
    // editingFinished comes on Return or loss of focus, not on each keystroke, so a half-typed
    // colour is not judged.
    connect(tfSolidColor, &QLineEdit::editingFinished, this, &PrefViewController::updateSolidColor);
    form->addRow(QStringLiteral("Solid colour:"), row(this, {tfSolidColor, labelSolidColor}));

    rbSaveFormatAuto = new QRadioButton(QStringLiteral("Auto (PNG or JPEG)"), this);
    rbSaveFormatPNG = new QRadioButton(QStringLiteral("PNG"), this);
    auto* formats = new QButtonGroup(this);
    formats->addButton(rbSaveFormatAuto);
    formats->addButton(rbSaveFormatPNG);
    connect(rbSaveFormatAuto, &QRadioButton::clicked, this, &PrefViewController::changeSaveFormat);
    connect(rbSaveFormatPNG, &QRadioButton::clicked, this, &PrefViewController::changeSaveFormat);
    btnHelpSaveFormat = helpButton(this);
    connect(btnHelpSaveFormat, &QPushButton::clicked, this, &PrefViewController::helpSaveFormat);
    form->addRow(QStringLiteral("Save format:"), row(this, {rbSaveFormatAuto, rbSaveFormatPNG, btnHelpSaveFormat}));

    cbDownscale = new QCheckBox(QStringLiteral("Save high-density screenshots at half size"), this);
    connect(cbDownscale, &QCheckBox::clicked, this, &PrefViewController::changeDownscale);
    form->addRow(QString(), cbDownscale);

    btnSaveFolder = new QPushButton(QStringLiteral("Choose folder…"), this);
    connect(btnSaveFolder, &QPushButton::clicked, this, &PrefViewController::clickSaveFolder);
    form->addRow(QStringLiteral("Save to:"), btnSaveFolder);

    tfScrollingMax = new QLineEdit(this);
    tfScrollingMax->setFixedWidth(90);
    connect(tfScrollingMax, &QLineEdit::editingFinished, this, &PrefViewController::updateScrollingMax);
    form->addRow(QStringLiteral("Scrolling capture height limit:"), row(this, {tfScrollingMax, new QLabel("px", this)}));
    slScrollingSpeed = new QSlider(Qt::Horizontal, this);
    slScrollingSpeed->setRange(0, 3);
    slScrollingSpeed->setTickPosition(QSlider::TicksBelow);
    slScrollingSpeed->setFixedWidth(160);
    // Unlike clicked, valueChanged also fires when code moves the slider, which is why
    // loadSettings blocks signals around setValue.
    connect(slScrollingSpeed, &QSlider::valueChanged, this, &PrefViewController::updateScrollingSpeed);
    form->addRow(QStringLiteral("Scrolling capture speed:"), slScrollingSpeed);

    cbLunchAtStartup = new QCheckBox(QStringLiteral("Start Glimra at login"), this);
    connect(cbLunchAtStartup, &QCheckBox::clicked, this, &PrefViewController::updateLunchAtStartup);
    form->addRow(QString(), cbLunchAtStartup);

    rbAreaEditor = new QRadioButton(QStringLiteral("Editor"), this);
    rbAreaPreview = new QRadioButton(QStringLiteral("Preview thumbnail"), this);
    // loadSettings reaches this group through rbAreaEditor to lift its exclusivity for a moment,
    // so both radios must stay in it.
    auto* area = new QButtonGroup(this);
    area->addButton(rbAreaEditor);
    area->addButton(rbAreaPreview);
    connect(rbAreaEditor, &QRadioButton::clicked, this, &PrefViewController::changeAreaCropBehavior);
    connect(rbAreaPreview, &QRadioButton::clicked, this, &PrefViewController::changeAreaCropBehavior);
    form->addRow(QStringLiteral("Area capture opens:"), row(this, {rbAreaEditor, rbAreaPreview}));
    ddlThumbnailClosing = new QComboBox(this);
    ddlThumbnailClosing->addItems({QStringLiteral("Close automatically"), QStringLiteral("Keep until closed")});
    connect(ddlThumbnailClosing, &QComboBox::activated, this, &PrefViewController::selectThumbnailClosing);
    form->addRow(QStringLiteral("Preview thumbnail:"), ddlThumbnailClosing);

    cbAfterGrabShow = new QCheckBox(QStringLiteral("Show"), this);
    cbAfterGrabCopy = new QCheckBox(QStringLiteral("Copy to clipboard"), this);
    cbAfterGrabSave = new QCheckBox(QStringLiteral("Save"), this);
    connect(cbAfterGrabShow, &QCheckBox::clicked, this, &PrefViewController::updateAfterGrabShow);
    connect(cbAfterGrabCopy, &QCheckBox::clicked, this, &PrefViewController::updateAfterGrabCopy);
    connect(cbAfterGrabSave, &QCheckBox::clicked, this, &PrefViewController::updateAfterGrabSave);
    form->addRow(QStringLiteral("After capture:"), row(this, {cbAfterGrabShow, cbAfterGrabCopy, cbAfterGrabSave}));
    // Has to come last, because it dereferences controls created throughout the constructor.
    loadSettings();
}

// Overwrites what the controls show with the stored values, including text typed but not yet
// committed. Handlers therefore store a change before calling it.
void PrefViewController::loadSettings()
{
    Settings& s = Settings::shared();
    const QString shadow = s.getString(QStringLiteral("windowShadow"), QStringLiteral("transparent"));
    riWallpaper->setChecked(shadow == QLatin1String("wallpaper"));
    riTransparent->setChecked(shadow == QLatin1String("transparent"));
    riSolid->setChecked(shadow == QLatin1String("solid"));
    riTrimmed->setChecked(shadow == QLatin1String("trimmed"));
    for (CtrlRadioImage* ri : {riWallpaper, riTransparent, riSolid, riTrimmed})
        ri->repaint();
    // The colour field and the hint take turns: exactly one is unhidden, depending on whether
    // Solid is checked. This must follow the setChecked calls above.
    tfSolidColor->setHidden(!riSolid->isChecked());
    labelSolidColor->setHidden(riSolid->isChecked());
    const QString color = s.getString(QStringLiteral("windowSolidColor"), QStringLiteral("#404448"));
    tfSolidColor->setText(color);
    const QColor swatch = PixelMagic::cgColor(color, 1.0);
    // A stored colour that cannot be parsed gives an orange-red swatch, while the text field still
    // shows the stored string.
    riSolid->backgroundColor = swatch.isValid() ? swatch : QColor::fromRgbF(0.96f, 0.28f, 0.14f, 1.0f);
    riSolid->repaint();
    const QString folder = s.getString(QStringLiteral("defaultFolder"), QString());
    if (!folder.isEmpty())
        btnSaveFolder->setText(folder);
    const QString format = s.getString(QStringLiteral("saveFormat"), QStringLiteral("Auto"));
    // An exclusive group ignores unchecking its checked button. Going from PNG to Auto, this line
    // changes nothing and the next one moves the mark.
    rbSaveFormatPNG->setChecked(format == QLatin1String("PNG"));
    rbSaveFormatAuto->setChecked(format == QLatin1String("Auto"));
    cbDownscale->setChecked(s.getBool(QStringLiteral("downscaleOnSave"), false));
    tfScrollingMax->setText(QString::number(s.getInt(QStringLiteral("scrollingMax"), 20000)));
    {
        // Without the blocker, setValue would emit valueChanged and updateScrollingSpeed would
        // write the loaded number back to Settings.
        const QSignalBlocker quiet(slScrollingSpeed);
        slScrollingSpeed->setValue(int(s.getInt(QStringLiteral("scrollingSpeed"), 2)));
    }
    // Asked of the platform's login item rather than read from Settings, so the box shows the
    // actual state.
    cbLunchAtStartup->setChecked(platform::LoginItem::isEnabled());
    const QString areaMode = s.getString(QStringLiteral("areaCaptureMode"), QStringLiteral("none"));
    const bool preview = areaMode == QLatin1String("preview");
    {
        // Until the user has chosen, the capture asks: neither choice is shown as made.
        QButtonGroup* group = rbAreaEditor->group();
        // An exclusive group refuses to clear its checked radio, so "none" could not be shown once
        // a choice had been marked. With exclusivity off, "none" clears both, "preview" marks
        // Preview, and any other value marks Editor.
        if (group)
            group->setExclusive(false);
        rbAreaPreview->setChecked(preview);
        rbAreaEditor->setChecked(!preview && areaMode != QLatin1String("none"));
        if (group)
            group->setExclusive(true);
    }
    ddlThumbnailClosing->setEnabled(preview);
    // Index 0 is closing automatically, and any stored value other than "auto" shows as index 1.
    // Reordering the items means changing this and selectThumbnailClosing together.
    ddlThumbnailClosing->setCurrentIndex(
        s.getString(QStringLiteral("thumbnailClosing"), QStringLiteral("manual")) == QLatin1String("auto") ? 0 : 1);
    const bool show = s.getBool(QStringLiteral("afterGrabShow"), true);
    cbAfterGrabShow->setChecked(show);
    // Where an area capture opens matters only if captures are shown, so both radios follow the
    // Show setting.
    rbAreaEditor->setEnabled(show);
    rbAreaPreview->setEnabled(show);
    cbAfterGrabCopy->setChecked(s.getBool(QStringLiteral("afterGrabCopy"), false));
    cbAfterGrabSave->setChecked(s.getBool(QStringLiteral("afterGrabSave"), false));
}

// Tags count from 1, so tag 3 selects values[2], "solid". A tag outside 1 to 4 stores nothing, but
// the reload still puts the buttons back in line with the setting.
void PrefViewController::riWinBackground(int tag)
{
    static const char* const values[] = {"wallpaper", "transparent", "solid", "trimmed"};
    if (tag >= 1 && tag <= 4)
        Settings::shared().setWindowShadow(QString::fromLatin1(values[tag - 1]));
    loadSettings();
}

// Drops every "#", upper-cases and trims, then demands exactly six hex digits: " #4a90e2" becomes
// "#4A90E2", while "#abc" and colour names give nullopt.
std::optional<QString> PrefViewController::normalizedColor(const QString& typed)
{
    const QString hex = QString(typed).remove(QLatin1Char('#')).toUpper().trimmed();
    static const QRegularExpression six(QStringLiteral("^[A-F0-9]{6}$"));
    if (!six.match(hex).hasMatch())
        return std::nullopt;
    return QStringLiteral("#") + hex;
}

void PrefViewController::updateSolidColor()
{
    const std::optional<QString> color = normalizedColor(tfSolidColor->text());
    // Rejected text leaves the setting untouched and stays in the field until the next
    // loadSettings replaces it.
    if (!color)
        return;
    Settings::shared().setWindowSolidColor(*color);
    tfSolidColor->setText(*color);
    // Reloading also refreshes the swatch behind the Solid picture.
    loadSettings();
}

void PrefViewController::clickSaveFolder()
{
    // The callback ignores the path it is given and reads the setting, so the button shows the
    // folder as stored.
    PrefHost::current().selectDefaultFolder([this](const QString&) {
        btnSaveFolder->setText(Settings::shared().getString(QStringLiteral("defaultFolder"), QString()));
    });
}

void PrefViewController::changeSaveFormat()
{
    Settings::shared().setSaveFormat(rbSaveFormatAuto->isChecked() ? QStringLiteral("Auto") : QStringLiteral("PNG"));
}

void PrefViewController::changeDownscale()
{
    Settings::shared().setDownscaleOnSave(cbDownscale->isChecked());
}

// Limits the parsed number to 10 through 400000: 5 becomes 10, and 900000 becomes 400000.
qint64 PrefViewController::scrollingMaxOf(const QString& typed)
{
    return std::clamp<qint64>(Str::digitsInt(typed), 10, 400000);
}

// Runs when editing finishes and again when the pane is hidden, so it must cope with repeated
// calls for the same text.
void PrefViewController::updateScrollingMax()
{
    const qint64 typed = Str::digitsInt(tfScrollingMax->text());
    // Compares the number before clamping. An unchanged value returns here and is neither logged
    // nor written again.
    if (typed == Settings::shared().getInt(QStringLiteral("scrollingMax"), 20000))
        return;
    std::printf("New Scroll Max %lld\n", static_cast<long long>(typed));
    // Standard output may be buffered when it is not a terminal, so the flush makes the line
    // appear at once. It reports the typed number, not the clamped one: typing 5 logs 5 but puts
    // 10 in the field and the setting.
    std::fflush(stdout);
    const qint64 value = scrollingMaxOf(tfScrollingMax->text());
    tfScrollingMax->setText(QString::number(value));
    Settings::shared().setScrollingMax(value);
}

void PrefViewController::updateScrollingSpeed()
{
    Settings::shared().setScrollingSpeed(slScrollingSpeed->value());
}

void PrefViewController::updateLunchAtStartup()
{
    // Asks for a flip and does not pass the box's state. The box must therefore match the login
    // item before the click, which loadSettings sees to when the pane is shown.
    PrefHost::current().toggleLaunchAtStartup();
}

// Keeps a capture from having no outcome at all. The fallback names the action to switch on and
// should differ from the one just unticked, or the user's click would be undone at once.
void PrefViewController::keepOneAfterGrab(const QString& fallback)
{
    Settings& s = Settings::shared();
    if (fallback == QLatin1String("copy")) {
        if (!s.afterGrabShow() && !s.afterGrabCopy() && !s.afterGrabSave()) {
            s.setAfterGrabCopy(true);
            loadSettings();
        }
    } else if (!s.afterGrabCopy() && !s.afterGrabSave()) {
        // Show itself is not tested: if it is off it has to come on, and if it is already on the
        // value stays the same.
        s.setAfterGrabShow(true);
        loadSettings();
    }
}

void PrefViewController::updateAfterGrabShow()
{
    Settings& s = Settings::shared();
    s.setAfterGrabShow(cbAfterGrabShow->isChecked());
    rbAreaEditor->setEnabled(s.afterGrabShow());
    rbAreaPreview->setEnabled(s.afterGrabShow());
    // With only Show ticked, unticking it leaves all three off, so Copy is switched on and the
    // reload ticks its box.
    keepOneAfterGrab(QStringLiteral("copy"));
}

void PrefViewController::updateAfterGrabCopy()
{
    Settings::shared().setAfterGrabCopy(cbAfterGrabCopy->isChecked());
    keepOneAfterGrab(QStringLiteral("show"));
}

void PrefViewController::updateAfterGrabSave()
{
    Settings& s = Settings::shared();
    s.setAfterGrabSave(cbAfterGrabSave->isChecked());
    // The folder is asked for only when Save has just been turned on and none is set. The check
    // after the call relies on the chooser having finished by the time selectDefaultFolder
    // returns.
    if (s.afterGrabSave() && !s.defaultFolderURL()) {
        PrefHost::current().selectDefaultFolder({});
        // Saving with nowhere to save to is not on: a cancelled chooser takes Save back.
        if (!s.defaultFolderURL()) {
            s.setAfterGrabSave(false);
            loadSettings();
        }
    }
    // Comes after the folder check so that a Save taken back counts as off. With Show and Copy
    // also off, cancelling the chooser ends with Show switched on.
    keepOneAfterGrab(QStringLiteral("show"));
}

void PrefViewController::changeAreaCropBehavior()
{
    Settings& s = Settings::shared();
    // A click on either radio stores a definite choice and so ends the "none" state in which
    // neither is marked.
    s.setAreaCaptureMode(rbAreaPreview->isChecked() ? QStringLiteral("preview") : QStringLiteral("editor"));
    ddlThumbnailClosing->setEnabled(s.getString(QStringLiteral("areaCaptureMode"), QStringLiteral("none"))
                                    == QLatin1String("preview"));
}

void PrefViewController::selectThumbnailClosing()
{
    Settings::shared().setThumbnailClosing(ddlThumbnailClosing->currentIndex() == 0 ? QStringLiteral("auto")
                                                                                    : QStringLiteral("manual"));
}

void PrefViewController::helpSaveFormat()
{
    Notifier::shared().popover(btnHelpSaveFormat, QString(),
                               QStringLiteral("Automatic mode optimizes size and quality based on the image content. If "
                                              "the screenshot has gradients, noise or photographs, it'll be saved as "
                                              "Jpeg. If the screenshot contains text and flat colors, it will be saved "
                                              "as PNG."));
    // Both help buttons report the same event name, and the method value tells them apart.
    Telemetry::shared().track(QStringLiteral("inlinehelp"), {{"method", "SaveFormat"}});
}

void PrefViewController::helpWindowBG()
{
    Notifier::shared().popover(btnHelpWindowBG, QString(),
                               QStringLiteral("Setting applies to the shadow of the window captured via Active Window "
                                              "Capture or Any Window Capture. It does not affect Area Capture or "
                                              "Fullscreen screenshots."));
    Telemetry::shared().track(QStringLiteral("inlinehelp"), {{"method", "WindowBG"}});
}

void PrefViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Settings may have changed while the pane was hidden, so the controls are refilled on each
    // show.
    loadSettings();
}

void PrefViewController::hideEvent(QHideEvent* event)
{
    // Commits a height limit still being typed. Otherwise the reload on the next show would
    // replace it with the stored value.
    updateScrollingMax();
    QWidget::hideEvent(event);
}
