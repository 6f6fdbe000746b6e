// The base of video sinks: an MMediaDest that a renderer's video output implements. It answers cast
// for "NVideoOut" and, as its interface names, "MVideoOut", "MMediaDest" and "MObject" (all three
// give the MMediaDest part). Subclasses accept the type and the pictures (setSourceType,
// writeSample) and guard their state with `lock_`.
#pragma once

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "media/transforms/NMediaTransform.h"

// The interface name of video outputs.
inline constexpr char kNVideoOutInterface[] = "MVideoOut";

class NVideoOut : public NObject, public MMediaDest {
    N_OBJECT(NVideoOut)
public:
    void* cast(const char* token) override;

protected:
    NVideoOut() = default;
    ~NVideoOut() override = default;

    NRecursiveLock lock_;
};
