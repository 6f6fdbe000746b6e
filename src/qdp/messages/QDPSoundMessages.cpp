#include "qdp/messages/QDPSoundMessages.h"

namespace {

NResult encodeFormats(MDataEncoder* encoder, NArray* formats, int32_t field) {
    uint64_t count = formats ? formats->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NMediaType* type = ncast<NMediaType>(formats->objectAtIndexNoRetain(i));
        if (!type) return NResultInvalidArguments;
        QDP_TRY(encoder->encodeCodingObjectForKey(type, field));
    }
    return NResultOK;
}

NResult decodeFormats(MDataDecoder* decoder, int32_t field, NRef<NArray>* formats) {
    NRef<NMutableArray> list = NMutableArray::array();
    uint64_t count = decoder->occurrencesOfField(field);
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NMediaType> type = nnew<NMediaType>();
        QDP_TRY(decoder->decodeCodingObject(type.get(), field, i));
        list->addObject(type.get());
    }
    *formats = NRef<NArray>(list.get());
    return NResultOK;
}

}  // namespace

void* QDPSoundMessage::cast(const char* token) {
    N_CAST_AS(QDPSoundMessage)
    return QDPChannelMessage::cast(token);
}

QDP_MESSAGE_CAST(QDPSoundMessageClientHello, QDPSoundMessage)
NResult QDPSoundMessageClientHello::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeInt64ForKey(version, kFieldVersion);
}
NResult QDPSoundMessageClientHello::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeInt64ForKey(&version, kFieldVersion);
}

QDP_MESSAGE_CAST(QDPSoundMessageServerFormats, QDPSoundMessage)
NResult QDPSoundMessageServerFormats::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(value, kFieldValue));
    QDP_TRY(encodeFormats(encoder, formats.get(), kFieldFormats));
    return qdpEncodeInt64List(encoder, values, kFieldValues);
}
NResult QDPSoundMessageServerFormats::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&value, kFieldValue));
    QDP_TRY(decodeFormats(decoder, kFieldFormats, &formats));
    return qdpDecodeInt64List(decoder, kFieldValues, &values);
}

QDP_MESSAGE_CAST(QDPSoundMessageClientFormats, QDPSoundMessage)
NResult QDPSoundMessageClientFormats::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(value, kFieldValue));
    return encodeFormats(encoder, formats.get(), kFieldFormats);
}
NResult QDPSoundMessageClientFormats::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&value, kFieldValue));
    return decodeFormats(decoder, kFieldFormats, &formats);
}

QDP_MESSAGE_CAST(QDPSoundMessageSample, QDPSoundMessage)
NResult QDPSoundMessageSample::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(formatIndex, kFieldFormatIndex));
    if (!sample) return NResultInvalidArguments;
    QDP_TRY(encoder->encodeCodingObjectForKey(sample.get(), kFieldSample));
    if (hasValue) QDP_TRY(encoder->encodeInt64ForKey(value, kFieldValue));
    return text ? encoder->encodeStringForKey(text.get(), kFieldText) : NResultOK;
}
NResult QDPSoundMessageSample::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&formatIndex, kFieldFormatIndex));
    NRef<NMutableMediaSample> decoded = nnew<NMutableMediaSample>();
    QDP_TRY(decoder->decodeCodingObject(decoded.get(), kFieldSample));
    sample = NRef<NMediaSample>(decoded.get());
    hasValue = qdpHasField(decoder, kFieldValue);
    if (hasValue) QDP_TRY(decoder->decodeInt64ForKey(&value, kFieldValue));
    return qdpHasField(decoder, kFieldText) ? decoder->decodeStringForKey(&text, kFieldText) : NResultOK;
}

QDP_MESSAGE_CAST(QDPSoundMessageSampleAck, QDPSoundMessage)
NResult QDPSoundMessageSampleAck::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeDoubleForKey(time, kFieldTime));
    return encoder->encodeInt64ForKey(queued, kFieldQueued);
}
NResult QDPSoundMessageSampleAck::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeDoubleForKey(&time, kFieldTime));
    return decoder->decodeInt64ForKey(&queued, kFieldQueued);
}

QDP_MESSAGE_CAST(QDPSoundMessageTraining, QDPSoundMessage)
NResult QDPSoundMessageTraining::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(value, kFieldValue));
    return data ? encoder->encodeDataForKey(data.get(), kFieldData) : NResultOK;
}
NResult QDPSoundMessageTraining::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&value, kFieldValue));
    return qdpHasField(decoder, kFieldData) ? decoder->decodeDataForKey(&data, kFieldData) : NResultOK;
}

QDP_MESSAGE_CAST(QDPSoundMessageTrainingAck, QDPSoundMessage)
NResult QDPSoundMessageTrainingAck::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(value, kFieldValue));
    return encoder->encodeInt64ForKey(length, kFieldLength);
}
NResult QDPSoundMessageTrainingAck::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&value, kFieldValue));
    return decoder->decodeInt64ForKey(&length, kFieldLength);
}

QDP_MESSAGE_CAST(QDPSoundMessageError, QDPSoundMessage)
NResult QDPSoundMessageError::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(code, kFieldCode));
    return encoder->encodeStringForKey(message.get(), kFieldMessage);
}
NResult QDPSoundMessageError::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&code, kFieldCode));
    return decoder->decodeStringForKey(&message, kFieldMessage);
}

NRef<QDPSoundMessage> qdpSoundMessageForType(uint8_t type) {
    switch (type) {
        case kQDPSoundClientHello:
            return nnew<QDPSoundMessageClientHello>();
        case kQDPSoundServerFormats:
            return nnew<QDPSoundMessageServerFormats>();
        case kQDPSoundClientFormats:
            return nnew<QDPSoundMessageClientFormats>();
        case kQDPSoundSample:
            return nnew<QDPSoundMessageSample>();
        case kQDPSoundSampleAck:
            return nnew<QDPSoundMessageSampleAck>();
        case kQDPSoundTraining:
            return nnew<QDPSoundMessageTraining>();
        case kQDPSoundTrainingAck:
            return nnew<QDPSoundMessageTrainingAck>();
        case kQDPSoundError:
            return nnew<QDPSoundMessageError>();
        default:
            return nullptr;
    }
}

NResult qdpDecodeSoundMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                              NRef<QDPSoundMessage>* message) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    QDP_TRY(qdpReadMessageType(bytes, length, decoder.get(), type));
    NRef<QDPSoundMessage> made = qdpSoundMessageForType(*type);
    if (!made) return NResultNotFound;
    QDP_TRY(made->decode(decoder.get()));
    *message = made;
    return NResultOK;
}
