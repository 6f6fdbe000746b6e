// The protocol reader of one VNC connection: the handshake (ProtocolVersion, the security types, the
// authentication exchanges, SecurityResult, ServerInit and the Apple session selection) and, after
// it, one server message per `readServerMessage` with the frame-buffer updates decoded into the
// layer's frame buffer. What the owner must act on reaches it through MRFBClientDelegate.
//
// Lengths the server announces are bounded: a desktop name or reason text is kept up to
// kMaxServerText bytes and the rest is read and dropped, but one above kMaxServerTextLength fails at
// once (NResultRFBBadServerInit for the desktop name, else NResultFBInvalidMessageFormat); cut text
// above kMaxCutText is read and dropped, and above kMaxDrainedCutText fails at once with
// NResultFBInvalidMessageFormat. Byte counts are computed in 64 bits. Frame-buffer sizes beyond
// rfbFrameBufferSizeAllowed fail with NResultRFBBadServerInit before anything is allocated. A
// rectangle that does not lie inside the frame buffer, or whose announced payload cannot belong to a
// rectangle of its size, fails the update at its header with NResultFBInvalidMessageFormat: nothing
// of its payload is read.
//
// Threads: the session thread runs the handshake and the reader; `cancel` may come from any thread
// and takes no lock. The client's recursive lock guards the delegate, the handshake state and the
// pixel format; frame-buffer changes happen under the frame buffer's own lock, taken after the
// client's and never held while the layer, the renderer or the delegate is called.
// The delegate is never called with the client's lock held (the session calls the client with its
// own lock held, and its callbacks take that lock).
// Lifetime: made by the session for each connection attempt, reference counted.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "rfb/RFBWire.h"

class MQDPFrameBufferLayer;
class MQDPRenderer;
class MRFBClientDelegate;
class NAESCryptorCBC;
class NAESCryptorECB;
class NArray;
class NMutableDictionary;
class NInputStream;
class NOutputStream;
class NString;
class RFBDecoder;
class RFBFramebuffer;
class RFBNetworkDest;
class RFBNetworkSource;
class RFBServerSettings;

// Security types the settings do not name (the others are in settings/RFBSettings.h).
enum : int32_t {
    kRFBSecurityInvalid = 0,
    kRFBSecurityUltra = 17,
    kRFBSecurityTLSType = 18,
    kRFBSecurityVeNCryptType = 19,
    kRFBSecurityApplePreAuth = 34,
};

class RFBClient : public NObject {
    N_OBJECT(RFBClient)
public:
    static constexpr uint64_t kMaxServerText = 64 * 1024;
    static constexpr uint64_t kMaxServerTextLength = 1024 * 1024;
    static constexpr uint64_t kMaxCutText = 16 * 1024 * 1024;
    static constexpr uint64_t kMaxDrainedCutText = 64 * 1024 * 1024;
    // The largest FileCopy payload and file-request path taken; a larger one fails the connection.
    static constexpr uint64_t kMaxFileCopyPayload = 16 * 1024 * 1024;
    static constexpr uint64_t kMaxFileRequestPath = 64 * 1024;
    // The largest Diffie-Hellman key length taken (bytes; 8192-bit groups).
    static constexpr uint32_t kMaxAppleDHKeyLength = 1024;
    static constexpr int32_t kInitialFormatCode = 5;  // the 8-bit format

    // The two frame-buffer format codes used for 16- and 32-bit pixel formats, the layer whose frame
    // buffer is drawn into, the renderer that keeps the frame-buffer rectangle, the settings written
    // by the handshake (all retained).
    RFBClient(int32_t format16, int32_t format32, MQDPFrameBufferLayer* layer, MQDPRenderer* renderer,
              RFBServerSettings* settings);
    void* cast(const char* token) override;

