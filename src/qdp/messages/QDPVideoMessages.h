// The messages of the VIDEO channel, one class per type, in the tagged binary coding (field 0 the
// type as unsigned 8-bit, then each class's fields as listed with it). `qdpVideoMessageForType` makes
// the empty message a received type names; `qdpDecodeVideoMessage` reads a whole received message.
//
// Plain holders without a lock (see QDPMessageCoding.h). Decoding fills the fields it reads and
// leaves the defaults of the optional ones that do not occur.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "qdp/messages/QDPMessageCoding.h"

// Message types.
enum QDPVideoMessageType : uint8_t {
    kQDPVideoClientHello = 0,
    kQDPVideoServerInfo = 1,
    kQDPVideoClientInfo = 2,
    kQDPVideoDisplayInfo = 3,
    kQDPVideoStartVideo = 4,
    kQDPVideoMediaType = 6,
    kQDPVideoFrameData = 7,
    kQDPVideoFrameAck = 8,
    kQDPVideoError = 9,
    kQDPVideoLockScreen = 12,
    kQDPVideoLockScreenStatus = 13,
    kQDPVideoIgnored = 14,  // received and dropped without a word
    kQDPVideoCursorLocation = 15,
    kQDPVideoNewCursorImage = 16,
    kQDPVideoUseCachedCursor = 17,
    kQDPVideoCursorVisibility = 18,
    kQDPVideoBeep = 19,
    kQDPVideoStateChange = 20,
    kQDPVideoSetScreenSize = 21,
    kQDPVideoSetDisplayMode = 30,
};

// Codec identifiers of the codec lists.
enum QDPVideoCodec : int64_t {
    kQDPVideoCodecRLE = 0,
    kQDPVideoCodecNVS = 1,
    kQDPVideoCodecH264 = 2,
    kQDPVideoCodecProgressive = 3,
    kQDPVideoCodecIntercodec = 4,
    kQDPVideoCodecHEVC = 5,
};

// ServerInfo feature code: the server can lock its screen.
constexpr int64_t kQDPVideoFeatureLockScreen = 1;
// ClientInfo restrictions.
enum : int64_t {
    kQDPVideoRestrictionNoHardwareH264 = 2,
    kQDPVideoRestrictionNoHardwareHEVC = 3,
    kQDPVideoRestrictionAdditionalDisplay = 4,
};
constexpr int64_t kQDPVideoProtocolVersion = 3;
// Attachments of a FrameData's sample.
constexpr char kQDPVideoAttachmentOrientation[] = "ori";
constexpr char kQDPVideoAttachmentDebugInfo[] = "debugInfo";
constexpr int64_t kQDPVideoCursorCacheSize = 32;

// What the chosen decoders report, sent in ClientInfo and StartVideo.
struct QDPVideoDecoderInfo {
    int32_t h264Profile = 0;
    int32_t h264Level = 0;
    int32_t h264MaxWidth = 0;  // 0: no H.264 decoder
    int32_t h264MaxHeight = 0;
    int32_t hevcProfile = 0;
    int32_t hevcLevel = 0;
    int32_t hevcMaxWidth = 0;  // 0: no HEVC decoder
    int32_t hevcMaxHeight = 0;
    int32_t h264Capacity = 0;
    int32_t hevcCapacity = 0;
    bool operator==(const QDPVideoDecoderInfo& o) const;
};

// The common base of every VIDEO message.
class QDPVideoMessage : public QDPChannelMessage {
    N_OBJECT(QDPVideoMessage)
public:
    void* cast(const char* token) override;
};

class QDPVideoMessageClientHello : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageClientHello, kQDPVideoClientHello)
    enum Field : int32_t { kFieldVersion = 1 };
    QDPVideoMessageClientHello() = default;
    explicit QDPVideoMessageClientHello(int64_t v) : version(v) {}
    int64_t version = 0;
};

class QDPVideoMessageServerInfo : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageServerInfo, kQDPVideoServerInfo)
    enum Field : int32_t { kFieldParameter = 1, kFieldCodecs = 2, kFieldFeatures = 3, kFieldAdditional = 4 };
    int64_t serverParameter = 0;
    std::vector<int64_t> codecs;
    std::vector<int64_t> serverFeatures;
    std::vector<int64_t> additionalServerList;
};

