// The output side of an RFB connection: one writer per client message, each owning the message's
// byte layout (RFC 6143 for the standard messages; the Apple, extended-clipboard, scale-factor and
// rich-clipboard extensions as their servers expect them). All integers are big-endian; pad bytes
// are zero.
//
// Every writer holds the destination's lock for its whole message, so messages written from the
// session thread, the GUI thread and the file-transfer thread never interleave on the wire. A
// message written in pieces (a header, then its payload) stops at the first piece that fails and
// answers that failure; nothing is retried.
//
// Apple stream encryption (`enableEncryption`) turns every later `writeBytes` call into one
// encrypted record: U16 L, U16 n, the n bytes, random filler, SHA-1 over the U32 record number and
// everything from the n field to the filler's end; the L bytes after the first two are encrypted with
// the connection's AES-128-CBC cryptor, whose chain runs on from record to record. A write larger than
// one record holds is split over several records.
//
// Threads: any. `cancel` does not wait for a writer that is blocked in the stream. Lifetime: reference
// counted; the client that made it keeps it as long as the connection.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "rfb/RFBWire.h"

class NAESCryptorCBC;
class NAESCryptorECB;
class NArray;
class NData;
class NSHA;
class NString;

class RFBNetworkDest : public NObject {
    N_OBJECT(RFBNetworkDest)
public:
    static constexpr uint32_t kRecordBufferSize = 65536;
    // The most data bytes one encrypted record carries (its length field, filler and digest take the
    // rest of the record buffer).
    static constexpr uint32_t kMaxRecordData = 65498;
    static constexpr uint32_t kMaxVisibilityText = 512;
    static constexpr char kSessionSelectName[] = "Quendal";

    // Null without an output stream.
    static NRef<RFBNetworkDest> destWithStream(NOutputStream* output);

    void* cast(const char* token) override;

    // The output stream (fixed for the destination's life).
    NOutputStream* outputStream() const { return output_.get(); }

    // The one place that writes; callers that do not hold the lock use writeBytesLocked.
    NResult writeBytes(const void* bytes, uint64_t length);
    NResult writeBytesLocked(const void* bytes, uint64_t length);
    NResult writeUInt32(uint32_t value);

    // From now on every write is an encrypted record (under the lock, so no message is split between
    // plain and encrypted output). NResultFail without a cryptor or when encryption is on already.
    NResult enableEncryption(NAESCryptorCBC* cryptor);
    bool isEncrypting();
    // The number the next record's digest starts with.
    uint32_t recordCounter();

    void cancel();
    // True when nothing waits in the output stream's ring (or it has none).
    bool isSendBufferEmpty();

    // The lock every writer holds for a whole message; callers that send several writes as one unit
    // (the authentication exchanges) may hold it too.
    NRecursiveLock& lock() { return lock_; }

    // ---- handshake ----
    NResult sendProtocolVersionMessage(int32_t major, int32_t minor);
    NResult sendSecurityMessage(uint8_t securityType);
    NResult sendClientInitMessage(uint8_t flags);
    NResult sendAppleSessionSelect(uint8_t choice);

    // ---- standard messages ----
    NResult sendSetPixelFormat(const RFBPixelFormat& format);
    // Numbers (NNumber) in list order; an empty list sends nothing and answers NResultFail.
    NResult sendSetEncodingsMessage(NArray* encodings);
    NResult sendFramebufferUpdateRequest(bool incremental, uint16_t x, uint16_t y, uint16_t width,
                                         uint16_t height);
    NResult sendKeyEvent(bool down, uint32_t keysym);
    NResult sendPointerEvent(uint8_t buttonMask, uint16_t x, uint16_t y);
    NResult sendClientCutText(const void* text, uint32_t length);
    // The extended clipboard form: null payload sends none (the length field then says 4).
    NResult sendUltraExtendedClipboardMessage(uint32_t flags, const void* payload, uint32_t length);
    NResult sendUltraSetScaleFactor(uint8_t scale);

