/*
 * Registers the linked-in Qt resources once, however often it is called.
 */
#include "app/Resources.h"

#include <QtGlobal>

void initAppResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(glimra);
        return true;
    }();
    (void)done;
}
