// The messages of the SOUND channel, one class per type, in the tagged binary coding (field 0 the
// type as unsigned 8-bit, then each class's fields). Audio formats travel as nested NMediaType
// records, samples as nested NMediaSample records. `qdpDecodeSoundMessage` reads a received message.
//
// Plain holders without a lock (see QDPMessageCoding.h).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "qdp/messages/QDPMessageCoding.h"

enum QDPSoundMessageType : uint8_t {
    kQDPSoundClientHello = 0,
    kQDPSoundServerFormats = 1,
    kQDPSoundClientFormats = 2,
    kQDPSoundSample = 3,
    kQDPSoundSampleAck = 4,
    kQDPSoundTraining = 5,
    kQDPSoundTrainingAck = 6,
    kQDPSoundError = 7,
};

constexpr int64_t kQDPSoundProtocolVersion = 2;

class QDPSoundMessage : public QDPChannelMessage {
    N_OBJECT(QDPSoundMessage)
public:
    void* cast(const char* token) override;
};

class QDPSoundMessageClientHello : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageClientHello, kQDPSoundClientHello)
    enum Field : int32_t { kFieldVersion = 1 };
    int64_t version = 0;
};

class QDPSoundMessageServerFormats : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageServerFormats, kQDPSoundServerFormats)
    enum Field : int32_t { kFieldValue = 1, kFieldFormats = 2, kFieldValues = 3 };
    int64_t value = 0;
    NRef<NArray> formats;  // of NMediaType; an empty array once decoded without field 2
    std::vector<int64_t> values;
};

class QDPSoundMessageClientFormats : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageClientFormats, kQDPSoundClientFormats)
    enum Field : int32_t { kFieldValue = 1, kFieldFormats = 2 };
    uint32_t value = 0;
    NRef<NArray> formats;  // of NMediaType
};

class QDPSoundMessageSample : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageSample, kQDPSoundSample)
    enum Field : int32_t { kFieldFormatIndex = 1, kFieldSample = 2, kFieldValue = 3, kFieldText = 4 };
    int64_t formatIndex = 0;
    NRef<NMediaSample> sample;  // an NMutableMediaSample once decoded
    bool hasValue = false;      // field 3 written / occurred
    int64_t value = 0;
    NRef<NString> text;  // optional
};

class QDPSoundMessageSampleAck : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageSampleAck, kQDPSoundSampleAck)
    enum Field : int32_t { kFieldTime = 1, kFieldQueued = 2 };
    double time = 0.0;   // seconds
    int64_t queued = 0;  // microseconds
};

class QDPSoundMessageTraining : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageTraining, kQDPSoundTraining)
    enum Field : int32_t { kFieldValue = 1, kFieldData = 2 };
    int64_t value = 0;
    NRef<NData> data;  // optional
};

class QDPSoundMessageTrainingAck : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageTrainingAck, kQDPSoundTrainingAck)
    enum Field : int32_t { kFieldValue = 1, kFieldLength = 2 };
    int64_t value = 0;
    int64_t length = 0;
};

class QDPSoundMessageError : public QDPSoundMessage {
    QDP_MESSAGE_CLASS(QDPSoundMessageError, kQDPSoundError)
    enum Field : int32_t { kFieldCode = 1, kFieldMessage = 2 };
    int64_t code = 0;
    NRef<NString> message;
};

NRef<QDPSoundMessage> qdpSoundMessageForType(uint8_t type);
// As qdpDecodeVideoMessage (QDPVideoMessages.h), for the SOUND channel.
NResult qdpDecodeSoundMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                              NRef<QDPSoundMessage>* message);
