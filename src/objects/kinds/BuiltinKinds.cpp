#include "objects/kinds/BuiltinKinds.h"

#include "objects/ObjectHandlers.h"
#include "objects/kinds/ObjArrow.h"
#include "objects/kinds/ObjCounter.h"
#include "objects/kinds/ObjLine.h"

namespace kinds {

void registerBuiltinKinds()
{
    registerObjArrow();
    registerObjLine();
    registerObjCounter();
}

} // namespace kinds
