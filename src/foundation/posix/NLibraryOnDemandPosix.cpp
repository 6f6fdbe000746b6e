// System libraries loaded on first use (foundation/core/NLibraryOnDemand.h), with dlopen.
#include "foundation/core/NLibraryOnDemand.h"

#include <dlfcn.h>

#include "foundation/core/NLog.h"

namespace {
constexpr char kNLibraryOnDemandTag[] = "LIBRARY";
}

NLibraryOnDemand::NLibraryOnDemand(const char* what, std::initializer_list<const char*> files)
    : what_(what ? what : "library"), files_(files) {}

bool NLibraryOnDemand::load(std::string* error) {
    std::call_once(once_, [this] {
        std::vector<void*> opened;
        for (const char* file : files_) {
            // Global: a library that loads plug-ins of its own lets them bind to it.
            void* handle = dlopen(file, RTLD_LAZY | RTLD_GLOBAL);
            if (!handle) {
                const char* message = dlerror();
                error_ = message ? message : std::string("cannot load ") + file;
                nlog(kNLibraryOnDemandTag, nullptr, kNLogLevelWarn, "%s is not available: %s.", what_,
                     error_.c_str());
                return;  // what was opened stays loaded, unused
            }
            opened.push_back(handle);
        }
        handles_ = std::move(opened);
        nlog(kNLibraryOnDemandTag, nullptr, kNLogLevelDebug, "%s loaded.", what_);
    });
    if (handles_.empty() && error) *error = error_;
    return !handles_.empty();
}

void* NLibraryOnDemand::symbol(const char* name) {
    if (!name || !load(nullptr)) return nullptr;
    for (void* handle : handles_)
        if (void* address = dlsym(handle, name)) return address;
    return nullptr;
}

void NLibraryOnDemand::reportMissing(const char* name) {
    nlog(kNLibraryOnDemandTag, nullptr, kNLogLevelWarn, "%s has no function [%s]: the call does nothing.",
         what_, name ? name : "?");
}
