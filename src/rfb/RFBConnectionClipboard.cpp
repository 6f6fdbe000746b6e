// The clipboard exchange of the VNC session: plain cut text both ways and the extended clipboard
// (capabilities, notify, request, provide). A clipboard the owner hands over waits as the pending
// clipboard until the message loop sends it; what the server sends reaches the owner through the
// clipboard lists.
#include <string>
#include <vector>

#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBClipboard.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

constexpr size_t kUltraMaxCount = 4;
constexpr uint32_t kUltraFormatBits[kUltraMaxCount] = {kRFBClipboardText, kRFBClipboardRTF, kRFBClipboardHTML,
                                                       kRFBClipboardDIB};

void setBool(RFBSettings* settings, const char* key, bool value) {
    (void)settings->setObjectForKey(NNumber::numberWithBool(value).get(),
                                    NString::stringWithUTF8String(key).get());  // always 0
}

}  // namespace

void RFBConnection::resetClipboardState() {
    pendingClipboard_ = nullptr;
    offeredClipboard_ = nullptr;
    ultraCapsReceived_ = false;
    ultraCaps_ = 0;
    for (uint32_t& max : ultraMaxSizes_) max = 0;
}

NRef<QDClipboard> RFBConnection::newClipboard() {
    NLockGuard guard(lock());
    if (!isClipboardEnabled()) return nullptr;
    NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
    if (ultraCapsReceived_) {
        clipboard->setUltraCapabilities(ultraCaps_, ultraMaxSizes_[0], ultraMaxSizes_[1], ultraMaxSizes_[2],
                                        ultraMaxSizes_[3]);
    }
    return NRef<QDClipboard>(clipboard.get());
}

NResult RFBConnection::queueClipboard(QDClipboard* clipboard, bool promises) {
    NLockGuard guard(lock());
    if (!isClipboardEnabled() || !clipboard) return NResultOK;
    if (promises &&
        (!rfbSettings_ || !rfbSettings_->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled) || isInputBlocked()))
        return NResultOK;
    RFBClipboard* own = ncast<RFBClipboard>(clipboard);
    if (!own) return NResultInvalidArguments;
    pendingClipboard_ = NRef<RFBClipboard>(own);
    wake_.signal();
    return NResultOK;
}

NResult RFBConnection::sendClipboardPromises(QDClipboard* clipboard) {
    return queueClipboard(clipboard, true);
}

NResult RFBConnection::sendClipboardData(QDClipboard* clipboard) {
    return queueClipboard(clipboard, false);
}

NResult RFBConnection::sendClipboardDataRequest(QDClipboard* clipboard) {
    NLockGuard guard(lock());
    if (reconnecting_ || !dest_) return NResultRFBReconnectingInput;
    if (!ultraCapsReceived_) return NResultFail;  // a plain server cannot be asked
    NRef<RFBClipboard> asked(ncast<RFBClipboard>(clipboard));
    uint32_t formats = asked ? asked->ultraFormats() : kRFBClipboardText;
    if (!formats) formats = kRFBClipboardText;
    return dest_->sendUltraExtendedClipboardMessage(kRFBClipboardRequest | formats, nullptr, 0);
}

// Message loop: the pending clipboard goes out; a failed send is logged and the session goes on.
NResult RFBConnection::sendPendingClipboard() {
    NRef<RFBClipboard> clipboard = pendingClipboard_;
    pendingClipboard_ = nullptr;
    NResult r = sendClipboard(clipboard.get());
    if (r.failed()) nlog(kRFBConnTag, this, kNLogLevelInfo, "sending the clipboard failed (%d).", r.code());
    return checkCancel(NResultOK);
}

NResult RFBConnection::sendClipboard(RFBClipboard* clipboard) {
    if (clipboard->isEmpty()) {
        nlog(kRFBConnTag, this, kNLogLevelWarn, "empty clipboard in sendClipboard.");
        return NResultFail;
    }
    NResult r = NResultFail;
    if (ultraCapsReceived_) {
        r = sendUltraClipboard(clipboard);
    } else {
        r = sendCutText(clipboard);
    }
    if (!clipboard->isPromiseOnly()) clipboardCallbacks().dataSent.perform(connectionRef(), r.code());
    return r;
}

// ClientCutText: UTF-8 to a server that announced the extended clipboard, else Latin-1.
NResult RFBConnection::sendCutText(RFBClipboard* clipboard) {
    nlog(kRFBConnTag, this, kNLogLevelDebug, "sending ClientCutText.");
    NRef<NString> text = clipboard->string();
    std::string bytes = RFBClipboard::cutTextBytes(text.get(), ultraCapsReceived_);
    if (bytes.empty() || bytes.size() > RFBClient::kMaxCutText) return NResultFail;
    NRef<RFBNetworkDest> dest = dest_;
    RFBUnlocked unlocked(lock());
    return dest->sendClientCutText(bytes.data(), uint32_t(bytes.size()));
}

// A server that takes notifications hears of the formats and asks for the data when it needs it;
// any other gets the data at once.
NResult RFBConnection::sendUltraClipboard(RFBClipboard* clipboard) {
    clipboard->setUltraCapabilities(ultraCaps_, ultraMaxSizes_[0], ultraMaxSizes_[1], ultraMaxSizes_[2],
                                    ultraMaxSizes_[3]);
    if (!(ultraCaps_ & kRFBClipboardNotify)) {
        // Servers that take no notifications may also have no handler for provided data: the text
        // goes as plain cut text too.
        NResult r = provideUltraClipboard(clipboard);
        if (r.failed()) return r;
        return sendCutText(clipboard);
    }
    uint32_t formats = clipboard->ultraFormats() & ultraCaps_ & kRFBClipboardFormats;
    offeredClipboard_ = NRef<RFBClipboard>(clipboard);
    NRef<RFBNetworkDest> dest = dest_;
    RFBUnlocked unlocked(lock());
    return dest->sendUltraExtendedClipboardMessage(kRFBClipboardNotify | formats, nullptr, 0);
}

