// One connect attempt after the transport is open: the session's initialisation (security, ClientInit,
// ServerInit with the Apple session selection, Apple features, encodings and pixel format, the waits
// for the owner), the report of authentication failures and the client callbacks that concern the
// session as a whole.
#include "connection/QDConnectionOptions.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NDestStreamingBuffer.h"
#include "foundation/text/NString.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "settings/RFBSettings.h"

namespace {

constexpr uint64_t kOutputBufferSize = 32768;
// Frame-buffer format codes for 16- and 32-bit pixels (RGB565 and BGRA32).
constexpr int32_t kFrameBufferFormat16 = 3;
constexpr int32_t kFrameBufferFormat32 = 2;
constexpr uint8_t kSharedFlagApple = 0xC1;
constexpr uint8_t kSharedFlag = 1;

// Apple client message numbers the server must allow before they are sent.
enum : int32_t {
    kAppleCommandSetMode = 10,
    kAppleCommandDragEvent = 14,
    kAppleCommandViewerInfo = 33,
    kAppleCommandFileCopy = 34,
    kAppleCommandDropEvent = 32,
};
// The Apple feature number of the server's file requests (its FileCopy feature has the message's number).
constexpr int32_t kAppleFeatureFileRequest = 30;
// The Apple session choices.
enum : int32_t {
    kAppleSessionAsk = 0,
    kAppleSessionShare = 1,
    kAppleSessionVirtual = 2,
};

}  // namespace

NResult RFBConnection::initializeSession(NInputStream* input, NOutputStream* output) {
    buffered_ = NDestStreamingBuffer::bufferWithDestination(output, kOutputBufferSize);
    if (!buffered_) return NResultFail;
    if (!layer_) layer_ = makeLayer();
    if (!layer_) return NResultFail;
    client_ = nnew<RFBClient>(kFrameBufferFormat16, kFrameBufferFormat32, layer_.get(), renderer().get(),
                              rfbSettings_.get());
    client_->setReadDeadline(handshakeDeadline_);
    client_->setStreams(input, buffered_.get());
    client_->setDelegate(this);
    dest_ = client_->destination();
    NResult r;
    if (!skipHandshake_) {
        if ((r = connectAndAuthenticate()).failed()) return r;
        if ((r = sendClientInit()).failed()) return r;
        nlog(kRFBConnTag, this, kNLogLevelInfo, "\n******** client init done. ********\n");
        if ((r = sessionSelect()).failed()) return r;
        nlog(kRFBConnTag, this, kNLogLevelInfo, "\n******** server init done. ********\n");
        if (rfbSettings_->isAppleServer() && (r = appleFeatures()).failed()) return r;
    }
    if (isClipboardEnabled()) {
        initClipboardKeys();
        if ((r = applyClipboardMode(false)).failed()) return r;
    }
    if (isFileTransferEnabled()) setUpFileTransfer();
    if ((r = applyFormats()).failed()) return r;
    applyX11vncLogicalSize();
    threadState_ = kRFBThreadRunning;
    return finishInitialization();
}

// The renderer's own layer over a new frame buffer when it offers one; a plain layer otherwise (a
// headless holder, or no renderer).
NRef<MQDPFrameBufferLayer> RFBConnection::makeLayer() {
    NRef<RFBFramebuffer> frameBuffer = nnew<RFBFramebuffer>();
    NRef<MQDPRenderer> shown = renderer();
    if (MQDPFrameBufferLayerSource* source = ncast<MQDPFrameBufferLayerSource>(shown.get())) {
        NRef<NObject> made = source->newFrameBufferLayer(frameBuffer.get());
        if (MQDPFrameBufferLayer* layer = ncast<MQDPFrameBufferLayer>(made.get())) {
            nlog(kRFBConnTag, this, kNLogLevelDebug, "frame buffer layer from the renderer");
            return NRef<MQDPFrameBufferLayer>(layer);
        }
        nlog(kRFBConnTag, this, kNLogLevelInfo, "the renderer made no frame buffer layer");
        return nullptr;
    }
    return NRef<MQDPFrameBufferLayer>(nnew<RFBFrameBufferLayer>(frameBuffer.get()).get());
}

