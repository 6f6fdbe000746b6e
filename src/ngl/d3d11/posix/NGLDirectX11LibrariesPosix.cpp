#include "foundation/NVirtualLibraries.h"
#include "foundation/posix/NDLLPosix.h"
#include "foundation/text/NString.h"
#include "ngl/d3d11/NGLDirectX11Platform.h"

NRef<NObject> nglDirectX11LoadLibrary(const char* name) {
    // Only the program's own libraries: the loader is never asked to search for the name.
    if (!name || !nvirtualLibraryIsRegistered(name)) return nullptr;
    NRef<NDLLPosix> library = NDLLPosix::create();
    NRef<NString> path = NString::stringWithUTF8String(name);
    if (!library || !path || library->load(path.get()) != NResultOK) return nullptr;
    return library;
}

void* nglDirectX11LibrarySymbol(NObject* library, const char* name) {
    auto* loaded = ncast<NDLLPosix>(library);
    return loaded ? loaded->symbol(name) : nullptr;
}
