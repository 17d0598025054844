/*
 * Building a KindDoc registers the arrow kind for its test.
 */
#include "KindsFixture.h"

#include "objects/kinds/ObjArrow.h"

namespace objects_test {

KindDoc::KindDoc()
{
    kinds::registerObjArrow();
}

} // namespace objects_test
