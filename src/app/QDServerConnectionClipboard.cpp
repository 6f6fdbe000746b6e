// The server connection's session clipboard: the local clipboard offered to the session when it
// changes (promises or data), the viewer's explicit send and get, the session's requests for local
// data and the remote clipboard written locally. GUI thread; the session's events arrive through the
// main run loop.
//
// Local data leaves only as the session was promised it or as the user sent it: a request for types
// that were not promised, or any request while the viewer only observes or input is blocked, is
// answered with an empty clipboard. Remote promises that leave nothing this system can take after
// filtering ask for nothing. Without automatic synchronisation the remote clipboard arrives only as
// the user asked for it ("Get clipboard"): promises and data that come unasked are left.
#include "app/QDPlatformHelper.h"
#include "app/QDServerConnection.h"
#include "clipboard/QDClipboard.h"
#include "connection/MQDClipboardOperations.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr char kClipTag[] = "ServerConnection";

bool clipSettingBool(RFBServerSettings* settings, NString* key) {
    if (!settings) return false;
    NRef<NObject> value = settings->objectForKey(key);
    NNumber* number = ncast<NNumber>(value.get());
    return number && number->boolValue();
}

bool clipListsType(NArray* types, NString* type) {
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NString* listed = ncast<NString>(types->objectAtIndex(i).get());
        if (listed && listed->isEqual(type)) return true;
    }
    return false;
}

// A copy of the list (the model hands out its own).
NRef<NArray> clipTypesCopy(QDClipboard* clipboard) {
    NRef<NMutableArray> copy = NMutableArray::array();
    NRef<NMutableArray> types = clipboard ? clipboard->types() : nullptr;
    for (uint64_t i = 0; types && i < types->count(); ++i) copy->addObject(types->objectAtIndex(i).get());
    return NRef<NArray>(copy.get());
}

NRef<QDPlatformHelper> clipPlatform() {
    return QDPlatformHelper::shared();
}

}  // namespace

void QDServerConnection::attachClipboard(QDRemoteConnection* session) {
    promisedTypes_ = nullptr;
    clipboardAsked_ = false;
    MQDClipboardOperations* operations = ncast<MQDClipboardOperations>(session);
    if (!operations) return;
    MQDClipboardOperations::ClipboardCallbacks& lists = operations->clipboardCallbacks();
    lists.dataRequested.addMethodOnMainThread(this,
                                              &QDServerConnection::remoteConnectionRequestsClipboardData);
    lists.dataSent.addMethodOnMainThread(this, &QDServerConnection::remoteConnectionClipboardDataSent);
    lists.promisesReceived.addMethodOnMainThread(
        this, &QDServerConnection::remoteConnectionClipboardPromisesReceived);
    lists.dataReceiving.addMethodOnMainThread(this,
                                              &QDServerConnection::remoteConnectionClipboardDataReceiving);
    lists.dataReceived.addMethodOnMainThread(this,
                                             &QDServerConnection::remoteConnectionClipboardDataReceived);
}

void QDServerConnection::detachClipboard(QDRemoteConnection* session) {
    promisedTypes_ = nullptr;
    MQDClipboardOperations* operations = ncast<MQDClipboardOperations>(session);
    if (!operations) return;
    MQDClipboardOperations::ClipboardCallbacks& lists = operations->clipboardCallbacks();
    lists.dataRequested.removeSelectorsForTarget(this);
    lists.dataSent.removeSelectorsForTarget(this);
    lists.promisesReceived.removeSelectorsForTarget(this);
    lists.dataReceiving.removeSelectorsForTarget(this);
    lists.dataReceived.removeSelectorsForTarget(this);
}