NResult RFBConnection::provideUltraClipboard(RFBClipboard* clipboard) {
    uint32_t flags = 0;
    std::string payload;
    NResult r = clipboard->ultraProvidePayload(&flags, &payload);
    if (r.failed()) return r;
    NRef<RFBNetworkDest> dest = dest_;
    if (!dest) return NResultFail;
    RFBUnlocked unlocked(lock());
    return dest->sendUltraExtendedClipboardMessage(flags, payload.data(), uint32_t(payload.size()));
}

// The clipboard mode of a server with the extended clipboard: the keys the owner's menu reads, and
// the client's capabilities.
NResult RFBConnection::applyClipboardMode(bool report) {
    NResult r = NResultOK;
    if (ultraCapsReceived_) {
        const bool offered = (options() & kQDConnectionOptionNoClipboardAutosync) == 0;
        const bool autoSync = rfbSettings_->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled);
        setBool(rfbSettings_.get(), "clipboard.isAutoSyncAvailable", offered);
        setBool(rfbSettings_.get(), "clipboard.canSendPromises", false);
        setBool(rfbSettings_.get(), "clipboard.canUserRequest", offered ? !autoSync : true);
        setBool(rfbSettings_.get(), "clipboard.canUserSend", offered ? !autoSync : true);
        std::string data;
        // The server's data is wanted whenever it may come: automatically or on the user's request.
        uint32_t flags = RFBClipboard::ultraClientCapabilities(true, &data);
        NRef<RFBNetworkDest> dest = dest_;
        {
            RFBUnlocked unlocked(lock());
            r = dest->sendUltraExtendedClipboardMessage(flags, data.data(), uint32_t(data.size()));
        }
        if (r.failed())
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendUltraExtendedClipboardMessage()");
        r = checkCancel(r);
    }
    if (report) callbacks().settingsChanged.perform(connectionRef());
    return r;
}

void RFBConnection::readUltraCapabilities(uint32_t flags, const std::string& data) {
    ultraCaps_ = flags;
    size_t at = 0;
    for (size_t i = 0; i < kUltraMaxCount; ++i) {
        if (!(flags & kUltraFormatBits[i]) || data.size() - at < 4) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + at;
        ultraMaxSizes_[i] = rfbReadU32(p);
        at += 4;
    }
    if (ultraCapsReceived_) return;
    ultraCapsReceived_ = true;
    (void)applyClipboardMode(true);  // a failed send shows on the next read
}

// ---- what the server sends ----

void RFBConnection::rfbClientDidReceiveCutText(RFBClient*, NString* text) {
    NLockGuard guard(lock());
    nlog(kRFBConnTag, this, kNLogLevelDebug, "rfbClientDidReceiveCutText (len %d)",
         text ? int(text->length()) : -1);
    if (cancelled() || !isClipboardEnabled() || !rfbSettings_->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled))
        return;
    NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
    if (clipboard->setString(text).failed()) return;
    clipboardCallbacks().dataReceived.perform(connectionRef(), NRef<QDClipboard>(clipboard.get()), 0);
}

int64_t RFBConnection::rfbClientDidReceiveUltraClipboard(RFBClient*, uint32_t flags, RFBNetworkSource* source,
                                                         uint64_t remaining) {
    // The payload is taken only up to the cut-text limit; a longer one is drained by the reader.
    if (remaining > RFBClient::kMaxCutText) {
        nlog(kRFBConnTag, this, kNLogLevelWarn,
             "extended clipboard message of %llu bytes is too long, dropped.", (unsigned long long)remaining);
        return 0;
    }
    std::string data(remaining, '\0');
    NResult r = remaining ? source->readExactly(data.data(), remaining) : NResultOK;
    if (r.failed()) return r.code();
    NLockGuard guard(lock());
    if (cancelled() || !isClipboardEnabled()) return int64_t(remaining);
    Ref self = connectionRef();
    if (flags & kRFBClipboardCaps) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Ultra: caps %8.8x", flags);
        readUltraCapabilities(flags, data);
    } else if (flags & kRFBClipboardRequest) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Ultra: cliprequest");
        NRef<RFBClipboard> offered = offeredClipboard_;
        if (offered) (void)provideUltraClipboard(offered.get());  // a failed send shows on the next read
    } else if (flags & kRFBClipboardNotify) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Ultra: clipnotify");
        uint32_t formats = flags & kRFBClipboardFormats;
        if (formats && rfbSettings_->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled)) {
            NRef<RFBClipboard> promises = nnew<RFBClipboard>();
            promises->setUltraPromises(formats);
            clipboardCallbacks().promisesReceived.perform(self, NRef<QDClipboard>(promises.get()));
        }
    } else if (flags & kRFBClipboardProvide) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Ultra: clipProvide");
        clipboardCallbacks().dataReceiving.perform(self);
        NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
        r = clipboard->readUltraProvidePayload(flags, reinterpret_cast<const uint8_t*>(data.data()),
                                               remaining);
        clipboardCallbacks().dataReceived.perform(self, NRef<QDClipboard>(clipboard.get()), r.code());
    }
    return int64_t(remaining);
}