// What the owner's clipboard menu may offer; the mode itself is negotiated by the clipboard layer.
void RFBConnection::initClipboardKeys() {
    const bool autoSync = (options() & kQDConnectionOptionNoClipboardAutosync) == 0;
    const std::pair<NString*, bool> keys[] = {{NSTR("clipboard.isAutoSyncAvailable"), autoSync},
                                              {NSTR("clipboard.canSendPromises"), false},
                                              {NSTR("clipboard.canUserRequest"), false},
                                              {NSTR("clipboard.canUserSend"), true}};
    for (const auto& [key, value] : keys) {
        (void)rfbSettings_->setObjectForKey(NNumber::numberWithBool(value).get(), key);  // always 0
    }
}

NResult RFBConnection::sendClientInit() {
    const uint8_t flag = rfbSettings_->isAppleServer() ? kSharedFlagApple : kSharedFlag;
    NRef<RFBNetworkDest> dest = dest_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = dest->sendClientInitMessage(flag);
    }
    if ((r = checkCancel(r)).failed())
        nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendClientInitMessage()");
    return r;
}

// Encodings, the server's pixel format and the local frame buffer's depth.
NResult RFBConnection::applyFormats() {
    NResult r = applyEncodingsChange();
    if (r.failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendSetEncodingsMessage()");
        return r;
    }
    nlog(kRFBConnTag, this, kNLogLevelInfo, "setting bpp");
    if ((r = applyServerBpp()).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendSetPixelFormat()");
        return r;
    }
    NRef<RFBClient> client = client_;
    const int32_t depth = sessionFramebufferBpp();
    {
        RFBUnlocked unlocked(lock());
        r = client->setFramebufferBpp(depth);
    }
    if ((r = checkCancel(r)).failed())
        nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in setFramebufferBpp()");
    return r;
}

// The owner confirms the authentication (first connection only), then the layer is shown.
NResult RFBConnection::finishInitialization() {
    if (!skipHandshake_ && !reconnecting_ && !callbacks().initFinished.isEmpty()) {
        resetWake();
        callbacks().initFinished.perform(connectionRef(), 0);
        waitForWake(-1);
        if (cancelled()) return NResultCancelled;
    }
    if (!layerAttached_) {
        if (NRef<MQDPRenderer> shown = renderer()) shown->addLayer(layer_->self());
        layerAttached_ = true;
    }
    nlog(kRFBConnTag, this, kNLogLevelInfo, "\n******** initialization done. ********\n");
    return NResultOK;
}

NResult RFBConnection::sessionSelect() {
    NRef<RFBClient> client = client_;
    bool needed = false, wouldAsk = false;
    NRef<NString> consoleUser;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = client->serverInitMessage(&needed, &consoleUser, &wouldAsk);
    }
    if ((r = checkCancel(r)).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in serverInitMessage()");
        return r;
    }
    while (needed) {
        int32_t choice = kAppleSessionShare;
        if ((r = chooseSession(consoleUser.get(), wouldAsk, &choice)).failed()) return r;
        if (wouldAsk && choice == kAppleSessionShare) choice = kAppleSessionAsk;
        {
            RFBUnlocked unlocked(lock());
            r = dest_->sendAppleSessionSelect(uint8_t(choice));
        }
        if ((r = checkCancel(r)).failed()) return r;
        if (choice == kAppleSessionAsk && !wouldAsk && !rfbCallbacks_.sessionSelectConfirmWait.isEmpty()) {
            if (reconnecting_)
                nlog(kRFBConnTag, this, kNLogLevelInfo, "warning: waiting for accept in reconnect");
            else
                rfbCallbacks_.sessionSelectConfirmWait.perform(connectionRef());
        }
        int32_t repeat = 0;
        {
            RFBUnlocked unlocked(lock());
            r = client->processSessionSelectAckMessage(&repeat);
        }
        if ((r = checkCancel(r)).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in processSessionSelectAckMessage()");
            return r;
        }
        if (!repeat) break;
        if (reconnecting_) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "reconnect: session select error, failing");
            return NResultRFBScreenSharingDeclined;
        }
        resetWake();
        rfbCallbacks_.sessionSelectFailed.perform(connectionRef());
        waitForWake(-1);
        if (cancelled()) return NResultCancelled;
    }
    return r;
}

