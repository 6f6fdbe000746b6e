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
#include "app/QDServerConnectionClipboard.h"
#include "app/QDPlatformHelper.h"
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

void QDServerConnectionClipboard::sessionAttached() {
    promisedTypes_ = nullptr;
    asked_ = false;
}

void QDServerConnectionClipboard::sessionDetached() {
    promisedTypes_ = nullptr;
}

void QDServerConnectionClipboard::localClipboardChanged(const Session& s) {
    nlog(kClipTag, logObject_, kNLogLevelDebug, "notification: pasteboard modified.");
    if (!s.inputAllowed) return;
    if (skipNextPasteboardChange_) {
        nlog(kClipTag, logObject_, kNLogLevelDebug, "skipping.");
        skipNextPasteboardChange_ = false;
        return;
    }
    MQDClipboardOperations* operations = s.operations;
    if (!s.hasSession || !operations) return;
    NRef<RFBServerSettings> current = s.settings();
    if (!current || !clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncAvailable) ||
        !clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncEnabled))
        return;
    NRef<QDClipboard> clipboard = operations->newClipboard();
    if (!clipboard) return;
    NRef<QDPlatformHelper> platform = clipPlatform();
    if (!platform) return;
    NResult r;
    if (clipSettingBool(current.get(), kRFBKeyClipboardCanSendPromises)) {
        nlog(kClipTag, logObject_, kNLogLevelInfo, "server supports promises, retrieving promises.");
        if (platform->copyPromisesToClipboard(clipboard.get()).failed()) return;  // nothing to offer
        promisedTypes_ = clipTypesCopy(clipboard.get());
        r = operations->sendClipboardPromises(clipboard.get());
    } else {
        nlog(kClipTag, logObject_, kNLogLevelInfo,
             "server doesn't support promises, retrieving entire clipboard.");
        if (platform->copySystemClipboardToModel(clipboard.get()).failed()) return;
        r = operations->sendClipboardData(clipboard.get());
    }
    if (r.failed())
        nlog(kClipTag, logObject_, kNLogLevelWarn, "clipboard could not be offered: %s.", nresultName(r));
}

void QDServerConnectionClipboard::send(const Session& s) {
    nlog(kClipTag, logObject_, kNLogLevelInfo, "sending clipboard.");
    MQDClipboardOperations* operations = s.operations;
    if (!s.inputAllowed) {
        nlog(kClipTag, logObject_, kNLogLevelInfo, "not sending the clipboard: input is not allowed.");
        return;
    }
    NRef<QDClipboard> clipboard = operations ? operations->newClipboard() : nullptr;
    NRef<QDPlatformHelper> platform = clipPlatform();
    NResult r = clipboard && platform ? platform->copySystemClipboardToModel(clipboard.get()) : NResultFail;
    if (r.isOK()) r = operations->sendClipboardData(clipboard.get());
    if (r.failed())
        nlog(kClipTag, logObject_, kNLogLevelWarn, "sending the clipboard failed: %s.", nresultName(r));
}

void QDServerConnectionClipboard::get(const Session& s) {
    nlog(kClipTag, logObject_, kNLogLevelInfo, "getting clipboard.");
    MQDClipboardOperations* operations = s.operations;
    if (!operations) return;
    NResult r = operations->sendClipboardDataRequest(nullptr);
    if (r.failed()) {
        nlog(kClipTag, logObject_, kNLogLevelWarn, "asking for the clipboard failed: %s.", nresultName(r));
        return;
    }
    asked_ = true;
}

bool QDServerConnectionClipboard::takesRemoteClipboard(const Session& s) const {
    if (asked_) return true;
    NRef<RFBServerSettings> current = s.hasSession ? s.settings() : nullptr;
    return current && clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncAvailable) &&
           clipSettingBool(current.get(), kRFBKeyClipboardIsAutoSyncEnabled);
}

