// The live settings of one server connection's session: what the viewer changes while the session
// runs (server OS, display, colour depth, the Apple server's scaling, quality and display type, the RDP
// scale, the TARN quality and display modes, clipboard synchronisation, the cursor and sound
// switches). Each change is made on the session's current settings, only where the settings are of
// the class it needs, and handed back to the session to apply. The server connection keeps one and
// forwards the viewer's changes to it, telling it at each call how to reach the session (`Session`).
//
// Threads: GUI thread only. Lifetime: a member of its server connection.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class RFBServerSettings;

class QDServerConnectionLiveSettings {
public:
    // How the live settings reach the session at the moment of a call; without a session both are
    // empty and every change does nothing.
    struct Session {
        // The session's current settings (null: none to change).
        std::function<NRef<RFBServerSettings>()> settings;
        // Hands the changed settings to the session.
        std::function<void(RFBServerSettings*)> apply;
    };

    // `logObject`: the object the log lines name (the server connection).
    explicit QDServerConnectionLiveSettings(const void* logObject) : logObject_(logObject) {}

    void setServerOS(const Session& session, NString* os);  // VNC
    void setDisplay(const Session& session, uint32_t index);
    void setBitsPerPixel(const Session& session, int32_t bpp);  // VNC
    void toggleAppleScaling(const Session& session);            // VNC
    void setAppleQuality(const Session& session, NString* quality);
    void setAppleDisplayType(const Session& session, bool isVirtual);
    void setRDPScale(const Session& session, NString* scale);
    void setQDPQuality(const Session& session, NString* quality);
    // Displays 0 to 9 (the ones with a mode key); another index changes nothing.
    void setDisplayMode(const Session& session, uint32_t displayIndex, NObject* mode);  // TARN
    void setClipboardAutoSyncEnabled(const Session& session, bool enabled);
    void toggleClipboardAutoSync(const Session& session);
    void toggleHideLocalCursor(const Session& session);
    void toggleAlwaysShowCursor(const Session& session);
    void toggleSound(const Session& session);  // TARN

private:
    // `change` gets the session's settings (already of the required class when `requiredClass` is
    // given) and answers whether it changed them; changed settings go back to the session.
    void change(const Session& session, const char* requiredClass,
                const std::function<bool(RFBServerSettings*)>& change);
    void toggleBool(const Session& session, const char* requiredClass, NString* key, const char* message);

    const void* logObject_;
};
