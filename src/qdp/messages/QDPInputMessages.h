// The messages of the INPUT channel, one class per type, in the tagged binary coding (field 0 the
// type as unsigned 8-bit, then each class's fields). Positions are doubles in memory and floats on the
// wire; times are seconds since 1 January 2001. `qdpDecodeInputMessage` reads a received message.
//
// Plain holders without a lock (see QDPMessageCoding.h); the client keeps one ServerCaps for its whole
// life and decodes every later ServerCaps into it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "qdp/messages/QDPMessageCoding.h"

enum QDPInputMessageType : uint8_t {
    kQDPInputClientCaps = 0,
    kQDPInputServerCaps = 1,
    kQDPInputMouse = 2,
    kQDPInputKeyboard = 3,
    kQDPInputUnicode = 4,
    kQDPInputWheel = 5,
    kQDPInputSetDisplay = 7,
    kQDPInputError = 8,
    kQDPInputShortcut = 9,
    kQDPInputTabletPoint = 12,
    kQDPInputTabletProximity = 13,
};

// Entries of the server's supported-types list beside the message types 12 and 13.
constexpr int64_t kQDPInputFeatureGestures = 14;

// Tablet mask bits.
enum : uint32_t {
    kQDPTabletMaskAbsoluteXY = 0x01,
    kQDPTabletMaskAbsoluteZ = 0x02,
    kQDPTabletMaskPressure = 0x04,
    kQDPTabletMaskTiltX = 0x08,  // TabletProximity: both tilts
    kQDPTabletMaskTiltY = 0x10,
    kQDPTabletMaskRotation = 0x20,
    kQDPTabletMaskSpareShort = 0x40,
    kQDPTabletMaskPosition = 0x80,  // TabletProximity: x and y; TabletPoint: no field
    kQDPTabletMaskVendor = 0x100,
};
enum : uint16_t { kQDPTabletDevicePen = 1, kQDPTabletDeviceEraser = 2 };

class QDPInputMessage : public QDPChannelMessage {
    N_OBJECT(QDPInputMessage)
public:
    void* cast(const char* token) override;
};

class QDPInputMessageClientCaps : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageClientCaps, kQDPInputClientCaps)
};

class QDPInputMessageServerCaps : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageServerCaps, kQDPInputServerCaps)
    enum Field : int32_t {
        kFieldSpareFlag = 1,
        kFieldShortcuts = 2,
        kFieldSupportedTypes = 3,
        kFieldInputEnabled = 4
    };
    bool spareFlag = false;
    NRef<NArray> shortcuts;  // of NString; null until a ServerCaps with field 2, kept when one lacks it
    std::vector<int64_t> supportedTypes;
    bool inputEnabled = true;
    bool supportsType(int64_t type) const;
};

class QDPInputMessageMouse : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageMouse, kQDPInputMouse)
    enum Field : int32_t {
        kFieldTime = 1,
        kFieldX = 2,
        kFieldY = 3,
        kFieldButtons = 4,
        kFieldIsMove = 5,
        kFieldDeltaX = 6,
        kFieldDeltaY = 7
    };
    double time = 0.0;
    double x = 0.0;
    double y = 0.0;
    uint32_t buttons = 0;
    bool isMove = false;
    double deltaX = 0.0;
    double deltaY = 0.0;
};

class QDPInputMessageKeyboard : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageKeyboard, kQDPInputKeyboard)
    enum Field : int32_t { kFieldTime = 1, kFieldKey = 2, kFieldText = 3, kFieldDown = 4 };
    double time = 0.0;
    int32_t key = 0;
    NRef<NString> text;  // optional
    bool down = false;
};

class QDPInputMessageUnicode : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageUnicode, kQDPInputUnicode)
    enum Field : int32_t { kFieldTime = 1, kFieldText = 2 };
    double time = 0.0;
    NRef<NString> text;
};

