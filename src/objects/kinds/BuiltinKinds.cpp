#include "objects/kinds/BuiltinKinds.h"

#include "objects/ObjectHandlers.h"
#include "objects/kinds/ObjArrow.h"

namespace kinds {

void registerBuiltinKinds()
{
    registerObjArrow();
}

} // namespace kinds
