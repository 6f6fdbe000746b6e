#include "qdp/QDPRecording.h"

#include <vector>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "qdp/QDPClock.h"
#include "qdp/QDPWire.h"

namespace {
const char* const kQDPRecordingTag = "QDPRecording";
}  // namespace

QDPRecording::QDPRecording(NOutputStream* output, QDPClock* clock)
    : output_(output), clock_(clock ? NRef<QDPClock>(clock) : QDPClock::systemClock()) {}

void* QDPRecording::cast(const char* token) {
    N_CAST_AS(QDPRecording)
    return NObject::cast(token);
}

int64_t QDPRecording::clockLocked() {
    if (clockPaused_) return frozenClock_;
    if (!clockStarted_) return clockOffset_;
    return (clock_->now() - clockStart_) * rateNumerator_ / rateDenominator_ + clockOffset_;
}

int64_t QDPRecording::clockValue() {
    NLockGuard guard(lock_);
    return clockLocked();
}

NResult QDPRecording::writeHeader(int32_t major, int32_t minor, int32_t patch) {
    NLockGuard guard(lock_);
    if (headerWritten_ || !output_) return NResultOK;
    char header[kQDPVersionTextLength];
    qdpFormatVersionText(major, minor, patch, header);
    headerWritten_ = true;
    return output_->write(header, sizeof(header));
}

NResult QDPRecording::writePacket(uint8_t type, int64_t channel, const void* payload, uint64_t length) {
    NLockGuard guard(lock_);
    if (!output_) return NResultOK;
    if (!clockStarted_) {
        clockStarted_ = true;
        clockOffset_ = 0;
        clockStart_ = clock_->now();
    }
    int64_t timestamp = clockLocked();
    std::vector<uint8_t> packet;
    qdpAppendPacket(packet, uint8_t(type | kQDPPacketTimestampFlag), channel, timestamp, payload, length);
    lastTimestamp_ = timestamp;
    return output_->write(packet.data(), packet.size());
}

NResult QDPRecording::recordChannelData(int64_t channel, const void* bytes, uint64_t length) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, int64_t(length));
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    payload.insert(payload.end(), p, p + length);
    return writePacket(kQDPPacketRecordedChannelData, channel, payload.data(), payload.size());
}

NResult QDPRecording::recordChannelOpen(int64_t channel, NData* descriptor) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, channel);
    uint64_t length = descriptor ? descriptor->length() : 0;
    qdpAppendVarint(payload, int64_t(length));
    if (length) payload.insert(payload.end(), descriptor->bytes(), descriptor->bytes() + length);
    return writePacket(QDPC_RecordedChannelOpen, kQDPControlChannel, payload.data(), payload.size());
}

NResult QDPRecording::recordChannelClose(int64_t channel) {
    std::vector<uint8_t> payload;
    qdpAppendVarint(payload, channel);
    return writePacket(QDPC_RecordedChannelClose, kQDPControlChannel, payload.data(), payload.size());
}

NResult QDPRecording::recordReconnect() {
    return writePacket(kQDPPacketRecordedReconnect, kQDPControlChannel, nullptr, 0);
}

void QDPRecording::pauseClock() {
    NLockGuard guard(lock_);
    nlog(kQDPRecordingTag, this, kNLogLevelDebug, "pausing clock at %f",
         double(clockLocked()) / kQDPMicrosecondsPerSecond);
    if (clockPaused_) return;
    frozenClock_ = clockLocked();
    clockPaused_ = true;
}

void QDPRecording::resumeClock() {
    NLockGuard guard(lock_);
    nlog(kQDPRecordingTag, this, kNLogLevelDebug, "resuming clock");
    if (!clockPaused_) return;
    clockOffset_ = frozenClock_;
    clockStart_ = clock_->now();
    clockStarted_ = true;
    clockPaused_ = false;
}

NResult QDPRecording::writeTrailer(NDictionary* dictionary) {
    NRef<NMutableDictionary> info = dictionary ? NMutableDictionary::dictionaryWithDictionary(dictionary)
                                               : NMutableDictionary::dictionary();
    NRef<NNumber> duration = NNumber::numberWithLongLong(clockLocked() / kQDPMicrosecondsPerMillisecond);
    info->setObjectForKey(duration.get(), NSTR("duration"));
    NRef<NData> plist = NPropertyList::dataWithPropertyList(info.get());
    if (!plist) return NResultFail;
    std::vector<uint8_t> trailer;
    qdpAppendVarint(trailer, kTrailerVersion);
    trailer.insert(trailer.end(), plist->bytes(), plist->bytes() + plist->length());
    qdpAppendUInt32LE(trailer, uint32_t(trailer.size()));
    return output_->write(trailer.data(), trailer.size());
}

NResult QDPRecording::finish(NDictionary* dictionary) {
    NLockGuard guard(lock_);
    if (!output_) return NResultOK;
    NResult r = writePacket(kQDPPacketRecordedEnd, kQDPControlChannel, nullptr, 0);
    if (r == NResultOK) r = writeTrailer(dictionary);
    if (r != NResultOK) {
        nlog(kQDPRecordingTag, this, kNLogLevelDebug, "Failed to write final header");
    } else if (MOutputStreamFlush* flushing = ncast<MOutputStreamFlush>(output_.get())) {
        r = flushing->flush();
        if (r != NResultOK) nlog(kQDPRecordingTag, this, kNLogLevelDebug, "Failed to flush");
    }
    output_ = nullptr;
    return r;
}
