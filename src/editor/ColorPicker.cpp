/*
 * Shows a pop-over of colour swatches and hands the picked colour to whoever opened it. show
 * stores the callback, the launcher button and the consumer name; both ways of picking read them
 * later. swatchClicked hides the pop-over and reports once, while colorPanelChanged reports on
 * each change in the colour panel and also saves the colour as the consumer's custom one. The
 * pop-over is built in the constructor, the panel on first use.
 */
#include "editor/ColorPicker.h"

#include "capture/PixelMagic.h"
#include "editor/EditorWindowHost.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlColorButton.h"

#include <QColorDialog>
#include <QPushButton>
#include <QWidget>

#include <cmath>

namespace {

// The layout's measures, in points: the "Custom" button, its band, the side margin.
constexpr int kBand = 22;
constexpr int kMargin = 10;
// Swatches 24 wide every 32 leave gaps of 8, so four of them fill 4 * 32 - 8 = 120, the number
// written out in contentSize.
constexpr int kPitch = 32;
constexpr int kSwatch = 24;

// ObjHighlighter has a custom colour of its own; the other consumers share one.
QString customSetting(const QString& consumer)
{
    return consumer == QLatin1String("ObjHighlighter") ? QStringLiteral("customHighlighterColor")
                                                       : QStringLiteral("customDrawingColor");
}

QString customDefault(const QString& consumer)
{
    return consumer == QLatin1String("ObjHighlighter") ? QStringLiteral("#FFDAEF") : QStringLiteral("#F6F4E7");
}

} // namespace

const QStringList& ColorPicker::palette()
{
    static const QStringList list = {"#00A490", "#00AFEE", "#1C2B41", "#F7F4E7",
                                     "#FF0C01", "#7758EF", "#FFDC2C", "#FA3C63"};
    return list;
}

// Rows fill from the bottom up: swatch 5 is in column 1 of the second row, at x = 10 + 32 = 42 and
// y = 32 + 10 + 22 + 10 = 74.
QPointF ColorPicker::swatchOrigin(int i)
{
    return QPointF(kMargin + kPitch * (i % 4), kPitch * (i / 4) + kMargin + kBand + 10);
}

QSize ColorPicker::contentSize(int count)
{
    // Adding 3 rounds up to whole rows, so 5 to 8 colours take two. The - 8 drops the gap after
    // the last row: eight colours give 140 by 10 + 22 + 10 + 56 + 10 = 108.
    const int rows = (count + 3) / 4;
    return QSize(120 + 2 * kMargin, kMargin + kBand + 10 + (kPitch * rows - 8) + kMargin);
}

QColor ColorPicker::swatchColor(const QString& hex)
{
    const QColor c = PixelMagic::cgColor(hex, 1.0);
    return c.isValid() ? c : QColor::fromRgbF(0.96f, 0.28f, 0.14f, 1.0f);
}

ColorPicker::ColorPicker() : colors(palette())
{
    popover = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    popover->setObjectName(QStringLiteral("colorPicker"));
    controller = popover;
    // layoutSwatches replaces this with a fixed size computed from the number of colours.
    controller->resize(136, 72);
    layoutSwatches();
}

ColorPicker::~ColorPicker()
{
    // The pop-over and the panel have no parent, so they are deleted here; the buttons go with the
    // pop-over as its children. Their click handlers hold this, so they must not outlive the
    // picker. A panel that was never opened is null, which delete accepts.
    delete popover.data();
    delete colorPanel.data();
}

// Appends to swatches, so a second call would lay another set of buttons over the first.
void ColorPicker::layoutSwatches()
{
    const QSize size = contentSize(int(colors.size()));
    controller->setFixedSize(size);
    // The content's y runs downwards here: a point (x, y) up from the bottom is at height − y.
    btnCustom = new QPushButton(QStringLiteral("Custom"), controller);
    btnCustom->setObjectName(QStringLiteral("btnCustom"));
    btnCustom->setGeometry(3, size.height() - 8 - 22, 134, 22);
    QObject::connect(btnCustom, &QPushButton::clicked, controller, [this] { customColor(); });
    for (int i = 0; i < colors.size(); ++i) {
        auto* swatch = new CtrlColorButton(controller);
        const QPointF o = swatchOrigin(i);
        // Turns the height from the bottom into Qt's y from the top: swatch 0 starts 42 above the
        // bottom, so its top is 108 - 42 - 24 = 42.
        swatch->setGeometry(int(o.x()), size.height() - int(o.y()) - kSwatch, kSwatch, kSwatch);
        swatch->setCheckable(true);
        swatch->togglable = true;
        swatch->setProperty("tag", i);
        swatch->backgroundColor = swatchColor(colors[i]);
        QObject::connect(swatch, &QPushButton::clicked, controller, [this, swatch] { swatchClicked(swatch); });
        swatches.push_back(swatch);
    }
}

