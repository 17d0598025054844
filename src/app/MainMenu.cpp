/*
 * Builds the menu bar, runs the commands behind its items and keeps each item's enabled state in
 * step with the editor. Every item goes through add(), which files it under its name and wraps its
 * command, so that method() can tell a key from a click while the command runs. An event filter on
 * the whole application and the menus' show and hide signals trigger validation, which reads one
 * State and applies it to all the filed items. An open menu freezes the key-driven validation
 * until it closes.
 */
#include "app/MainMenu.h"

#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "editor/CropTool.h"
#include "editor/FrameHandlers.h"
#include "editor/Handlers.h"
#include "editor/KeyEquivalents.h"
#include "foundation/KeyLabel.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "output/Exporter.h"
#include "platform/workspace/Workspace.h"

#include <QClipboard>

#include <algorithm>
#include <array>
#include <set>
#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {
const char* const kMenuTitle = "menuTitle";
// The method text for a command run by its key. Where a command reports two presets, both carry
// this same text after a key, while a click gives each its own.
const char* const kByKey = "shortcut:keyEquivalent";

void preset(const char* type, const QString& method)
{
    Telemetry::shared().setPreset(QString::fromLatin1(type), {{"method", method.toStdString()}});
}

// A zoom item: its "zoom" preset, then the canvas command.
std::function<void()> zoomItem(const char* method, void (FrameHandlers::*command)())
{
    // The returned function keeps only the literal's pointer and the member pointer. The shared
    // FrameHandlers is looked up when the item runs, not while the menu is built.
    return [method, command] {
        preset("zoom", QString::fromLatin1(method));
        (FrameHandlers::shared().*command)();
    };
}
} // namespace

