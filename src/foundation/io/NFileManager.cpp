// The file manager's common parts: the shared instance, the type codes and the operations this
// system does not have.
#include "foundation/io/NFileManager.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"

void* NDirectoryEnumerator::cast(const char* token) {
    N_CAST_AS(NDirectoryEnumerator)
    return NEnumerator::cast(token);
}

void* NFileManager::cast(const char* token) {
    N_CAST_AS(NFileManager)
    return NObject::cast(token);
}

NRef<NFileManager> NFileManager::defaultManager() {
    return NClassFactory::shared()->singletonAs<NFileManager>(NFileManager::kClass);
}

int32_t nfileTypeCode(NString* fileType) {
    if (!fileType) return 0;
    NString* const types[] = {kNFileManagerFileTypeDirectory,
                              kNFileManagerFileTypeRegular,
                              kNFileManagerFileTypeSymbolicLink,
                              kNFileManagerFileTypeSocket,
                              kNFileManagerFileTypeCharacterSpecial,
                              kNFileManagerFileTypeBlockSpecial,
                              kNFileManagerFileTypeFIFO};
    for (int32_t i = 0; i < 7; ++i)
        if (types[i]->isEqual(fileType)) return i + 1;
    return 0;
}

NResult NFileManager::bookmarkForPath(NString*, NRef<NData>* bookmark) {
    if (bookmark) *bookmark = nullptr;
    return NResultFail;
}

NResult NFileManager::pathForBookmark(NData*, NRef<NString>* path) {
    if (path) *path = nullptr;
    return NResultFail;
}

NResult NFileManager::setSecurityScopedAccess(NString*, bool) {
    return NResultFail;
}
