// The audio stand-in: the objects of the platform audio interfaces (NCoreAudioApi.h) over the back-end
// in use (NAudioBackend.h: PulseAudio, or the in-process null device). The enumerator class
// (kNClassIdAudioDeviceEnumerator) is registered by `ncoreAudioRegisterClasses`.
#pragma once

#include <memory>

#include "platform/coreaudio/NAudioBackend.h"

// The back-end the enumerator uses from now on (null: PulseAudio, made on first use).
void ncoreAudioUseBackend(std::shared_ptr<NAudioBackend> backend);
std::shared_ptr<NAudioBackend> ncoreAudioBackend();
// Registers the enumerator class with the COM-style class registry.
void ncoreAudioRegisterClasses();
