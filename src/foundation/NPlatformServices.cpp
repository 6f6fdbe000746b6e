// The platform interfaces' common parts: casts and creation through the class factory.
#include "foundation/NCPUInfo.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NSingletons.h"
#include "foundation/text/NString.h"

void* NSystemDirectories::cast(const char* token) {
    N_CAST_AS(NSystemDirectories)
    return NObject::cast(token);
}

NRef<NSystemDirectories> NSystemDirectories::create() {
    return NClassRegistry::shared()->createObjectAs<NSystemDirectories>(NSystemDirectories::kClass);
}

NRef<NString> NSystemDirectories::recordingsDirectory() {
    return documentsDirectory();
}

void* NCPUInfo::cast(const char* token) {
    N_CAST_AS(NCPUInfo)
    return NObject::cast(token);
}

NRef<NCPUInfo> NCPUInfo::sharedInfo() {
    return NSingletons::shared()->singletonAs<NCPUInfo>(NCPUInfo::kClass);
}
