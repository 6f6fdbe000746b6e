// The figures of the connection-information panel: the per-display video figures and the sound
// figures as plain records, and their dictionaries under the panel's keys.
#pragma once

#include <cstdint>

#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"

// The most displays the statistics describe ("...VideoDisplay0" to "...VideoDisplay9").
constexpr int32_t kQDPStatisticsMaxDisplays = 10;

struct QDPDisplayStatistics {
    int64_t captureDelay = 0;  // microseconds, as the server reported them
    int64_t encodingDelay = 0;
    int64_t bufferDelay = 0;
    int64_t decodingDelay = 0;
    bool hasQuality = false;
    double quality = 0.0;
    bool hasRate = false;
    uint64_t rate = 0;
    NRef<NString> encoderName;
    NRef<NString> inName;
    NRef<NString> encoderDebugInfo;
    uint64_t encoderFrameDelay = 0;
    NRef<NString> decoderName;  // null when not known
    uint64_t layerWidth = 0;
    uint64_t layerHeight = 0;
    double fps = 0.0;
};

struct QDPSoundStatistics {
    int64_t encodingDelay = 0;  // microseconds
    int64_t bufferedTime = 0;   // microseconds
    NRef<NString> encoderName;  // null when not known
    NRef<NString> decoderName;
    double jitter = 0.0;
};

// The display's keys ("kRemoteConnectionQDPVideoCaptureDelay", ...; delays in whole milliseconds).
NRef<NDictionary> qdpDisplayStatisticsDictionary(const QDPDisplayStatistics& statistics);
// The sound keys, added to the dictionary.
void qdpAddSoundStatistics(NMutableDictionary* dictionary, const QDPSoundStatistics& statistics);
// "kRemoteConnectionQDPVideoDisplay<index>".
NRef<NString> qdpDisplayStatisticsKey(int32_t index);
