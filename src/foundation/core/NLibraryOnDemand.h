// A system library the program loads the first time a feature needs it, instead of linking it: a
// linked library (and every library it pulls in) is loaded and relocated at each start and stays
// resident, whether the feature is ever used or not. The sound output (PulseAudio), the Opus and
// OpenH264 codecs, DNS-SD (Avahi), SSH (libssh2) and the RDP control (FreeRDP) are loaded this way.
//
// A library is described once, as a constant object naming its files (its soname and the sonames of
// any companion libraries, in the order of their dependencies):
//
//     NLibraryOnDemand& opusLibrary() {
//         static NLibraryOnDemand library("Opus", {"libopus.so.0"});
//         return library;
//     }
//
// and its functions are called through NLIBRARY_CALL(library, name), which answers the function of
// that name (declared by the library's own header, so calls stay type-checked), resolved once per
// call site. A feature's entry point calls `load` first and reports a failure as its own error
// (`load` logs the loader's message once); calls are made only after a successful load. A name the
// loaded library lacks (another version) is logged once per call site and resolves to a stand-in
// that answers the result type's zero value, never a null address.
#pragma once

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

class NLibraryOnDemand {
public:
    // `what` names the library in log lines ("PulseAudio"); `files` are loaded in order, each with
    // its symbols bound when first called, kept global so the libraries' own plug-ins bind to them.
    NLibraryOnDemand(const char* what, std::initializer_list<const char*> files);
    NLibraryOnDemand(const NLibraryOnDemand&) = delete;
    NLibraryOnDemand& operator=(const NLibraryOnDemand&) = delete;

    // Loads the files (once per process, any thread; later calls answer the first outcome): true when
    // all of them are there; otherwise false, the loader's message in `error` and in the log.
    bool load(std::string* error = nullptr);
    // The address of an exported function of the loaded files (the first that has it), or null.
    void* symbol(const char* name);
    const char* what() const { return what_; }

    // Logs that the loaded files lack a function a call site names (once per call site).
    void reportMissing(const char* name);

private:
    const char* what_;
    std::vector<const char*> files_;
    std::once_flag once_;
    std::vector<void*> handles_;
    std::string error_;
};

namespace nlibraryondemand {

// The stand-in for a function the loaded library lacks: logs and answers the result's zero value.
template <class Function>
struct Missing;
template <class Result, class... Arguments>
struct Missing<Result (*)(Arguments...)> {
    static Result call(Arguments...) { return Result(); }
};
template <class Result, class... Arguments>
struct Missing<Result (*)(Arguments..., ...)> {
    static Result call(Arguments..., ...) { return Result(); }
};
template <class Result, class... Arguments>
struct Missing<Result (*)(Arguments...) noexcept> {
    static Result call(Arguments...) noexcept { return Result(); }
};

template <class Function>
Function resolve(NLibraryOnDemand& library, const char* name) {
    void* address = library.symbol(name);
    if (!address) {
        library.reportMissing(name);
        return &Missing<Function>::call;
    }
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(address), "a function's address is an object's size");
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

}  // namespace nlibraryondemand

#define NLIBRARY_CALL(library, name)                                                                        \
    ([]() -> decltype(&name) {                                                                              \
        static const decltype(&name) resolved = nlibraryondemand::resolve<decltype(&name)>(library, #name); \
        return resolved;                                                                                    \
    }())
