// The process-wide owner of what NVIDIA hardware decoders share: the check of the installed driver
// (NVAPI, NNvidiaApi.h), the loading of the CUDA and NVCUVID libraries (NCudaLoader.h), the list of
// CUDA devices, one CUDA context per GPU with its CUVID context lock, and each GPU's cached decoder
// capabilities.
//
// Registered in the class factory by its class name and used as its singleton (`shared`): the first
// NVIDIA decoder object brings it into being, with its driver check and library loading. A manager
// that found no driver, no libraries or no device is unavailable for good, and every decoder refuses
// to work. On a machine without the NVIDIA driver components that is what happens.
//
// Threading: every operation after construction holds the manager's lock for its whole duration,
// including the CUDA calls, so decoders on several threads may ask at once. Construction runs inside
// the class factory's singleton creation, before another thread can see the object. The decoders use
// the contexts under the CUVID context lock, not under this lock. Lifetime: contexts, locks and
// capabilities appear on demand and live until the manager goes (at the class factory's clean-up),
// except that a context found dead at the next request is cleaned and replaced.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "media/hardware/NCudaLoader.h"

class MD3D11Device;

// The H.264 decoding capabilities of one GPU (copied whole into decoders).
struct NVidiaH264DecoderCaps {
    bool known = false;  // the query has run
    bool supported = false;
    uint64_t maxWidth = 0;
    uint64_t maxHeight = 0;
    uint64_t maxMacroblocks = 0;
};

// One usable CUDA device.
struct NVidiaCUvidDevice {
    static constexpr int32_t kNameSize = 256;
    int32_t ordinal = 0;  // the CUDA device
    char name[kNameSize] = {};
    int32_t major = 0;  // compute capability
    int32_t minor = 0;
    uint64_t totalMemory = 0;  // bytes
    bool tcc = false;          // the device runs the TCC driver
    NVidiaH264DecoderCaps capabilities;
    CUcontext context = nullptr;           // null until first requested
    CUvideoctxlock contextLock = nullptr;  // null until first requested
};

class NVidiaCUvidManager : public NObject {
    N_OBJECT(NVidiaCUvidManager)
public:
    // Checks the driver, loads the libraries and lists the devices (logged); unavailable when any fails.
    NVidiaCUvidManager();

    void* cast(const char* token) override;

    // The class factory's singleton, retained; null when the factory has none.
    static NRef<NVidiaCUvidManager> shared();

    bool isAvailable();
    // The CUDA context of the GPU behind the Direct3D 11 device, made on first request and shared by
    // all later callers on that GPU (a context that fails a check on reuse is replaced); null on failure.
    CUcontext contextForDevice(MD3D11Device* device);
    // The CUVID context lock of a context this manager made, made on first request and shared; null
    // when the context is not one of this manager's or the lock cannot be made.
    CUvideoctxlock lockForContext(CUcontext context);
    // 0 with the capability record of the context's GPU (also when decoding is not supported, once
    // the query has run); -1 when the context is unknown, the query cannot run or fails, or it finds
    // decoding unsupported the first time.
    NResult decoderCapabilities(CUcontext context, NVidiaH264DecoderCaps* capabilities);

    // A copy of the device list (tests and diagnostics).
    std::vector<NVidiaCUvidDevice> devices();

protected:
    ~NVidiaCUvidManager() override;

private:
    bool checkDriver();
    bool loadLibraries();
    bool enumerateDevices();
    void logDevices();
    void cleanContexts();
    void cleanDevice(NVidiaCUvidDevice& device);
    NVidiaCUvidDevice* deviceForContext(CUcontext context);

    NRecursiveLock lock_;
    bool available_ = false;
    NRef<NObject> cudaModule_;
    std::vector<NVidiaCUvidDevice> devices_;
};
