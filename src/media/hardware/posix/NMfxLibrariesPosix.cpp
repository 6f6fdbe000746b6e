#include "foundation/posix/NDLLPosix.h"
#include "foundation/text/NString.h"
#include "media/hardware/NMfxLibrariesPlatform.h"

NRef<NObject> nmfxLoadLibrary(const char* name) {
    if (!name) return nullptr;
    NRef<NDLLPosix> library = NDLLPosix::create();
    NRef<NString> path = NString::stringWithUTF8String(name);
    if (!library || !path) return nullptr;
    library->setSearchesSystemDirectory(true);  // never a path relative to the working folder
    if (library->load(path.get()) != NResultOK) return nullptr;
    return library;
}

void* nmfxLibrarySymbol(NObject* library, const char* name) {
    auto* loaded = ncast<NDLLPosix>(library);
    return loaded ? loaded->symbol(name) : nullptr;
}
