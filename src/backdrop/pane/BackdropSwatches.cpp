// The pane's gradient and solid swatch rows and the user's own colours.
#include "backdrop/pane/BackdropViewController.h"

#include "backdrop/Backdrop.h"
#include "backdrop/BackdropHost.h"
#include "backdrop/pane/PictureSwatch.h"
#include "capture/ColorMagic.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlWrappedStack.h"
#include "foundation/controls/ImageAssets.h"
#include "objects/Undo.h"

#include <QColorDialog>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace {

// Marks the button at the end of a row. The click handlers test for a template index first, so a
// row must stay shorter than this.
constexpr int kMoreTag = 888;

// A missing key or a value that is not text gives an empty string, so callers can read template
// rows without checking them.
QString textOf(const nlohmann::json& row, const char* key)
{
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool isCustom(const nlohmann::json& row)
{
    return textOf(row, "name").contains(QLatin1String("custom"));
}

// Text that gives no valid colour yields a fixed red-orange, so callers always have a colour to
// paint.
QColor colorOf(const QString& hex)
{
    const QColor c = PixelMagic::cgColor(hex, 1);
    return c.isValid() ? c : QColor::fromRgbF(0.96f, 0.28f, 0.14f, 1);
}

// The fallbacks are written out at the call sites. A changed default must be changed in all of
// them, or the swatch, the chips and the backdrop would start from different colours.
QString stored(const char* key, const char* fallback)
{
    return Settings::shared().getString(QString::fromLatin1(key), QString::fromLatin1(fallback));
}

// Paints the button in the colour, with black text above a brightness of 0.6 and white text
// otherwise. A missing button is skipped.
void chip(QPushButton* button, const QString& hex)
{
    if (button)
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid palette(mid); "
                                             "border-radius: 4px; color: %2; }")
                                  .arg(PixelMagic::hexString(colorOf(hex)),
                                       PixelMagic::brightness(colorOf(hex)) > 0.6 ? "black" : "white"));
}

} // namespace

// Takes its size from the row, so subWidth and subHeight must be set before the first swatch is
// made. The tag must be the index in the row's list, since selectSwatch and the click handlers go
// by it. The row is the parent and owns the swatch.
CtrlRadioImage* BackdropViewController::makeSwatch(CtrlWrappedStack* row, int tag)
{
    auto* swatch = new PictureSwatch(row);
    swatch->setProperty("tag", tag);
    swatch->setCheckable(true);
    swatch->setFixedSize(int(row->subWidth), int(row->subHeight));
    swatch->show();
    return swatch;
}

// The button has no parent, size or visibility yet; the caller sets these. The handler is passed
// in, so the gradient, solid and picture rows can share this code.
CtrlRadioImage* BackdropViewController::makeMoreButton(void (BackdropViewController::*action)(CtrlRadioImage*))
{
    auto* more = new PictureSwatch();
    more->setProperty("tag", kMoreTag);
    more->setCheckable(true);
    more->glyph = true;
    more->picture = ImageAssets::image(QStringLiteral("16-menu-more")).pixmap(16, 16).toImage();
    connect(more, &QAbstractButton::clicked, this, [this, more, action] { (this->*action)(more); });
    return more;
}

