/*
 * Keeps one unowned pointer to the installed selection; current() answers with a shared neutral
 * object while that pointer is null.
 */
#include "canvas/CropSelection.h"

namespace {

CropSelection*& installed()
{
    static CropSelection* selection = nullptr;
    return selection;
}

} // namespace

CropSelection& CropSelection::current()
{
    static CropSelection neutral;
    CropSelection* s = installed();
    return s ? *s : neutral;
}

void CropSelection::install(CropSelection* selection)
{
    installed() = selection;
}
