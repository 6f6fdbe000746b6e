// Writes a session recording file: a 15-byte version header, the packets of the transport's packet
// mode with timestamps of a recording clock, and a trailer [varint 2][binary property list of the
// playback dictionary][u32 LE length of the two]. Playback reads it with QDPTransportSrc::openPlayback.
//
// Every operation takes the recorder's lock: channel clients record from the thread that reads the
// transport, the session pauses, resumes and finishes from its own threads.
#pragma once

#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "qdp/QDPClock.h"

class QDPRecording : public NObject {
    N_OBJECT(QDPRecording)
public:
    static constexpr int64_t kTrailerVersion = 2;

    explicit QDPRecording(NOutputStream* output, QDPClock* clock = nullptr);
    void* cast(const char* token) override;

    // Once per recording; later calls answer 0 and write nothing.
    NResult writeHeader(int32_t major, int32_t minor, int32_t patch);
    NResult recordChannelOpen(int64_t channel, NData* descriptor);
    NResult recordChannelClose(int64_t channel);
    NResult recordChannelData(int64_t channel, const void* bytes, uint64_t length);
    NResult recordReconnect();
    // One timestamped packet in one write: the write's status.
    NResult writePacket(uint8_t type, int64_t channel, const void* payload, uint64_t length);

    void pauseClock();
    void resumeClock();
    int64_t clockValue();
    // Writes the end packet and the trailer, flushes and lets the stream go: 0 or the failure.
    NResult finish(NDictionary* dictionary);

protected:
    ~QDPRecording() override = default;

private:
    int64_t clockLocked();
    NResult writeTrailer(NDictionary* dictionary);

    NRecursiveLock lock_;
    bool headerWritten_ = false;
    NRef<NOutputStream> output_;
    NRef<QDPClock> clock_;
    bool clockStarted_ = false;
    int64_t clockOffset_ = 0;
    int32_t rateNumerator_ = 1;
    int32_t rateDenominator_ = 1;
    bool clockPaused_ = false;
    int64_t frozenClock_ = 0;
    int64_t clockStart_ = 0;
    int64_t lastTimestamp_ = 0;
};
