// The destination's core (writing, encrypted records, cancel) and the handshake and standard RFB
// messages. The Apple messages are in RFBNetworkDestApple.cpp, the clipboard messages in
// RFBNetworkDestClipboard.cpp.
#include "rfb/RFBNetworkDest.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "rfb/RFBNetworkDestPrivate.h"
#include "security/NAESCryptor.h"
#include "security/NSHA.h"

namespace {

constexpr uint32_t kRecordHeaderSize = 4;  // U16 L, U16 n
constexpr uint32_t kRecordOverhead = 22;   // U16 n, the digest
constexpr uint32_t kAESBlockSize = 16;
constexpr uint32_t kDigestSize = 20;
constexpr uint32_t kSHA1Bits = 160;

constexpr size_t kProtocolVersionLength = 12;
constexpr size_t kSessionSelectLength = 74;
constexpr size_t kSessionSelectNameField = 64;
constexpr uint16_t kSessionSelectFollowing = 72;
constexpr uint16_t kSessionSelectVersion = 1;
constexpr size_t kSetPixelFormatLength = 20;
constexpr size_t kSetEncodingsHeaderLength = 4;
constexpr uint64_t kMaxEncodings = 0xFFFF;
constexpr size_t kUpdateRequestLength = 10;
constexpr size_t kKeyEventLength = 8;
constexpr size_t kPointerEventLength = 6;
constexpr size_t kCutTextHeaderLength = 8;
constexpr size_t kScaleFactorLength = 4;
// The extended clipboard's length field counts its flags word too.
constexpr int64_t kExtendedClipboardFlagsSize = 4;

}  // namespace

NRef<RFBNetworkDest> RFBNetworkDest::destWithStream(NOutputStream* output) {
    if (!output) return nullptr;
    return NRef<RFBNetworkDest>::adoptNew(new RFBNetworkDest(output));
}

RFBNetworkDest::RFBNetworkDest(NOutputStream* output) : output_(output) {}

RFBNetworkDest::~RFBNetworkDest() {
    std::free(recordBuffer_);
}

void* RFBNetworkDest::cast(const char* token) {
    N_CAST_AS(RFBNetworkDest)
    return NObject::cast(token);
}

// ---- writing ----

NResult RFBNetworkDest::writeBytes(const void* bytes, uint64_t length) {
    if (!bytes && length > 0) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    if (!cryptor_) return output_->write(bytes, length);
    const auto* at = static_cast<const uint8_t*>(bytes);
    do {
        uint32_t piece = length > kMaxRecordData ? kMaxRecordData : static_cast<uint32_t>(length);
        NResult r = writeRecord(at, piece);
        if (r.failed()) return r;
        at += piece;
        length -= piece;
    } while (length > 0);
    return NResultOK;
}

NResult RFBNetworkDest::writeBytesLocked(const void* bytes, uint64_t length) {
    NLockGuard guard(lock_);
    return writeBytes(bytes, length);
}

NResult RFBNetworkDest::writeUInt32(uint32_t value) {
    uint8_t bytes[4];
    RFBWirePacker(bytes, sizeof bytes).u32(value);
    return writeBytes(bytes, sizeof bytes);
}

NResult RFBNetworkDest::writePacked(const RFBWirePacker& packer) {
    if (packer.overflowed()) return NResultFail;
    return writeBytes(packer.data(), packer.length());
}

NResult RFBNetworkDest::writeRecord(const uint8_t* bytes, uint32_t length) {
    uint32_t recordLength = (length + kRecordOverhead + kAESBlockSize - 1) / kAESBlockSize * kAESBlockSize;
    uint8_t* record = recordBuffer_;
    RFBWirePacker(record, kRecordHeaderSize)
        .u16(static_cast<uint16_t>(recordLength))
        .u16(static_cast<uint16_t>(length));
    if (length) std::memcpy(record + kRecordHeaderSize, bytes, length);
    uint32_t filler = recordLength - length - kRecordOverhead;
    if (filler) (void)nrandomBytes(record + kRecordHeaderSize + length, filler);  // the buffer is never null
    uint8_t counter[4];
    RFBWirePacker(counter, sizeof counter).u32(recordCounter_);
    uint8_t* body = record + 2;
    digester_->reset();
    (void)digester_->update(counter, sizeof counter);  // a SHA-1 digester accepts every update
    (void)digester_->update(body, recordLength - kDigestSize);
    if (digester_->finishInto(body + recordLength - kDigestSize, kDigestSize).failed()) return NResultFail;
    ++recordCounter_;
    cryptor_->encryptBytes(body, recordLength, body);
    return output_->write(record, recordLength + 2);
}

NResult RFBNetworkDest::enableEncryption(NAESCryptorCBC* cryptor) {
    NLockGuard guard(lock_);
    if (!cryptor || cryptor_) return NResultFail;
    if (!recordBuffer_) recordBuffer_ = static_cast<uint8_t*>(std::malloc(kRecordBufferSize));
    if (!recordBuffer_) return NResultFail;
    digester_ = nnew<NSHA>(static_cast<int32_t>(kSHA1Bits));
    cryptor_ = NRef<NAESCryptorCBC>(cryptor);
    recordCounter_ = 0;
    return NResultOK;
}

bool RFBNetworkDest::isEncrypting() {
    NLockGuard guard(lock_);
    return static_cast<bool>(cryptor_);
}

uint32_t RFBNetworkDest::recordCounter() {
    NLockGuard guard(lock_);
    return recordCounter_;
}

void RFBNetworkDest::cancel() {
    // The stream never changes, so no lock is needed to reach it: a writer blocked in the stream
    // holds the lock, and cancel must not wait for it.
    output_->cancel();
}

