// Libraries that the program provides itself in place of the platform's: a library name (such as a
// platform module the system loads at run time) with a table of entry points. The library loader
// (NDLL) resolves a registered name only through its table, never through the system's loader, and
// resolves platform module names ("*.dll") only here, so a missing stand-in makes the caller take its
// fallback. Names of libraries are compared without regard to case, entry-point names exactly.
//
// Stand-ins register at start-up (or tests, around a test); lookups may come from any thread.
#pragma once

#include <cstdint>
#include <cstring>

struct NVirtualLibraryEntry {
    const char* name;
    void* address;
};

// The address of a function for a table entry (the loader's callers turn it back with NDLL::function).
template <class Function>
void* nvirtualLibraryAddress(Function function) {
    static_assert(sizeof(Function) == sizeof(void*), "a function pointer");
    void* address = nullptr;
    std::memcpy(&address, &function, sizeof address);
    return address;
}

// Registers the library with a copy of the table (replacing an earlier registration of the name).
void nvirtualLibraryRegister(const char* libraryName, const NVirtualLibraryEntry* entries, uint64_t count);
void nvirtualLibraryUnregister(const char* libraryName);
bool nvirtualLibraryIsRegistered(const char* libraryName);
// True for a name that only the registry may resolve (a platform module name).
bool nvirtualLibraryNameIsPlatformModule(const char* libraryName);
// The address of the entry point, or null when the library or the name is not registered.
void* nvirtualLibrarySymbol(const char* libraryName, const char* entryName);