NResult RFBConnection::chooseSession(NString* consoleUser, bool wouldAsk, int32_t* choice) {
    if (reconnecting_) {
        if (sessionChoice_ == -1) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "we're in reconnect, session select missing");
            return NResultRFBWouldAskInReconnect;
        }
        *choice = sessionChoice_;
        return NResultOK;
    }
    if (options() & kQDConnectionOptionAppleVirtualSession) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "SessionSelect: virtual session forced.");
        *choice = kAppleSessionVirtual;
    } else if (!rfbCallbacks_.sessionSelectRequest.isEmpty()) {
        const bool wouldLogin = rfbSettings_->securityType() == kRFBSecurityVNCPassword;
        resetWake();
        rfbCallbacks_.sessionSelectRequest.perform(connectionRef(), NRef<NString>(consoleUser), wouldAsk,
                                                   wouldLogin);
        waitForWake(-1);
        if (cancelled()) return NResultCancelled;
        *choice = sessionChoice_;
    } else {
        *choice = kAppleSessionShare;
    }
    sessionChoice_ = *choice;
    return NResultOK;
}

NResult RFBConnection::appleFeatures() {
    NRef<RFBClient> client = client_;
    NRef<RFBNetworkDest> dest = dest_;
    NResult r;
    if (client->serverAllowsCommand(kAppleCommandViewerInfo)) {
        NRef<NMutableArray> features = NMutableArray::array();
        std::vector<int32_t> list = {0, 1, 2, 3, 20};
        if (options() & kQDConnectionOptionClipboard) list.push_back(31);
        if (options() & kQDConnectionOptionDragAndDrop) list.push_back(32);
        if (options() & kQDConnectionOptionFileTransfer) {
            list.push_back(kAppleFeatureFileRequest);
            list.push_back(kAppleCommandFileCopy);
        }
        for (int32_t f : list) features->addObject(NNumber::numberWithInt(f).get());
        {
            RFBUnlocked unlocked(lock());
            r = dest->sendAppleViewerInfoMessage(1, 2, 1, 3, 0, 10, 9, 2, features.get());
        }
        if ((r = checkCancel(r)).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendAppleViewerInfoMessage()");
            return r;
        }
    }
    NRef<NString> mode = rfbSettings_->appleEncryptionMode();
    if (mode && mode->isEqual(kRFBAppleEncryptionAllData)) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "setting encryption mode to ENCRYPT_ALL");
        RFBUnlocked unlocked(lock());
        r = dest->sendAppleSetEncryption(1, 1);
    }
    if ((r = checkCancel(r)).failed()) return r;
    if (client->serverAllowsCommand(kAppleCommandSetMode)) {
        {
            RFBUnlocked unlocked(lock());
            r = dest->sendAppleSetModeMessage((options() & kRFBOptionAppleSetMode2) ? 2 : 1);
        }
        if ((r = checkCancel(r)).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendAppleSetModeMessage()");
            return r;
        }
    }
    if ((options() & kQDConnectionOptionDragAndDrop) && client->serverAllowsCommand(kAppleCommandDragEvent) &&
        client->serverAllowsCommand(kAppleCommandDropEvent)) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "setting DnD to enabled.");
        rfbSettings_->setIsDraggingAvailable(true);
    }
    return r;
}

void RFBConnection::failWithError(NResult code) {
    callbacks().initFinished.perform(connectionRef(), code.code());
}

// ---- client callbacks ----

void RFBConnection::rfbClientDidFinishConnecting(RFBClient*, NIntRect dirty, bool complete) {
    NLockGuard guard(lock());
    if (cancelled() || firstUpdateDone_) return;
    if (complete) {
        firstUpdateDone_ = true;
        everConnected_ = true;
        if (reconnecting_) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "finished reconnect");
            ignoreZeroCursor_ = true;
            reconnectAttempts_ = 0;
            reconnectDelay_ = 1.0;
            reconnecting_ = false;
            callbacks().reconnectFinished.perform(connectionRef());
            return;
        }
        // Only an owner that listens is waited for (as for initFinished): without one, the updates
        // simply go on.
        if (callbacks().validated.isEmpty()) return;
        resetWake();
        callbacks().validated.perform(connectionRef());
        waitForWake(-1);
        return;
    }
    if (reconnecting_) return;
    const NIntSize size = layer_->frameBuffer()->physicalSize();
    const int64_t whole = size.width * size.height;
    if (whole > 0) {
        callbacks().fetchProgress.perform(connectionRef(),
                                          int32_t(dirty.size.width * dirty.size.height * 100 / whole));
    }
}

