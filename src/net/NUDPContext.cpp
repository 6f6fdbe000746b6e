#include "net/NUDPContext.h"

#include "foundation/core/NClock.h"

namespace nudp {

int64_t CoreContext::now() const {
    return clock ? clock() : NClock::monotonicMicroseconds();
}

}  // namespace nudp
