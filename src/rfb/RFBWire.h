// Byte-level conventions of the RFB protocol (RFC 6143) as this client speaks it: the message-type
// numbers of both directions (standard, Apple, extended-clipboard and rich-clipboard), their log
// names, the 16-byte pixel format, and the big-endian packing the message writers build headers with.
//
// Everything here is plain data and pure functions; no locks, no objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- client-to-server message types ----
enum : uint8_t {
    kRFBClientSetPixelFormat = 0,
    kRFBClientSetColourMapEntries = 1,
    kRFBClientSetEncodings = 2,
    kRFBClientFramebufferUpdateRequest = 3,
    kRFBClientKeyEvent = 4,
    kRFBClientPointerEvent = 5,
    kRFBClientCutText = 6,
    kRFBClientAppleNOP = 7,
    kRFBClientAppleSetServerScaling = 8,
    kRFBClientUltraSetScaleFactor = 8,  // the same number, towards servers of the other family
    kRFBClientAppleAutoFramebufferUpdate = 9,
    kRFBClientAppleSetMode = 10,
    kRFBClientAppleClipboardRequest = 11,
    kRFBClientAppleChangeSessionVisibility = 12,
    kRFBClientAppleSetDisplay = 13,
    kRFBClientAppleDragEvent = 14,
    kRFBClientAppleEncryptedEvent = 16,
    kRFBClientAppleRedirectFramebufferUpdates = 17,
    kRFBClientAppleSetEncryption = 18,
    kRFBClientAppleChangeSessionVisibility2 = 20,
    kRFBClientAppleAutoPasteboard = 21,
    kRFBClientAppleAssistCursor = 22,
    kRFBClientAppleGestureEvent = 23,
    kRFBClientAppleClipboardSend = 31,
    kRFBClientAppleDropEvent = 32,
    kRFBClientAppleViewerInfo = 33,
    kRFBClientAppleFileCopy = 34,
    kRFBClientRichClipboardAvailable = 131,
    kRFBClientRichClipboardRequest = 132,
    kRFBClientRichClipboardData = 133,
};

// ---- server-to-client message types ----
enum : uint8_t {
    kRFBServerFramebufferUpdate = 0,
    kRFBServerSetColourMapEntries = 1,
    kRFBServerBell = 2,
    kRFBServerCutText = 3,
    kRFBServerAppleMiscStatus = 20,
    kRFBServerAppleFileRequest = 30,
    kRFBServerAppleClipboardResponse = 31,
    kRFBServerAppleDragEvent = 32,
    kRFBServerAppleFileCopy = 34,
    kRFBServerRichClipboardAvailable = 131,
    kRFBServerRichClipboardRequest = 132,
    kRFBServerRichClipboardData = 133,
};

// ---- Apple gesture kinds (the U16 at byte 6 of a GestureEvent) ----
enum : uint16_t {
    kRFBGestureStart = 1,
    kRFBGestureEnd = 2,
    kRFBGestureMagnify = 3,
    kRFBGestureSmartMagnify = 4,
    kRFBGestureRotation = 5,
    kRFBGesturePageSwipe = 6,
    kRFBGestureLookup = 7,
    kRFBGestureScroll = 8,
    kRFBGestureEvent = 11,
};

// The log text of a message type (its low 8 bits), "Unknown" for a type without one.
const char* rfbClientMessageName(int32_t type);
const char* rfbServerMessageName(int32_t type);

// The pixel format of SetPixelFormat and ServerInit (RFC 6143 7.4): 16 bytes on the wire.
struct RFBPixelFormat {
    uint8_t bitsPerPixel = 0;
    uint8_t depth = 0;
    uint8_t bigEndian = 0;
    uint8_t trueColour = 0;
    uint16_t redMax = 0;
    uint16_t greenMax = 0;
    uint16_t blueMax = 0;
    uint8_t redShift = 0;
    uint8_t greenShift = 0;
    uint8_t blueShift = 0;

    static constexpr size_t kWireLength = 16;
    // Writes the 16 wire bytes (three zero pad bytes at the end).
    void encode(uint8_t* out) const;
    static RFBPixelFormat decode(const uint8_t* in);
};

// Builds a message in a caller's fixed buffer, big-endian, from the front. Writing past the buffer's
// end is a programming error: it is refused (nothing written) and `overflowed` records it, so a
// writer can check once at the end instead of after every field.
class RFBWirePacker {
public:
    RFBWirePacker(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    RFBWirePacker& u8(uint8_t value) { return put(&value, 1); }
    RFBWirePacker& u16(uint16_t value) {
        uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
        return put(b, 2);
    }
    RFBWirePacker& u32(uint32_t value) {
        uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        return put(b, 4);
    }
    RFBWirePacker& s32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    RFBWirePacker& f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    RFBWirePacker& f64(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(static_cast<uint32_t>(bits >> 32));
        return u32(static_cast<uint32_t>(bits));
    }
    RFBWirePacker& pad(size_t count) {
        for (size_t i = 0; i < count; ++i) u8(0);
        return *this;
    }
    RFBWirePacker& bytes(const void* data, size_t length) { return put(data, length); }

    size_t length() const { return length_; }
    bool overflowed() const { return overflowed_; }
    const uint8_t* data() const { return buffer_; }

private:
    RFBWirePacker& put(const void* data, size_t length) {
        if (overflowed_ || length > capacity_ - length_) {
            overflowed_ = true;
            return *this;
        }
        if (length) std::memcpy(buffer_ + length_, data, length);
        length_ += length;
        return *this;
    }

    uint8_t* buffer_;
    size_t capacity_;
    size_t length_ = 0;
    bool overflowed_ = false;
};

// Big-endian reads from a buffer the caller has checked to be long enough.
inline uint16_t rfbReadU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t rfbReadU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
