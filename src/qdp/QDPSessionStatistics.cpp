#include "qdp/QDPSessionStatistics.h"

#include <string>

#include "foundation/containers/NNumber.h"
#include "qdp/QDPClock.h"

namespace {

void setMilliseconds(NMutableDictionary* d, const char* key, int64_t microseconds) {
    d->setObjectForKey(NNumber::numberWithLongLong(microseconds / kQDPMicrosecondsPerMillisecond).get(),
                       NString::stringWithUTF8String(key).get());
}

void setUnsigned(NMutableDictionary* d, const char* key, uint64_t value) {
    d->setObjectForKey(NNumber::numberWithUnsignedLongLong(value).get(),
                       NString::stringWithUTF8String(key).get());
}

void setDouble(NMutableDictionary* d, const char* key, double value) {
    d->setObjectForKey(NNumber::numberWithDouble(value).get(), NString::stringWithUTF8String(key).get());
}

void setText(NMutableDictionary* d, const char* key, NString* value) {
    if (value) d->setObjectForKey(value, NString::stringWithUTF8String(key).get());
}

}  // namespace

NRef<NDictionary> qdpDisplayStatisticsDictionary(const QDPDisplayStatistics& s) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    setMilliseconds(d.get(), "kRemoteConnectionQDPVideoCaptureDelay", s.captureDelay);
    setMilliseconds(d.get(), "kRemoteConnectionQDPVideoEncodingDelay", s.encodingDelay);
    setMilliseconds(d.get(), "kRemoteConnectionQDPVideoBufferDelay", s.bufferDelay);
    setMilliseconds(d.get(), "kRemoteConnectionQDPVideoDecodingDelay", s.decodingDelay);
    if (s.hasQuality) setDouble(d.get(), "kRemoteConnectionQDPVideoQuality", s.quality);
    if (s.hasRate) setUnsigned(d.get(), "kRemoteConnectionQDPVideoRate", s.rate);
    setText(d.get(), "kRemoteConnectionQDPVideoEncoderName", s.encoderName.get());
    setText(d.get(), "kRemoteConnectionQDPVideoInName", s.inName.get());
    setText(d.get(), "kRemoteConnectionQDPVideoEncoderDebugInfo", s.encoderDebugInfo.get());
    setUnsigned(d.get(), "kRemoteConnectionQDPVideoEncoderFrameDelay", s.encoderFrameDelay);
    setText(d.get(), "kRemoteConnectionQDPVideoDecoderName", s.decoderName.get());
    setUnsigned(d.get(), "kRemoteConnectionPhysWidth", s.layerWidth);
    setUnsigned(d.get(), "kRemoteConnectionPhysHeight", s.layerHeight);
    setDouble(d.get(), "kRemoteConnectionQDPVideoFPS", s.fps);
    return NRef<NDictionary>(d.get());
}

void qdpAddSoundStatistics(NMutableDictionary* d, const QDPSoundStatistics& s) {
    setMilliseconds(d, "kRemoteConnectionQDPAudioEncodingDelay", s.encodingDelay);
    setMilliseconds(d, "kRemoteConnectionQDPAudioBufferedTime", s.bufferedTime);
    setText(d, "kRemoteConnectionQDPAudioEncoderName", s.encoderName.get());
    setText(d, "kRemoteConnectionQDPAudioDecoderName", s.decoderName.get());
    setDouble(d, "kRemoteConnectionQDPAudioJitter", s.jitter);
}

NRef<NString> qdpDisplayStatisticsKey(int32_t index) {
    std::string key = "kRemoteConnectionQDPVideoDisplay" + std::to_string(index);
    return NString::stringWithUTF8String(key.c_str());
}
