// Where the viewer's actions reach beyond the viewer and its server connection: the main window's
// hub and chat pages, the Dispatcher's file-transfer window, the keyboard mapper, the lock-message
// requester, and the server-connection operations for screenshots, recordings, clipboard transfers and
// playback speed. The standard targets use the process's own objects where this build has them; a
// target this build lacks logs that the action has nowhere to go, so the choice is never silently
// lost. Start-up code (or a later build's feature) replaces a target with `setCurrent`; tests record
// every call through their own.
//
// Threading: GUI thread only (set at start-up or by a test before the viewer runs).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/NObject.h"

class NString;
class QDKeyMapper;
class QDServerConnection;
class QDViewerWithActions;
class RFBServerSettings;

struct QDViewerActionTargets {
    // The main window opens the hub page of the computer (its machine UID) at the path.
    std::function<void(NString* machineUID, NString* path)> startHubAction;
    std::function<void(NString* machineUID)> startChatWithServer;
    // The Dispatcher opens the file-transfer window for the QDP settings.
    std::function<void(RFBServerSettings* settings)> connectFileTransfer;
    std::function<void()> activateMainWindow;
    std::function<NRef<QDKeyMapper>()> keyMapper;
    // Asks the user for an optional lock message, ending in the viewer's requestScreenLock or
    // cancelScreenLockRequest.
    std::function<void(QDViewerWithActions* viewer)> showLockMessageRequester;
    // The server connection's operations of the same names.
    std::function<void(QDServerConnection* connection)> takeScreenshot;
    std::function<void(QDServerConnection* connection)> startRecording;
    std::function<void(QDServerConnection* connection)> stopRecording;
    std::function<void(QDServerConnection* connection)> sendClipboard;
    std::function<void(QDServerConnection* connection)> getClipboard;
    std::function<void(QDServerConnection* connection)> slowerPlayback;
    std::function<void(QDServerConnection* connection)> fasterPlayback;

    static const QDViewerActionTargets& standard();
    // Replaces the targets the viewers use; an empty function keeps the standard one.
    static void setCurrent(const QDViewerActionTargets& targets);
    static void resetCurrent();
    static const QDViewerActionTargets& current();
};
