#include "app/Hosts.h"

#include "app/RoomHosts.h"

void installHosts()
{
    installPreferencesHost();
    installLibraryHost();
    installUpdaterHost();
}