void QDServerConnection::pasteboardModified(NRef<NNotification>) {
    nlog(kClipTag, this, kNLogLevelDebug, "notification: pasteboard modified.");
    if (!inputAllowed()) return;
    if (skipNextPasteboardChange_) {
        nlog(kClipTag, this, kNLogLevelDebug, "skipping.");
        skipNextPasteboardChange_ = false;
        return;
    }
    MQDClipboardOperations* operations = interfaces_.clipboardOperations.get();
    if (!remoteConnection_ || !operations) return;
    NRef<RFBServerSettings> current = remoteConnection_->serverSettings();
    if (!current || !clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncAvailable) ||
        !clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncEnabled))
        return;
    NRef<QDClipboard> clipboard = operations->newClipboard();
    if (!clipboard) return;
    NRef<QDPlatformHelper> platform = clipPlatform();
    if (!platform) return;
    NResult r;
    if (clipSettingBool(current.get(), kRFBKeyClipboardCanSendPromises)) {
        nlog(kClipTag, this, kNLogLevelInfo, "server supports promises, retrieving promises.");
        if (platform->copyPromisesToClipboard(clipboard.get()).failed()) return;  // nothing to offer
        promisedTypes_ = clipTypesCopy(clipboard.get());
        r = operations->sendClipboardPromises(clipboard.get());
    } else {
        nlog(kClipTag, this, kNLogLevelInfo, "server doesn't support promises, retrieving entire clipboard.");
        if (platform->copySystemClipboardToModel(clipboard.get()).failed()) return;
        r = operations->sendClipboardData(clipboard.get());
    }
    if (r.failed())
        nlog(kClipTag, this, kNLogLevelWarn, "clipboard could not be offered: %s.", nresultName(r));
}

void QDServerConnection::sendClipboard() {
    nlog(kClipTag, this, kNLogLevelInfo, "sending clipboard.");
    MQDClipboardOperations* operations = interfaces_.clipboardOperations.get();
    if (!inputAllowed()) {
        nlog(kClipTag, this, kNLogLevelInfo, "not sending the clipboard: input is not allowed.");
        return;
    }
    NRef<QDClipboard> clipboard = operations ? operations->newClipboard() : nullptr;
    NRef<QDPlatformHelper> platform = clipPlatform();
    NResult r = clipboard && platform ? platform->copySystemClipboardToModel(clipboard.get()) : NResultFail;
    if (r.isOK()) r = operations->sendClipboardData(clipboard.get());
    if (r.failed()) nlog(kClipTag, this, kNLogLevelWarn, "sending the clipboard failed: %s.", nresultName(r));
}

void QDServerConnection::getClipboard() {
    nlog(kClipTag, this, kNLogLevelInfo, "getting clipboard.");
    MQDClipboardOperations* operations = interfaces_.clipboardOperations.get();
    if (!operations) return;
    NResult r = operations->sendClipboardDataRequest(nullptr);
    if (r.failed()) {
        nlog(kClipTag, this, kNLogLevelWarn, "asking for the clipboard failed: %s.", nresultName(r));
        return;
    }
    clipboardAsked_ = true;
}

bool QDServerConnection::takesRemoteClipboard() {
    if (clipboardAsked_) return true;
    NRef<RFBServerSettings> current = remoteConnection_ ? remoteConnection_->serverSettings() : nullptr;
    return current && clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncAvailable) &&
           clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncEnabled);
}

NRef<QDClipboard> QDServerConnection::answerForRequest(MQDClipboardOperations* operations,
                                                       QDClipboard* requested) {
    NRef<QDClipboard> answer = operations->newClipboard();
    if (!answer) return nullptr;
    NRef<QDPlatformHelper> platform = clipPlatform();
    if (!inputAllowed() || !promisedTypes_ || !platform) {
        nlog(kClipTag, this, kNLogLevelInfo, "clipboard data not promised, returning empty clipboard.");
        return answer;
    }
    // The requested types in their order, else those promised.
    NRef<NArray> wanted = requested ? clipTypesCopy(requested) : nullptr;
    if (!wanted || wanted->count() == 0) wanted = promisedTypes_;
    NResult r = NResultFail;
    for (uint64_t i = 0; i < wanted->count() && r.failed(); ++i) {
        NString* type = ncast<NString>(wanted->objectAtIndex(i).get());
        if (!type || !clipListsType(promisedTypes_.get(), type)) continue;
        r = platform->clipboardDataForType(type, answer.get());
    }
    if (r.failed()) {
        nlog(kClipTag, this, kNLogLevelInfo, "clipboard data fetch failed, returning empty clipboard.");
        answer = operations->newClipboard();
    }
    return answer;
}

