// The optional interfaces of a server connection's protocol session (QDServerConnection.h): gestures,
// tablet events, the VNC extensions, the clipboard, the own protocol, screen locking, playback and
// recording, desktop sizes. `takeFrom` asks the session for each once it is attached; a member stays
// null when the session does not offer that interface. The server connection reads them to relay
// input and live settings and lets them go when it drops the session.
//
// GUI thread only, like the server connection that owns it; no locks. Lives as long as its owner.
#pragma once

#include "foundation/core/NObject.h"

class QDRemoteConnection;
class MQDAppleGestures;
class MQDTabletEvents;
class MQDAppleRFBFeatures;
class MQDRemoteConnectionRFB;
class MQDClipboardOperations;
class MQDRemoteConnectionQDP;
class MQDScreenLocking;
class MQDPlaybackControl;
class MQDRecordingControl;
class MQDDesktopSize;

class QDSessionInterfaces {
public:
    QDSessionInterfaces();
    ~QDSessionInterfaces();
    QDSessionInterfaces(const QDSessionInterfaces&) = delete;
    QDSessionInterfaces& operator=(const QDSessionInterfaces&) = delete;

    // Each interface the session offers (all null for a null session).
    void takeFrom(QDRemoteConnection* session);
    // Lets every interface go; with `keepPlayback`, all but the playback control.
    void clear(bool keepPlayback);

    NRef<MQDAppleGestures> appleGestures;
    NRef<MQDTabletEvents> tabletEvents;
    NRef<MQDAppleRFBFeatures> appleRFBFeatures;
    NRef<MQDRemoteConnectionRFB> rfbConnection;
    NRef<MQDClipboardOperations> clipboardOperations;
    NRef<MQDRemoteConnectionQDP> qdpConnection;
    NRef<MQDScreenLocking> screenLocking;
    NRef<MQDPlaybackControl> playbackControl;
    NRef<MQDRecordingControl> recordingControl;
    NRef<MQDDesktopSize> desktopSize;
};
