// The Apple messages and gestures of the destination.
#include <cstring>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkDestPrivate.h"
#include "security/NAESCryptor.h"

namespace {

constexpr size_t kSetServerScalingLength = 10;
constexpr size_t kAutoUpdateLength = 16;
constexpr uint16_t kAutoUpdateVersion = 1;
constexpr uint32_t kAutoUpdateOn = 0;
constexpr uint32_t kAutoUpdateOff = 0xFFFFFFFF;
constexpr size_t kSetModeLength = 4;
constexpr size_t kEightByteMessage = 8;
constexpr size_t kVisibilityHeaderLength = 6;
constexpr size_t kEncryptedEventLength = 18;
constexpr size_t kAppleDestAESBlockSize = 16;
constexpr uint8_t kEncryptedEventMarker = 0xFF;
constexpr size_t kRedirectHeaderLength = 16;
constexpr uint16_t kRedirectVersion = 2;
constexpr uint16_t kRedirectKind = 2;
constexpr uint16_t kRedirectOne = 1;
constexpr uint16_t kSetEncryptionStart = 1;
constexpr size_t kSetEncryptionStartLength = 12;
constexpr uint16_t kVisibility2Length = 4;
constexpr size_t kAssistCursorLength = 16;
constexpr uint16_t kAssistCursorVersion = 1;
constexpr size_t kViewerInfoLength = 66;
constexpr uint16_t kViewerInfoFollowing = 62;
constexpr size_t kViewerInfoBitmapBytes = 32;
constexpr size_t kAppleDestFileCopyHeaderLength = 14;
constexpr uint32_t kAppleDestFileCopyLengthBase = 8;
constexpr size_t kGestureHeaderLength = 8;
constexpr size_t kGestureMaxLength = 58;
constexpr uint16_t kGestureVersion = 1;

// A header of the common "type, pad" shape.
RFBWirePacker& start(RFBWirePacker& packer, uint8_t type) {
    return packer.u8(type).pad(1);
}

}  // namespace

NResult RFBNetworkDest::sendAppleSetServerScaling(double scale) {
    uint8_t bytes[kSetServerScalingLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleSetServerScaling).f64(scale);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple SetServerScaling message, scale = %f.", scale);
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleAutoFramebufferUpdate(bool enable, uint16_t x, uint16_t y, uint16_t width,
                                                       uint16_t height) {
    uint8_t bytes[kAutoUpdateLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleAutoFramebufferUpdate).u16(kAutoUpdateVersion);
    packer.u32(enable ? kAutoUpdateOn : kAutoUpdateOff).u16(x).u16(y).u16(width).u16(height);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug,
         "sending Apple AutoFramebufferUpdate message: %d rect %d:%d %d:%d.", int(enable), int(x), int(y),
         int(width), int(height));
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleSetModeMessage(uint16_t mode) {
    uint8_t bytes[kSetModeLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleSetMode).u16(mode);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple SetMode message, mode %d.", int(mode));
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleClipboardRequestMessage(bool onlyPromises, uint32_t requestId) {
    uint8_t bytes[kEightByteMessage];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientAppleClipboardRequest).u8(onlyPromises ? 1 : 0).u16(0).u32(requestId);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug,
         "sending Apple ClipboardRequest message, onlyPromises %d, requestId 0x%08X.", int(onlyPromises),
         requestId);
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleChangeSessionVisibility(uint16_t action, NString* text) {
    std::string utf8;
    if (text) (void)text->encodedBytes(NStringEncodingUTF8, &utf8);  // a text without UTF-8 form sends none
    if (utf8.size() > kMaxVisibilityText) utf8.resize(kMaxVisibilityText);
    uint8_t bytes[kVisibilityHeaderLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleChangeSessionVisibility).u16(action).u16(static_cast<uint16_t>(utf8.size()));
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple ChangeSessionVisibility message, action %s.",
         action == 0 ? "hide" : "show");
    NResult r = writePacked(packer);
    if (r.failed() || utf8.empty()) return r;
    return writeBytes(utf8.data(), utf8.size());
}

