// The base of every remote session (QDP, VNC, RDP): the computer's settings and what came with them,
// the option word (QDConnectionOptions.h), the connector that opens the path (QDRemoteConnector.h),
// the renderer, the keyboard state, the callback lists through which a session reports its events,
// and the statistics the connection-information texts read. `connectionWithSettings` picks the
// session class for a settings object: the first implementation registered under
// `QDRemoteConnection` whose `acceptsSettings` answers true.
//
// Keyboard: the modifier names the user holds down ("modifier_ctrl", ...) are kept in step with the
// key codes held down on the remote side; every key leaves through the session's `sendKeyCode` or
// `sendXKeysym`. Key codes are logged only as "<REDACTED>": they are what the user types.
//
// All state is guarded by one recursive lock, which the sessions share for their own state
// (`lock()`). Log tag "QDRemoteConn".
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "keyboard/QDKeyTransition.h"
#include "keyboard/QDKeysyms.h"

class NArray;
class NClassFactory;
class NDictionary;
class NInputStream;
class NMutableArray;
class NSocket;
class NSocketInputStream;
class NString;
class MQDPRenderer;
class QDCommonCredential;
class QDKeymap;
class QDRemoteConnectionInitArgs;
class QDRemoteConnector;
class RDGServerSettings;
class RFBServerSettings;
class SSHServerSettings;

// The statistics a live connection publishes (keys "kRemoteConnection...", QDRemoteConnectionInfo.h).
class MQDRemoteConnectionInfo : public virtual MObject {
    N_INTERFACE(MQDRemoteConnectionInfo)
public:
    virtual NRef<NDictionary> connectionStatistics() = 0;
};

// The class name under which the gateway's connection-report service is registered.
constexpr char kQDConnInfoGSName[] = "QDConnInfoGS";

// Dock bounce edges.
enum : int32_t {
    kQDDockEdgeTop = 0,
    kQDDockEdgeLeft = 1,
    kQDDockEdgeRight = 2,
    kQDDockEdgeBottom = 3,
};

// The keysym of Caps Lock.
constexpr uint32_t kQDKeysymCapsLock = kXK_Caps_Lock;

class QDRemoteConnection : public NObject, public MQDRemoteConnectionInfo {
    N_OBJECT(QDRemoteConnection)
public:
    using Ref = NRef<QDRemoteConnection>;
    // The callback lists; the first argument is always the connection.
    struct Callbacks {
        NCallbackList<Ref, int32_t> error;                 // 1 (code)
        NCallbackList<Ref, int32_t> initFinished;          // 2 (code)
        NCallbackList<Ref, int32_t> fetchProgress;         // 3 (percent)
        NCallbackList<Ref> validated;                      // 4 first complete picture
        NCallbackList<Ref, int32_t, int32_t> sizeChanged;  // 5 (width, height)
        NCallbackList<Ref, int32_t, int32_t> cursorMoved;  // 6 (x, y)
        NCallbackList<Ref, NRef<NObject>, int32_t, int32_t, double>
            cursorImage;                                     // 7 (image, hot spot, scale)
        NCallbackList<Ref, bool> cursorVisible;              // 8
        NCallbackList<Ref> settingsChanged;                  // 9
        NCallbackList<Ref> bell;                             // 10
        NCallbackList<Ref, NRef<NString>> reconnectStarted;  // 11 (message or null)
        NCallbackList<Ref> reconnectFinished;                // 12
        NCallbackList<Ref> fileChannelReady;                 // 13
    };

    // The session for the settings, initialised with the arguments; null when no session accepts
    // them. Sessions come from `factory` (null: the shared class factory).
    static NRef<QDRemoteConnection> connectionWithSettings(QDRemoteConnectionInitArgs* args,
                                                           NClassFactory* factory = nullptr);

    void* cast(const char* token) override;

    // ---- lifecycle ----
    virtual NResult initWithArgs(QDRemoteConnectionInitArgs* args);
    virtual bool acceptsSettings(RFBServerSettings* settings) = 0;
    virtual NResult start() = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() = 0;
    virtual void continueWithInit() = 0;
    virtual void pause() = 0;
    virtual NResult resume() = 0;
    // Empties callback lists 1 to 12 (the file-channel list stays).
    virtual void removeAllObservers();

