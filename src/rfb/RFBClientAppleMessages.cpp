// RFBClient: the server messages of the Apple servers (MiscStatus, clipboard response, drag event; the
// file request and file copy are read with the file transfer, RFBClientFileTransfer.cpp) and of the
// rich-clipboard extension. Every size the server announces is
// checked against kMaxAppleData before anything is allocated; a larger one ends the connection with
// NResultFBInvalidMessageFormat.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NZLibHelper.h"
#include "foundation/text/NString.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBClientText.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/RFBWire.h"

namespace {

constexpr char kRFBClientAppleMessagesTag[] = "RFBClient";
constexpr uint64_t kMaxAppleData = RFBClient::kMaxCutText;

enum : uint16_t {
    kMiscLocalUserClosed = 1,
    kMiscPasteboardChanged = 2,
    kMiscPasteboardDataNeeded = 3,
    kMiscTickle = 4,
    kMiscDisplaySleep = 5,
    kMiscDisplayWake = 6,
    kMiscCursorHidden = 11,
    kMiscCursorVisible = 12,
};

NRef<NData> dataOf(const std::vector<uint8_t>& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

}  // namespace

NResult RFBClient::readExactBytes(uint64_t length, std::vector<uint8_t>* out) {
    if (length > kMaxAppleData) {
        nlog(kRFBClientAppleMessagesTag, this, kNLogLevelWarn, "announced length %llu is too long.",
             (unsigned long long)length);
        return NResultFBInvalidMessageFormat;
    }
    out->resize(length);
    return length ? source_->readExactly(out->data(), length) : NResultOK;
}

NResult RFBClient::readAppleMiscStatus() {
    uint8_t bytes[7];
    NResult r = source_->readExactly(bytes, sizeof bytes);
    if (r.failed()) return r;
    // The delegate is called without the client's lock: it takes the session's, which the session
    // holds while it calls the client.
    MRFBClientDelegate* d = delegate();
    if (!d) return r;
    const uint16_t code = rfbReadU16(bytes + 5);
    switch (code) {
        case kMiscLocalUserClosed:
            nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
                 "MiscStatus: rfbAppleServerMiscStatusLocalUserClosedConnection");
            {
                NLockGuard guard(lock_);
                closedByRemoteUser_ = true;
            }
            d->rfbClientLocalUserClosedConnection(this);
            break;
        case kMiscPasteboardChanged:
            nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
                 "MiscStatus: rfbAppleServerMiscStatusPasteboardChanged");
            d->rfbClientPasteboardChanged(this);
            break;
        case kMiscPasteboardDataNeeded:
            nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
                 "MiscStatus: rfbAppleServerMiscStatusPasteboardDataNeeded");
            d->rfbClientPasteboardDataNeeded(this);
            break;
        case kMiscTickle:
            nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
                 "MiscStatus: rfbAppleServerMiscStatusTickle");
            d->rfbClientDidReceiveTickle(this);
            break;
        case kMiscDisplaySleep:
        case kMiscDisplayWake:
            nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
                 code == kMiscDisplaySleep ? "MiscStatus: rfbAppleServerMiscStatusDisplaySleep"
                                           : "MiscStatus: rfbAppleServerMiscStatusDisplayWake");
            d->rfbClientDisplaySleepChanged(this, code == kMiscDisplaySleep);
            break;
        case kMiscCursorHidden:
        case kMiscCursorVisible:
            nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
                 code == kMiscCursorHidden ? "MiscStatus: rfbAppleServerMiscStatusCursorHidden"
                                           : "MiscStatus: rfbAppleServerMiscStatusCursorVisible");
            d->rfbClientCursorVisibilityChanged(this, code == kMiscCursorVisible);
            break;
        default:
            nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo, "MiscStatus: unknown code %d.", int(code));
            break;
    }
    return r;
}

NResult RFBClient::readAppleServerClipboardResponse() {
    nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
         "receiving Apple ServerClipboardResponse message.");
    uint8_t bytes[15];
    NResult r = source_->readExactly(bytes, sizeof bytes);
    if (r.failed()) return r;
    const uint32_t requestId = rfbReadU32(bytes + 3), size = rfbReadU32(bytes + 7),
                   compressed = rfbReadU32(bytes + 11);
    nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
         "ServerClipboardResponse: requestId 0x%8.8X, uncompressed size %d, compressed size %d.", requestId,
         int(size), int(compressed));
    if (size > kMaxAppleData) return NResultFBInvalidMessageFormat;
    MRFBClientDelegate* d = delegate();
    if (size && d) d->rfbClientDidReceiveClipboardResponse(this);
    std::vector<uint8_t> input;
    if ((r = readExactBytes(compressed, &input)).failed() || size == 0) return r;
    std::vector<uint8_t> output(size);
    uint64_t produced = 0;
    // A short or damaged stream still hands over what it produced.
    (void)NZLibHelper::helper()->decompressBuffer(input.data(), input.size(), output.data(), output.size(),
                                                  &produced);
    output.resize(produced);
    NRef<NData> data = dataOf(output);
    if (d) d->rfbClientDidReceiveClipboard(this, requestId, data.get());
    return NResultOK;
}

