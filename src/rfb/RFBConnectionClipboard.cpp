// The clipboard exchange of the VNC session with four kinds of server: Apple servers (AutoPasteboard,
// ClipboardRequest and ClipboardSend with Apple scrap data and promises), servers of the rich
// clipboard (RichClipboardAvailable, Request and Data), servers that announced the extended clipboard
// (capabilities, notify, request, provide) and all others (plain cut text both ways). A clipboard the
// owner hands over waits as the pending clipboard until the message loop sends it; what the server
// sends reaches the owner through the clipboard lists.
#include <string>
#include <vector>

#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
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

// The keys the owner's clipboard menu reads.
void setClipboardKeys(RFBSettings* settings, bool autoSyncAvailable, bool canSendPromises,
                      bool canUserRequest, bool canUserSend) {
    setBool(settings, "clipboard.isAutoSyncAvailable", autoSyncAvailable);
    setBool(settings, "clipboard.canSendPromises", canSendPromises);
    setBool(settings, "clipboard.canUserRequest", canUserRequest);
    setBool(settings, "clipboard.canUserSend", canUserSend);
}

constexpr int32_t kAppleCommandAutoPasteboard = 21;
enum : uint16_t {
    kAutoPasteboardOn = 1,
    kAutoPasteboardOff = 2,
};
// The request id of an Apple data request made while no promises request is outstanding.
constexpr uint32_t kAppleDataRequestId = 0x12345678;
constexpr uint32_t kRichRequestId = 0xFFFFFFFF;

}  // namespace

void RFBConnection::resetClipboardState() {
    pendingClipboard_ = nullptr;
    offeredClipboard_ = nullptr;
    ultraCapsReceived_ = false;
    ultraCaps_ = 0;
    for (uint32_t& max : ultraMaxSizes_) max = 0;
    richServer_ = false;
    richPromisesReceived_ = false;
    richPasteboard_ = nullptr;
    richTypes_ = nullptr;
    richValue_ = -1;
    richDataRequested_ = false;
    richRequestPasteboard_ = nullptr;
    richRequestType_ = nullptr;
    richSequence_ = 0;
    appleRequestId_ = 0;
    clipboardAsked_ = false;
}

bool RFBConnection::isRichServer() {
    return richServer_ || richPromisesReceived_;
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
    NRef<RFBNetworkDest> dest = dest_;
    // What the server sends next is asked for: taken even while automatic synchronisation is off.
    clipboardAsked_ = true;
    if (rfbSettings_->isAppleServer()) {
        const uint32_t id = appleRequestId_ == 0 ? kAppleDataRequestId : 0;
        appleRequestId_ = 0;
        return dest->sendAppleClipboardRequestMessage(false, id);
    }
    if (!isRichServer()) {
        if (!ultraCapsReceived_) return NResultFail;  // a plain server cannot be asked
        NRef<RFBClipboard> asked(ncast<RFBClipboard>(clipboard));
        uint32_t formats = asked ? asked->ultraFormats() : kRFBClipboardText;
        if (!formats) formats = kRFBClipboardText;
        return dest->sendUltraExtendedClipboardMessage(kRFBClipboardRequest | formats, nullptr, 0);
    }
    if (!richPromisesReceived_) return dest->sendRichClipboardRequest(kRichRequestId, nullptr, nullptr);
    NRef<NMutableArray> types = clipboard ? clipboard->types() : nullptr;
    NString* type = types && types->count() ? ncast<NString>(types->objectAtIndexNoRetain(0)) : nullptr;
    if (!type) return NResultFail;
    nlog(kRFBConnTag, this, kNLogLevelDebug, "Requesting RichPasteboard with type: [%s].",
         type->UTF8String());
    return dest->sendRichClipboardRequest(kRichRequestId, richPasteboard_.get(), type);
}

