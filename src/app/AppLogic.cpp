#include "app/AppLogic.h"

#include "canvas/EditorHost.h"

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <mutex>

namespace {

std::recursive_mutex& creationMutex()
{
    static std::recursive_mutex m;
    return m;
}

std::unique_ptr<AppLogic>& slot()
{
    static std::unique_ptr<AppLogic> s;
    return s;
}

} // namespace

AppLogic& AppLogic::shared()
{
    // First use may come from any thread; the others wait for the one creation. Creation may
    // itself reach the controller again on the same thread and then sees the instance as made.
    std::lock_guard lock(creationMutex());
    auto& s = slot();
    if (!s) {
        s.reset(new AppLogic());
        s->create();
    }
    return *s;
}

bool AppLogic::exists()
{
    std::lock_guard lock(creationMutex());
    return slot() != nullptr;
}

void AppLogic::resetShared()
{
    std::lock_guard lock(creationMutex());
    if (slot())
        EditorHost::install(nullptr);
    slot().reset();
}

AppLogic::AppLogic() = default;

AppLogic::~AppLogic()
{
    // At the very end of the process the windows are gone with the application already.
    if (!QCoreApplication::instance())
        return;
    for (auto& [key, pin] : pins)
        delete pin.data();
    delete wcPreview.data();
}
