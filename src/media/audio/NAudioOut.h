// The audio output: an MMediaDest given a PCM source type and then written PCM samples, with play
// states (0 stopped, 1 playing, 2 paused), a master volume and how much written sound is not yet
// heard. `create` makes the implementation registered under "NAudioOut" (NCoreAudioOutPosix).
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "media/audio/NAudioDevice.h"
#include "media/transforms/NMediaTransform.h"

class NArray;
class NString;

class NAudioOut : public NObject, public MMediaDest {
    N_OBJECT(NAudioOut)
public:
    enum PlayState : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

    static NRef<NAudioOut> create();
    void* cast(const char* token) override;

    virtual NResult setDevice(NAudioDevice* device);
    virtual NRef<NAudioDevice> device();
    // One PCM type (44100 Hz, 2 channels, 16 bits) unless an implementation knows better.
    virtual NRef<NArray> supportedTypes();
    virtual double pendingDuration() = 0;
    virtual int32_t playState() = 0;
    virtual NResult setPlayState(int32_t state) = 0;
    virtual float volume() { return -1.0f; }
    virtual NResult setVolume(float volume);

protected:
    ~NAudioOut() override = default;
};
