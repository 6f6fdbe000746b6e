// FreeRDP's libraries loaded on first use (NRdpLibraries.h).
#include "platform/rdpcontrol/NRdpLibraries.h"

#include <dlfcn.h>

#include <vector>

namespace {

// In the order of their dependencies: the client library needs the core, which needs WinPR.
constexpr const char* kNRdpLibraryNames[] = {"libwinpr2.so.2", "libfreerdp2.so.2", "libfreerdp-client2.so.2"};

struct LoadedLibraries {
    std::vector<void*> handles;
    std::string error;
};

const LoadedLibraries& loadedLibraries() {
    // Made once, by the first thread that asks; the handles stay open for the process's life.
    static const LoadedLibraries loaded = [] {
        LoadedLibraries made;
        for (const char* name : kNRdpLibraryNames) {
            // Global: FreeRDP loads its channel add-ins itself, and they bind to these libraries.
            void* handle = dlopen(name, RTLD_LAZY | RTLD_GLOBAL);
            if (!handle) {
                const char* message = dlerror();
                made.error = message ? message : std::string("cannot load ") + name;
                made.handles.clear();
                break;
            }
            made.handles.push_back(handle);
        }
        return made;
    }();
    return loaded;
}

}  // namespace

bool nrdpLoadLibraries(std::string* error) {
    const LoadedLibraries& loaded = loadedLibraries();
    if (loaded.handles.empty() && error) *error = loaded.error;
    return !loaded.handles.empty();
}

void* nrdpSymbol(const char* name) {
    if (!name) return nullptr;
    for (void* handle : loadedLibraries().handles)
        if (void* address = dlsym(handle, name)) return address;
    return nullptr;
}