// Message loop: the pending clipboard goes out; a failed send is logged and the session goes on.
NResult RFBConnection::sendPendingClipboard() {
    NRef<RFBClipboard> clipboard = pendingClipboard_;
    pendingClipboard_ = nullptr;
    lastInputTime_ = NClock::monotonicMicroseconds();
    NResult r = sendClipboard(clipboard.get());
    if (r.failed()) nlog(kRFBConnTag, this, kNLogLevelInfo, "clipboard sending failed");
    return checkCancel(NResultOK);
}

NResult RFBConnection::sendClipboard(RFBClipboard* clipboard) {
    if (clipboard->isEmpty()) {
        nlog(kRFBConnTag, this, kNLogLevelWarn, "empty clipboard in sendClipboard.");
        return NResultFail;
    }
    NResult r = NResultFail;
    if (rfbSettings_->isAppleServer()) {
        r = sendAppleClipboard(clipboard, clipboard->isPromiseOnly());
    } else if (isRichServer()) {
        r = sendRichClipboard(clipboard);
    } else if (ultraCapsReceived_) {
        r = sendUltraClipboard(clipboard);
    } else {
        r = sendCutText(clipboard);
    }
    if (!clipboard->isPromiseOnly()) clipboardCallbacks().dataSent.perform(connectionRef(), r.code());
    return r;
}

// The clipboard as Apple scrap data in ClipboardSend (its types without data when only promised).
NResult RFBConnection::sendAppleClipboard(RFBClipboard* clipboard, bool promises) {
    NRef<NMutableData> scrap = clipboard->appleScrapData();
    NRef<RFBNetworkDest> dest = dest_;
    if (!scrap || !dest) return NResultFail;
    RFBUnlocked unlocked(lock());
    return dest->sendAppleClipboardSend(promises, scrap.get());
}

// Promises are announced with a new sequence number; data goes out only for the type the server
// asked for.
NResult RFBConnection::sendRichClipboard(RFBClipboard* clipboard) {
    NRef<RFBNetworkDest> dest = dest_;
    if (clipboard->isPromiseOnly()) {
        richSequence_ += 1;
        NRef<NMutableArray> types = clipboard->types();
        RFBUnlocked unlocked(lock());
        return dest->sendRichClipboardAvailable(uint32_t(richSequence_), NSTR("Apple CFPasteboard general"),
                                                types.get());
    }
    if (!richDataRequested_ || !richRequestType_) return NResultFail;
    richDataRequested_ = false;
    NRef<NData> data = clipboard->dataForType(richRequestType_.get());
    NRef<NString> pasteboard = richRequestPasteboard_, type = richRequestType_;
    RFBUnlocked unlocked(lock());
    return dest->sendRichClipboardData(uint32_t(richSequence_), pasteboard.get(), type.get(), data.get());
}

// An empty promise list: the Apple server forgets what this client promised.
NResult RFBConnection::clearApplePromises() {
    if (!rfbSettings_->isAppleServer() || !client_ ||
        !client_->serverAllowsCommand(kAppleCommandAutoPasteboard))
        return NResultOK;
    NRef<RFBClipboard> empty = nnew<RFBClipboard>();
    return sendAppleClipboard(empty.get(), true);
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

// The clipboard mode of the server's kind: the keys the owner's menu reads, and what the server must
// hear (the Apple AutoPasteboard command, the client's extended-clipboard capabilities).
NResult RFBConnection::applyClipboardMode(bool report) {
    NResult r = NResultOK;
    const bool offered = (options() & kQDConnectionOptionNoClipboardAutosync) == 0;
    const bool autoSync = rfbSettings_->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled);
    if (rfbSettings_->isAppleServer()) {
        r = applyAppleClipboardMode(offered, autoSync);
    } else if (ultraCapsReceived_) {
        setClipboardKeys(rfbSettings_.get(), offered, false, offered ? !autoSync : true,
                         offered ? !autoSync : true);
        std::string data;
        // Data the server sends unasked is wanted only with automatic synchronisation; without it the
        // server announces its clipboard and sends it when the user asks.
        uint32_t flags = RFBClipboard::ultraClientCapabilities(offered && autoSync, &data);
        NRef<RFBNetworkDest> dest = dest_;
        {
            RFBUnlocked unlocked(lock());
            r = dest->sendUltraExtendedClipboardMessage(flags, data.data(), uint32_t(data.size()));
        }
        if (r.failed())
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendUltraExtendedClipboardMessage()");
        r = checkCancel(r);
    } else if (isRichServer()) {
        setClipboardKeys(rfbSettings_.get(), offered, offered, offered ? !autoSync : true,
                         offered ? !autoSync : true);
    }
    if (report) callbacks().settingsChanged.perform(connectionRef());
    return r;
}

