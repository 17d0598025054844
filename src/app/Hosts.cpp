#include "app/Hosts.h"

void installHosts()
{
}
