// The message loop of a connected session: update requests, server messages, the work other threads
// leave pending (settings, server scale, pause, cancel), and the idle limit.
#include "connection/QDRemoteConnection.h"
#include "foundation/NLogger.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NDestStreamingBuffer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

// How long one pass waits for server data before it looks at the work other threads left pending
// (settings, server scale, clipboard, pause, cancel): data that arrives ends the wait at once, and none
// of that work needs a quicker answer. Each pass costs a wake-up of the session's thread: nine observed
// sessions waiting 10 ms at a time spent a sixth of a core on waking alone.
constexpr double kServerDataWait = 0.05;
// An unanswered update request is repeated after this time.
constexpr double kRequestRepeat = 0.2;
constexpr double kPausePing = 1.0;

double nowSeconds() {
    return double(NClock::monotonicMicroseconds()) / 1e6;
}

}  // namespace

NIntRect RFBConnection::frameBufferRect() {
    return NIntRect{{0, 0}, layer_->frameBuffer()->physicalSize()};
}

NResult RFBConnection::runMessageLoop() {
    for (;;) {
        NResult status;
        switch (threadState_) {
            case kRFBThreadRunning:
                status = runningPass();
                break;
            case kRFBThreadPausing:
                status = pausePass();
                break;
            case kRFBThreadCancelling:
                nlog(kRFBConnTag, this, kNLogLevelInfo, "cancelling->cancelled");
                threadState_ = kRFBThreadCancelled;
                return NResultCancelled;
            case kRFBThreadStopping:
                nlog(kRFBConnTag, this, kNLogLevelInfo, "stopping->stopped");
                threadState_ = kRFBThreadStopped;
                return NResultOK;
            case kRFBThreadCancelled:
                return NResultCancelled;
            default:
                break;
        }
        status = checkCancel(status);
        if (status.failed()) {
            if (status != NResultCancelled)
                nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in processServerMessage (%d).",
                     status.code());
            return status;
        }
    }
}

NResult RFBConnection::runningPass() {
    NResult r;
    if (serverScalePending_ && (r = applyServerScale(pendingServerScale_)).failed()) return r;
    // Changed settings may change the pixel format: not while the answer to a request sent as the
    // last update began may be on its way in the old one (the loop reads it first, or drops the
    // request as unanswered after kRequestRepeat, as before).
    if (pendingSettings_ && !(updateRequested_ && earlyRequestOutstanding_) &&
        (r = applySettingsInternal()).failed())
        return r;
    if (pendingClipboard_ && (r = sendPendingClipboard()).failed()) return r;
    if (automaticEncodingsPending_ && (r = applyAutomaticEncodings()).failed()) return r;
    if (fullUpdatePending_ && !waitingForDisplayInfo_ && (r = requestFullUpdate()).failed()) return r;
    if (rfbSettings_->isAppleServer() && rfbSettings_->appleAutoUpdateFramebuffer() &&
        !waitingForDisplayInfo_ && !autoUpdateOn_ && firstUpdateDone_) {
        NIntRect whole = frameBufferRect();
        {
            RFBUnlocked unlocked(lock());
            r = dest_->sendAppleAutoFramebufferUpdate(true, 0, 0, uint16_t(whole.size.width),
                                                      uint16_t(whole.size.height));
        }
        if ((r = checkCancel(r)).failed()) return r;
        autoUpdateOn_ = true;
    }
    if ((r = requestOrRead()).failed()) return r;
    if (fileTransfer_ && fileTransfer_->sessionCount() > 0) lastInputTime_ = NClock::monotonicMicroseconds();
    if (checkIdleLimit()) return NResultRFBIdleLimit;
    // Transfers add data only once everything queued before has gone out.
    if (fileTransfer_ && dest_ && dest_->isSendBufferEmpty()) fileTransfer_->setFirstSessionReady();
    return NResultOK;
}