class QDPVideoMessageClientInfo : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageClientInfo, kQDPVideoClientInfo)
    enum Field : int32_t {
        kFieldCodecs = 1,
        kFieldH264Profile = 2,
        kFieldH264Level = 3,
        kFieldH264MaxWidth = 4,
        kFieldH264MaxHeight = 5,
        kFieldRestrictions = 6,
        kFieldCursorCacheSize = 7,
        kFieldHEVCProfile = 8,
        kFieldHEVCLevel = 9,
        kFieldHEVCMaxWidth = 10,
        kFieldHEVCMaxHeight = 11,
        kFieldH264Capacity = 12,
        kFieldHEVCCapacity = 13,
    };
    QDPVideoMessageClientInfo() = default;
    QDPVideoMessageClientInfo(std::vector<int64_t> codecList, const QDPVideoDecoderInfo& info,
                              std::vector<int64_t> restrictionList, int64_t cacheSize)
        : codecs(std::move(codecList)),
          decoderInfo(info),
          restrictions(std::move(restrictionList)),
          cursorCacheSize(cacheSize) {}
    std::vector<int64_t> codecs;
    QDPVideoDecoderInfo decoderInfo;
    std::vector<int64_t> restrictions;
    int64_t cursorCacheSize = 0;
};

class QDPVideoMessageDisplayInfo : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageDisplayInfo, kQDPVideoDisplayInfo)
    enum Field : int32_t {
        kFieldDisplayId = 1,
        kFieldPhysicalRect = 2,
        kFieldLogicalRect = 3,
        kFieldDisplays = 4,
        kFieldHasCustom = 5,
        kFieldSpareFlag = 6,
    };
    uint32_t displayId = 0;
    NIntRect physicalRect{};
    NIntRect logicalRect{};
    NRef<NArray> displays;  // of QDDisplayInfo; null or empty: no field 4
    bool hasCustom = false;
};

class QDPVideoMessageStartVideo : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageStartVideo, kQDPVideoStartVideo)
    enum Field : int32_t {
        kFieldDisplayId = 1,
        kFieldLogicalRect = 2,
        kFieldPhysicalSize = 3,
        kFieldQualityLevel = 4,
        kFieldCodecs = 5,
        kFieldH264Profile = 6,
        kFieldH264Level = 7,
        kFieldH264MaxWidth = 8,
        kFieldH264MaxHeight = 9,
        kFieldHEVCProfile = 10,
        kFieldHEVCLevel = 11,
        kFieldHEVCMaxWidth = 12,
        kFieldHEVCMaxHeight = 13,
        kFieldH264Capacity = 14,
        kFieldHEVCCapacity = 15,
    };
    QDPVideoMessageStartVideo() = default;
    QDPVideoMessageStartVideo(uint32_t display, NIntRect logical, NIntSize physical, int64_t quality,
                              std::vector<int64_t> codecList, const QDPVideoDecoderInfo& info)
        : displayId(display),
          logicalRect(logical),
          physicalSize(physical),
          qualityLevel(quality),
          codecs(std::move(codecList)),
          decoderInfo(info) {}
    uint32_t displayId = 0;
    NIntRect logicalRect{};
    NIntSize physicalSize{0, 0};
    int64_t qualityLevel = -1;  // 0 smooth, 1 balanced, 2 sharp; -1 when not received
    std::vector<int64_t> codecs;
    QDPVideoDecoderInfo decoderInfo;
};

class QDPVideoMessageMediaType : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageMediaType, kQDPVideoMediaType)
    enum Field : int32_t { kFieldParameter = 1, kFieldMediaType = 2 };
    int64_t mediaParameter = 0;
    NRef<NMediaType> mediaType;
};

class QDPVideoMessageFrameData : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageFrameData, kQDPVideoFrameData)
    enum Field : int32_t {
        kFieldParameter = 1,
        kFieldSpare = 2,
        kFieldSample = 3,
        kFieldAckRequested = 4,
        kFieldCaptureDelay = 5,
        kFieldEncodingDelay = 6,
        kFieldQuality = 7,
        kFieldEncoderName = 8,
        kFieldEncoderFrameDelay = 9,
        kFieldInName = 10,
        kFieldRate = 11,
        kFieldFrameStatistic = 12,
    };
    uint32_t frameParameter = 0;
    NRef<NMediaSample> sample;  // an NMutableMediaSample once decoded
    bool ackRequested = false;
    bool hasStatistics = false;  // writes fields 5-12; set by decoding when any of them occurs
    int64_t captureDelay = 0;
    int64_t encodingDelay = 0;
    bool hasQuality = false;
    double quality = 0.0;
    NRef<NString> encoderName;
    int64_t encoderFrameDelay = 0;
    NRef<NString> inName;
    bool hasRate = false;
    int64_t rate = 0;
    int64_t frameStatistic = 0;

    // The sample's attachments the receiver reads: "ori" (a number, 1 when absent) and "debugInfo"
    // (the encoder's debug information, or null).
    int64_t orientation() const;
    NRef<NObject> debugInfo() const;

