// The part of NVIDIA's driver interface (NVAPI, the module "nvapi64.dll") that the CUVID manager uses
// to check the installed driver: initialise, ask the driver version and branch, unload.
//
// The module is found at run time through the library loader, where only a registered virtual library
// answers a "*.dll" name. Without it `initialize` answers kNNvapiLibraryNotFound, as the interface does
// on a machine without the NVIDIA driver. Tests register a fake.
//
// Threading: one object per check, used by one thread; no shared state.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

constexpr char kNNvapiLibraryName[] = "nvapi64.dll";
// The interface's own status codes.
enum : int32_t {
    kNNvapiOK = 0,
    kNNvapiError = -1,
    kNNvapiLibraryNotFound = -2,
    kNNvapiNoImplementation = -3,
    kNNvapiNotInitialized = -4,
};
// The size of the branch string, its terminating zero included.
constexpr int32_t kNNvapiShortStringSize = 64;

// Entry points of the module, by the names "NvAPI_Initialize", "NvAPI_SYS_GetDriverAndBranchVersion"
// and "NvAPI_Unload".
using NNvapiInitializeFunction = int32_t (*)();
using NNvapiDriverAndBranchVersionFunction = int32_t (*)(uint32_t* version, char* branch);
using NNvapiUnloadFunction = int32_t (*)();

class NNvidiaApi {
public:
    NNvidiaApi() = default;
    ~NNvidiaApi() { (void)unload(); }
    NNvidiaApi(const NNvidiaApi&) = delete;
    NNvidiaApi& operator=(const NNvidiaApi&) = delete;

    // Loads the module and initialises it: kNNvapiOK, kNNvapiLibraryNotFound, kNNvapiNoImplementation
    // (an entry point is missing) or the module's own status.
    int32_t initialize();
    // The driver version (× 100: 37849 is driver 378.49) and the branch name, terminated within
    // kNNvapiShortStringSize bytes; kNNvapiNotInitialized before a successful `initialize`.
    int32_t driverAndBranchVersion(uint32_t* version, char* branch);
    // Unloads the module, also after a failed `initialize` (kNNvapiNotInitialized when nothing is
    // loaded).
    int32_t unload();

private:
    NRef<NObject> library_;
    NNvapiDriverAndBranchVersionFunction version_ = nullptr;
    NNvapiUnloadFunction unload_ = nullptr;
    bool initialized_ = false;
};
