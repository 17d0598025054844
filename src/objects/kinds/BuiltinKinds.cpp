#include "objects/kinds/BuiltinKinds.h"

#include "objects/ObjectHandlers.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjRuler.h"

namespace kinds {

void registerBuiltinKinds()
{
    // One call per kind file, each of the form registerObjArrow();
    registerObjConceal();
    registerObjRuler();
}

} // namespace kinds
