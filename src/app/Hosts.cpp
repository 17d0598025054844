#include "app/Hosts.h"

#include "app/WindowHosts.h"

void installHosts()
{
    installWindowHosts();
}