MainMenu::MainMenu(QObject* parent)
    : QObject(parent)
    , bar_(new QMenuBar())
{
    QMenu* file = bar_->addMenu(QStringLiteral("File"));
    add(file, "Open Image…", "menuOpenFile:", [] { AppLogic::shared().showThenOpenImageDialog(); }, keyequivalents::sequence("openImage"));
    add(file, "Load From Clipboard", "menuOpenFromClipboard:",
        [] { AppLogic::shared().loadFromClipboard(QStringLiteral("menu")); });
    file->addSeparator();
    add(file, "Save", "menuSave:", [this] {
        // Both presets are set before the command starts. A click gives "menu:saveImage" to the
        // first and "menu" to the second; the key gives "shortcut:keyEquivalent" to both.
        preset("hide", method(kByKey, QStringLiteral("menu:saveImage")));
        preset("saveImage", method(kByKey, QStringLiteral("menu")));
        AppLogic::shared().saveImage(false, false);
    }, keyequivalents::sequence("save"));
    add(file, "Save As…", "menuSaveAs:", [this] {
        preset("hide", method(kByKey, QStringLiteral("menu:saveImage")));
        preset("saveImageAs", method(kByKey, QStringLiteral("menu")));
        AppLogic::shared().saveImageAs(std::nullopt, Exporter::fileName());
    }, keyequivalents::sequence("saveAs"));
    add(file, "Upload", "menuUpload:", [this] {
        preset("hide", method(kByKey, QStringLiteral("menu:uploadImage")));
        preset("uploadImage", method(kByKey, QStringLiteral("menu")));
        AppLogic::shared().uploadImage();
    }, keyequivalents::sequence("upload"));
    add(file, "Print…", "menuPrint:", [] { AppLogic::shared().printImage(); }, keyequivalents::sequence("print"));
    add(file, "Pin", "menuPin:", [this] {
        preset("pin", method(kByKey, QStringLiteral("menu")));
        AppLogic::shared().pinImage();
    }, keyequivalents::sequence("pin"));
    file->addSeparator();
    add(file, "Set Default Folder…", "setDefaultFolder", [] { AppLogic::shared().selectDefaultFolder(); });
    add(file, "Settings…", "showPreferences:", [] {
        if (AppDelegate* d = AppDelegate::current())
            d->showPreferences();
    }, keyequivalents::sequence("preferences"));

    QMenu* edit = bar_->addMenu(QStringLiteral("Edit"));
    add(edit, "Undo", "menuUndo:", [] { Undo::shared().undo(); }, keyequivalents::sequence("undo"));
    add(edit, "Redo", "menuRedo:", [] { Undo::shared().redo(); }, keyequivalents::sequence("redo"));
    edit->addSeparator();
    add(edit, "Copy", "menuCopy:", [this] {
        // While a text annotation is edited, its own editor copies the text.
        ObjectHandlers& objects = ObjectHandlers::shared();
        if (objects.isEditing())
            return;
        // The active annotation is what the user copies, as with its key in the canvas.
        if (objects.activeObj() && !CropTool::shared().on) {
            // With the crop tool on, this branch is not taken even if an annotation is active, and
            // the whole image is copied below.
            objects.copyActive(method("hotkey:" + keyLabel(platform::keys::C, false, true), QStringLiteral("menu")));
            return;
        }
        preset("hide", method(kByKey, QStringLiteral("menu:copyImage")));
        preset("copyImage", method(kByKey, QStringLiteral("menu")));
        AppLogic::shared().copyImage(false, false);
    }, keyequivalents::sequence("copy"));
    add(edit, "Paste", "menuPaste:", [] {
        ObjectHandlers& objects = ObjectHandlers::shared();
        // A text annotation being edited keeps the paste for itself, and without an image there is
        // nothing to paste onto.
        if (objects.isEditing() || !EditorHost::current().hasImageSource())
            return;
        objects.pasteFromClipboard();
        Painter::shared().honourRequest();
    }, keyequivalents::sequence("paste"));
    add(edit, "Delete", "menuDelete:", [] {
        ObjectHandlers& objects = ObjectHandlers::shared();
        if (objects.isEditing() || !objects.activeObj())
            return;
        objects.deleteActive(QStringLiteral("menu"));
        Painter::shared().honourRequest();
    });
    add(edit, "Select All", "menuSelectAll:", [] {
        // The whole image becomes the selection, ready to crop, copy or turn into an annotation.
        if (!EditorHost::current().hasImageSource())
            return;
        // The active annotation is let go first, then the selection is set to the whole source
        // rectangle. The undo snapshot follows both steps, so it is not taken halfway through the
        // change.
        ObjectHandlers::shared().deactivate();
        CropTool::shared().setSelection(Framer::shared().source);
        Undo::shared().snapshot(QString());
        Painter::shared().honourRequest();
    });
    edit->addSeparator();
    add(edit, "Uncrop", "menuUncrop:", [this] {
        PressedKeys& held = PressedKeys::shared();
        // Z and Y are taken out of the held keys, and the cursor is refreshed from that state,
        // before the uncrop changes the canvas.
        held.pressed.erase(platform::keys::Z);
        held.pressed.erase(platform::keys::Y);
        Handlers::shared().updateCursor();
        preset("uncrop", method(kByKey, QStringLiteral("menu")));
        EditorHost::current().uncrop();
        Painter::shared().honourRequest();
    }, keyequivalents::sequence("uncrop"));
    add(edit, "Rasterize", "menuRasterize:", [] { AppLogic::shared().rasterize(); });
    miInsert = add(edit, "Add Capture", "menuAddCapture:", [] { EditorHost::current().addCapture(); },
                   keyequivalents::sequence("addCapture"));
    add(edit, "Backdrop", "menuBackdrop:", [this] {
        if (!EditorHost::current().hasImageSource())
            return;
        EditorHost::current().toggleBackdrop(method("hotkey:" + keyLabel(platform::keys::K, false, false), QStringLiteral("menu")));
    });

    QMenu* draw = bar_->addMenu(QStringLiteral("Draw"));
    // Each row holds the visible title, the item's name and the kind passed to selectTool(). The
    // title and the kind may differ, as "Blur" does from "ObjConceal", so changing a title leaves
    // the tool alone.
    const std::array<std::array<const char*, 3>, 11> tools = {{
        {"Rectangle", "menuRectangle:", "ObjRectangle"}, {"Oval", "menuOval:", "ObjOval"},
        {"Text", "menuText:", "ObjText"},                {"Line", "menuLine:", "ObjLine"},
        {"Arrow", "menuArrow:", "ObjArrow"},             {"Freehand", "menuFreehand:", "ObjFreehand"},
        {"Magnifier", "menuMagnifier:", "ObjMagnifier"}, {"Highlighter", "menuHighlighter:", "ObjHighlighter"},
        {"Blur", "menuBlur:", "ObjConceal"},             {"Spotlight", "menuSpotlight:", "ObjSpotlight"},
        {"Counter", "menuCounter:", "ObjCounter"},
    }};
    for (const auto& [title, name, tool] : tools) {
        // Copied into a QString that the lambda holds by value, since the loop variables do not
        // outlast their turn.
        const QString kind = QString::fromLatin1(tool);
        add(draw, title, name, [this, kind] {
            EditorHost::current().selectTool(kind, method(QStringLiteral("hotkey:keyEquivalent"), QStringLiteral("menu")));
        });
    }
    draw->addSeparator();
    miSnap = add(draw, "Snap to Objects", "menuSnap:", [this] { menuSnap(); });
    miSnapSimilar = add(draw, "Snap to Similar Objects", "menuSnapSimilar:", [this] { menuSnapSimilar(); });
    miSnap->setCheckable(true);
    miSnapSimilar->setCheckable(true);
    // Mode 1 checks the first item and mode 2 the second; another value, such as the 0 written
    // when snapping is switched off, checks neither. With nothing stored, 2 applies.
    const qint64 snapping = Settings::shared().getInt(QStringLiteral("snappingMode"), 2);
    miSnap->setChecked(snapping == 1);
    miSnapSimilar->setChecked(snapping == 2);

    QMenu* zoom = bar_->addMenu(QStringLiteral("Zoom"));
    QAction* zoomIn = add(zoom, "Zoom In", "menuZoomIn:", zoomItem("menu:ZoomIn", &FrameHandlers::zoomIn),
                          QKeySequence::ZoomIn);
    // Most keyboards give "=" where "+" needs Shift: Ctrl+= zooms in as well.
    QList<QKeySequence> zoomInKeys = zoomIn->shortcuts();
    // setShortcuts() replaces the whole list, so the extra key is appended to the platform's own
    // zoom keys rather than set alone.
    zoomInKeys << QKeySequence(Qt::CTRL | Qt::Key_Equal);
    zoomIn->setShortcuts(zoomInKeys);
    add(zoom, "Zoom Out", "menuZoomOut:", zoomItem("menu:ZoomOut", &FrameHandlers::zoomOut), QKeySequence::ZoomOut);
    add(zoom, "Actual Size", "menuZoomTo100:", zoomItem("menu:ZoomTo100", &FrameHandlers::zoomTo100),
        keyequivalents::sequence("zoomTo100"));
    // zoomToFit() takes an argument, so it cannot go through zoomItem(), which accepts only
    // commands without one. The preset is set by hand here instead.
    add(zoom, "Zoom to Fit", "menuZoomToFit:", [] {
        preset("zoom", QStringLiteral("menu:ZoomToFit"));
        FrameHandlers::shared().zoomToFit(false);
    }, keyequivalents::sequence("zoomToFit"));
    add(zoom, "Zoom to Selection", "menuZoomToSelection:",
        zoomItem("menu:ZoomToSelection", &FrameHandlers::zoomToSelection));
    add(zoom, "Selection Top Left", "menuSelectionTopLeft:",
        zoomItem("menu:ZoomTopLeft", &FrameHandlers::zoomToSelectionTopLeft));
    add(zoom, "Selection Bottom Right", "menuSelectionBottomRight:",
        zoomItem("menu:ZoomBottomRight", &FrameHandlers::zoomToSelectionBottomRight));
    zoom->addSeparator();
    add(zoom, "Real Pixels", "changeRealPixels", [] {
        preset("setting-realPixels", QStringLiteral("menu"));
        // The stored value is inverted. A missing setting reads as false, so the first use turns
        // real pixels on.
        EditorHost::current().setRealPixels(!Settings::shared().getBool(QStringLiteral("realPixels"), false));
    });
    add(zoom, "Reverse Alt-Zoom", "changeAltZoom", [this] { changeAltZoom(); });

    QMenu* help = bar_->addMenu(QStringLiteral("Help"));
    add(help, "What's New", "menuHelpReleases:", [this] { openHelp("/newversion.html", "Releases"); });
    add(help, "Precision", "menuHelpPrecision:", [this] { openHelp("/kb/precision", "Precision"); });
    add(help, "Uploading", "menuHelpUpload:", [this] { openHelp("/kb/upload", "Upload"); });
    add(help, "FAQ", "menuHelpFAQ:", [this] { openHelp("/kb/faq", "FAQ"); });

    // The open menus are counted rather than flagged. If the next menu shows before the previous
    // one hides, the count goes 1, 2, 1 and the bar does not pass for closed in between.
    for (QMenu* menu : {file, edit, draw, zoom, help}) {
        connect(menu, &QMenu::aboutToShow, this, [this] {
            ++menusOpen_;
            validateAll();
        });
        connect(menu, &QMenu::aboutToHide, this, [this] {
            // Validation for the keys runs right after the count drops, so items greyed for
            // display get their keys back as the last menu closes. The floor of 0 keeps an
            // unmatched hide from upsetting later counts.
            menusOpen_ = std::max(0, menusOpen_ - 1);
            validateKeys();
        });
    }
    // Every key is offered to the shortcuts only after the focus widget saw it as a shortcut
    // override: the items are brought up to date then, before their keys are matched.
    revalidate_.setSingleShot(true);
    // An interval of 0 runs the validation once control is back in the event loop, after the event
    // that asked for it has been handled. Several requests before then become one run.
    revalidate_.setInterval(0);
    connect(&revalidate_, &QTimer::timeout, this, &MainMenu::validateKeys);
    // Installed on the application, the filter sees the events of every object in the main thread,
    // so work added to eventFilter() is paid for on each of them.
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu()
{
    qApp->removeEventFilter(this);
    // A bar handed to a window has a parent, which deletes it. Only a bar that has no parent is
    // deleted here.
    if (bar_ && !bar_->parent())
        delete bar_;
}

// Creates an item and files it in actions_ under its name, which is also its object name. Names
// must be unique: a second item with the same name would replace the first in the map, and
// validation would no longer reach the first. An empty function gives an item that stays disabled.
QAction* MainMenu::add(QMenu* menu, const QString& title, const QString& name, std::function<void()> run,
                       const QKeySequence& keys)
{
    QAction* a = menu->addAction(title);
    a->setObjectName(name);
    // The menu's title is kept on the item because validateUserInterfaceItem() decides by it when
    // the name alone settles nothing.
    a->setProperty(kMenuTitle, menu->title());
    a->setProperty("built", bool(run));
    if (!keys.isEmpty())
        a->setShortcut(keys);
    a->installEventFilter(this);
    if (run)
        connect(a, &QAction::triggered, this, [this, run] {
            // The command runs while byKey_ still tells how it was started. Clearing the flag
            // afterwards keeps the next click from being reported as a key.
            run();
            byKey_ = false;
        });
    else
        a->setEnabled(false);
    actions_[name] = a;
    return a;
}

QAction* MainMenu::action(const QString& name) const
{
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
        // A key equivalent reaches its action as a shortcut event just before it triggers.
        if (qobject_cast<QAction*>(watched))
            byKey_ = true;
        break;
    case QEvent::ShortcutOverride:
        // Done at once rather than through the timer, because the shortcut is matched right after
        // this event and a late update would miss it.
        validateKeys();
        break;
    // The filter runs before the widget handles the release, so the state has not changed yet. The
    // timer puts validation off until it has. The widget test leaves out releases delivered to
    // other objects, such as the native window.
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
        // What the key or click changed shows in the items at once, not only at the next key.
        if (watched->isWidgetType())
            revalidate_.start();
        break;
    default:
        break;
    }
    // The base class returns false, so the filter only watches and each event still reaches its
    // target.
    return QObject::eventFilter(watched, event);
}

