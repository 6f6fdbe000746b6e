// A time-ordered queue of samples. A new sample goes before the first queued sample whose time is
// strictly later, else at the end: samples with equal times keep their arrival order, and samples
// without a time (-1.0) sort before all timed ones. Takes answer the earliest sample. Both run under
// the queue's lock. The delay given at construction is kept for the owner; ordering does not use it.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NMediaSample;
class NMutableArray;

class NMediaJitterBuffer : public NObject {
    N_OBJECT(NMediaJitterBuffer)
public:
    explicit NMediaJitterBuffer(double delay);

    static NRef<NMediaJitterBuffer> bufferWithDelay(double delay);

    void* cast(const char* token) override;

    NResult addSample(NMediaSample* sample);
    // The earliest sample, removed from the queue; null when empty.
    NRef<NMediaSample> takeSample();
    uint64_t count();
    double delay() const { return delay_; }

protected:
    ~NMediaJitterBuffer() override;

private:
    std::mutex lock_;
    NMutableArray* samples_;  // retained, in time order
    double delay_;
};
