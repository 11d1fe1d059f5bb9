// Builds signal keys in a translation unit of its own, for JxSignalKeyTest.
#include "core/object/JxObject.h"
#include "core/object/JxSignalKey.h"

jx::JxSignalKey destroyedKeyFromOtherUnit()
{
    return jx::JxSignalKey(&jx::JxObject::destroyed);
}

jx::JxSignalKey childAddedKeyFromOtherUnit()
{
    return jx::JxSignalKey(&jx::JxObject::childAdded);
}
