/*
 * Fills the object manager's table by calling one registration function per kind;
 * registerObjArrow, for instance, stores a factory under the name "ObjArrow".
 */
#include "objects/kinds/BuiltinKinds.h"

#include "objects/ObjectHandlers.h"
#include "objects/kinds/ObjArrow.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjCounter.h"
#include "objects/kinds/ObjFreehand.h"
#include "objects/kinds/ObjHighlighter.h"
#include "objects/kinds/ObjImage.h"
#include "objects/kinds/ObjLine.h"
#include "objects/kinds/ObjMagnifier.h"
#include "objects/kinds/ObjOval.h"
#include "objects/kinds/ObjRectangle.h"
#include "objects/kinds/ObjRuler.h"
#include "objects/kinds/ObjSpotlight.h"
#include "objects/kinds/ObjText.h"

namespace kinds {

// A new kind needs both its include above and a call here: the calls are explicit, so including
// its header alone registers nothing.
void registerBuiltinKinds()
{
    // One call per kind file, each of the form registerObjArrow();
    registerObjOval();
    registerObjRectangle();
    registerObjSpotlight();
    registerObjText();
    registerObjConceal();
    registerObjRuler();
    registerObjFreehand();
    registerObjHighlighter();
    registerObjMagnifier();
    registerObjImage();
    registerObjArrow();
    registerObjLine();
    registerObjCounter();
}

} // namespace kinds
