// The editor window's tool bar, export and selection buttons, info boxes and their hover tooltips.
#include "editor/MainWindowController.h"

#include "canvas/EditorHost.h"
#include "canvas/Painter.h"
#include "capture/ColorFormats.h"
#include "editor/ColorPicker.h"
#include "editor/CropTool.h"
#include "editor/KeyEquivalents.h"
#include "editor/ViewController.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "foundation/controls/ImageAssets.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Each export or selection action that uses this passes one "method" value saying where the
// command came from, such as "toolbar" or "toolbar:copyImage". Callers set it before they call the
// host or the crop tool, so it is in place while the action runs.
void preset(const char* type, const char* method)
{
    Telemetry::shared().setPreset(QString::fromLatin1(type), {{"method", method}});
}


// A command's name with its key, as the key-equivalents table has it.
QString withKey(const char* title, const char* command, const char* before = "")
{
    // The text in before lands inside the brackets, ahead of the key: withKey("Copy", "copyImage",
    // "Esc or ") gives "Copy (Esc or ", then the key text, then ")".
    return QString::fromUtf8(title) + QStringLiteral(" (") + QString::fromUtf8(before) + keyequivalents::text(command) +
           QLatin1Char(')');
}

const QString* selectionTips()
{
    // Built on the first call and then kept, so key texts are looked up once and not during static
    // initialisation. The position in this array is the segment number: it has to agree with
    // kSelectionImages and with the case numbers in selectionClicked.
    static const QString tips[7] = {
        "Smart Adjust (A)", "Expand Selection (])", withKey("Recognize Text", "ocr"), "Measure Selection Size",
        "Erase Selection", "Cut Out Subject", "Cancel Selection (Esc)",
    };
    return tips;
}
const char* const kSelectionImages[7] = {
    "20-adjust", "20-expand", "20-ocr", "20-measure-size", "20-erase", "20-cutout", "20-close",
};

} // namespace

const std::vector<std::array<QString, 3>>& MainWindowController::instruments()
{
    // The first entry of a row is matched against the "toolbarOrder" setting and must stay lower
    // case, because orderedInstruments lowers the names it reads. The title does more than show:
    // instrumentPicked looks for words such as "blur" or "capture" in the title it is handed, so a
    // reworded title can stop a button from working or make it pick another tool.
    static const std::vector<std::array<QString, 3>> rows = {
        {"arrow", "Arrow (A)", "20-arrow-sf"},
        {"text", "Text (T)", "20-text-sf"},
        {"ruler", "Ruler (1 or 2)", "20-measure-lite-sf"},
        {"rectangle", "Rectangle (R)", "20-rectangle-sf"},
        {"backdrop", "Backdrop (K)", "20-backdrop"},
        {"freehand", "Freehand Drawing (D)", "20-pen"},
        {"magnifier", "Magnifier (M)", "20-lens-sf"},
        {"append", withKey("Add Capture", "addCapture"), "20-appendcapture"},
        {"blur", "Blur/Erase (B)", "20-blur-lite-sf"},
        {"highlighter", "Highlighter (H)", "20-highlighter"},
        {"spotlight", "Spotlight (S)", "20-spotlight"},
        {"counter", "Counter (C)", "20-counter-lite-sf"},
        {"oval", "Oval (O)", "20-oval-sf"},
        {"line", "Line (L)", "20-line-sf"},
        {"image", withKey("Paste Image", "paste"), "20-image"},
    };
    return rows;
}

std::array<QString, 3> MainWindowController::cropRow()
{
    return {"crop", "Crop/Select (V)", "20-crop-lite"};
}

const std::vector<std::array<QString, 2>>& MainWindowController::exportTools()
{
    // The image name also decides what a button does. setupExportButtons and exportClicked both
    // look for "copy", "save", "pin" or "upload" in it, so a renamed image must keep its word.
    static const std::vector<std::array<QString, 2>> rows = {
        {"20-copy-lite", withKey("Copy", "copyImage", "Esc or ")},
        {"20-save-lite", withKey("Save", "save")},
        {"20-pin-lite-sf", withKey("Floating Pin", "pin")},
        {"20-upload-lite", withKey("Upload and Get Link", "upload")},
    };
    return rows;
}