class QDPInputMessageWheel : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageWheel, kQDPInputWheel)
    enum Field : int32_t {
        kFieldTime = 1,
        kFieldDeltaX = 2,
        kFieldDeltaY = 3,
        kFieldX = 4,
        kFieldY = 5,
        kFieldIsPrecise = 6
    };
    double time = 0.0;
    double deltaX = 0.0;
    double deltaY = 0.0;
    double x = 0.0;
    double y = 0.0;
    bool isPrecise = false;
};

class QDPInputMessageSetDisplay : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageSetDisplay, kQDPInputSetDisplay)
    enum Field : int32_t { kFieldDisplayId = 1 };
    uint32_t displayId = 0;
};

class QDPInputMessageError : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageError, kQDPInputError)
    enum Field : int32_t { kFieldCode = 1, kFieldMessage = 2 };
    uint32_t code = 0;
    NRef<NString> message;  // optional
    // The message text (an empty text without one).
    NRef<NString> description() override;
};

class QDPInputMessageShortcut : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageShortcut, kQDPInputShortcut)
    enum Field : int32_t { kFieldName = 1 };
    NRef<NString> name;
};

class QDPInputMessageTabletPoint : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageTabletPoint, kQDPInputTabletPoint)
    enum Field : int32_t {
        kFieldX = 1,
        kFieldY = 2,
        kFieldSpareTime = 3,
        kFieldPointerId = 4,
        kFieldMask = 5,
        kFieldDeviceType = 6,
        kFieldInContact = 7,
        kFieldButtons = 8,
        kFieldTiltX = 9,
        kFieldTiltY = 10,
        kFieldPressure = 11,
        kFieldSpareShort = 12,
        kFieldRotation = 13,
        kFieldAbsoluteX = 14,
        kFieldAbsoluteY = 15,
        kFieldAbsoluteZ = 16,
        kFieldVendor1 = 17,
        kFieldVendor2 = 18,
        kFieldVendor3 = 19,
    };
    double x = 0.0;
    double y = 0.0;
    double spareTime = 0.0;
    uint64_t pointerId = 0;
    uint32_t mask = 0;
    uint16_t deviceType = 0;
    bool inContact = false;
    uint16_t buttons = 0;
    double tiltX = 0.0, tiltY = 0.0, pressure = 0.0;
    int16_t spareShort = 0;
    double rotation = 0.0;
    int32_t absoluteX = 0, absoluteY = 0, absoluteZ = 0;
    int16_t vendor[3] = {0, 0, 0};

private:
    NResult encodeOptional(MDataEncoder* encoder);
    NResult decodeOptional(MDataDecoder* decoder);
};

class QDPInputMessageTabletProximity : public QDPInputMessage {
    QDP_MESSAGE_CLASS(QDPInputMessageTabletProximity, kQDPInputTabletProximity)
    enum Field : int32_t {
        kFieldEntering = 1,
        kFieldSpareTime = 2,
        kFieldPointerId = 3,
        kFieldMask = 4,
        kFieldDeviceType = 5,
        kFieldX = 6,
        kFieldY = 7,
        kFieldAbsoluteX = 8,
        kFieldAbsoluteY = 9,
        kFieldTiltX = 10,
        kFieldTiltY = 11,
        kFieldVendor1 = 12,
        kFieldVendor6 = 17,
        kFieldVendor7 = 18,
    };
    bool entering = false;
    double spareTime = 0.0;
    uint64_t pointerId = 0;
    uint32_t mask = 0;
    uint16_t deviceType = 0;
    double x = 0.0, y = 0.0;
    int32_t absoluteX = 0, absoluteY = 0;
    double tiltX = 0.0, tiltY = 0.0;
    uint16_t vendorShort[5] = {0, 0, 0, 0, 0};
    uint32_t vendor6 = 0;
    uint64_t vendor7 = 0;

private:
    NResult encodeOptional(MDataEncoder* encoder);
    NResult decodeOptional(MDataDecoder* decoder);
};

NRef<QDPInputMessage> qdpInputMessageForType(uint8_t type);
// As qdpDecodeVideoMessage (QDPVideoMessages.h), for the INPUT channel.
NResult qdpDecodeInputMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                              NRef<QDPInputMessage>* message);