bool RFBNetworkDest::isSendBufferEmpty() {
    auto* buffer = ncast<MDestStreamBuffer>(output_.get());
    return !buffer || buffer->freeSpace() == buffer->capacity();
}

// ---- handshake ----

NResult RFBNetworkDest::sendProtocolVersionMessage(int32_t major, int32_t minor) {
    // The version fields are three digits wide on the wire; other values cannot be expressed.
    if (major < 0 || major > 999 || minor < 0 || minor > 999) return NResultInvalidArguments;
    char text[kProtocolVersionLength + 1];
    std::snprintf(text, sizeof text, "RFB %03d.%03d\n", int(major), int(minor));
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "(INIT) sending ProtocolVersion message %s", text);
    return writeBytes(text, kProtocolVersionLength);
}

NResult RFBNetworkDest::sendSecurityMessage(uint8_t securityType) {
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "(INIT) sending Security message with securityType %d.",
         int(securityType));
    return writeBytes(&securityType, 1);
}

NResult RFBNetworkDest::sendClientInitMessage(uint8_t flags) {
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "(INIT) sending ClientInit message 0x%02x", int(flags));
    return writeBytes(&flags, 1);
}

NResult RFBNetworkDest::sendAppleSessionSelect(uint8_t choice) {
    uint8_t bytes[kSessionSelectLength];
    uint8_t name[kSessionSelectNameField] = {};
    std::memcpy(name, kSessionSelectName, sizeof kSessionSelectName - 1);
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u16(kSessionSelectFollowing).u16(kSessionSelectVersion).u32(0).u8(choice).u8(0);
    packer.bytes(name, sizeof name);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple session select message: %d.", int(choice));
    return writePacked(packer);
}

// ---- standard messages ----

NResult RFBNetworkDest::sendSetPixelFormat(const RFBPixelFormat& format) {
    uint8_t bytes[kSetPixelFormatLength] = {kRFBClientSetPixelFormat};
    format.encode(bytes + 4);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending SetPixelFormat message");
    return writeBytes(bytes, sizeof bytes);
}

NResult RFBNetworkDest::sendSetEncodingsMessage(NArray* encodings) {
    uint64_t count = encodings ? encodings->count() : 0;
    if (count == 0) return NResultFail;
    if (count > kMaxEncodings) return NResultInvalidArguments;
    std::vector<uint8_t> bytes(kSetEncodingsHeaderLength + 4 * count);
    RFBWirePacker packer(bytes.data(), bytes.size());
    packer.u8(kRFBClientSetEncodings).pad(1).u16(static_cast<uint16_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        auto* number = ncast<NNumber>(encodings->objectAtIndexNoRetain(i));
        if (!number) return NResultInvalidArguments;
        packer.s32(number->intValue());
    }
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending SetEncodings message, count = %d.", int(count));
    return writePacked(packer);
}

NResult RFBNetworkDest::sendFramebufferUpdateRequest(bool incremental, uint16_t x, uint16_t y, uint16_t width,
                                                     uint16_t height) {
    uint8_t bytes[kUpdateRequestLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientFramebufferUpdateRequest)
        .u8(incremental ? 1 : 0)
        .u16(x)
        .u16(y)
        .u16(width)
        .u16(height);
    return writePacked(packer);
}

NResult RFBNetworkDest::sendKeyEvent(bool down, uint32_t keysym) {
    uint8_t bytes[kKeyEventLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientKeyEvent).u8(down ? 1 : 0).pad(2).u32(keysym);
    return writePacked(packer);
}

NResult RFBNetworkDest::sendPointerEvent(uint8_t buttonMask, uint16_t x, uint16_t y) {
    uint8_t bytes[kPointerEventLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientPointerEvent).u8(buttonMask).u16(x).u16(y);
    return writePacked(packer);
}

NResult RFBNetworkDest::sendClientCutText(const void* text, uint32_t length) {
    if (!text && length > 0) return NResultInvalidArguments;
    uint8_t bytes[kCutTextHeaderLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientCutText).pad(3).u32(length);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending ClientCutText message, len %d.", int(length));
    NResult r = writePacked(packer);
    if (r.failed()) return r;
    return writeBytes(text, length);
}

NResult RFBNetworkDest::sendUltraExtendedClipboardMessage(uint32_t flags, const void* payload,
                                                          uint32_t length) {
    if (!payload) length = 0;
    // The length field is signed and counts the flags word; a payload it cannot express is refused.
    int64_t fieldValue = kExtendedClipboardFlagsSize + length;
    if (fieldValue > INT32_MAX) return NResultInvalidArguments;
    uint8_t header[kCutTextHeaderLength];
    RFBWirePacker packer(header, sizeof header);
    packer.u8(kRFBClientCutText).pad(3).s32(static_cast<int32_t>(-fieldValue));
    uint8_t flagBytes[4];
    RFBWirePacker(flagBytes, sizeof flagBytes).u32(flags);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug,
         "sending Ultra extended clipboard ClientCutText message, caps %8.8x, length %d.", flags,
         payload ? int(length) : -1);
    NResult r = writePacked(packer);
    if (r.failed()) return r;
    r = writeBytes(flagBytes, sizeof flagBytes);
    if (r.failed() || !payload) return r;
    return writeBytes(payload, length);
}

NResult RFBNetworkDest::sendUltraSetScaleFactor(uint8_t scale) {
    uint8_t bytes[kScaleFactorLength];
    RFBWirePacker packer(bytes, sizeof bytes);
    packer.u8(kRFBClientUltraSetScaleFactor).u8(scale).pad(2);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Ultra SetScaleFactor message, scale = %d", int(scale));
    return writePacked(packer);
}