    // ---- set-up ----
    // The source over `input` and a destination over `output` (none when null).
    void setStreams(NInputStream* input, NOutputStream* output);
    void setDelegate(MRFBClientDelegate* delegate);
    // Reads end by this point of NClock's monotonic clock at the latest (0: no deadline); kept for
    // the sources of later setStreams calls too (the TLS streams of the handshake).
    void setReadDeadline(int64_t monotonicMicroseconds);
    // Makes a blocked read or write return (no lock taken).
    void cancel();
    NResult waitForServerData(double seconds);
    NRef<RFBNetworkSource> source();
    NRef<RFBNetworkDest> destination();
    NRef<RFBFramebuffer> frameBuffer();

    // ---- handshake ----
    NResult protocolVersionMessage(NRef<NString>* version);
    NResult securityMessage(std::vector<int32_t>* types, bool* ultra, bool* tls, bool* veNCrypt);
    NResult performVncAuthentication(NString* password);
    NResult performAppleDHAuthentication(NString* user, NString* password);
    // Needs the key and constant the Apple server side fixes (setApplePreAuthSecret); without them it
    // fails with NResultNotImplemented before reading anything.
    NResult performApplePreAuth();
    NResult performMSLogonIIAuthentication(NString* user, NString* password);
    NResult performPlainAuthentication(NString* user, NString* password);
    // 0 once the word (and a reason) were read; the word's code in `result`.
    NResult securityResultMessage(NResult* result);
    NResult serverInitMessage(bool* sessionSelectNeeded, NRef<NString>* consoleUser, bool* virtualRefused);
    NResult processSessionSelectAckMessage(int32_t* status);
    NResult createCryptors(const uint8_t* key);
    void setApplePreAuthSecret(const uint8_t* key, uint32_t constant);

    // ---- queries ----
    bool isProtocolVersion33();
    bool serverAllowsCommand(int32_t type);
    bool isObserveOnly();
    bool mayControl();
    NRef<NString> failureReason();
    // The desktop's name of the plain ServerInit (as the server sent it), or null.
    NRef<NString> desktopName();
    int32_t protocolMajor();
    int32_t protocolMinor();
    RFBPixelFormat currentPixelFormat();
    int32_t currentFormatCode();
    NRef<NAESCryptorECB> ecbCryptor();
    NRef<NAESCryptorCBC> cbcCryptor();

    // ---- server messages ----
    NResult readServerMessage(bool* wasFramebufferUpdate, bool* displayInfoSeen);
    // The last FramebufferUpdate read whole: its bytes (the message type byte included) and the
    // microseconds from its first byte to its last (NClock). Session thread, as the reader.
    uint64_t lastUpdateBytes() const { return lastUpdateBytes_; }
    int64_t lastUpdateMicroseconds() const { return lastUpdateMicroseconds_; }
    NResult fbUpdate(bool* displayInfoSeen, uint64_t bytesBefore, int64_t began);

    // ---- what shapes the server's output ----
    NResult setPixelFormat8();
    NResult setPixelFormat16();
    NResult setPixelFormat32();
    NResult setPixelFormatForBpp(int32_t bitsPerPixel);
    NResult setFramebufferBpp(int32_t bitsPerPixel);
    // Numbers (NNumber); completed with DesktopSize, the Apple extras and the JPEG quality level.
    NResult setEncodings(NArray* encodings, bool apple);
    // A rectangle of width and height 0 asks for the whole frame buffer as the renderer has it.
    NResult requestFramebufferUpdate(bool incremental, NIntRect rect);
    void resetUpdateState(bool complete);

protected:
    ~RFBClient() override;

private:
    struct DecoderSlot {
        int32_t encoding;
        NRef<RFBDecoder> decoder;
    };

    // handshake steps
    NResult readFailureReason();
    NResult readServerText(uint64_t length, NRef<NString>* text);
    NResult drain(uint64_t length);
    void noteServerKind();
    NResult readAppleServerInit(const uint8_t* block, uint64_t length, bool* sessionSelectNeeded);
    NResult readSessionInfo(NRef<NString>* consoleUser, bool* virtualRefused);
    void applyServerInitSize(uint16_t width, uint16_t height);
    NResult sendPixelFormat(const RFBPixelFormat& format, int32_t code, const char* text);