    // ---- what the sessions provide ----
    virtual bool isNonMacRemote() { return true; }
    // One key press or release (an X keysym).
    virtual NResult sendKeyCode(uint32_t keyCode, bool down, uint16_t value1, uint16_t value2) = 0;
    // `value`: the key's character (0 for none).
    virtual NResult sendXKeysym(uint32_t keysym, int32_t value, QDKeysymAction action) = 0;
    virtual NResult sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool flag) = 0;
    virtual NResult sendScrollEvent(int32_t x, int32_t y, float deltaX, float deltaY, bool flag) = 0;
    virtual NResult sendString(NString* text, NString* layout, uint32_t flags) = 0;
    virtual NResult applyLiveSettings(RFBServerSettings* settings) = 0;
    virtual NRef<RFBServerSettings> serverSettings() = 0;
    // QDP answers the server's last message, VNC the failure reason.
    virtual NRef<NString> remoteDesktopName() = 0;
    NRef<NString> failureDescription() { return remoteDesktopName(); }
    // The name the server gives its desktop (a VNC server's, in its ServerInit), or null.
    virtual NRef<NString> serverDesktopName() { return nullptr; }
    virtual bool isInputBlocked() = 0;
    virtual bool sendsKeysEncrypted() = 0;
    virtual bool supportsGestures() = 0;
    virtual bool isInputReady() = 0;
    virtual bool supportsLockScreen() { return false; }
    // The VNC session's answer (the opposite of whether the server lets it control); false here.
    virtual bool controlNotAllowed() { return false; }
    virtual NResult setServerScale(double scale, int32_t value) { return NResultFail; }
    virtual NResult serverScaleState() { return NResultFail; }
    virtual bool hasActiveFileTransfers();

    // ---- pointer and keyboard ----
    virtual NResult sendPointerMove(int32_t buttons, int32_t x, int32_t y);
    virtual NResult sendShortcut(NString* character, NString* layout);
    virtual NResult sendDroidKey(uint16_t keyCode, uint16_t scanCode, int32_t value, bool down);
    virtual NResult changeKeyModifierState(NString* name, bool down);
    virtual NResult setPressedKeyModifiers(NArray* names);
    virtual NResult changeCapsLockState(QDCapsLockChange change);
    virtual NResult bounceDockAtEdge(int32_t edge);
    virtual void releaseAllModifiers();
    virtual NRef<NArray> pressedKeyModifiers();
    // The building blocks the sessions use; the caller holds the lock.
    NResult sendKeystrokes(NArray* stroke);
    bool isModifierPressed(NString* name);
    bool hasShortcutModifier();
    static bool isSpecialKeysym(uint16_t keysym);
    void setModifierMap(NDictionary* map);
    NRef<NDictionary> modifierMap();

    // ---- state ----
    virtual void setRenderer(MQDPRenderer* renderer);
    virtual NRef<MQDPRenderer> renderer();
    virtual NRef<NString> connectionTitle();
    virtual NPoint pointerPosition();
    virtual NPoint secondaryPosition();
    // The remote cursor as the session last reported it (through `reportCursorImage`): its bitmap
    // (null before the first shape), hot spot and scale, and the remote pointer position. The viewer
    // takes them over when it starts to show the session.
    virtual NRef<NObject> cursorImage();
    virtual NIntPoint cursorHotspot();
    double cursorScale();
    virtual NPoint cursorPosition();
    NRef<NDictionary> connectionStatistics() override;

    bool isClipboardEnabled();
    bool isDragAndDropEnabled();
    bool isFileTransferEnabled();
    bool isClipboardAutosyncEnabled();
    bool isSleepNotificationEnabled();
    uint32_t options();
    double serverScale();
    int64_t autoCloseTimeout();  // microseconds; negative: none
    int64_t lastInputTime();
    // "TCP", "UDP" or "Relay" for the cloud data path's mode; null otherwise.
    NRef<NString> transportName();
    // The socket beneath a stream (through wrapping streams); null when there is none.
    static NRef<NSocket> socketOfStream(NInputStream* stream);
    // The socket stream beneath a stream (the one whose socket `socketOfStream` finds); null when none.
    static NRef<NSocketInputStream> socketInputStreamOf(NInputStream* stream);
    NRef<QDRemoteConnector> connector();
    NRef<RFBServerSettings> settings();
    NRef<QDCommonCredential> sharedCredential();
    NRef<SSHServerSettings> sshTunnelSettings();
    NRef<RDGServerSettings> rdGatewaySettings();
    NRef<NObject> reportService();
    NRecursiveLock& lock() { return lock_; }
    Callbacks& callbacks() { return callbacks_; }

protected:
    QDRemoteConnection();
    ~QDRemoteConnection() override;

    // A new connector from the settings, the tunnel, the host map and the option word, in place of
    // the old one (a session's reconnect). The caller holds the lock.
    void renewConnector();
    // Puts a copy of the settings in place of the session's (live settings). The caller holds the lock.
    void replaceSettings(RFBServerSettings* settings);

    // The caps-lock state as the session last set it (the caller holds the lock), and the keymap of
    // the connection (for sessions that type text as key strokes), made at its first use: a session
    // that only shows the screen and passes keys on never needs its tables.
    bool capsLockState() const { return capsLock_; }
    // Keeps a new cursor shape and calls the cursor-image list with it.
    void reportCursorImage(NObject* image, int32_t hotX, int32_t hotY, double scale);
    void setCapsLockState(bool active) { capsLock_ = active; }
    NRef<QDKeymap> keymap();

    // The sessions write these under the lock.
    NRef<NString> title_;
    NPoint pointer_{-1, -1};
    NPoint secondary_{0, 0};
    double serverScale_ = 1.0;
    int32_t readerParameters_[2] = {0, 3};
    int64_t lastInputTime_ = 0;

private:
    NResult syncPressedModifiers();
    NResult collectModifierCodes(NMutableArray* codes);
    int32_t platformKind();

    NRecursiveLock lock_;
    NRef<NClassFactory> classFactory_;  // where the sub-objects come from; null: the shared one
    NRef<NDictionary> hostMap_;
    NRef<NObject> spare_;
    NRef<RFBServerSettings> settings_;
    NRef<QDCommonCredential> sharedCredential_;
    NRef<SSHServerSettings> sshTunnel_;
    NRef<RDGServerSettings> rdGateway_;
    NRef<NMutableArray> requestedModifiers_;
    NRef<NMutableArray> remoteModifiers_;
    std::once_flag keymapMade_;
    NRef<QDKeymap> keymap_;  // made by keymap(), then unchanged
    uint32_t options_ = 0;
    NRef<NDictionary> modifierMap_;
    bool capsLock_ = false;
    NRef<NObject> cursorImage_;
    NIntPoint cursorHotspot_{0, 0};
    double cursorScale_ = 1.0;
    NRef<QDRemoteConnector> connector_;
    NRef<MQDPRenderer> renderer_;
    NRef<NObject> reportService_;
    int64_t autoCloseTimeout_ = -1;
    Callbacks callbacks_;
};
