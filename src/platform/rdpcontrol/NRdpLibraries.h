// FreeRDP's libraries (libwinpr2, libfreerdp2, libfreerdp-client2), loaded when the control first
// needs them instead of with the program: linked directly, they and the codec libraries they pull in
// (about a hundred) were loaded and relocated at every start of the program, a tenth of a second or
// more before its first window, whether it ever opened an RDP connection or not.
//
// Every call into FreeRDP goes through NRDP(name), which answers the library's function of that name
// (declared by FreeRDP's own headers, so calls are type-checked as before), found once per call site.
// The first use loads the libraries (once per process, any thread). A connection checks
// `nrdpLoadLibraries` before its first call and reports a failure as an error of its own; the other
// users run only once a connection exists.
#pragma once

#include <cstring>
#include <string>

// Loads the libraries (at once after the first time): true when all of them are there; otherwise
// false with the loader's message in `error`.
bool nrdpLoadLibraries(std::string* error = nullptr);
// The address of a function of the loaded libraries, or null (not loaded, or no such function).
void* nrdpSymbol(const char* name);

template <class Function>
Function nrdpFunction(const char* name) {
    void* address = nrdpSymbol(name);
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(address), "a function's address is an object's size");
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

#define NRDP(name)                                                                    \
    ([]() -> decltype(&name) {                                                        \
        static const decltype(&name) resolved = nrdpFunction<decltype(&name)>(#name); \
        return resolved;                                                              \
    }())