    // ---- Apple messages ----
    NResult sendAppleSetServerScaling(double scale);
    NResult sendAppleAutoFramebufferUpdate(bool enable, uint16_t x, uint16_t y, uint16_t width,
                                           uint16_t height);
    NResult sendAppleSetModeMessage(uint16_t mode);
    NResult sendAppleClipboardRequestMessage(bool onlyPromises, uint32_t requestId);
    // Action 0 hides, any other shows; the text (UTF-8, cut to 512 bytes) may be null.
    NResult sendAppleChangeSessionVisibility(uint16_t action, NString* text);
    NResult sendAppleSetDisplay(bool combineAllDisplays, uint32_t displayId);
    NResult sendAppleDragEvent(uint32_t sessionId);
    // `elapsed`: microseconds since the previous encrypted input event (the session keeps the time).
    NResult sendAppleEncryptedKeyEvent(NAESCryptorECB* cryptor, bool down, uint32_t keysym,
                                       uint16_t keyboardType, uint16_t keyCode, uint32_t elapsed);
    NResult sendAppleEncryptedPointerEvent(NAESCryptorECB* cryptor, uint8_t buttonMask, uint16_t x,
                                           uint16_t y, uint32_t elapsed);
    // Receivers: dictionaries with an "addr" number and "mac" data. NResultInvalidArguments (nothing
    // sent) for a receiver without them.
    NResult sendAppleRedirectFramebufferUpdates(uint16_t value, uint32_t receiverValue, NArray* receivers);
    NResult sendAppleSetEncryption(uint16_t command, uint16_t level);
    NResult sendAppleChangeSessionVisibility2(uint16_t command);
    NResult sendAppleAutoPasteboardMessage(uint16_t command);
    NResult sendAppleAssistCursor(uint8_t first, uint16_t second, uint16_t third, uint32_t fourth);
    // The scrap is deflated; a compression failure sends nothing and answers NResultFail.
    NResult sendAppleClipboardSend(bool isOnlyPromises, NData* scrap);
    // Without scrap (or when compression fails) only the header goes out.
    NResult sendAppleDropEvent(uint32_t sessionId, NData* scrap);
    // Supported message types: numbers 0-255 (others are ignored), one bit each.
    NResult sendAppleViewerInfoMessage(uint16_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                                       uint32_t g, uint32_t h, NArray* supportedTypes);
    NResult sendAppleFileCopy(uint16_t first, uint16_t second, uint32_t third, const void* payload,
                              uint32_t length);

    // ---- Apple gestures ----
    NResult sendAppleGestureStart(uint32_t subtype, uint16_t x, uint16_t y);
    NResult sendAppleGestureEnd(uint32_t subtype, uint16_t x, uint16_t y);
    NResult sendAppleGestureMagnify(double zoom, uint16_t x, uint16_t y);
    NResult sendAppleGestureSmartMagnify(uint16_t x, uint16_t y);
    NResult sendAppleGestureRotation(double rotation, uint16_t x, uint16_t y);
    NResult sendAppleGesturePageSwipe(uint32_t a, uint32_t b, const std::array<float, 6>& values, uint32_t c,
                                      uint32_t d, uint16_t x, uint16_t y);
    NResult sendAppleGestureLookup(uint16_t x, uint16_t y);
    NResult sendAppleGestureScroll(float a, float b, const std::array<uint32_t, 4>& values, uint16_t c,
                                   uint16_t d);
    NResult sendAppleGestureEvent(uint16_t a, uint16_t b, uint16_t c, const std::array<uint32_t, 10>& values,
                                  uint16_t d, uint16_t e);

    // ---- rich clipboard (a null string or data is sent as a count of 0) ----
    NResult sendRichClipboardAvailable(uint32_t id, NString* pasteboard, NArray* typeNames);
    NResult sendRichClipboardRequest(uint32_t id, NString* pasteboard, NString* typeName);
    NResult sendRichClipboardData(uint32_t id, NString* pasteboard, NString* typeName, NData* data);

protected:
    explicit RFBNetworkDest(NOutputStream* output);
    ~RFBNetworkDest() override;

private:
    // One encrypted record of at most kMaxRecordData bytes. Under the lock.
    NResult writeRecord(const uint8_t* bytes, uint32_t length);
    // A header built by a packer; NResultFail when it did not fit (a programming error).
    NResult writePacked(const RFBWirePacker& packer);
    NResult writeGesture(uint16_t kind, const RFBWirePacker& fields);
    NResult sendEncryptedEvent(NAESCryptorECB* cryptor, uint8_t flag, uint8_t* block);
    // The header and the deflated scrap of ClipboardSend and DropEvent.
    NResult sendScrap(const uint8_t* header, const uint8_t* compressed, uint32_t compressedLength,
                      uint32_t length);
    // A U32 byte count and the bytes.
    NResult writeField(const void* bytes, uint32_t length);
    NResult writeStringField(NString* text);

    NRecursiveLock lock_;
    const NRef<NOutputStream> output_;
    NRef<NAESCryptorCBC> cryptor_;
    NRef<NSHA> digester_;
    uint8_t* recordBuffer_ = nullptr;
    uint32_t recordCounter_ = 0;
};
