#include "platform/notify/NotificationCenter.h"

#include "platform/notify/DBusNotificationCenter.h"

#include <mutex>

namespace platform {

namespace {
std::shared_ptr<NotificationCenter>& slot()
{
    static std::shared_ptr<NotificationCenter> center;
    return center;
}
} // namespace

NotificationCenter& NotificationCenter::current()
{
    if (!slot())
        slot() = std::make_shared<DBusNotificationCenter>();
    return *slot();
}

void NotificationCenter::setCurrent(std::shared_ptr<NotificationCenter> center)
{
    slot() = std::move(center);
}

} // namespace platform