NResult RFBConnection::requestFullUpdate() {
    NRef<RFBClient> client = client_;
    client->resetUpdateState(false);
    NIntRect whole = frameBufferRect();
    nlog(kRFBConnTag, this, kNLogLevelDebug, "full update requested on %d:%d %d:%d", 0, 0,
         int(whole.size.width), int(whole.size.height));
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = client->requestFramebufferUpdate(false, whole);
    }
    if ((r = checkCancel(r)).failed()) return r;
    fullUpdatePending_ = false;
    fullRequestAnswered_ = false;
    updateRequested_ = true;
    earlyRequestOutstanding_ = false;
    lastRequestTime_ = nowSeconds();
    return r;
}

// Reads one server message when one arrived, or asks for the next update when none is outstanding.
NResult RFBConnection::requestOrRead() {
    NRef<RFBClient> client = client_;
    NResult r;
    if (updateRequested_) {
        {
            RFBUnlocked unlocked(lock());
            r = client->waitForServerData(kServerDataWait);
        }
        if ((r = checkCancel(r)).failed() && r != NResultEmpty && r != NResultTimeout) return r;
        if (r == NResultEmpty || r == NResultTimeout) {
            if (!(autoUpdateOn_ && firstUpdateDone_) && nowSeconds() - lastRequestTime_ > kRequestRepeat) {
                updateRequested_ = false;
                earlyRequestOutstanding_ = false;
            }
            return NResultOK;
        }
        bool wasUpdate = false, displayInfo = false;
        mayRequestEarly_ = !autoUpdateOn_ && !waitingForDisplayInfo_;
        earlyRequestTime_ = 0;
        {
            RFBUnlocked unlocked(lock());
            r = client->readServerMessage(&wasUpdate, &displayInfo);
        }
        mayRequestEarly_ = false;
        if ((r = checkCancel(r)).failed()) return r;
        if (displayInfo) waitingForDisplayInfo_ = false;
        if (wasUpdate) fullRequestAnswered_ = true;
        // The next request went out when this update began: it is the one outstanding now.
        updateRequested_ = earlyRequestTime_ > 0;
        earlyRequestOutstanding_ = updateRequested_;
        if (updateRequested_) lastRequestTime_ = earlyRequestTime_;
        return NResultOK;
    }
    if (!autoUpdateOn_ && !waitingForDisplayInfo_) {
        NIntRect whole = frameBufferRect();
        // Once a whole-screen request has been answered the server owes the rest of the screen to
        // incremental ones: asking for the whole screen again would make a server that answers
        // every such request with its screen layout first (ExtendedDesktopSize) answer with that
        // alone, for ever.
        const bool incremental = firstUpdateDone_ || fullRequestAnswered_;
        {
            RFBUnlocked unlocked(lock());
            r = client->requestFramebufferUpdate(incremental, whole);
        }
        if ((r = checkCancel(r)).failed()) return r;
        lastRequestTime_ = nowSeconds();
    }
    updateRequested_ = true;
    earlyRequestOutstanding_ = false;
    return NResultOK;
}

bool RFBConnection::checkIdleLimit() {
    const int64_t limit = autoCloseTimeout();
    if (idleSuspended_ || limit <= 0) return false;
    if (NClock::monotonicMicroseconds() - lastInputTime_ <= limit) return false;
    nlog(kRFBConnTag, this, kNLogLevelInfo, "idle time limit reached");
    return true;
}

NResult RFBConnection::pausePass() {
    nlog(kRFBConnTag, this, kNLogLevelInfo, "PAUSING");
    NResult r;
    if (autoUpdateOn_) {
        {
            RFBUnlocked unlocked(lock());
            r = dest_->sendAppleAutoFramebufferUpdate(false, 0, 0, 0, 0);
        }
        if ((r = checkCancel(r)).failed()) return r;
        autoUpdateOn_ = false;
    }
    if (rfbSettings_->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled) && isClipboardEnabled() &&
        (r = checkCancel(clearApplePromises())).failed())
        return r;
    threadState_ = kRFBThreadPaused;
    while (threadState_ == kRFBThreadPaused) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Pause ping");
        (void)pauseEvent_.waitWithTimeout(lock(), kPausePing);  // a time-out only pings again
    }
    return checkCancel(r);
}