NResult RFBConnection::applyAppleClipboardMode(bool offered, bool autoSync) {
    const bool sendsAsClipboard = rfbSettings_->boolForKey(kRFBKeyAppleKeyboardModeSendClipboard);
    if (!client_ || !client_->serverAllowsCommand(kAppleCommandAutoPasteboard) || !offered) {
        setClipboardKeys(rfbSettings_.get(), false, false, !sendsAsClipboard, !sendsAsClipboard);
        return NResultOK;
    }
    uint16_t command = kAutoPasteboardOff;
    if (sendsAsClipboard) {
        setClipboardKeys(rfbSettings_.get(), false, false, false, false);
    } else {
        setClipboardKeys(rfbSettings_.get(), true, true, !autoSync, !autoSync);
        command = autoSync ? kAutoPasteboardOn : kAutoPasteboardOff;
    }
    NRef<RFBNetworkDest> dest = dest_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = dest->sendAppleAutoPasteboardMessage(command);
    }
    if (r.failed()) nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendAppleAutoPasteboardMessage()");
    return checkCancel(r);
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

// The server's clipboard data reach the owner with automatic synchronisation, or when the user asked.
bool RFBConnection::takesServerClipboard() {
    return clipboardAsked_ || rfbSettings_->boolForKey(kRFBKeyClipboardIsAutoSyncEnabled);
}

void RFBConnection::rfbClientDidReceiveCutText(RFBClient*, NString* text) {
    NLockGuard guard(lock());
    nlog(kRFBConnTag, this, kNLogLevelDebug, "rfbClientDidReceiveCutText (len %d)",
         text ? int(text->length()) : -1);
    if (cancelled() || !isClipboardEnabled() || !takesServerClipboard()) return;
    clipboardAsked_ = false;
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
        if (!takesServerClipboard()) {
            // A server that sends its clipboard unasked while automatic synchronisation is off.
            nlog(kRFBConnTag, this, kNLogLevelDebug, "clipboard not asked for, auto sync is off: dropped.");
            return int64_t(remaining);
        }
        clipboardAsked_ = false;
        clipboardCallbacks().dataReceiving.perform(self);
        NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
        r = clipboard->readUltraProvidePayload(flags, reinterpret_cast<const uint8_t*>(data.data()),
                                               remaining);
        clipboardCallbacks().dataReceived.perform(self, NRef<QDClipboard>(clipboard.get()), r.code());
    }
    return int64_t(remaining);
}

// ---- Apple and rich clipboard messages ----

void RFBConnection::rfbClientDidReceiveClipboardResponse(RFBClient*) {
    NLockGuard guard(lock());
    if (!cancelled() && isClipboardEnabled()) clipboardCallbacks().dataReceiving.perform(connectionRef());
}

// The reply to the last promises request lists the server's types; any other reply carries data.
void RFBConnection::rfbClientDidReceiveClipboard(RFBClient*, uint32_t requestId, NData* scrap) {
    NLockGuard guard(lock());
    if (cancelled() || !isClipboardEnabled()) return;
    NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
    if (clipboard->fillWithAppleScrapData(scrap).failed()) return;
    const bool promises = appleRequestId_ != 0 && requestId == appleRequestId_;
    nlog(kRFBConnTag, this, kNLogLevelDebug, "got CB, isOnlyPromises: %d, %N", int(promises),
         clipboard.get());
    if (promises) {
        clipboardCallbacks().promisesReceived.perform(connectionRef(), NRef<QDClipboard>(clipboard.get()));
    } else {
        clipboardCallbacks().dataReceived.perform(connectionRef(), NRef<QDClipboard>(clipboard.get()), 0);
    }
}