NResult RFBNetworkDest::sendAppleSetDisplay(bool combineAllDisplays, uint32_t displayId) {
    uint8_t bytes[kEightByteMessage];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientAppleSetDisplay).u8(combineAllDisplays ? 1 : 0).u16(0).u32(displayId);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug,
         "sending Apple SetDisplay message, combineAllDisplaysFlag = %d, displayId = %8.8X.",
         int(combineAllDisplays), displayId);
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleDragEvent(uint32_t sessionId) {
    uint8_t bytes[kEightByteMessage];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientAppleDragEvent).pad(3).u32(sessionId);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple DragEvent message with sessionID 0x%x.",
         sessionId);
    return writePacked(packer);
}

// ---- encrypted input events ----

NResult RFBNetworkDest::sendEncryptedEvent(NAESCryptorECB* cryptor, uint8_t flag, uint8_t* block) {
    if (!cryptor) return NResultInvalidArguments;
    cryptor->encryptBytes(block, kAppleDestAESBlockSize, block);
    uint8_t bytes[kEncryptedEventLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientAppleEncryptedEvent).u8(flag).bytes(block, kAppleDestAESBlockSize);
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleEncryptedKeyEvent(NAESCryptorECB* cryptor, bool down, uint32_t keysym,
                                                   uint16_t keyboardType, uint16_t keyCode,
                                                   uint32_t elapsed) {
    uint8_t block[kAppleDestAESBlockSize];
    bool typed = keyboardType != 0;
    RFBWirePacker packer(block, sizeof block);
    packer.u8(kEncryptedEventMarker).u8(down ? 1 : 0).u32(keysym).u32(elapsed).u16(0);
    packer.u16(typed ? keyboardType : 0).u16(typed ? keyCode : 0);
    return sendEncryptedEvent(cryptor, typed ? 1 : 0, block);
}

NResult RFBNetworkDest::sendAppleEncryptedPointerEvent(NAESCryptorECB* cryptor, uint8_t buttonMask,
                                                       uint16_t x, uint16_t y, uint32_t elapsed) {
    uint8_t block[kAppleDestAESBlockSize];
    RFBWirePacker packer(block, sizeof block);
    packer.pad(6).u32(elapsed).u8(kEncryptedEventMarker).u8(buttonMask).u16(x).u16(y);
    return sendEncryptedEvent(cryptor, 0, block);
}

// ---- other Apple messages ----

NResult RFBNetworkDest::sendAppleRedirectFramebufferUpdates(uint16_t value, uint32_t receiverValue,
                                                            NArray* receivers) {
    uint64_t count = receivers ? receivers->count() : 0;
    if (count > 0xFFFF) return NResultInvalidArguments;
    std::vector<uint8_t> bytes(kRedirectHeaderLength);
    RFBWirePacker header(bytes.data(), bytes.size());
    start(header, kRFBClientAppleRedirectFramebufferUpdates)
        .u16(kRedirectVersion)
        .u16(static_cast<uint16_t>(count));
    header.u16(kRedirectKind).u16(kRedirectOne).u16(value).u32(0);
    auto append32 = [&bytes](uint32_t v) {
        uint8_t b[4];
        RFBWirePacker(b, sizeof b).u32(v);
        bytes.insert(bytes.end(), b, b + 4);
    };
    if (count > 0) append32(receiverValue);
    for (uint64_t i = 0; i < count; ++i) {
        auto* receiver = ncast<NDictionary>(receivers->objectAtIndexNoRetain(i));
        NRef<NNumber> address = receiver ? receiver->numberForKey(NSTR("addr")) : nullptr;
        NRef<NData> mac = receiver ? receiver->dataForKey(NSTR("mac")) : nullptr;
        if (!address || !mac) return NResultInvalidArguments;
        append32(static_cast<uint32_t>(address->longLongValue()));
        bytes.insert(bytes.end(), mac->bytes(), mac->bytes() + mac->length());
    }
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple RedirectFramebufferUpdates message.");
    for (uint64_t i = 0; i < count; ++i) nlog(kRFBDestTag, this, kNLogLevelDebug, "adding receiver.");
    return writeBytes(bytes.data(), bytes.size());
}

NResult RFBNetworkDest::sendAppleSetEncryption(uint16_t command, uint16_t level) {
    uint8_t bytes[kSetEncryptionStartLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    bool starting = command == kSetEncryptionStart;
    start(packer, kRFBClientAppleSetEncryption).u16(command).u16(level).u16(starting ? 1 : 0);
    if (starting) packer.u32(1);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple SetEncryption message, level = %d.", int(level));
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleChangeSessionVisibility2(uint16_t command) {
    uint8_t bytes[kEightByteMessage];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleChangeSessionVisibility2).u16(kVisibility2Length).u16(0).u16(command);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug,
         "sending Apple ChangeSessionVisibility2 message with command %d.", int(command));
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleAutoPasteboardMessage(uint16_t command) {
    uint8_t bytes[kEightByteMessage];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleAutoPasteboard).u16(command).u32(0);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple AutoPasteboard message with command %d.",
         int(command));
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleAssistCursor(uint8_t first, uint16_t second, uint16_t third,
                                              uint32_t fourth) {
    uint8_t bytes[kAssistCursorLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleAssistCursor).u16(kAssistCursorLength).u16(kAssistCursorVersion);
    packer.u8(first).u8(0).u16(second).u16(third).u32(fourth);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple AssistCursor message.");
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleViewerInfoMessage(uint16_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                                   uint32_t f, uint32_t g, uint32_t h,
                                                   NArray* supportedTypes) {
    uint8_t bitmap[kViewerInfoBitmapBytes] = {};
    uint64_t count = supportedTypes ? supportedTypes->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        auto* number = ncast<NNumber>(supportedTypes->objectAtIndexNoRetain(i));
        if (!number) continue;
        int64_t type = number->longLongValue();
        // The bitmap has a bit for each of the 256 message types; any other number has no place in it.
        if (type < 0 || type >= int64_t(kViewerInfoBitmapBytes * 8)) continue;
        bitmap[type / 8] |= uint8_t(0x80u >> (type % 8));
    }
    uint8_t bytes[kViewerInfoLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleViewerInfo).u16(kViewerInfoFollowing).u16(a);
    packer.u32(b).u32(c).u32(d).u32(e).u32(f).u32(g).u32(h).bytes(bitmap, sizeof bitmap);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple ViewerInfo message.");
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleFileCopy(uint16_t first, uint16_t second, uint32_t third,
                                          const void* payload, uint32_t length) {
    if (!payload) length = 0;
    if (length > UINT32_MAX - kAppleDestFileCopyLengthBase) return NResultInvalidArguments;
    uint8_t bytes[kAppleDestFileCopyHeaderLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleFileCopy)
        .u32(kAppleDestFileCopyLengthBase + length)
        .u16(first)
        .u16(second)
        .u32(third);
    NLockGuard guard(lock_);
    NResult r = writePacked(packer);
    if (r.failed() || length == 0) return r;
    return writeBytes(payload, length);
}

// ---- gestures: type, pad, U16 length of what follows byte 3, U16 1, U16 kind, then the fields ----

NResult RFBNetworkDest::writeGesture(uint16_t kind, const RFBWirePacker& fields) {
    if (fields.overflowed()) return NResultFail;
    uint8_t bytes[kGestureMaxLength];
    size_t total = kGestureHeaderLength + fields.length();
    RFBWirePacker packer(bytes, sizeof bytes);
    start(packer, kRFBClientAppleGestureEvent)
        .u16(static_cast<uint16_t>(total - 4))
        .u16(kGestureVersion)
        .u16(kind);
    packer.bytes(fields.data(), fields.length());
    return writePacked(packer);
}

NResult RFBNetworkDest::sendAppleGestureStart(uint32_t subtype, uint16_t x, uint16_t y) {
    uint8_t f[8];
    RFBWirePacker fields(f, sizeof f);
    fields.u32(subtype).u16(x).u16(y);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple Gesture Start message: subtype %d, x %d, y %d.",
         int(subtype), int(x), int(y));
    return writeGesture(kRFBGestureStart, fields);
}

NResult RFBNetworkDest::sendAppleGestureEnd(uint32_t subtype, uint16_t x, uint16_t y) {
    uint8_t f[8];
    RFBWirePacker fields(f, sizeof f);
    fields.u32(subtype).u16(x).u16(y);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple Gesture End message: subtype %d, x %d, y %d.",
         int(subtype), int(x), int(y));
    return writeGesture(kRFBGestureEnd, fields);
}