NRef<QDClipboard> QDServerConnectionClipboard::answerForRequest(const Session& s, QDClipboard* requested) {
    MQDClipboardOperations* operations = s.operations;
    if (!operations) return nullptr;
    NRef<QDClipboard> answer = operations->newClipboard();
    if (!answer) return nullptr;
    NRef<QDPlatformHelper> platform = clipPlatform();
    if (!s.inputAllowed || !promisedTypes_ || !platform) {
        nlog(kClipTag, logObject_, kNLogLevelInfo, "clipboard data not promised, returning empty clipboard.");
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
        nlog(kClipTag, logObject_, kNLogLevelInfo, "clipboard data fetch failed, returning empty clipboard.");
        answer = operations->newClipboard();
    }
    return answer;
}

void QDServerConnectionClipboard::dataRequested(const Session& s, QDClipboard* requested) {
    nlog(kClipTag, logObject_, kNLogLevelDebug, "CALLBACK: C->S: clipboard data requested.");
    nlog(kClipTag, logObject_, kNLogLevelDebug, "%N", requested);
    MQDClipboardOperations* operations = s.operations;
    if (!s.hasSession || !operations) return;
    NRef<QDClipboard> answer = answerForRequest(s, requested);
    if (!answer) return;
    NResult r = operations->sendClipboardData(answer.get());
    if (r.failed())
        nlog(kClipTag, logObject_, kNLogLevelWarn, "answering the clipboard request failed: %s.",
             nresultName(r));
}

void QDServerConnectionClipboard::dataSent(const Session& s, int32_t status) {
    if (!s.hasSession) return;
    nlog(kClipTag, logObject_, kNLogLevelDebug, "CALLBACK: C->S: clipboard data sent: [%s].",
         nresultName(status));
}

void QDServerConnectionClipboard::promisesReceived(const Session& s, QDClipboard* clipboard) {
    if (!s.hasSession) return;
    nlog(kClipTag, logObject_, kNLogLevelDebug, "CALLBACK: S->C: clipboard promises received %N", clipboard);
    if (!s.screenShown || !clipboard) return;
    if (clipboard->hasFileContract()) {
        // The session's clipboard channel handles the contract; its files change the local clipboard.
        skipNextPasteboardChange_ = true;
        return;
    }
    MQDClipboardOperations* operations = s.operations;
    if (!operations) return;
    if (!takesRemoteClipboard(s)) {
        nlog(kClipTag, logObject_, kNLogLevelInfo,
             "clipboard auto sync is off: the promises are not asked for.");
        return;
    }
    NRef<QDClipboard> filtered = QDPlatformHelper::promisesFor(clipboard);
    nlog(kClipTag, logObject_, kNLogLevelDebug, "filtered promises: %N", filtered.get());
    if (filtered->isEmpty()) {
        nlog(kClipTag, logObject_, kNLogLevelInfo, "no promised type can be taken: nothing requested.");
        return;
    }
    NResult r = operations->sendClipboardDataRequest(filtered.get());
    if (r.failed())
        nlog(kClipTag, logObject_, kNLogLevelWarn, "requesting the clipboard failed: %s.", nresultName(r));
}

void QDServerConnectionClipboard::dataReceiving(const Session& s) {
    if (!s.hasSession) return;
    nlog(kClipTag, logObject_, kNLogLevelDebug, "CALLBACK: S->C: clipboard data receiving.");
}

void QDServerConnectionClipboard::dataReceived(const Session& s, QDClipboard* clipboard, int32_t status) {
    if (!s.hasSession) return;
    nlog(kClipTag, logObject_, kNLogLevelDebug, "CALLBACK: S->C: clipboard data received: [%s].",
         nresultName(status));
    if (status != 0) asked_ = false;  // what was asked for came, damaged
    if (!s.screenShown || !s.hasViewer || status != 0 || !clipboard) return;
    if (!takesRemoteClipboard(s)) {
        nlog(kClipTag, logObject_, kNLogLevelInfo,
             "clipboard auto sync is off: the remote clipboard is not taken.");
        return;
    }
    asked_ = false;
    NRef<QDPlatformHelper> platform = clipPlatform();
    if (!platform) return;
    skipNextPasteboardChange_ = true;
    NResult r = platform->fillSystemClipboard(clipboard);
    if (r.failed()) {
        // Nothing changed locally: no change is to be skipped.
        skipNextPasteboardChange_ = false;
        nlog(kClipTag, logObject_, kNLogLevelWarn, "the remote clipboard could not be written locally: %s.",
             nresultName(r));
    }
}
