#include "app/RoomHosts.h"

#include "app/AppLogic.h"
#include "app/StatusMenu.h"
#include "editor/MainWindowController.h"
#include "foundation/Secrets.h"
#include "preferences/PrefHost.h"

#include <QAction>

#include <utility>

namespace {

class ControllerPrefHost : public PrefHost {
public:
    QWidget* editorWindow() const override
    {
        return AppLogic::exists() ? AppLogic::shared().winMain.data() : nullptr;
    }

    void selectDefaultFolder(std::function<void(const QString&)> whenReady) override
    {
        AppLogic::shared().selectDefaultFolder(std::move(whenReady));
    }

    void toggleLaunchAtStartup() override
    {
        StatusMenu::shared().launchAtStartup();
    }

    void exportButtonsChanged() override
    {
        if (auto* editor = qobject_cast<MainWindowController*>(AppLogic::shared().winMain.data()))
            editor->setupExportButtons();
    }

    void uploadTokenChanged() override
    {
        if (QAction* item = StatusMenu::shared().itemGoToUploads)
            item->setVisible(!Secrets::shared().getString(QStringLiteral("token")).isEmpty());
    }
};

} // namespace

void installPreferencesHost()
{
    static ControllerPrefHost host;
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    PrefHost::install(&host);
}
