/*
 * Builds the pane's form in code and ties its controls to stored preferences. User actions run the
 * update methods, which store the new value at once; refresh() goes the other way and sets the
 * check boxes and the notification list from the stores. The slots listen to `clicked` and
 * `activated`, which Qt emits for user actions and not for setChecked or setCurrentIndex, so
 * filling the controls never writes a preference back. The language list is filled separately, by
 * fillOCRLanguages().
 */
#include "preferences/PrefAdvancedViewController.h"

#include "foundation/Notifier.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/vision/VisionEngine.h"
#include "preferences/PrefHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Returns a row with the control, a "?" button and free space after them. Adding the control to
// the holder's layout makes the holder its parent, whatever it was created on. The new button is
// handed back through `help`, which must not be null.
QWidget* withHelp(QWidget* parent, QWidget* control, QPushButton** help)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
    *help = new QPushButton(QStringLiteral("?"), holder);
    (*help)->setFixedSize(22, 22);
    layout->addWidget(*help);
    layout->addStretch(1);
    return holder;
}

} // namespace

PrefAdvancedViewController::PrefAdvancedViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("advanced"));
    auto* form = new QFormLayout(this);
    ddlPrimaryOCR = new QComboBox(this);
    connect(ddlPrimaryOCR, &QComboBox::activated, this, &PrefAdvancedViewController::updatePrimaryOCR);
    form->addRow(QStringLiteral("Text recognition language:"), ddlPrimaryOCR);
    // Creates one check box row and stores the box in the member passed as `slot`. With `help`
    // given, the row also gets a "?" button whose pointer goes into that member; its click is
    // connected further down.
    auto box = [this, form](QCheckBox*& slot, const char* title, void (PrefAdvancedViewController::*action)(),
                            QPushButton** help = nullptr) {
        slot = new QCheckBox(QString::fromUtf8(title), this);
        connect(slot, &QCheckBox::clicked, this, action);
        form->addRow(QString(), help ? withHelp(this, slot, help) : slot);
    };
    box(cbRemoveBreaksOCR, "Remove line breaks from recognised text", &PrefAdvancedViewController::updateRemoveBreaksOCR);
    box(cbAlwaysOnTop, "Keep the editor above other windows", &PrefAdvancedViewController::updateAlwaysOnTop);
    box(cbReverseScroll, "Reverse the zoom direction of scrolling", &PrefAdvancedViewController::updateReverseScroll);
    box(cbReverseAutoscroll, "Reverse the direction of scrolling capture",
        &PrefAdvancedViewController::updateReverseAutoscroll, &btnHelpReverseAutoscroll);
    box(cbLargerWindow, "Prefer a larger editor window", &PrefAdvancedViewController::updateLargerWindow,
        &btnHelpLargerWindow);
    box(cbEscCopy, "Esc copies the image", &PrefAdvancedViewController::updateEscCopy);
    box(cbEscSave, "Esc saves the image", &PrefAdvancedViewController::updateEscSave);
    box(cbTelemetry, "Send anonymous usage statistics", &PrefAdvancedViewController::updateTelemetry);
    box(cbHideMenubar, "Hide the tray icon", &PrefAdvancedViewController::updateHideMenubar);
    box(cbHideSplash, "Hide the introduction", &PrefAdvancedViewController::updateHideSplash);
    ddlNotificationType = new QComboBox(this);
    ddlNotificationType->addItems({QStringLiteral("Custom notifications"), QStringLiteral("System notifications"),
                                   QStringLiteral("No notifications")});
    connect(ddlNotificationType, &QComboBox::activated, this, &PrefAdvancedViewController::updateNotificationType);
    form->addRow(QStringLiteral("Notifications:"), ddlNotificationType);
    box(cbDeeplinks, "Allow glimra:// links to run commands", &PrefAdvancedViewController::updateDeeplinks);
    // These buttons exist only once the box() calls above have made them, so the connections have
    // to come after those calls.
    connect(btnHelpReverseAutoscroll, &QPushButton::clicked, this, &PrefAdvancedViewController::helpReverseAutoscroll);
    connect(btnHelpLargerWindow, &QPushButton::clicked, this, &PrefAdvancedViewController::helpLargerWindow);
    fillOCRLanguages();
    // Comes last because refresh() uses the check boxes and the notification list without testing
    // for null.
    refresh();
}

