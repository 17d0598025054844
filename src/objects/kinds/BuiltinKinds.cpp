#include "objects/kinds/BuiltinKinds.h"

#include "objects/ObjectHandlers.h"

namespace kinds {

void registerBuiltinKinds()
{
    // One call per kind file, each of the form registerObjArrow();
}

} // namespace kinds
