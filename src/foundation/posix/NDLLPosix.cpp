#include "foundation/posix/NDLLPosix.h"

#include <dlfcn.h>

#include <cstring>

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
    if (searchesSystemDirectory_ && name[0] != '/' && std::strchr(name, '/')) return NResultFail;
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return NResultFail;
    handle_ = handle;
    return NResultOK;
}

bool NDLLPosix::isLoaded() {
    return handle_ != nullptr;
}

void* NDLLPosix::symbol(const char* name) {
    if (!handle_ || !name) return nullptr;
    return ::dlsym(handle_, name);
}

void* NDLLPosix::symbolWithName(NString* name) {
    if (!name) return nullptr;
    const char* text = name->UTF8String();
    return text ? symbol(text) : nullptr;
}