void RFBConnection::rfbClientPasteboardChanged(RFBClient*) {
    NLockGuard guard(lock());
    if (cancelled() || !isClipboardEnabled() || !dest_) return;
    nlog(kRFBConnTag, this, kNLogLevelDebug, "requesting promises.");
    uint32_t id = 0;
    while (id == 0) id = nrandomUInt32();
    appleRequestId_ = id;
    NRef<RFBNetworkDest> dest = dest_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = dest->sendAppleClipboardRequestMessage(true, id);
    }
    if (r.failed())
        nlog(kRFBConnTag, this, kNLogLevelWarn, "sendAppleClipboardRequestMessage() failed: %s (%d).",
             nresultName(r), r.code());
}

void RFBConnection::rfbClientPasteboardDataNeeded(RFBClient*) {
    NLockGuard guard(lock());
    if (cancelled() || !isClipboardEnabled()) return;
    nlog(kRFBConnTag, this, kNLogLevelDebug, "requesting clipboard with data.");
    clipboardCallbacks().dataRequested.perform(connectionRef(), NRef<QDClipboard>());
}

void RFBConnection::rfbClientDidReceiveRichClipboardAvailable(RFBClient*, uint32_t value, NString* pasteboard,
                                                              NArray* types) {
    NLockGuard guard(lock());
    if (cancelled()) return;
    nlog(kRFBConnTag, this, kNLogLevelDebug, "receiving RichClipboardAvailable message %d pb [%N]",
         int(value), pasteboard);
    rfbSettings_->setServerType(kRFBServerTypeVine);
    rfbSettings_->setHostOS(kRFBHostOSMacOSX);
    if (!isClipboardEnabled()) return;
    const bool wasRich = isRichServer();
    if (pasteboard && types) {
        NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
        if (clipboard->setPromisedRichTypes(types).failed()) return;
        richPromisesReceived_ = true;
        richPasteboard_ = NRef<NString>(pasteboard);
        richTypes_ = NRef<NArray>(types);
        richValue_ = int64_t(value);
        if (!wasRich) (void)applyClipboardMode(true);  // no message goes out for this kind
        clipboardCallbacks().promisesReceived.perform(connectionRef(), NRef<QDClipboard>(clipboard.get()));
        return;
    }
    richServer_ = true;
    (void)applyClipboardMode(true);  // no message goes out for this kind
}

void RFBConnection::rfbClientDidReceiveRichClipboardRequest(RFBClient*, uint32_t, NString* pasteboard,
                                                            NString* type) {
    NLockGuard guard(lock());
    if (cancelled() || !isClipboardEnabled() || !type || clipboardCallbacks().dataRequested.isEmpty()) return;
    richDataRequested_ = true;
    richRequestPasteboard_ = NRef<NString>(pasteboard);
    richRequestType_ = NRef<NString>(type);
    NRef<RFBClipboard> wanted = nnew<RFBClipboard>();
    NRef<NArray> types = NArray::arrayWithObject(type);
    wanted->setPromisedTypes(types.get());
    clipboardCallbacks().dataRequested.perform(connectionRef(), NRef<QDClipboard>(wanted.get()));
}

void RFBConnection::rfbClientWillReceiveRichClipboardData(RFBClient*) {
    NLockGuard guard(lock());
    if (!cancelled() && isClipboardEnabled()) clipboardCallbacks().dataReceiving.perform(connectionRef());
}

void RFBConnection::rfbClientDidReceiveRichClipboardData(RFBClient*, NString*, NString* type, NData* data) {
    NLockGuard guard(lock());
    if (cancelled() || !isClipboardEnabled() || !type) return;
    NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
    NRef<NData> bytes = data ? NRef<NData>(data) : NRef<NData>(NMutableData::data().get());
    (void)clipboard->setSingleType(type, bytes.get());  // always 0
    clipboardCallbacks().dataReceived.perform(connectionRef(), NRef<QDClipboard>(clipboard.get()), 0);
}