void ColorPicker::setColors(const QStringList& list, const QString& consumer)
{
    colorConsumer = consumer;
    Settings& settings = Settings::shared();
    const size_t n = std::min(swatches.size(), size_t(list.size()));
    for (size_t i = 0; i < n; ++i) {
        // Index 3 shows the saved custom colour, whatever the list holds there. A short list
        // leaves the remaining swatches as they were; surplus entries are ignored.
        const QString hex = i == 3 ? settings.getString(customSetting(consumer), customDefault(consumer)) : list[int(i)];
        swatches[i]->backgroundColor = swatchColor(hex);
        swatches[i]->refreshLayers();
    }
}

void ColorPicker::show(CtrlColorButton* from, const QString& consumer, bool custom,
                       std::function<void(const QColor&)> onColor)
{
    callback = std::move(onColor);
    launcher = from;
    colorConsumer = consumer;
    // Has to follow the assignments above, because the panel reports through them.
    if (custom) {
        customColor();
        return;
    }
    for (CtrlColorButton* swatch : swatches) {
        // rgba compares 8 bits per channel, so colours that differ only in finer precision or in
        // colour model still match.
        swatch->setChecked(launcher && swatch->backgroundColor.rgba() == launcher->backgroundColor.rgba());
        swatch->refreshLayers();
    }
    // Without a launcher the pop-over stays where it was last placed.
    if (launcher) {
        const QPoint below = launcher->mapToGlobal(QPoint(launcher->width() / 2, launcher->height()));
        popover->move(below.x() - popover->width() / 2, below.y() + 4);
    }
    popover->show();
    popover->activateWindow();
}

void ColorPicker::swatchClicked(CtrlColorButton* swatch)
{
    // launcher turns null when its button is destroyed; the callback then gets the swatch's own
    // colour.
    if (launcher) {
        launcher->backgroundColor = swatch->backgroundColor;
        launcher->refreshLayers();
    }
    popover->hide();
    if (callback)
        callback(launcher ? launcher->backgroundColor : swatch->backgroundColor);
}

void ColorPicker::customColor()
{
    popover->hide();
    Telemetry::shared().track(QStringLiteral("customColor"), {{"object", colorConsumer.toStdString()}});
    openColorPanel();
}

void ColorPicker::openColorPanel()
{
    // Created once and reused, so the signal is connected once. With no buttons there is no accept
    // step: each change takes effect at once.
    if (!colorPanel) {
        colorPanel = new QColorDialog();
        colorPanel->setObjectName(QStringLiteral("colorPanel"));
        colorPanel->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        colorPanel->setWindowTitle(QStringLiteral("Colors"));
        QObject::connect(colorPanel, &QColorDialog::currentColorChanged, colorPanel,
                         [this](const QColor& c) { colorPanelChanged(c); });
    }
    if (QWidget* win = EditorWindowHost::current().runningEditorWindow()) {
        const QRect w = win->frameGeometry();
        const QSize panel = colorPanel->sizeHint();
        colorPanel->move(w.right() - panel.width() - 10, w.top() + 115);
    }
    colorPanel->show();
    colorPanel->raise();
    colorPanel->activateWindow();
}

void ColorPicker::colorPanelChanged(const QColor& color)
{
    // Without a callback, neither the launcher nor the saved setting changes.
    if (!callback)
        return;
    if (launcher) {
        launcher->backgroundColor = color;
        launcher->refreshLayers();
    }
    // The panel may deliver a colour in another model such as HSV; the saved text and the callback
    // get RGB.
    const QColor rgb = color.toRgb();
    if (!rgb.isValid())
        return;
    Settings& settings = Settings::shared();
    const QString hex = PixelMagic::hexString(rgb);
    if (colorConsumer == QLatin1String("ObjHighlighter"))
        settings.setCustomHighlighterColor(hex);
    else
        settings.setCustomDrawingColor(hex);
    callback(rgb);
}