QString MainMenu::method(const QString& keyText, const QString& clickText) const
{
    // Meaningful only while an item's command runs, since the flag is set just before the trigger
    // and cleared just after the command.
    return byKey_ ? keyText : clickText;
}

// Decides from the item's name first, then from the title of its menu; what matches neither is
// available. "menuCopy:", for instance, has no rule of its own and sits under Edit, so it comes
// out enabled whatever the state.
bool MainMenu::validateUserInterfaceItem(const QAction* item, const State& state)
{
    const QString name = item->objectName();
    if (name == QLatin1String("menuUncrop:"))
        return state.cropped;
    if (name == QLatin1String("menuOpenFromClipboard:"))
        return state.clipboardHasImage;
    if (name == QLatin1String("menuUndo:"))
        return state.canUndo;
    if (name == QLatin1String("menuRedo:"))
        return state.canRedo;
    if (name == QLatin1String("menuDelete:"))
        return state.objectActive;
    if (name == QLatin1String("menuPaste:") || name == QLatin1String("menuSelectAll:"))
        return state.imageLoaded;
    if (name == QLatin1String("menuSave:") || name == QLatin1String("menuSaveAs:") || name == QLatin1String("menuUpload:")
        || name == QLatin1String("menuPin:"))
        return state.editorVisible;
    const QVariant parent = item->property(kMenuTitle);
    if (!parent.isValid())
        return true;
    const QString parentTitle = parent.toString();
    // The drawing tools need a visible editor, but the two snapping items are settings and stay
    // available without one. The test is on the prefix "snap", so "Spotlight" still counts as a
    // tool.
    if (parentTitle.contains(QLatin1String("Draw")) && !item->text().toLower().startsWith(QLatin1String("snap")))
        return state.editorVisible;
    if (parentTitle.contains(QLatin1String("Zoom")))
        return state.editorVisible;
    return true;
}