// Fills the gradient and solid rows, with each template's index as its tag, and sizes the picture
// row for loadImageSwatches, which fills it later.
void BackdropViewController::buildTemplates()
{
    boxCustomGrad->hide();
    wsGradients->subWidth = 37;
    wsGradients->subHeight = 36;
    wsGradients->gap = 7;
    for (size_t i = 0; i < gradTemplates.size(); ++i) {
        nlohmann::json& row = gradTemplates[i];
        CtrlRadioImage* swatch = makeSwatch(wsGradients, int(i));
        for (const QColor& c : BackdropText::colorList(textOf(row, "colors")))
            swatch->gradColors.append(c);
        for (const double s : BackdropText::numberList(textOf(row, "stops")))
            swatch->gradStops.append(s);
        if (isCustom(row)) {
            // The template's own colours give way to the user's stored pair, and the swatch is
            // remembered so that applyCustomGradient can repaint it.
            swatch->gradColors = {colorOf(stored("customGradFrom", "#221448")), colorOf(stored("customGradTo", "#919BD2"))};
            customGradSwatch = swatch;
        }
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { onGradientClick(swatch); });
        row["tag"] = int(i);
    }
    CtrlRadioImage* moreGradients = makeMoreButton(&BackdropViewController::onGradientClick);
    moreGradients->setParent(wsGradients);
    moreGradients->setFixedSize(37, 36);
    moreGradients->show();

    wsSolids->subWidth = 30;
    wsSolids->subHeight = 30;
    wsSolids->gap = 8;
    for (size_t i = 0; i < solidTemplates.size(); ++i) {
        nlohmann::json& row = solidTemplates[i];
        CtrlRadioImage* swatch = makeSwatch(wsSolids, int(i));
        swatch->backgroundColor = PixelMagic::cgColor(textOf(row, "colors"), 1);
        if (isCustom(row)) {
            swatch->backgroundColor = colorOf(stored("customBackdropColor", "#6080A0"));
            customColorSwatch = swatch;
        }
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { onSolidClick(swatch); });
        row["tag"] = int(i);
    }
    CtrlRadioImage* moreSolids = makeMoreButton(&BackdropViewController::onSolidClick);
    moreSolids->setParent(wsSolids);
    moreSolids->setFixedSize(30, 30);
    moreSolids->show();

    wsImages->subWidth = 57;
    wsImages->subHeight = 38;
    wsImages->gap = 10;
    // The picture row is not arranged here because it has no swatches yet; loadImageSwatches does
    // that.
    for (CtrlWrappedStack* row : {wsGradients, wsSolids})
        row->arrange();
}

// Ticks the swatch that matches the tag or the button and unticks all others of the row, including
// the button at its end. With neither given the row ends up with no tick. A group other than
// solids or images means the gradients.
void BackdropViewController::selectSwatch(const QString& group, std::optional<int> tag, QWidget* button)
{
    CtrlWrappedStack* row = group == QLatin1String("solids") ? wsSolids
        : group == QLatin1String("images")                   ? wsImages
                                                             : wsGradients;
    for (CtrlRadioImage* swatch : row->findChildren<CtrlRadioImage*>(QString(), Qt::FindDirectChildrenOnly)) {
        const bool on = (tag && swatch->property("tag").toInt() == *tag) || (button && swatch == button);
        swatch->setChecked(on);
        swatch->repaint();
        swatch->update();
    }
}

// A template click applies that template and closes the colour box. The last button applies the
// user's own gradient and opens the box, or closes it if it was open.
void BackdropViewController::onGradientClick(CtrlRadioImage* sender)
{
    const int tag = sender ? sender->property("tag").toInt() : -1;
    selectSwatch(QStringLiteral("gradients"), tag, nullptr);
    Backdrop& b = Backdrop::shared();
    const QString custom = stored("customGradFrom", "#221448") + QLatin1Char(',') + stored("customGradTo", "#919BD2");
    if (tag >= 0 && tag < int(gradTemplates.size())) {
        b.applyConfig(gradTemplates[size_t(tag)]);
        // The name tested is the one applyConfig has just set. The stored colours must come after
        // that call, which would otherwise put the template's colours back, and before randomize,
        // so that it works with them.
        if (b.c.name.contains(QLatin1String("custom")))
            b.c.colors = custom;
        b.randomize(QStringLiteral("gradientPicker"));
        hideCustomGradientBox();
        Telemetry::shared().trackCollapsing(QStringLiteral("backdrop:template"),
                                            {{"method", "gradientPicker"}, {"backdrop", b.c.name.toStdString()}});
        Undo::shared().snapshot(QString());
    } else if (tag == kMoreTag) {
        // Looks for the first custom template to use as the base; if there is none, the first
        // template serves.
        size_t index = 0;
        for (size_t i = 0; i < gradTemplates.size(); ++i) {
            if (isCustom(gradTemplates[i])) {
                index = i;
                break;
            }
        }
        if (!gradTemplates.empty())
            b.applyConfig(gradTemplates[index]);
        b.c.colors = custom;
        b.randomize(QStringLiteral("gradientPicker"));
        // A second click only closes the box; the custom gradient has already been applied above.
        if (boxCustomGrad->isVisible()) {
            hideCustomGradientBox();
            return;
        }
        chip(btnGradFrom, stored("customGradFrom", "#221448"));
        chip(btnGradTo, stored("customGradTo", "#919BD2"));
        boxCustomGrad->show();
        // The swatches are 36 high while the box is hidden and 26 while it is open.
        // hideCustomGradientBox sets the larger value again, so the two must change together.
        wsGradients->subHeight = 26;
        wsGradients->arrange();
        wsGradients->updateGeometry();
        // The call at the top ticked the button that was clicked; this moves the tick to the
        // swatch whose colours are being edited.
        selectSwatch(QStringLiteral("gradients"), std::nullopt, customGradSwatch);
    }
}