// The update answers the request the loop is waiting on, so the server owes the rest of the screen to
// incremental requests from here on: the next one goes now, and the server prepares the next update
// while this one is read and drawn.
void RFBConnection::rfbClientDidBeginUpdate(RFBClient* client) {
    NIntRect whole;
    {
        NLockGuard guard(lock());
        // Not while changed settings wait: they may change the pixel format, and an update asked for
        // now could come in the old one after it.
        if (cancelled() || !mayRequestEarly_ || autoUpdateOn_ || waitingForDisplayInfo_ || pendingSettings_)
            return;
        mayRequestEarly_ = false;
        whole = frameBufferRect();
    }
    const NResult r = client->requestFramebufferUpdate(true, whole);
    NLockGuard guard(lock());
    // A failed write fails the connection's next write as well; the loop then asks again itself.
    if (r.isOK()) earlyRequestTime_ = double(NClock::monotonicMicroseconds()) / 1e6;
}

void RFBConnection::rfbClientDidFinishUpdate(RFBClient* client, NIntRect, uint32_t copyRects) {
    NLockGuard guard(lock());
    if (cancelled()) return;
    if (rfbSettings_->usesAutomaticEncodings() &&
        linkSpeed_.noteUpdate(client->lastUpdateBytes(), client->lastUpdateMicroseconds(),
                              NClock::monotonicMicroseconds()))
        automaticEncodingsPending_ = true;
    ++updatesCompleted_;
    copyRectsReceived_ += copyRects;
    updateEvent_.signal();
    rfbCallbacks_.updateFinished.perform(connectionRef(), updatesCompleted_);
}

void RFBConnection::rfbClientDidReceiveCursorPosition(RFBClient*, NIntPoint position, int64_t) {
    NLockGuard guard(lock());
    if (cancelled()) return;
    NRef<NString> type = rfbSettings_->serverType();
    if (type && type->isEqual(kRFBServerTypeUltra)) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Ignoring ultra cursor update %d:%d", int(position.x),
             int(position.y));
        return;
    }
    if (ignoreZeroCursor_ && position.x == 0 && position.y == 0) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "ignoring first update");
        return;
    }
    double scale = layer_->frameBuffer()->scale();
    if (scale <= 0) scale = 1.0;
    pointer_ = NPoint{double(int64_t(position.x / scale)), double(int64_t(position.y / scale))};
    callbacks().cursorMoved.perform(connectionRef(), int32_t(pointer_.x), int32_t(pointer_.y));
}

void RFBConnection::rfbClientDidReceiveUserInfo(RFBClient*, NString* user, NBitmap* picture) {
    NLockGuard guard(lock());
    if (cancelled()) return;
    rfbCallbacks_.userInfo.perform(connectionRef(), NRef<NString>(user), NRef<NObject>(picture));
}

void RFBConnection::rfbClientDidReceiveBell(RFBClient*) {
    NLockGuard guard(lock());
    if (!cancelled()) callbacks().bell.perform(connectionRef());
}

void RFBConnection::rfbClientLocalUserClosedConnection(RFBClient*) {
    NLockGuard guard(lock());
    if (!cancelled()) rfbCallbacks_.localUserClosed.perform(connectionRef());
}

void RFBConnection::rfbClientDidReceiveTickle(RFBClient*) {
    nlog(kRFBConnTag, this, kNLogLevelInfo, "tickle.");
}

void RFBConnection::rfbClientDisplaySleepChanged(RFBClient*, bool asleep) {
    NLockGuard guard(lock());
    if (cancelled() || (options() & kQDConnectionOptionNoSleepNotifications)) return;
    rfbCallbacks_.displaySleep.perform(connectionRef(), asleep);
}

void RFBConnection::rfbClientCursorVisibilityChanged(RFBClient*, bool visible) {
    NLockGuard guard(lock());
    if (!cancelled()) callbacks().cursorVisible.perform(connectionRef(), visible);
}
