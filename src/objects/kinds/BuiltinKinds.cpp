#include "objects/kinds/BuiltinKinds.h"

#include "objects/ObjectHandlers.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjFreehand.h"
#include "objects/kinds/ObjHighlighter.h"
#include "objects/kinds/ObjRuler.h"

namespace kinds {

void registerBuiltinKinds()
{
    // One call per kind file, each of the form registerObjArrow();
    registerObjConceal();
    registerObjRuler();
    registerObjFreehand();
    registerObjHighlighter();
}

} // namespace kinds