// Built at the first call and shared from then on. updatePrimaryOCR() turns a shown name back into
// its code through this table, so two rows must not share a name.
const std::vector<std::pair<QString, QString>>& PrefAdvancedViewController::ocrLanguageNames()
{
    static const std::vector<std::pair<QString, QString>> table = {
        {"en-US", "English+"}, {"fr-FR", "French"}, {"zh-Hans", "Chinese"}, {"it-IT", "Italian"},
        {"es-ES", "Spanish"}, {"de-DE", "German"}, {"pt-BR", "Portuguese (Brazil)"}, {"ko-KR", "Korean"},
        {"ja-JP", "Japanese"}, {"uk-UA", "Ukrainian"}, {"ru-RU", "Cyrillic"}, {"yue-Hans", "Chinese (Cantonese)"},
        {"th-TH", "Thai"}, {"vi-VT", "Vietnamese"}, {"ar-SA", "Arabic"}, {"ars-SA", "Arabic (Najdi)"},
        {"tr-TR", "Turkish"}, {"id-ID", "Indonesian"}, {"cs-CZ", "Czech"}, {"da-DK", "Danish"},
        {"nl-NL", "Dutch"}, {"no-NO", "Norwegian"}, {"nn-NO", "Norwegian (Nynorsk)"}, {"nb-NO", "Norwegian (Bokmål)"},
        {"ms-MY", "Malay"}, {"pl-PL", "Polish"}, {"ro-RO", "Romanian"}, {"sv-SE", "Swedish"},
    };
    return table;
}

// A code without a row is shown as it is: "fr-FR" gives "French", while "xx-XX" stays "xx-XX".
// updatePrimaryOCR() relies on this, since a title it cannot find in the table is then already the
// code.
QString PrefAdvancedViewController::displayName(const QString& code)
{
    for (const auto& [c, name] : ocrLanguageNames())
        if (c == code)
            return name;
    return code;
}

void PrefAdvancedViewController::fillOCRLanguages()
{
    fillOCRLanguages(platform::vision::supportedLanguages());
}

// May be called again, as the old entries are cleared first. An empty list is reported through
// telemetry and leaves the box without entries.
void PrefAdvancedViewController::fillOCRLanguages(const QStringList& supported)
{
    ddlPrimaryOCR->clear();
    if (supported.isEmpty())
        Telemetry::shared().oops(QStringLiteral("viewDidLoad()"),
                                 QStringLiteral("Exception: can't get supportedRecognitionLanguages"));
    for (const QString& code : supported) {
        // These two codes have no row in the name table and are not offered, even when the
        // recogniser supports them.
        if (code == QLatin1String("zh-Hant") || code == QLatin1String("yue-Hant"))
            continue;
        ddlPrimaryOCR->addItem(displayName(code));
    }
    const QString stored = Settings::shared().getString(QStringLiteral("primaryOCRLang"), QStringLiteral("en-US"));
    // Adding the first entry to an empty combo box selects it, so the stored language has to be
    // selected explicitly. When that language is not in the list, findText gives -1 and the box
    // shows no selection; the stored value is left alone.
    ddlPrimaryOCR->setCurrentIndex(ddlPrimaryOCR->findText(displayName(stored)));
}

// Sets the controls from the stores, leaving out the recognition language. The second argument of
// each read is the value shown while nothing is stored, so on a first run the larger window, Esc
// copying and usage statistics appear ticked.
void PrefAdvancedViewController::refresh()
{
    Settings& s = Settings::shared();
    cbAlwaysOnTop->setChecked(s.getBool(QStringLiteral("alwaysOnTop"), false));
    cbReverseScroll->setChecked(s.getBool(QStringLiteral("altZoomDirection"), false));
    cbReverseAutoscroll->setChecked(s.getBool(QStringLiteral("scrollingReverseAutoscroll"), false));
    cbLargerWindow->setChecked(s.getBool(QStringLiteral("preferLargeWindow"), true));
    cbEscCopy->setChecked(s.getBool(QStringLiteral("copyOnEsc"), true));
    cbEscSave->setChecked(s.getBool(QStringLiteral("saveOnEsc"), false));
    cbTelemetry->setChecked(s.getBool(QStringLiteral("allowTelemetry"), true));
    // This permission is kept in Secrets, unlike the other options here; updateDeeplinks() writes
    // it to the same place.
    cbDeeplinks->setChecked(Secrets::shared().getBool(QStringLiteral("allowDeeplinks"), false));
    cbRemoveBreaksOCR->setChecked(s.getBool(QStringLiteral("ocrRemoveBreaks"), false));
    // The stored number says "show" while the box says "hide", so the sense is turned round: 1, or
    // nothing stored, leaves the box clear and another number ticks it. The introduction below
    // works the same way.
    cbHideMenubar->setChecked(s.getInt(QStringLiteral("showMenubarIcon"), 1) != 1);
    cbHideSplash->setChecked(s.getInt(QStringLiteral("showIntro"), 1) != 1);
    const QString type = s.getString(QStringLiteral("notificationType"), QStringLiteral("custom"));
    // The indexes follow the order in which the constructor adds the entries. A stored type other
    // than "custom" or "system" selects index 2, "No notifications".
    ddlNotificationType->setCurrentIndex(type == QLatin1String("custom") ? 0 : type == QLatin1String("system") ? 1 : 2);
}

