#include "media/hardware/NNvidiaApi.h"

#include <cstring>

#include "media/hardware/NCudaLibraryPlatform.h"

namespace {

template <class Function>
Function nvapiEntry(NObject* library, const char* name) {
    void* address = ncudaLibrarySymbol(library, name);
    Function typed = nullptr;
    std::memcpy(&typed, &address, sizeof typed);
    return typed;
}

}  // namespace

int32_t NNvidiaApi::initialize() {
    if (initialized_) return kNNvapiOK;
    NRef<NObject> library = ncudaLoadLibrary(kNNvapiLibraryName);
    if (!library) return kNNvapiLibraryNotFound;
    auto initializeEntry = nvapiEntry<NNvapiInitializeFunction>(library.get(), "NvAPI_Initialize");
    auto versionEntry = nvapiEntry<NNvapiDriverAndBranchVersionFunction>(
        library.get(), "NvAPI_SYS_GetDriverAndBranchVersion");
    auto unloadEntry = nvapiEntry<NNvapiUnloadFunction>(library.get(), "NvAPI_Unload");
    if (!initializeEntry || !versionEntry || !unloadEntry) return kNNvapiNoImplementation;
    // Kept also when initialising fails: unloading is answered by the module in every case.
    library_ = library;
    version_ = versionEntry;
    unload_ = unloadEntry;
    int32_t status = initializeEntry();
    initialized_ = status == kNNvapiOK;
    return status;
}

int32_t NNvidiaApi::driverAndBranchVersion(uint32_t* version, char* branch) {
    if (!initialized_) return kNNvapiNotInitialized;
    if (!version || !branch) return kNNvapiError;
    char text[kNNvapiShortStringSize] = {};
    int32_t status = version_(version, text);
    text[kNNvapiShortStringSize - 1] = 0;  // whatever the module wrote, the copy ends inside the buffer
    std::memcpy(branch, text, sizeof text);
    return status;
}

int32_t NNvidiaApi::unload() {
    if (!library_) return kNNvapiNotInitialized;
    int32_t status = unload_();
    library_ = nullptr;
    version_ = nullptr;
    unload_ = nullptr;
    initialized_ = false;
    return status;
}