std::vector<std::array<QString, 3>> MainWindowController::orderedInstruments(const QString& order)
{
    // A working copy from which placed rows are taken out. What is left at the end keeps its
    // default order, so a tool missing from the setting still appears. For "text, arrow, foo,
    // text" the result is crop, text, arrow, then ruler, rectangle and the rest.
    std::vector<std::array<QString, 3>> rest = instruments();
    std::vector<std::array<QString, 3>> result{cropRow()};
    for (const QString& raw : order.split(',', Qt::SkipEmptyParts)) {
        const QString id = raw.trimmed().toLower();
        if (id.isEmpty())
            continue;
        // Unknown names find nothing and are skipped. So is a repeated name, since its row has
        // already left rest, and so is "crop", which was never in it and already leads the result.
        auto it = std::find_if(rest.begin(), rest.end(), [&id](const auto& row) { return row[0] == id; });
        if (it == rest.end())
            continue;
        result.push_back(*it);
        rest.erase(it);
    }
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

void MainWindowController::setupInstruments()
{
    // Reads the settings afresh, so another call applies a changed order or capacity. The tool bar
    // itself must exist by then.
    Settings& settings = Settings::shared();
    std::vector<CtrlToolbar::Item> items;
    for (const auto& row : orderedInstruments(settings.getString(QStringLiteral("toolbarOrder"), QString())))
        items.push_back(row);
    toolbarInstruments->setItems(items);
    toolbarInstruments->maxCapacity = settings.getBool(QStringLiteral("growingToolbar"), false) ? 999 : 20;
    toolbarInstruments->callback = [this](QObject*, const QString& title) { instrumentPicked(title); };
}

// Turns the picked title into an action by searching it for words. Drawing tools fill in tool and
// reach selectTool at the end; the crop, ruler, image, capture and backdrop entries do their work
// on the way and leave tool empty.
void MainWindowController::instrumentPicked(const QString& title)
{
    const QString name = title.toLower();
    ObjectHandlers& objects = ObjectHandlers::shared();
    // Remembered before it is cleared, because the comparison near the end needs to know which
    // tool was waiting for a click when the button was pressed.
    const QString armed = objects.createOnClick;
    objects.createOnClick.clear();
    objects.deactivate();
    Painter::shared().honourRequest();
    // While the crop tool is on, a pick ends here: the waiting tool has been dropped and the
    // active object deactivated, but no new tool is chosen.
    if (CropTool::shared().on)
        return;
    EditorHost& host = EditorHost::current();
    QString tool;
    if (name.contains("crop")) {
        Telemetry::shared().track(QStringLiteral("DefaultTool"), {{"method", "toolbar"}});
        toolbarInstruments->select(QStringLiteral("crop"));
    }
    if (name.contains("arrow"))
        tool = QStringLiteral("ObjArrow");
    if (name.contains("text"))
        tool = QStringLiteral("ObjText");
    // Measuring is done with keys and not with a tool, so this entry opens the help panel and puts
    // the tool bar back on crop.
    if (name.contains("ruler")) {
        toolbarInstruments->select(QStringLiteral("crop"));
        if (viewController_ && viewController_->ctrlHelperHelp)
            viewController_->ctrlHelperHelp->show();
        Telemetry::shared().track(QStringLiteral("helperHelp"), {{"method", "toolbar"}});
        tool.clear();
    }
    const std::pair<const char*, const char*> kinds[] = {
        {"rectangle", "ObjRectangle"}, {"freehand", "ObjFreehand"}, {"highlighter", "ObjHighlighter"},
        {"counter", "ObjCounter"},     {"blur", "ObjConceal"},      {"oval", "ObjOval"},
        {"spotlight", "ObjSpotlight"}, {"line", "ObjLine"},         {"magnifier", "ObjMagnifier"},
    };
    // The loop does not stop at a match, so the last matching word would win. Each title in
    // instruments() holds just one of these words, which keeps the choice clear; a new title
    // should not contain the word of another tool.
    for (const auto& [word, kind] : kinds)
        if (name.contains(QLatin1String(word)))
            tool = QString::fromLatin1(kind);
    if (name.contains("image")) {
        if (!objects.pasteImage()) {
            Notifier::shared().alert(QStringLiteral("Copy image first"),
                                     QStringLiteral("Image overlay takes the image from the clipboard. Your clipboard "
                                                    "doesn't seem to contain an image at this moment."));
            if (viewController_ && viewController_->ctrlHelperTooltip)
                viewController_->ctrlHelperTooltip->hide();
        }
        // Pasting is a single action, so the tool bar goes back to crop whether or not the
        // clipboard had an image.
        toolbarInstruments->select(QStringLiteral("crop"));
    }
    if (name.contains("capture")) {
        host.addCapture();
        toolbarInstruments->select(QStringLiteral("crop"));
    }
    if (name.contains("backdrop"))
        host.toggleBackdrop(QStringLiteral("toolbar"));
    if (tool.isEmpty())
        return;
    // Picking the waiting tool again switches it off. If createOnClick held "ObjArrow" and Arrow
    // is picked, it stays cleared from above and the tool bar returns to crop.
    if (tool == armed) {
        toolbarInstruments->select(QStringLiteral("crop"));
        return;
    }
    host.selectTool(tool, QStringLiteral("toolbar"));
}

// Rebuilds the export buttons from the settings, and does nothing when the outcome would be the
// same as last time, so it can be called after any settings change. buildToolbarControls must have
// made the control first.
void MainWindowController::setupExportButtons()
{
    Settings& settings = Settings::shared();
    const bool copy = settings.getBool(QStringLiteral("showExportCopy"), true);
    const bool save = settings.getBool(QStringLiteral("showExportSave"), true);
    const bool pin = settings.getBool(QStringLiteral("showExportPin"), true);
    // The upload button needs both its own switch and a chosen upload mode. As the mode defaults
    // to "none", the button stays away until one is set.
    const bool upload = settings.getBool(QStringLiteral("showExportUpload"), true) &&
                        settings.getString(QStringLiteral("uploadMode"), QStringLiteral("none")) != "none";
    auto word = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // With default settings the stamp is "true true true false". The member starts empty, which no
    // stamp can equal, so the first call always builds. A setting that affects the buttons has to
    // be part of the stamp, or changing it has no effect here.
    const QString stamp = QStringList{word(copy), word(save), word(pin), word(upload)}.join(' ');
    if (stamp == exportToolbarStamp)
        return;
    exportToolbarStamp = stamp;
    QStringList images, tips;
    for (const auto& [image, tip] : exportTools()) {
        const QString n = image.toLower();
        if ((n.contains("copy") && !copy) || (n.contains("save") && !save) || (n.contains("pin") && !pin) ||
            (n.contains("upload") && !upload))
            continue;
        images << image;
        tips << tip;
    }
    scExportButtons->setSegmentCount(int(images.size()));
    for (int i = 0; i < images.size(); ++i) {
        scExportButtons->setImage(i, ImageAssets::image(images[i]));
        scExportButtons->setLabel(i, QString());
        scExportButtons->setToolTip(i, tips[i]);
    }
    // exportClicked reads this list to learn which button a segment number stands for. With only
    // save and pin shown, segment 0 is save and segment 1 is pin, so the list must be stored in
    // the same order as the segments.
    scExportButtons->setProperty("images", images);
    // Each segment is 30 wide, so two buttons give 60. With none left the control is hidden.
    scExportButtons->setFixedWidth(30 * int(images.size()));
    scExportButtons->setVisible(!images.isEmpty());
    scExportButtons->updateGeometry();
    // The cache may still describe the previous set of buttons, whose segment numbers no longer
    // mean the same commands.
    scExportButtons->tooltipsCache.clear();
}

// Takes a position among the buttons now shown, not a row of exportTools(). A number outside the
// stored list, or any click before the list exists, is ignored.
void MainWindowController::exportClicked(int segment)
{
    const QStringList images = scExportButtons->property("images").toStringList();
    if (segment < 0 || segment >= images.size())
        return;
    const QString n = images[segment].toLower();
    EditorHost& host = EditorHost::current();
    if (n.contains("copy")) {
        preset("hide", "toolbar:copyImage");
        preset("copyImage", "toolbar");
        host.copyImage(false, false);
    } else if (n.contains("save")) {
        preset("hide", "toolbar:saveImage");
        preset("saveImage", "toolbar");
        host.saveImage(false, false);
    } else if (n.contains("pin")) {
        preset("hide", "toolbar:pin");
        preset("pin", "toolbar");
        host.pinImage(std::nullopt);
    } else if (n.contains("upload")) {
        preset("hide", "toolbar:uploadImage");
        preset("uploadImage", "toolbar");
        host.uploadImage();
    }
}

// The tag is the segment number from buildToolbarControls, in the order of selectionTips and
// kSelectionImages. Cases 3 to 6 ask for a repaint themselves once the change is made.
void MainWindowController::selectionClicked(int tag)
{
    CropTool& crop = CropTool::shared();
    EditorHost& host = EditorHost::current();
    switch (tag) {
    case 0:
        preset("adjust", "toolbar");
        crop.smartAdjust();
        break;
    case 1:
        // Expanding comes first so that the tracked width and height are those of the new
        // selection.
        crop.expandSelection();
        Telemetry::shared().trackCollapsing(QStringLiteral("cutterMoveResize"),
                                            {{"method", "toolbar"},
                                             {"width", qint64(crop.selection.width)},
                                             {"height", qint64(crop.selection.height)}});
        break;
    case 2:
        preset("ocr", "toolbar");
        preset("hide", "toolbar:ocr");
        host.ocrSelection();
        break;
    case 3:
        host.imprintSelectionSize();
        Painter::shared().repaintNow(false);
        break;
    case 4:
        host.eraseSelection();
        Telemetry::shared().track(QStringLiteral("erase"), {{"object", "ObjConceal"}, {"method", "toolbar:erase"}});
        Painter::shared().repaintNow(false);
        break;
    case 5:
        host.cutoutSelection(QStringLiteral("toolbar"));
        Painter::shared().repaintNow(false);
        break;
    case 6:
        Telemetry::shared().track(QStringLiteral("resetCutter"), {{"method", "toolbar"}});
        crop.reset();
        Painter::shared().repaintNow(false);
        break;
    default:
        break;
    }
}

// Creates both segment controls, selection buttons ahead of export buttons in the bar, with
// toolbarMain as their parent. The export control gets no segments here; setupExportButtons fills
// it, and setupTooltips also needs both controls to exist.
void MainWindowController::buildToolbarControls(QHBoxLayout* bar)
{
    scSelectionButtons = new CtrlTooltippedSegments(toolbarMain);
    scSelectionButtons->setObjectName(QStringLiteral("scSelectionButtons"));
    scSelectionButtons->setTracking(CtrlTooltippedSegments::Tracking::Momentary);
    // The count 7 is repeated in the loop, in the width of 7 * 30 and in the sizes of the two
    // arrays, so adding a button means changing all of them and adding a case to selectionClicked.
    scSelectionButtons->setSegmentCount(7);
    for (int i = 0; i < 7; ++i) {
        scSelectionButtons->setImage(i, ImageAssets::image(QString::fromLatin1(kSelectionImages[i])));
        scSelectionButtons->setToolTip(i, selectionTips()[i]);
    }
    scSelectionButtons->setFixedWidth(7 * 30);
    connect(scSelectionButtons, &CtrlTooltippedSegments::segmentClicked, this, [this](int tag) { selectionClicked(tag); });
    bar->addWidget(scSelectionButtons);

    scExportButtons = new CtrlTooltippedSegments(toolbarMain);
    scExportButtons->setObjectName(QStringLiteral("scExportButtons"));
    scExportButtons->setTracking(CtrlTooltippedSegments::Tracking::Momentary);
    connect(scExportButtons, &CtrlTooltippedSegments::segmentClicked, this, [this](int i) { exportClicked(i); });
    bar->addWidget(scExportButtons);
}

// The three info helpers call this before showing their own panel, so that the backdrop and colour
// panels do not stay open beside it.
void MainWindowController::hideInfoPanels()
{
    if (!viewController_)
        return;
    if (viewController_->backdropView && viewController_->backdropView->isVisible())
        viewController_->backdropView->hide();
    viewController_->closeColorPanels();
}

void MainWindowController::showColorHelper()
{
    hideInfoPanels();
    ViewController* vc = viewController_;
    if (!vc)
        return;
    vc->ctrlHelperColor->show();
    const QString current = Settings::shared().getString(QStringLiteral("colorFormat"), QStringLiteral("HEX"));
    // A stored format that is not in colorFormats() leaves the index at 0, so the first entry is
    // shown. The box must list the formats in the same order as colorFormats(), since only the
    // position is passed on.
    int index = 0;
    for (size_t i = 0; i < colorFormats().size(); ++i)
        if (colorFormats()[i].identifier == current)
            index = int(i);
    vc->ddlColorFormat->setCurrentIndex(index);
    Telemetry::shared().track(QStringLiteral("helperColor"), {{"method", "toolbar"}});
}

void MainWindowController::showPixelsHelper()
{
    hideInfoPanels();
    ViewController* vc = viewController_;
    if (!vc)
        return;
    vc->ctrlHelperPixels->show();
    Telemetry::shared().track(QStringLiteral("helperPixels"), {{"method", "toolbar"}});
    // The switch is the reverse of the setting: checked means points, so with realPixels unset or
    // false it is on.
    vc->swPixelsPoints->setChecked(!Settings::shared().getBool(QStringLiteral("realPixels"), false));
    vc->refreshResizeFields();
}

void MainWindowController::showZoomHelper()
{
    hideInfoPanels();
    if (viewController_)
        viewController_->ctrlHelperZoom->show();
    Telemetry::shared().track(QStringLiteral("helperZoom"), {{"method", "toolbar"}});
}

void MainWindowController::setupTooltips()
{
    // The view controller is looked up each time a tooltip is due, not when the callback is made,
    // so this may run before there is one; hovering then does nothing.
    auto show = [this](const QString& text, int x) {
        if (viewController_)
            viewController_->showTooltip(text, x);
    };
    auto hide = [this] {
        if (viewController_ && viewController_->ctrlHelperTooltip)
            viewController_->ctrlHelperTooltip->hide();
    };
    for (CtrlTooltippedSegments* s : {scExportButtons, scSelectionButtons}) {
        s->tooltipCallback = show;
        s->tooltipCallbackHide = hide;
    }
    toolbarInstruments->tooltipCallback = show;
    toolbarInstruments->tooltipCallbackHide = hide;
}