void BackdropViewController::hideCustomGradientBox()
{
    if (!boxCustomGrad->isVisible())
        return;
    boxCustomGrad->hide();
    wsGradients->subHeight = 36;
    wsGradients->arrange();
    wsGradients->updateGeometry();
}

void BackdropViewController::onSolidClick(CtrlRadioImage* sender)
{
    const int tag = sender ? sender->property("tag").toInt() : -1;
    selectSwatch(QStringLiteral("solids"), tag, nullptr);
    Backdrop& b = Backdrop::shared();
    if (tag >= 0 && tag < int(solidTemplates.size())) {
        b.applyConfig(solidTemplates[size_t(tag)]);
        if (b.c.name.contains(QLatin1String("custom")))
            b.c.colors = stored("customBackdropColor", "#6080A0");
        b.setup(false);
        Telemetry::shared().trackCollapsing(QStringLiteral("backdrop:template"),
                                            {{"method", "solidPicker"}, {"backdrop", b.c.name.toStdString()}});
        Undo::shared().snapshot(QString());
    } else if (tag == kMoreTag) {
        // Must be set before the panel opens: macColorPicked reads it to decide which stored
        // colour a pick belongs to.
        macPickerType = QStringLiteral("solid");
        showColorPanel(stored("customBackdropColor", "#6080A0"));
        selectSwatch(QStringLiteral("solids"), std::nullopt, customColorSwatch);
    }
}

namespace {

// One panel serves the whole program. The QPointer becomes null when the dialog is destroyed, and
// colorPanel then makes a new one.
QPointer<QColorDialog>& panelSlot()
{
    static QPointer<QColorDialog> panel;
    return panel;
}

} // namespace

QColorDialog* BackdropViewController::colorPanel()
{
    QPointer<QColorDialog>& panel = panelSlot();
    if (!panel) {
        panel = new QColorDialog();
        // Closing the window only hides it, so the same dialog can be shown again.
        panel->setAttribute(Qt::WA_DeleteOnClose, false);
        // Without OK and Cancel buttons a colour is taken as soon as it changes, through
        // currentColorChanged.
        panel->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        panel->setWindowTitle(QStringLiteral("Colors"));
    }
    return panel;
}

void BackdropViewController::closeColorPanel()
{
    // Asks the slot and not colorPanel, which would create a dialog just to hide it.
    if (QColorDialog* panel = panelSlot())
        panel->hide();
}

