// This OS's processor information: the architecture the program was built for.
#pragma once

#include "foundation/NCPUInfo.h"

class NCPUInfoPosix : public NCPUInfo {
    N_OBJECT(NCPUInfoPosix)
public:
    NCPUInfoPosix() = default;
    void* cast(const char* token) override;
    int32_t architecture() override;

private:
    ~NCPUInfoPosix() override = default;
};
