#include "app/QDSessionInterfaces.h"

#include "connection/MQDAppleGestures.h"
#include "connection/MQDAppleRFBFeatures.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDDesktopSize.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDRemoteConnectionRFB.h"
#include "connection/MQDScreenLocking.h"
#include "connection/QDRemoteConnection.h"
#include "qdp/MQDTabletEvents.h"
#include "qdp/QDRemoteConnectionQDP.h"

QDSessionInterfaces::QDSessionInterfaces() = default;
QDSessionInterfaces::~QDSessionInterfaces() = default;

void QDSessionInterfaces::takeFrom(QDRemoteConnection* session) {
    appleGestures = NRef<MQDAppleGestures>(ncast<MQDAppleGestures>(session));
    tabletEvents = NRef<MQDTabletEvents>(ncast<MQDTabletEvents>(session));
    appleRFBFeatures = NRef<MQDAppleRFBFeatures>(ncast<MQDAppleRFBFeatures>(session));
    rfbConnection = NRef<MQDRemoteConnectionRFB>(ncast<MQDRemoteConnectionRFB>(session));
    clipboardOperations = NRef<MQDClipboardOperations>(ncast<MQDClipboardOperations>(session));
    qdpConnection = NRef<MQDRemoteConnectionQDP>(ncast<MQDRemoteConnectionQDP>(session));
    screenLocking = NRef<MQDScreenLocking>(ncast<MQDScreenLocking>(session));
    playbackControl = NRef<MQDPlaybackControl>(ncast<MQDPlaybackControl>(session));
    recordingControl = NRef<MQDRecordingControl>(ncast<MQDRecordingControl>(session));
    desktopSize = NRef<MQDDesktopSize>(ncast<MQDDesktopSize>(session));
}

void QDSessionInterfaces::clear(bool keepPlayback) {
    appleGestures = nullptr;
    tabletEvents = nullptr;
    appleRFBFeatures = nullptr;
    rfbConnection = nullptr;
    clipboardOperations = nullptr;
    qdpConnection = nullptr;
    screenLocking = nullptr;
    recordingControl = nullptr;
    desktopSize = nullptr;
    if (!keepPlayback) playbackControl = nullptr;
}
