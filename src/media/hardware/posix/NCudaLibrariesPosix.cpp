#include "foundation/posix/NDLLPosix.h"
#include "foundation/text/NString.h"
#include "media/hardware/NCudaLibraryPlatform.h"

NRef<NObject> ncudaLoadLibrary(const char* name) {
    NRef<NDLLPosix> library = NDLLPosix::create();
    NRef<NString> path = NString::stringWithUTF8String(name);
    if (!library || !path || library->load(path.get()) != NResultOK) return nullptr;
    return library;
}

void* ncudaLibrarySymbol(NObject* library, const char* name) {
    auto* loaded = ncast<NDLLPosix>(library);
    return loaded ? loaded->symbol(name) : nullptr;
}