MainMenu::State MainMenu::currentState(bool readClipboard) const
{
    State s;
    // The controller is asked only if it exists already. Until then the editor's visibility stays
    // at the default of State.
    if (AppLogic::exists()) {
        QWidget* editor = AppLogic::shared().winMain;
        s.editorVisible = editor && editor->isVisible();
    }
    s.imageLoaded = EditorHost::current().hasImageSource();
    const Framer& f = Framer::shared();
    // Sizes are compared, not positions: an original of 800 by 600 with a crop of 800 by 400
    // counts as cropped.
    s.cropped = f.crop.width != f.original.width || f.crop.height != f.original.height;
    s.canUndo = Undo::shared().canUndo();
    s.canRedo = Undo::shared().canRedo();
    s.objectActive = ObjectHandlers::shared().active.has_value();
    // The clipboard is read only on request, as this also runs for each key pressed. The clipboard
    // field then holds just its default, and callers must not rely on it.
    if (!readClipboard)
        return s;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
        s.clipboardHasImage = data->hasImage();
        // Image data may be offered only under a file type, such as image/png, with hasImage()
        // false. Any type the image reader supports is therefore accepted too.
        for (const QByteArray& type : QImageReader::supportedMimeTypes())
            s.clipboardHasImage = s.clipboardHasImage || data->hasFormat(QString::fromLatin1(type));
    }
    return s;
}

