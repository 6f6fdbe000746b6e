// What the program knows of the processor it was built for. The platform's implementation registers
// with the class factory under "NCPUInfo"; `sharedInfo` is its shared instance.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

// Architecture codes.
enum : int32_t {
    kNCPUArchitectureOther = 0,
    kNCPUArchitectureX86 = 1,
    kNCPUArchitectureX86_64 = 2,
    kNCPUArchitectureARM = 3,
    kNCPUArchitectureARM64 = 4,
};

class NCPUInfo : public NObject {
    N_OBJECT(NCPUInfo)
public:
    void* cast(const char* token) override;

    // The shared instance (the class factory's singleton), retained; null when none is registered.
    static NRef<NCPUInfo> sharedInfo();

    // The architecture code of the running build.
    virtual int32_t architecture() = 0;

protected:
    NCPUInfo() = default;
    ~NCPUInfo() override = default;
};