void BackdropViewController::showColorPanel(const QString& hex)
{
    QColorDialog* panel = colorPanel();
    panel->hide();
    // Must come before setCurrentColor, or the starting colour would be reported as a pick by a
    // connection from an earlier opening. It also keeps repeated openings from adding up
    // connections, which would handle each pick several times.
    panel->disconnect(this);
    panel->setCurrentColor(colorOf(hex));
    connect(panel, &QColorDialog::currentColorChanged, this, [this](const QColor& c) { macColorPicked(c); });
    if (QWidget* win = BackdropHost::current().editorWindow()) {
        const QRect frame = win->frameGeometry();
        // Places the panel beside the editor window. For a frame at 100, 50 that is 800 wide,
        // right() is 899, so the panel goes to 909, 123.
        panel->move(frame.right() + 10, frame.top() + 73);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// Runs for each colour change while the panel is open, so dragging can call it many times in a
// row; the undo snapshot is therefore the debounced one.
void BackdropViewController::macColorPicked(const QColor& color)
{
    if (!color.isValid())
        return;
    const QString hex = ColorMagic::cg2hex(color.toRgb());
    Settings& settings = Settings::shared();
    if (macPickerType == QLatin1String("solid")) {
        applyCustomColor(hex);
        selectSwatch(QStringLiteral("solids"), std::nullopt, customColorSwatch);
        Telemetry::shared().trackCollapsing(QStringLiteral("backdrop:pickColor"), nlohmann::json::object());
    } else if (macPickerType == QLatin1String("gradFrom")) {
        // Stored first, because applyCustomGradient takes no colours but reads both ends back from
        // the settings.
        settings.setCustomGradFrom(hex);
        applyCustomGradient();
        selectSwatch(QStringLiteral("gradients"), std::nullopt, customGradSwatch);
        Telemetry::shared().trackCollapsing(QStringLiteral("backdrop:pickGradFrom"), nlohmann::json::object());
    } else if (macPickerType == QLatin1String("gradTo")) {
        settings.setCustomGradTo(hex);
        applyCustomGradient();
        selectSwatch(QStringLiteral("gradients"), std::nullopt, customGradSwatch);
        Telemetry::shared().trackCollapsing(QStringLiteral("backdrop:pickGradTo"), nlohmann::json::object());
    }
    Undo::shared().snapshotDebounced();
}

// Brings the swatch, the backdrop, the settings and the template row to the same colour.
void BackdropViewController::applyCustomColor(const QString& hex)
{
    if (customColorSwatch) {
        customColorSwatch->backgroundColor = colorOf(hex);
        customColorSwatch->repaint();
        customColorSwatch->update();
    }
    Backdrop& b = Backdrop::shared();
    b.c.mode = QStringLiteral("flat");
    b.c.name = QStringLiteral("custom-color");
    // White gets no noise. The comparison is by text, so "#ffffff" in small letters would get
    // 0.06.
    b.c.noise = hex == QLatin1String("#FFFFFF") ? 0 : 0.06;
    b.c.colors = hex;
    b.setup(false);
    Settings::shared().setCustomBackdropColor(hex);
    // The template row is updated as well, so that it agrees with the stored colour when it is
    // next applied.
    for (auto& row : solidTemplates)
        if (isCustom(row))
            row["colors"] = hex.toStdString();
}

// Rebuilds everything that shows the custom gradient from the two stored colours: swatch, chips,
// backdrop and template row. Unlike applyCustomColor it does not set the mode.
void BackdropViewController::applyCustomGradient()
{
    const QString from = stored("customGradFrom", "#221448"), to = stored("customGradTo", "#919BD2");
    if (customGradSwatch) {
        customGradSwatch->gradColors = {colorOf(from), colorOf(to)};
        customGradSwatch->repaint();
        customGradSwatch->update();
    }
    chip(btnGradFrom, from);
    chip(btnGradTo, to);
    Backdrop& b = Backdrop::shared();
    b.c.name = QStringLiteral("custom-gradient");
    b.c.noise = 0.03;
    b.c.colors = from + QLatin1Char(',') + to;
    b.setup(false);
    for (auto& row : gradTemplates)
        if (isCustom(row))
            row["colors"] = b.c.colors.toStdString();
}

// Goes the other way from the apply methods: it takes the colours of the current backdrop into the
// settings and the swatch. Names such as custom-image pass the name test too; the mode then
// decides what is stored.
void BackdropViewController::saveCustomSwatches()
{
    const Backdrop::Config& c = Backdrop::shared().c;
    if (!c.name.contains(QLatin1String("custom")))
        return;
    Settings& settings = Settings::shared();
    if (c.mode == QLatin1String("flat")) {
        settings.setCustomBackdropColor(c.colors);
        if (customColorSwatch) {
            customColorSwatch->backgroundColor = colorOf(c.colors);
            customColorSwatch->repaint();
            customColorSwatch->update();
        }
    } else if (c.mode == QLatin1String("gradient") || c.mode == QLatin1String("mesh")) {
        const QStringList pieces = c.colors.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // A gradient needs two ends, so a single colour stores nothing. From a longer list the
        // first two are taken.
        if (pieces.size() < 2)
            return;
        settings.setCustomGradFrom(pieces[0]);
        settings.setCustomGradTo(pieces[1]);
        if (customGradSwatch) {
            customGradSwatch->gradColors = {colorOf(pieces[0]), colorOf(pieces[1])};
            customGradSwatch->repaint();
            customGradSwatch->update();
        }
    }
}
