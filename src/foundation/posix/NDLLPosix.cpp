#include "foundation/posix/NDLLPosix.h"

#include <dlfcn.h>

#include <cstring>

#include "foundation/NVirtualLibraries.h"
#include "foundation/text/NString.h"

NRef<NDLLPosix> NDLLPosix::create() {
    return NRef<NDLLPosix>::adoptNew(new NDLLPosix);
}

void* NDLLPosix::cast(const char* token) {
    N_CAST_AS(NDLLPosix)
    return NObject::cast(token);
}

void NDLLPosix::setSearchesSystemDirectory(bool searches) {
    searchesSystemDirectory_ = searches;
}

NResult NDLLPosix::load(NString* path) {
    if (!path || path->length() == 0) return NResultFail;
    for (uint64_t i = 0; i < path->length(); ++i)
        if (path->characterAtIndex(i) == 0) return NResultFail;  // would load another file
    const char* name = path->UTF8String();
    if (!name) return NResultFail;
    if (nvirtualLibraryIsRegistered(name)) {  // the program's own stand-in, resolved through its table
        virtualName_ = name;
        handle_ = nullptr;
        return NResultOK;
    }
    if (nvirtualLibraryNameIsPlatformModule(name)) return NResultFail;
    if (searchesSystemDirectory_ && name[0] != '/' && std::strchr(name, '/')) return NResultFail;
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return NResultFail;
    handle_ = handle;
    virtualName_.clear();
    return NResultOK;
}

bool NDLLPosix::isLoaded() {
    return handle_ != nullptr || !virtualName_.empty();
}

void* NDLLPosix::symbol(const char* name) {
    if (!name) return nullptr;
    if (!virtualName_.empty()) return nvirtualLibrarySymbol(virtualName_.c_str(), name);
    if (!handle_) return nullptr;
    return ::dlsym(handle_, name);
}

void* NDLLPosix::symbolWithName(NString* name) {
    if (!name) return nullptr;
    const char* text = name->UTF8String();
    return text ? symbol(text) : nullptr;
}