    // reader steps
    NResult readRectangle(const uint8_t* header, bool* drew, bool* lastRect, bool* displayInfoSeen);
    NResult decodeWithDecoder(int32_t encoding, NIntRect rect);
    // The cursor shape pseudo-encodings: decoded into the cursor decoders' own bitmaps (made on first
    // use) and handed to the delegate; the frame buffer is not touched.
    NResult decodeCursor(int32_t encoding, NIntRect rect);
    NResult copyRect(NIntRect rect);
    NResult resizeDesktop(int64_t width, int64_t height);
    NResult readExtendedDesktopSize(NIntRect rect);
    NResult serverCutText();
    NResult ultraClipboard(uint32_t length);
    NResult ultraResize();
    // Apple and rich-clipboard messages (RFBClientAppleMessages.cpp)
    NResult readExactBytes(uint64_t length, std::vector<uint8_t>* out);
    NResult readAppleMiscStatus();
    NResult readAppleServerFileRequest();
    NResult readAppleServerClipboardResponse();
    NResult readAppleServerDragEvent();
    NResult readAppleServerFileCopy();
    NResult readRichString(NRef<NString>* text);
    NResult readRichClipboard(uint8_t type);
    // Apple display pseudo-encodings (RFBClientDisplayInfo.cpp)
    void noteLockBit(uint32_t flags);
    NResult readAppleDisplayInfo(NIntRect rect);
    NResult readAppleDisplayInfo2(NIntRect rect);
    NRef<NMutableDictionary> display2Record(int32_t index, const uint8_t* p);
    // Apple user and encryption pseudo-encodings (RFBClientUserInfo.cpp)
    NResult readAppleUserInfo(NIntRect rect);
    NResult readUserImage(NIntSize size, std::vector<uint8_t>* pixels, bool* filled);
    NResult readAppleEncryptionInfo();
    void finishUpdate();
    bool insideFrameBuffer(NIntRect rect);
    MRFBClientDelegate* delegate();

    NRecursiveLock lock_;
    NRef<RFBServerSettings> settings_;
    NRef<RFBNetworkSource> source_;
    uint64_t lastUpdateBytes_ = 0;
    int64_t lastUpdateMicroseconds_ = 0;
    NRef<RFBNetworkDest> destination_;
    NRef<RFBFramebuffer> frameBuffer_;
    NRef<MQDPFrameBufferLayer> layer_;
    NRef<MQDPRenderer> renderer_;
    RFBPixelFormat pixelFormat_;
    MRFBClientDelegate* delegate_ = nullptr;
    int64_t readDeadline_ = 0;
    bool initialUpdateComplete_ = false;
    int32_t major_ = 0;
    int32_t minor_ = 0;
    std::vector<DecoderSlot> decoders_;
    NRef<RFBDecoder> cursorDecoder_;
    NRef<RFBDecoder> appleCursorDecoder_;
    NRef<NAESCryptorECB> ecb_;
    NRef<NAESCryptorCBC> cbc_;
    NRef<NString> failureReason_;
    NRef<NString> desktopName_;
    bool rfb38_ = false;
    bool observeOnly_ = false;
    bool mayControl_ = true;
    int32_t format16_;
    int32_t format32_;
    int32_t formatCode_ = kInitialFormatCode;
    uint8_t allowedCommands_[16] = {};
    NIntSize serverInitSize_{0, 0};
    bool lockStateKnown_ = false;
    bool lockState_ = false;
    bool closedByRemoteUser_ = false;
    bool hasPreAuthSecret_ = false;
    uint8_t preAuthKey_[16] = {};
    uint32_t preAuthConstant_ = 0;
};
