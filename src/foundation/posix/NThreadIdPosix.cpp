#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/core/NThreadId.h"

uint32_t ncurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
