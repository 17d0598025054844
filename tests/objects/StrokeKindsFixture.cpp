/*
 * Constructing a KindDoc registers the arrow, line and counter kinds, so tests can create them.
 */
#include "StrokeKindsFixture.h"

#include "objects/kinds/ObjArrow.h"
#include "objects/kinds/ObjCounter.h"
#include "objects/kinds/ObjLine.h"

namespace objects_test {

KindDoc::KindDoc()
{
    kinds::registerObjArrow();
    kinds::registerObjLine();
    kinds::registerObjCounter();
}

} // namespace objects_test
