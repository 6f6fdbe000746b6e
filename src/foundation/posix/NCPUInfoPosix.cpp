#include "foundation/posix/NCPUInfoPosix.h"

void* NCPUInfoPosix::cast(const char* token) {
    N_CAST_AS(NCPUInfoPosix)
    return NCPUInfo::cast(token);
}

int32_t NCPUInfoPosix::architecture() {
#if defined(__x86_64__)
    return kNCPUArchitectureX86_64;
#elif defined(__i386__)
    return kNCPUArchitectureX86;
#elif defined(__aarch64__)
    return kNCPUArchitectureARM64;
#elif defined(__arm__)
    return kNCPUArchitectureARM;
#else
    return kNCPUArchitectureOther;
#endif
}