NResult RFBClient::readAppleServerDragEvent() {
    nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo, "Apple ServerDragEvent message.");
    uint8_t bytes[15];
    NResult r = source_->readExactly(bytes, sizeof bytes);
    if (r.failed()) return r;
    const uint32_t sessionId = rfbReadU32(bytes + 3), size = rfbReadU32(bytes + 7),
                   compressed = rfbReadU32(bytes + 11);
    nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo,
         "Apple ServerDragEvent: pasteboardSessionID 0x%8.8X, uncompressedSize %d, compressedSize %d",
         sessionId, int(size), int(compressed));
    if (size > kMaxAppleData) return NResultFBInvalidMessageFormat;
    std::vector<uint8_t> input;
    if ((r = readExactBytes(compressed, &input)).failed()) return r;
    if (size == 0) {
        nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo, "received scrap data is empty.");
        return NResultOK;
    }
    std::vector<uint8_t> output(size);
    uint64_t produced = 0;
    r = NZLibHelper::helper()->decompressBuffer(input.data(), input.size(), output.data(), output.size(),
                                                &produced);
    if (r.failed() && produced < size) {
        nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo, "error: inflate() %d.", r.code());
        return NResultFail;
    }
    MRFBClientDelegate* d = delegate();
    NRef<NData> data = dataOf(output);
    if (d) d->rfbClientDidReceiveDragEvent(this, sessionId, data.get());
    return NResultOK;
}

// ---- rich clipboard: 3 pad, U32 id, then U32-counted UTF-8 strings ----

NResult RFBClient::readRichString(NRef<NString>* text) {
    uint8_t count[4];
    NResult r = source_->readExactly(count, 4);
    if (r.failed()) return r;
    std::vector<uint8_t> bytes;
    if ((r = readExactBytes(rfbReadU32(count), &bytes)).failed()) return r;
    *text = bytes.empty() ? nullptr : rfbTextOf(bytes.data(), bytes.size());
    return NResultOK;
}

NResult RFBClient::readRichClipboard(uint8_t type) {
    uint8_t header[7];
    NResult r = source_->readExactly(header, sizeof header);
    if (r.failed()) return r;
    const uint32_t id = rfbReadU32(header + 3);
    MRFBClientDelegate* d = delegate();
    NRef<NString> pasteboard, second;
    if (type == kRFBServerRichClipboardAvailable) {
        nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo, "receiving RichClipboardAvailable message.");
        NRef<NArray> types;
        if (id != 0) {
            if ((r = readRichString(&pasteboard)).failed() || (r = readRichString(&second)).failed())
                return r;
            if (second) types = second->componentsSeparatedByString(NSTR("\t"));
        }
        if (d) d->rfbClientDidReceiveRichClipboardAvailable(this, id, pasteboard.get(), types.get());
        return NResultOK;
    }
    if ((r = readRichString(&pasteboard)).failed() || (r = readRichString(&second)).failed()) return r;
    if (type == kRFBServerRichClipboardRequest) {
        nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo, "receiving RichClipboardRequest message.");
        if (d) d->rfbClientDidReceiveRichClipboardRequest(this, id, pasteboard.get(), second.get());
        return NResultOK;
    }
    nlog(kRFBClientAppleMessagesTag, this, kNLogLevelInfo, "receiving RichClipboardData message.");
    if (d) d->rfbClientWillReceiveRichClipboardData(this);
    uint8_t count[4];
    if ((r = source_->readExactly(count, 4)).failed()) return r;
    std::vector<uint8_t> bytes;
    if ((r = readExactBytes(rfbReadU32(count), &bytes)).failed()) return r;
    NRef<NData> data = bytes.empty() ? nullptr : dataOf(bytes);
    if (d) d->rfbClientDidReceiveRichClipboardData(this, pasteboard.get(), second.get(), data.get());
    return NResultOK;
}