NResult RFBNetworkDest::sendAppleGestureMagnify(double zoom, uint16_t x, uint16_t y) {
    uint8_t f[12];
    RFBWirePacker fields(f, sizeof f);
    fields.f64(zoom).u16(x).u16(y);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple Gesture Magnify message: zoom %lf, x %d, y %d.",
         zoom, int(x), int(y));
    return writeGesture(kRFBGestureMagnify, fields);
}

NResult RFBNetworkDest::sendAppleGestureSmartMagnify(uint16_t x, uint16_t y) {
    uint8_t f[4];
    RFBWirePacker fields(f, sizeof f);
    fields.u16(x).u16(y);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple Gesture SmartMagnify message: x %d, y %d.",
         int(x), int(y));
    return writeGesture(kRFBGestureSmartMagnify, fields);
}

NResult RFBNetworkDest::sendAppleGestureRotation(double rotation, uint16_t x, uint16_t y) {
    uint8_t f[12];
    RFBWirePacker fields(f, sizeof f);
    fields.f64(rotation).u16(x).u16(y);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug,
         "sending Apple Gesture Rotation message: rotation %lf, x %d, y %d.", rotation, int(x), int(y));
    return writeGesture(kRFBGestureRotation, fields);
}

NResult RFBNetworkDest::sendAppleGesturePageSwipe(uint32_t a, uint32_t b, const std::array<float, 6>& values,
                                                  uint32_t c, uint32_t d, uint16_t x, uint16_t y) {
    uint8_t f[44];
    RFBWirePacker fields(f, sizeof f);
    fields.u32(a).u32(b);
    for (float v : values) fields.f32(v);
    fields.u32(c).u32(d).u16(x).u16(y);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple Gesture Page Swipe message: x %d, y %d.", int(x),
         int(y));
    return writeGesture(kRFBGesturePageSwipe, fields);
}