void MainMenu::validateAll()
{
    // Called as a menu is about to show, so this is the moment when the clipboard is worth
    // reading.
    validate(true);
}

void MainMenu::validateKeys()
{
    // An open menu shows the states it validated as it opened.
    if (menusOpen_ == 0)
        validate(false);
}

void MainMenu::validate(bool withClipboard)
{
    // Read once and used for all the items, so they agree with each other within one pass.
    const State state = currentState(withClipboard);
    const bool shown = menusOpen_ > 0;
    for (auto& [name, a] : actions_) {
        // Without a fresh look at the clipboard this item keeps the state it got when a menu last
        // opened.
        if (!withClipboard && name == QLatin1String("menuOpenFromClipboard:"))
            continue;
        // The preferences window is provided by another part of the program.
        const bool built = a->property("built").toBool() &&
                           (name != QLatin1String("showPreferences:") || AppDelegate::hasPreferences());
        // The history's and the annotations' items are disabled only while a menu shows them:
        // their keys always reach their commands, which tell the user themselves when there is
        // nothing to act on (and the canvas has its own use of these keys).
        static const std::set<QString> keysAlwaysOn = {"menuUndo:", "menuRedo:", "menuDelete:", "menuPaste:",
                                                       "menuSelectAll:"};
        const bool always = !shown && keysAlwaysOn.count(name);
        // An item without a command stays disabled even if its key is in the set above, because
        // built is required in either case.
        a->setEnabled(built && (always || validateUserInterfaceItem(a, state)));
    }
}

void MainMenu::menuSnap()
{
    if (miSnap->isChecked() == false) {
        // The check mark has already flipped: it was on.
        Settings::shared().setSnappingMode(0);
    } else {
        // setChecked() does not emit triggered, so clearing the other item does not run
        // menuSnapSimilar(), which would write mode 0.
        miSnapSimilar->setChecked(false);
        Settings::shared().setSnappingMode(1);
    }
}

// The counterpart of menuSnap() for mode 2. Choosing this item while mode 1 is on clears the other
// check mark and moves the setting from 1 to 2; choosing it again writes 0.
void MainMenu::menuSnapSimilar()
{
    if (miSnapSimilar->isChecked() == false) {
        Settings::shared().setSnappingMode(0);
    } else {
        miSnap->setChecked(false);
        Settings::shared().setSnappingMode(2);
    }
}

void MainMenu::changeAltZoom()
{
    Telemetry::shared().setPreset(QStringLiteral("setting-altZoomDirection"), {{"method", "menu"}});
    Settings& settings = Settings::shared();
    // Inverts the stored value, with a missing setting read as false, so the first use stores
    // true.
    settings.setAltZoomDirection(!settings.getBool(QStringLiteral("altZoomDirection"), false));
}

void MainMenu::openHelp(const QString& page, const QString& name)
{
    // Strict parsing makes a malformed address invalid instead of repairing it, and an invalid one
    // is not opened. The request for help is tracked in both cases.
    const QUrl url(Settings::shared().webServiceURL(page), QUrl::StrictMode);
    if (url.isValid())
        platform::Workspace::openURL(url);
    Telemetry::shared().track(QStringLiteral("help:") + name, {{"method", "menu"}});
}
