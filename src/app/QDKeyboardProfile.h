// The keyboard profile of one session (QDServerConnection.h): which of the key mapper's profiles
// (keyboard/QDKeyMapper.h) fits the remote computer ("macTARN" or "winTARN" for an own-protocol
// computer by its host OS, "macSS" for an Apple VNC server, "winRDP" for RDP, "other" for the rest),
// and the keyboard mode the user chose for that profile (smart, raw, raw with all shortcuts), read
// again whenever the application settings change.
//
// GUI thread only, like the server connection that owns it; no locks. Lives as long as its owner.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class QDKeyMapper;
class RFBServerSettings;

class QDKeyboardProfile {
public:
    // The profile for a session's settings; `hostOS`, when given, is the remote computer's OS name
    // ("macosx", ...).
    static NString* profileFor(RFBServerSettings* settings, NString* hostOS);

    NRef<NString> profile() const { return profile_; }
    void setProfile(NString* profile);
    // Reads the profile's mode from the key mapper; false (the mode unchanged) without a profile or
    // a mapper.
    bool readMode(QDKeyMapper* mapper);
    int32_t mode() const { return mode_; }
    // The mode's name in the user's language; null for an unknown mode.
    NRef<NString> modeName() const;

private:
    NRef<NString> profile_;
    int32_t mode_ = 0;
};