// Stores the code of the chosen language, found by searching the table for the shown name:
// "German" becomes "de-DE". With no selection the title is "en-US", which matches no name and is
// stored unchanged.
void PrefAdvancedViewController::updatePrimaryOCR()
{
    const QString title = ddlPrimaryOCR->currentIndex() >= 0 ? ddlPrimaryOCR->currentText() : QStringLiteral("en-US");
    QString code = title;
    for (const auto& [c, name] : ocrLanguageNames())
        if (name == title)
            code = c;
    Settings::shared().setPrimaryOCRLang(code);
}

void PrefAdvancedViewController::updateRemoveBreaksOCR()
{
    Settings::shared().setOcrRemoveBreaks(cbRemoveBreaksOCR->isChecked());
}

// Stores the choice and applies it at once to an editor window that already exists; without one
// there is nothing more to do here.
void PrefAdvancedViewController::updateAlwaysOnTop()
{
    Settings& s = Settings::shared();
    s.setAlwaysOnTop(cbAlwaysOnTop->isChecked());
    if (QWidget* editor = PrefHost::current().editorWindow()) {
        // Read before the flag is set, because setting it hides the window. An editor that was
        // hidden beforehand stays hidden.
        const bool visible = editor->isVisible();
        editor->setWindowFlag(Qt::WindowStaysOnTopHint, s.alwaysOnTop());
        if (visible)
            editor->show(); // changing the flag hides a shown window
    }
}

void PrefAdvancedViewController::updateHideMenubar()
{
    // Turned round, as the setting says whether the icon is shown.
    Settings::shared().setShowMenubarIcon(!cbHideMenubar->isChecked());
}

void PrefAdvancedViewController::updateHideSplash()
{
    Settings::shared().setShowIntro(!cbHideSplash->isChecked());
}

void PrefAdvancedViewController::updateReverseScroll()
{
    Settings::shared().setAltZoomDirection(cbReverseScroll->isChecked());
}

void PrefAdvancedViewController::updateReverseAutoscroll()
{
    Settings::shared().setScrollingReverseAutoscroll(cbReverseAutoscroll->isChecked());
}

void PrefAdvancedViewController::helpReverseAutoscroll()
{
    Notifier::shared().popover(btnHelpReverseAutoscroll, QString(),
                               QStringLiteral("If you have a third-party app that reverses the desktop's scroll "
                                              "direction, this setting may help to make Scrolling Capture work."));
    Telemetry::shared().track(QStringLiteral("inlinehelp"), {{"method", "ReverseAutoscroll"}});
}

void PrefAdvancedViewController::updateLargerWindow()
{
    Settings::shared().setPreferLargeWindow(cbLargerWindow->isChecked());
}

void PrefAdvancedViewController::helpLargerWindow()
{
    Notifier::shared().popover(btnHelpLargerWindow, QString(),
                               QStringLiteral("When selected, Area Capture will open the editor at 100% zoom when "
                                              "possible, and Fullscreen Capture will open the editor at 80% zoom."));
    Telemetry::shared().track(QStringLiteral("inlinehelp"), {{"method", "LargerWindow"}});
}

void PrefAdvancedViewController::updateEscCopy()
{
    Settings::shared().setCopyOnEsc(cbEscCopy->isChecked());
}

// Turning this on needs a default folder, so the chooser is opened when none is stored. The
// setting is written first and taken back if there is still no folder when the chooser call
// returns. With the base PrefHost, whose chooser does nothing, the option therefore goes off
// again.
void PrefAdvancedViewController::updateEscSave()
{
    Settings& s = Settings::shared();
    s.setSaveOnEsc(cbEscSave->isChecked());
    if (s.saveOnEsc() && !s.defaultFolderURL()) {
        PrefHost::current().selectDefaultFolder({});
        // Esc cannot save with nowhere to save to: a cancelled chooser takes the option back.
        if (!s.defaultFolderURL()) {
            s.setSaveOnEsc(false);
            // Clears the tick the user has just set, as the stored value is false again.
            refresh();
        }
    }
}

// Derives the stored type from the text of the chosen entry: "System notifications" contains
// "system". Changing the labels in the constructor can therefore change what is stored. "No
// notifications" contains neither word and gives "none", as does an empty selection.
void PrefAdvancedViewController::updateNotificationType()
{
    const QString title = ddlNotificationType->currentIndex() >= 0 ? ddlNotificationType->currentText().toLower() : QString();
    Settings::shared().setNotificationType(title.contains(QLatin1String("custom"))   ? QStringLiteral("custom")
                                           : title.contains(QLatin1String("system")) ? QStringLiteral("system")
                                                                                     : QStringLiteral("none"));
}

void PrefAdvancedViewController::updateDeeplinks()
{
    const bool on = cbDeeplinks->isChecked();
    Secrets::shared().setBool(QStringLiteral("allowDeeplinks"), on);
    Telemetry::shared().track(QStringLiteral("setting-allowDeeplinks"), {{"setting", on}});
}

void PrefAdvancedViewController::updateTelemetry()
{
    Settings::shared().setAllowTelemetry(cbTelemetry->isChecked());
}

// Rereads the stores at each showing, so values changed elsewhere while the pane was hidden
// appear.
void PrefAdvancedViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}
