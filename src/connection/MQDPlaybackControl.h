// What a remote session offers for recording and for playing a recording back.
//
// `MQDRecordingControl`: a live session records into a stream between `startRecording` and
// `finishRecording` (or its end); the recording-state listeners hear (recording, 0) when it starts and
// stops. `MQDPlaybackControl`: a session that plays a recording file in place of a live computer, with
// its rate, pause, position, duration and volume; the end-of-recording listeners hear the end of the
// file. Every operation takes the session's lock.
#pragma once

#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class MQDPlaybackControl : public virtual MObject {
    N_INTERFACE(MQDPlaybackControl)
public:
    using EndOfRecordingCallbacks = NCallbackList<NRef<MQDPlaybackControl>>;

    // Before the session starts the stream becomes the recording to play; afterwards playback restarts
    // from the new stream's beginning.
    virtual NResult restartPlayback(NInputStream* stream) = 0;
    virtual bool isPlayback() = 0;
    // 0, or -1 without an open playback.
    virtual NResult setPlaybackRate(int64_t numerator, int64_t denominator) = 0;
    // Seconds.
    virtual double playbackPosition() = 0;
    virtual double playbackDuration() = 0;
    virtual bool isPlaying() = 0;
    virtual void pausePlayback() = 0;
    virtual void resumePlayback() = 0;
    virtual double volume() = 0;
    virtual void setVolume(double volume) = 0;
    virtual EndOfRecordingCallbacks& endOfRecordingCallbacks() = 0;

    // ---- the names other callers use ----
    bool isPlayingBack() { return isPlayback(); }
    NResult setPlaybackStream(NInputStream* stream) { return restartPlayback(stream); }
    EndOfRecordingCallbacks& playbackFinishedCallbacks() { return endOfRecordingCallbacks(); }
};

class MQDRecordingControl : public virtual MObject {
    N_INTERFACE(MQDRecordingControl)
public:
    // (recording, 0)
    using RecordingStateCallbacks = NCallbackList<bool, int32_t>;

    virtual NResult startRecording(NOutputStream* stream) = 0;
    virtual NResult finishRecording() = 0;
    virtual RecordingStateCallbacks& recordingStateCallbacks() = 0;
};