private:
    NResult encodeStatistics(MDataEncoder* encoder);
    NResult decodeStatistics(MDataDecoder* decoder);
};

class QDPVideoMessageFrameAck : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageFrameAck, kQDPVideoFrameAck)
    enum Field : int32_t { kFieldFrameTime = 1, kFieldReceiveTime = 2, kFieldProcessingTime = 3 };
    QDPVideoMessageFrameAck() = default;
    QDPVideoMessageFrameAck(double frame, double receive, double processing)
        : frameTime(frame), receiveTime(receive), processingTime(processing) {}
    double frameTime = 0.0;
    double receiveTime = 0.0;
    double processingTime = 0.0;
};

class QDPVideoMessageError : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageError, kQDPVideoError)
    enum Field : int32_t { kFieldCode = 1, kFieldText = 2 };
    uint32_t code = 0;
    NRef<NString> text;  // optional
};

class QDPVideoLockScreen : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoLockScreen, kQDPVideoLockScreen)
    enum Field : int32_t { kFieldLock = 1, kFieldMessage = 2 };
    QDPVideoLockScreen() = default;
    QDPVideoLockScreen(bool lockFlag, NString* text) : lock(lockFlag), message(text) {}
    bool lock = false;
    NRef<NString> message;  // optional
};

class QDPVideoLockScreenStatus : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoLockScreenStatus, kQDPVideoLockScreenStatus)
    enum Field : int32_t { kFieldState = 1, kFieldAvailable = 2 };
    uint8_t state = 0;  // 1: locked
    bool available = false;
};

class QDPVideoMessageCursorLocation : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageCursorLocation, kQDPVideoCursorLocation)
    enum Field : int32_t { kFieldX = 1, kFieldY = 2 };
    QDPVideoMessageCursorLocation() = default;
    explicit QDPVideoMessageCursorLocation(NPoint point) : x(point.x), y(point.y) {}
    double x = 0.0;  // travels as a float
    double y = 0.0;
};

class QDPVideoMessageNewCursorImage : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageNewCursorImage, kQDPVideoNewCursorImage)
    enum Field : int32_t {
        kFieldImage = 1,
        kFieldHotspotX = 2,
        kFieldHotspotY = 3,
        kFieldCacheIndex = 4,
        kFieldScale = 5
    };
    NRef<NBitmap> image;
    int32_t hotspotX = 0;
    int32_t hotspotY = 0;
    int32_t cacheIndex = -1;  // -1: do not cache (field 4 not written)
    double scale = 1.0;
};

class QDPVideoMessageUseCachedCursor : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageUseCachedCursor, kQDPVideoUseCachedCursor)
    enum Field : int32_t { kFieldCacheIndex = 1 };
    int32_t cacheIndex = -1;
};

class QDPVideoMessageCursorVisibility : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageCursorVisibility, kQDPVideoCursorVisibility)
    enum Field : int32_t { kFieldVisible = 1 };
    uint8_t visible = 0;
};

class QDPVideoMessageBeep : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageBeep, kQDPVideoBeep)
};

class QDPVideoStateChange : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoStateChange, kQDPVideoStateChange)
    enum Field : int32_t { kFieldState = 1 };
    bool state = false;
};

class QDPVideoSetScreenSize : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoSetScreenSize, kQDPVideoSetScreenSize)
    enum Field : int32_t { kFieldWidth = 1, kFieldHeight = 2 };
    QDPVideoSetScreenSize() = default;
    explicit QDPVideoSetScreenSize(NIntSize size) : width(size.width), height(size.height) {}
    int64_t width = 0;
    int64_t height = 0;
};

class QDPVideoMessageSetDisplayMode : public QDPVideoMessage {
    QDP_MESSAGE_CLASS(QDPVideoMessageSetDisplayMode, kQDPVideoSetDisplayMode)
    enum Field : int32_t { kFieldDisplayId = 1, kFieldModeId = 2, kFieldScale = 3, kFieldSize = 4 };
    QDPVideoMessageSetDisplayMode() = default;
    QDPVideoMessageSetDisplayMode(uint32_t display, uint32_t mode) : displayId(display), modeId(mode) {}
    uint32_t displayId = 0;
    uint32_t modeId = 0;
    double scale = 0.0;
    NIntSize size{0, 0};
};

// A new empty message of the type, or null for a type the client does not know.
NRef<QDPVideoMessage> qdpVideoMessageForType(uint8_t type);
// Reads a received message: its type, then the message of that type. 0 with the message; the
// coding's failure; or NResultNotFound with only `type` set for a type the client does not know.
NResult qdpDecodeVideoMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                              NRef<QDPVideoMessage>* message);
