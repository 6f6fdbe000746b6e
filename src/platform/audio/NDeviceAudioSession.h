// The device audio session: what sound playback asks of the device before it creates its audio
// output. The sound channel takes `shared()`, calls `configure(2, 0)` (mode 2: playback) and starts no
// playback when the status is negative.
//
// An implementation registered with the class factory under "NDeviceAudioSession" serves when there
// is one (this system's is NDeviceAudioSessionPosix, beside it, which looks for a sound output);
// otherwise the plain class does, accepting every request without doing anything.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NDeviceAudioSession : public NObject {
    N_OBJECT(NDeviceAudioSession)
public:
    // The modes callers pass.
    static constexpr int32_t kModePlayback = 2;

    NDeviceAudioSession() = default;
    void* cast(const char* token) override;

    // A new session of the registered implementation, or of the plain class when none is registered
    // (or the registered object is no session); null only when memory runs out. Every call makes a
    // new object.
    static NRef<NDeviceAudioSession> shared();

    // Prepares the session for the mode; the plain class answers 0 and does nothing.
    virtual NResult configure(int32_t mode, int32_t options);

protected:
    ~NDeviceAudioSession() override = default;
};
