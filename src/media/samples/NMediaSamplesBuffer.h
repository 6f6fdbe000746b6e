// A small thread-safe queue of samples, oldest first: the sound channel's network thread adds samples
// while the playback feeder takes them. Every operation takes the queue's lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/core/NObject.h"

class NMediaSample;
class NMutableArray;

class NMediaSamplesBuffer : public NObject {
    N_OBJECT(NMediaSamplesBuffer)
public:
    NMediaSamplesBuffer();

    static NRef<NMediaSamplesBuffer> buffer();

    void* cast(const char* token) override;

    void addSample(NMediaSample* sample);
    // The oldest sample, removed from the queue; null when empty.
    NRef<NMediaSample> takeSample();
    void removeAllSamples();
    uint64_t count();
    // The oldest sample's time when it has one (either time flag), else -1.0; -1.0 when empty.
    double firstSampleTime();
    // Seconds from the oldest sample's time to the newest one's, plus the playing time of the newest
    // one's bytes when it is PCM (0.02 s when its type does not tell it); 0 when empty.
    double queuedDuration();
    double bufferedDuration() { return queuedDuration(); }

    // Two parameters kept for the owner; nothing reads them.
    void setIntParameter(int32_t value);
    void setDoubleParameter(double value);
    int32_t intParameter();
    double doubleParameter();

protected:
    ~NMediaSamplesBuffer() override;

private:
    std::recursive_mutex lock_;
    NMutableArray* samples_;  // retained
    int32_t intParameter_ = 0;
    double doubleParameter_ = 0;
};
