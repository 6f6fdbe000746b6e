// A dynamic library loaded at run time (dlopen). A loaded library stays in the process when the object
// goes: the addresses it handed out remain valid. A name registered as a virtual library
// (foundation/NVirtualLibraries.h) loads that library, whose entry points come only from its table;
// a platform module name ("*.dll") that is not registered fails to load.
#pragma once

#include <cstring>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NString;

class NDLLPosix : public NObject {
    N_OBJECT(NDLLPosix)
public:
    // A new object with nothing loaded.
    static NRef<NDLLPosix> create();

    void* cast(const char* token) override;

    // When set, only libraries the system finds in its own library folders (a bare file name) or named
    // by an absolute path are loaded; a relative path is refused. Off at creation.
    void setSearchesSystemDirectory(bool searches);

    // Loads the library (a file name searched in the system's library folders, or a path) with every
    // symbol bound at once: 0, or NResultFail when it cannot be loaded (nothing changes then).
    NResult load(NString* path);
    bool isLoaded();
    // The address of the exported name in the loaded library; null when nothing is loaded or the name
    // is missing.
    void* symbol(const char* name);
    void* symbolWithName(NString* name);
    // The symbol as a typed function pointer (null like `symbol`).
    template <class Function>
    Function function(const char* name) {
        static_assert(sizeof(Function) == sizeof(void*), "a function pointer");
        void* address = symbol(name);
        Function typed = nullptr;
        std::memcpy(&typed, &address, sizeof typed);
        return typed;
    }

protected:
    NDLLPosix() = default;
    ~NDLLPosix() override = default;

private:
    void* handle_ = nullptr;
    bool searchesSystemDirectory_ = false;
    std::string virtualName_;  // the virtual library loaded, or empty
};

// The name the program's callers use.
using NDLL = NDLLPosix;
