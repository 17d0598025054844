/*
 * Builds the pane that records the capture shortcuts and guides the user in freeing one that is
 * taken. The constructor first makes an empty holder for each shortcut and then puts a recorder
 * into it. The guide has two sections, both hidden at first; clicking the default-shortcuts button
 * replaces the first with the second, which can open the desktop's keyboard settings.
 */
#include "preferences/PrefHotkeyViewController.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/hotkeys/ShortcutRecorder.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char kKeyboardSettings[] = "/usr/bin/gnome-control-center";
} // namespace

PrefHotkeyViewController::PrefHotkeyViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hotkeys"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);
    // The rows hold the addresses of the members, which are still null here; the loop below
    // creates each holder and stores it through its address.
    const std::pair<QWidget**, const char*> holders[] = {
        {&vFullscreenHolder, "Capture the screen:"}, {&vAreaHolder, "Capture an area:"},
        {&vRepeatHolder, "Capture the last area again:"}, {&vWindowHolder, "Capture the active window:"},
        {&vAnyWindowHolder, "Capture any window:"}, {&vScrollingHolder, "Scrolling capture:"},
        {&vReopenHolder, "Open the last capture:"}, {&vInstantOCRHolder, "Copy text from the screen:"}};
    for (const auto& [slot, title] : holders) {
        *slot = new QWidget(this);
        auto* holderLayout = new QVBoxLayout(*slot);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        form->addRow(QString::fromUtf8(title), *slot);
    }
    // This table copies the holder pointers, so it must stay below the loop that creates them.
    // Made earlier it would hold nulls, and the holder->layout() call would fail. The names are
    // what the recorders are told to record for.
    const std::pair<const char*, QWidget*> order[] = {
        {"fullscreen", vFullscreenHolder}, {"area", vAreaHolder},         {"repeatArea", vRepeatHolder},
        {"window", vWindowHolder},         {"anyWindow", vAnyWindowHolder}, {"scrolling", vScrollingHolder},
        {"reopen", vReopenHolder},         {"ocr", vInstantOCRHolder}};
    for (const auto& [name, holder] : order) {
        auto* recorder = new platform::ShortcutRecorder(QString::fromLatin1(name), holder);
        holder->layout()->addWidget(recorder);
        // Kept in table order: index 0 is "fullscreen" and index 3 is "window". The holders own
        // the recorders as their Qt parents, so this list must not delete them.
        recorders_.push_back(recorder);
    }

    vSectionReassignButton = new QWidget(this);
    auto* buttonLayout = new QVBoxLayout(vSectionReassignButton);
    btnReassignDefault = new QPushButton(QStringLiteral("Use the default shortcuts"), vSectionReassignButton);
    btnReassignDefault->setDefault(true);
    connect(btnReassignDefault, &QPushButton::clicked, this, &PrefHotkeyViewController::clickReassignDefault);
    buttonLayout->addWidget(btnReassignDefault);
    layout->addWidget(vSectionReassignButton);
    vSectionReassignButton->hide();

    vSectionReassignSteps = new QWidget(this);
    auto* steps = new QVBoxLayout(vSectionReassignSteps);
    auto* text = new QLabel(QStringLiteral("A shortcut shown as taken is held by the desktop or another program. "
                                           "Free it in the desktop's keyboard settings, or record another one here."),
                            vSectionReassignSteps);
    text->setWordWrap(true);
    steps->addWidget(text);
    auto* open = new QPushButton(QStringLiteral("Open Keyboard Settings…"), vSectionReassignSteps);
    connect(open, &QPushButton::clicked, this, &PrefHotkeyViewController::clickOpenPreferences);
    steps->addWidget(open, 0, Qt::AlignLeft);
    // Without the settings program the button stays hidden and just the advice is shown.
    open->setVisible(QFileInfo(QString::fromLatin1(kKeyboardSettings)).isExecutable());
    layout->addWidget(vSectionReassignSteps);
    vSectionReassignSteps->hide();
    layout->addStretch(1);
}

// Replaces the button section with the written steps; no shortcut is changed here.
void PrefHotkeyViewController::clickReassignDefault()
{
    vSectionReassignButton->hide();
    vSectionReassignSteps->show();
    reassignSpace = 120;
    Telemetry::shared().track(QStringLiteral("settings-reassignInitiated"));
}

void PrefHotkeyViewController::clickOpenPreferences()
{
    // The click is counted even when the program cannot be started. Whether it can is tested again
    // below, since it may have been removed after the pane was built.
    Telemetry::shared().track(QStringLiteral("settings-reassignInitiated-pref"));
    // Desktops share no link to their keyboard settings; the one that ships a settings program
    // is asked directly, by absolute path.
    if (QFileInfo(QString::fromLatin1(kKeyboardSettings)).isExecutable())
        QProcess::startDetached(QString::fromLatin1(kKeyboardSettings), {QStringLiteral("keyboard")});
}

void PrefHotkeyViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set when the pane is shown rather than when it is built, so creating it unseen does not
    // count as a visit.
    Settings::shared().setEverVisitedHotkeys(true);
}