NResult RFBNetworkDest::sendAppleGestureLookup(uint16_t x, uint16_t y) {
    uint8_t f[4];
    RFBWirePacker fields(f, sizeof f);
    fields.u16(x).u16(y);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple Gesture Lookup message: x %d, y %d.", int(x),
         int(y));
    return writeGesture(kRFBGestureLookup, fields);
}

NResult RFBNetworkDest::sendAppleGestureScroll(float a, float b, const std::array<uint32_t, 4>& values,
                                               uint16_t c, uint16_t d) {
    uint8_t f[28];
    RFBWirePacker fields(f, sizeof f);
    fields.f32(a).f32(b);
    for (uint32_t v : values) fields.u32(v);
    fields.u16(c).u16(d);
    NLockGuard guard(lock_);
    return writeGesture(kRFBGestureScroll, fields);
}

NResult RFBNetworkDest::sendAppleGestureEvent(uint16_t a, uint16_t b, uint16_t c,
                                              const std::array<uint32_t, 10>& values, uint16_t d,
                                              uint16_t e) {
    uint8_t f[50];
    RFBWirePacker fields(f, sizeof f);
    fields.u16(a).u16(b).u16(c);
    for (uint32_t v : values) fields.u32(v);
    fields.u16(d).u16(e);
    NLockGuard guard(lock_);
    return writeGesture(kRFBGestureEvent, fields);
}