void QDServerConnection::remoteConnectionRequestsClipboardData(QDRemoteConnection::Ref,
                                                               NRef<QDClipboard> requested) {
    nlog(kClipTag, this, kNLogLevelDebug, "CALLBACK: C->S: clipboard data requested.");
    nlog(kClipTag, this, kNLogLevelDebug, "%N", requested.get());
    MQDClipboardOperations* operations = interfaces_.clipboardOperations.get();
    if (!remoteConnection_ || !operations) return;
    NRef<QDClipboard> answer = answerForRequest(operations, requested.get());
    if (!answer) return;
    NResult r = operations->sendClipboardData(answer.get());
    if (r.failed())
        nlog(kClipTag, this, kNLogLevelWarn, "answering the clipboard request failed: %s.", nresultName(r));
}

void QDServerConnection::remoteConnectionClipboardDataSent(QDRemoteConnection::Ref, int32_t status) {
    if (!remoteConnection_) return;
    nlog(kClipTag, this, kNLogLevelDebug, "CALLBACK: C->S: clipboard data sent: [%s].", nresultName(status));
}

void QDServerConnection::remoteConnectionClipboardPromisesReceived(QDRemoteConnection::Ref,
                                                                   NRef<QDClipboard> clipboard) {
    if (!remoteConnection_) return;
    nlog(kClipTag, this, kNLogLevelDebug, "CALLBACK: S->C: clipboard promises received %N", clipboard.get());
    if (!framebufferFetched_ || !clipboard) return;
    if (clipboard->hasFileContract()) {
        // The session's clipboard channel handles the contract; its files change the local clipboard.
        skipNextPasteboardChange_ = true;
        return;
    }
    MQDClipboardOperations* operations = interfaces_.clipboardOperations.get();
    if (!operations) return;
    if (!takesRemoteClipboard()) {
        nlog(kClipTag, this, kNLogLevelInfo, "clipboard auto sync is off: the promises are not asked for.");
        return;
    }
    NRef<QDClipboard> filtered = QDPlatformHelper::promisesFor(clipboard.get());
    nlog(kClipTag, this, kNLogLevelDebug, "filtered promises: %N", filtered.get());
    if (filtered->isEmpty()) {
        nlog(kClipTag, this, kNLogLevelInfo, "no promised type can be taken: nothing requested.");
        return;
    }
    NResult r = operations->sendClipboardDataRequest(filtered.get());
    if (r.failed())
        nlog(kClipTag, this, kNLogLevelWarn, "requesting the clipboard failed: %s.", nresultName(r));
}

void QDServerConnection::remoteConnectionClipboardDataReceiving(QDRemoteConnection::Ref) {
    if (!remoteConnection_) return;
    nlog(kClipTag, this, kNLogLevelDebug, "CALLBACK: S->C: clipboard data receiving.");
}

void QDServerConnection::remoteConnectionClipboardDataReceived(QDRemoteConnection::Ref,
                                                               NRef<QDClipboard> clipboard, int32_t status) {
    if (!remoteConnection_) return;
    nlog(kClipTag, this, kNLogLevelDebug, "CALLBACK: S->C: clipboard data received: [%s].",
         nresultName(status));
    if (status != 0) clipboardAsked_ = false;  // what was asked for came, damaged
    if (!framebufferFetched_ || !viewer_ || status != 0 || !clipboard) return;
    if (!takesRemoteClipboard()) {
        nlog(kClipTag, this, kNLogLevelInfo,
             "clipboard auto sync is off: the remote clipboard is not taken.");
        return;
    }
    clipboardAsked_ = false;
    NRef<QDPlatformHelper> platform = clipPlatform();
    if (!platform) return;
    skipNextPasteboardChange_ = true;
    NResult r = platform->fillSystemClipboard(clipboard.get());
    if (r.failed()) {
        // Nothing changed locally: no change is to be skipped.
        skipNextPasteboardChange_ = false;
        nlog(kClipTag, this, kNLogLevelWarn, "the remote clipboard could not be written locally: %s.",
             nresultName(r));
    }
}
