#include "qdp/messages/QDPVideoMessages.h"

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "keyboard/QDDisplayInfo.h"
#include "qdp/messages/QDPDisplayModeCoding.h"

namespace {

// An optional field: read only when it occurs.
template <class Read>
NResult readIfPresent(MDataDecoder* decoder, int32_t field, Read read) {
    return decoder->occurrencesOfField(field) ? read() : NResultOK;
}

NResult decodeOptionalString(MDataDecoder* decoder, int32_t field, NRef<NString>* string) {
    return readIfPresent(decoder, field, [&] { return decoder->decodeStringForKey(string, field); });
}

NResult encodeOptionalString(MDataEncoder* encoder, NString* string, int32_t field) {
    return string ? encoder->encodeStringForKey(string, field) : NResultOK;
}

}  // namespace

bool QDPVideoDecoderInfo::operator==(const QDPVideoDecoderInfo& o) const {
    return h264Profile == o.h264Profile && h264Level == o.h264Level && h264MaxWidth == o.h264MaxWidth &&
           h264MaxHeight == o.h264MaxHeight && hevcProfile == o.hevcProfile && hevcLevel == o.hevcLevel &&
           hevcMaxWidth == o.hevcMaxWidth && hevcMaxHeight == o.hevcMaxHeight &&
           h264Capacity == o.h264Capacity && hevcCapacity == o.hevcCapacity;
}

void* QDPVideoMessage::cast(const char* token) {
    N_CAST_AS(QDPVideoMessage)
    return QDPChannelMessage::cast(token);
}

// ---- ClientHello ----
QDP_MESSAGE_CAST(QDPVideoMessageClientHello, QDPVideoMessage)
NResult QDPVideoMessageClientHello::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeInt64ForKey(version, kFieldVersion);
}
NResult QDPVideoMessageClientHello::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeInt64ForKey(&version, kFieldVersion);
}

// ---- ServerInfo ----
QDP_MESSAGE_CAST(QDPVideoMessageServerInfo, QDPVideoMessage)
NResult QDPVideoMessageServerInfo::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(serverParameter, kFieldParameter));
    QDP_TRY(qdpEncodeInt64List(encoder, codecs, kFieldCodecs));
    QDP_TRY(qdpEncodeInt64List(encoder, serverFeatures, kFieldFeatures));
    return qdpEncodeInt64List(encoder, additionalServerList, kFieldAdditional);
}
NResult QDPVideoMessageServerInfo::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&serverParameter, kFieldParameter));
    QDP_TRY(qdpDecodeInt64List(decoder, kFieldCodecs, &codecs));
    QDP_TRY(qdpDecodeInt64List(decoder, kFieldFeatures, &serverFeatures));
    return qdpDecodeInt64List(decoder, kFieldAdditional, &additionalServerList);
}

// ---- ClientInfo ----
QDP_MESSAGE_CAST(QDPVideoMessageClientInfo, QDPVideoMessage)
NResult QDPVideoMessageClientInfo::encodeFields(MDataEncoder* encoder) {
    const QDPVideoDecoderInfo& d = decoderInfo;
    QDP_TRY(qdpEncodeInt64List(encoder, codecs, kFieldCodecs));
    QDP_TRY(encoder->encodeInt32ForKey(d.h264Profile, kFieldH264Profile));
    QDP_TRY(encoder->encodeInt32ForKey(d.h264Level, kFieldH264Level));
    QDP_TRY(encoder->encodeInt32ForKey(d.h264MaxWidth, kFieldH264MaxWidth));
    QDP_TRY(encoder->encodeInt32ForKey(d.h264MaxHeight, kFieldH264MaxHeight));
    QDP_TRY(qdpEncodeInt64List(encoder, restrictions, kFieldRestrictions));
    QDP_TRY(encoder->encodeInt64ForKey(cursorCacheSize, kFieldCursorCacheSize));
    QDP_TRY(encoder->encodeInt32ForKey(d.hevcProfile, kFieldHEVCProfile));
    QDP_TRY(encoder->encodeInt32ForKey(d.hevcLevel, kFieldHEVCLevel));
    QDP_TRY(encoder->encodeInt32ForKey(d.hevcMaxWidth, kFieldHEVCMaxWidth));
    QDP_TRY(encoder->encodeInt32ForKey(d.hevcMaxHeight, kFieldHEVCMaxHeight));
    QDP_TRY(encoder->encodeInt32ForKey(d.h264Capacity, kFieldH264Capacity));
    return encoder->encodeInt32ForKey(d.hevcCapacity, kFieldHEVCCapacity);
}
NResult QDPVideoMessageClientInfo::decodeFields(MDataDecoder* decoder) {
    QDPVideoDecoderInfo& d = decoderInfo;
    QDP_TRY(qdpDecodeInt64List(decoder, kFieldCodecs, &codecs));
    QDP_TRY(decoder->decodeInt32ForKey(&d.h264Profile, kFieldH264Profile));
    QDP_TRY(decoder->decodeInt32ForKey(&d.h264Level, kFieldH264Level));
    QDP_TRY(decoder->decodeInt32ForKey(&d.h264MaxWidth, kFieldH264MaxWidth));
    QDP_TRY(decoder->decodeInt32ForKey(&d.h264MaxHeight, kFieldH264MaxHeight));
    QDP_TRY(qdpDecodeInt64List(decoder, kFieldRestrictions, &restrictions));
    QDP_TRY(decoder->decodeInt64ForKey(&cursorCacheSize, kFieldCursorCacheSize));
    // Three optional pairs, each read only when its first field occurs.
    const int32_t firstFields[3] = {kFieldHEVCProfile, kFieldHEVCMaxWidth, kFieldH264Capacity};
    int32_t* pairs[3][2] = {{&d.hevcProfile, &d.hevcLevel},
                            {&d.hevcMaxWidth, &d.hevcMaxHeight},
                            {&d.h264Capacity, &d.hevcCapacity}};
    for (int32_t p = 0; p < 3; ++p) {
        if (!decoder->occurrencesOfField(firstFields[p])) continue;
        QDP_TRY(decoder->decodeInt32ForKey(pairs[p][0], firstFields[p]));
        QDP_TRY(decoder->decodeInt32ForKey(pairs[p][1], firstFields[p] + 1));
    }
    return NResultOK;
}

// ---- DisplayInfo ----
QDP_MESSAGE_CAST(QDPVideoMessageDisplayInfo, QDPVideoMessage)
NResult QDPVideoMessageDisplayInfo::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(displayId, kFieldDisplayId));
    QDP_TRY(qdpEncodeRect(encoder, physicalRect, kFieldPhysicalRect));
    QDP_TRY(qdpEncodeRect(encoder, logicalRect, kFieldLogicalRect));
    uint64_t count = displays ? displays->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        QDDisplayInfo* display = ncast<QDDisplayInfo>(displays->objectAtIndexNoRetain(i));
        if (display) QDP_TRY(encodeDisplay(encoder, display, kFieldDisplays));
    }
    QDP_TRY(encoder->encodeInt8ForKey(hasCustom ? 1 : 0, kFieldHasCustom));
    return encoder->encodeInt8ForKey(0, kFieldSpareFlag);
}
NResult QDPVideoMessageDisplayInfo::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&displayId, kFieldDisplayId));
    QDP_TRY(qdpDecodeRect(decoder, &physicalRect, kFieldPhysicalRect));
    QDP_TRY(qdpDecodeRect(decoder, &logicalRect, kFieldLogicalRect));
    NRef<NMutableArray> list = NMutableArray::array();
    uint64_t count = decoder->occurrencesOfField(kFieldDisplays);
    for (uint64_t i = 0; i < count; ++i) {
        NRef<MDataDecoder> record;
        QDP_TRY(decoder->decodeCodingObjectForKey(&record, kFieldDisplays, i));
        NRef<QDDisplayInfo> display;
        QDP_TRY(decodeDisplay(record.get(), &display));
        list->addObject(display.get());
    }
    displays = NRef<NArray>(list.get());
    uint8_t flag = 0;
    QDP_TRY(decoder->decodeUInt8ForKey(&flag, kFieldHasCustom));
    hasCustom = flag != 0;
    return NResultOK;
}

// ---- StartVideo ----
QDP_MESSAGE_CAST(QDPVideoMessageStartVideo, QDPVideoMessage)
NResult QDPVideoMessageStartVideo::encodeFields(MDataEncoder* encoder) {
    const QDPVideoDecoderInfo& d = decoderInfo;
    QDP_TRY(encoder->encodeUInt32ForKey(displayId, kFieldDisplayId));
    QDP_TRY(qdpEncodeRect(encoder, logicalRect, kFieldLogicalRect));
    QDP_TRY(qdpEncodeSize(encoder, physicalSize, kFieldPhysicalSize));
    QDP_TRY(encoder->encodeInt64ForKey(qualityLevel, kFieldQualityLevel));
    QDP_TRY(qdpEncodeInt64List(encoder, codecs, kFieldCodecs));
    const int32_t values[] = {d.h264Profile,  d.h264Level,   d.h264MaxWidth, d.h264MaxHeight,
                              d.hevcProfile,  d.hevcLevel,   d.hevcMaxWidth, d.hevcMaxHeight,
                              d.h264Capacity, d.hevcCapacity};
    for (int32_t i = 0; i < 10; ++i) QDP_TRY(encoder->encodeInt32ForKey(values[i], kFieldH264Profile + i));
    return NResultOK;
}
NResult QDPVideoMessageStartVideo::decodeFields(MDataDecoder* decoder) {
    QDPVideoDecoderInfo& d = decoderInfo;
    QDP_TRY(decoder->decodeUInt32ForKey(&displayId, kFieldDisplayId));
    QDP_TRY(qdpDecodeRect(decoder, &logicalRect, kFieldLogicalRect));
    QDP_TRY(qdpDecodeSize(decoder, &physicalSize, kFieldPhysicalSize));
    QDP_TRY(readIfPresent(decoder, kFieldQualityLevel,
                          [&] { return decoder->decodeInt64ForKey(&qualityLevel, kFieldQualityLevel); }));
    QDP_TRY(qdpDecodeInt64List(decoder, kFieldCodecs, &codecs));
    // Three optional groups, each read only when its first field occurs.
    int32_t* groups[3][4] = {{&d.h264Profile, &d.h264Level, &d.h264MaxWidth, &d.h264MaxHeight},
                             {&d.hevcProfile, &d.hevcLevel, &d.hevcMaxWidth, &d.hevcMaxHeight},
                             {&d.h264Capacity, &d.hevcCapacity, nullptr, nullptr}};
    const int32_t firstFields[3] = {kFieldH264Profile, kFieldHEVCProfile, kFieldH264Capacity};
    for (int32_t g = 0; g < 3; ++g) {
        if (!decoder->occurrencesOfField(firstFields[g])) continue;
        for (int32_t i = 0; i < 4 && groups[g][i]; ++i)
            QDP_TRY(decoder->decodeInt32ForKey(groups[g][i], firstFields[g] + i));
    }
    return NResultOK;
}

// ---- MediaType ----
QDP_MESSAGE_CAST(QDPVideoMessageMediaType, QDPVideoMessage)
NResult QDPVideoMessageMediaType::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(mediaParameter, kFieldParameter));
    if (!mediaType) return NResultInvalidArguments;
    return encoder->encodeCodingObjectForKey(mediaType.get(), kFieldMediaType);
}
NResult QDPVideoMessageMediaType::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&mediaParameter, kFieldParameter));
    NRef<NMediaType> type = nnew<NMediaType>();
    QDP_TRY(decoder->decodeCodingObject(type.get(), kFieldMediaType));
    mediaType = type;
    return NResultOK;
}

// ---- FrameData ----
QDP_MESSAGE_CAST(QDPVideoMessageFrameData, QDPVideoMessage)
NResult QDPVideoMessageFrameData::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(frameParameter, kFieldParameter));
    QDP_TRY(encoder->encodeUInt32ForKey(0, kFieldSpare));
    if (!sample) return NResultInvalidArguments;
    QDP_TRY(encoder->encodeCodingObjectForKey(sample.get(), kFieldSample));
    QDP_TRY(encoder->encodeUInt8ForKey(ackRequested ? 1 : 0, kFieldAckRequested));
    return hasStatistics ? encodeStatistics(encoder) : NResultOK;
}
NResult QDPVideoMessageFrameData::encodeStatistics(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(captureDelay, kFieldCaptureDelay));
    QDP_TRY(encoder->encodeInt64ForKey(encodingDelay, kFieldEncodingDelay));
    if (hasQuality) QDP_TRY(encoder->encodeDoubleForKey(quality, kFieldQuality));
    QDP_TRY(encodeOptionalString(encoder, encoderName.get(), kFieldEncoderName));
    QDP_TRY(encoder->encodeInt64ForKey(encoderFrameDelay, kFieldEncoderFrameDelay));
    QDP_TRY(encodeOptionalString(encoder, inName.get(), kFieldInName));
    if (hasRate) QDP_TRY(encoder->encodeInt64ForKey(rate, kFieldRate));
    return encoder->encodeInt64ForKey(frameStatistic, kFieldFrameStatistic);
}
NResult QDPVideoMessageFrameData::decodeFields(MDataDecoder* decoder) {
    NRef<NMutableMediaSample> decoded = nnew<NMutableMediaSample>();
    QDP_TRY(decoder->decodeCodingObject(decoded.get(), kFieldSample));
    sample = NRef<NMediaSample>(decoded.get());
    uint8_t ack = 0;
    QDP_TRY(decoder->decodeUInt8ForKey(&ack, kFieldAckRequested));
    ackRequested = ack != 0;
    return decodeStatistics(decoder);
}
NResult QDPVideoMessageFrameData::decodeStatistics(MDataDecoder* decoder) {
    for (int32_t field = kFieldCaptureDelay; field <= kFieldFrameStatistic; ++field)
        if (decoder->occurrencesOfField(field)) hasStatistics = true;
    auto readInt = [decoder](int32_t field, int64_t* value) {
        return readIfPresent(decoder, field, [&] { return decoder->decodeInt64ForKey(value, field); });
    };
    QDP_TRY(readInt(kFieldCaptureDelay, &captureDelay));
    QDP_TRY(readInt(kFieldEncodingDelay, &encodingDelay));
    hasQuality = decoder->occurrencesOfField(kFieldQuality) > 0;
    if (hasQuality) QDP_TRY(decoder->decodeDoubleForKey(&quality, kFieldQuality));
    QDP_TRY(decodeOptionalString(decoder, kFieldEncoderName, &encoderName));
    QDP_TRY(readInt(kFieldEncoderFrameDelay, &encoderFrameDelay));
    QDP_TRY(decodeOptionalString(decoder, kFieldInName, &inName));
    hasRate = decoder->occurrencesOfField(kFieldRate) > 0;
    QDP_TRY(readInt(kFieldRate, &rate));
    return readInt(kFieldFrameStatistic, &frameStatistic);
}

int64_t QDPVideoMessageFrameData::orientation() const {
    NRef<NDictionary> attachments = sample ? sample->attachments() : NRef<NDictionary>();
    NRef<NNumber> value =
        attachments
            ? attachments->numberForKey(NString::constantStringNoRetain(kQDPVideoAttachmentOrientation))
            : NRef<NNumber>();
    return value ? value->longLongValue() : 1;
}

NRef<NObject> QDPVideoMessageFrameData::debugInfo() const {
    NRef<NDictionary> attachments = sample ? sample->attachments() : NRef<NDictionary>();
    return attachments
               ? attachments->objectForKey(NString::constantStringNoRetain(kQDPVideoAttachmentDebugInfo))
               : NRef<NObject>();
}

// ---- FrameAck ----
QDP_MESSAGE_CAST(QDPVideoMessageFrameAck, QDPVideoMessage)
NResult QDPVideoMessageFrameAck::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeDoubleForKey(frameTime, kFieldFrameTime));
    QDP_TRY(encoder->encodeDoubleForKey(receiveTime, kFieldReceiveTime));
    return encoder->encodeDoubleForKey(processingTime, kFieldProcessingTime);
}
NResult QDPVideoMessageFrameAck::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeDoubleForKey(&frameTime, kFieldFrameTime));
    QDP_TRY(decoder->decodeDoubleForKey(&receiveTime, kFieldReceiveTime));
    return decoder->decodeDoubleForKey(&processingTime, kFieldProcessingTime);
}

// ---- Error ----
QDP_MESSAGE_CAST(QDPVideoMessageError, QDPVideoMessage)
NResult QDPVideoMessageError::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(code, kFieldCode));
    return encodeOptionalString(encoder, text.get(), kFieldText);
}
NResult QDPVideoMessageError::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&code, kFieldCode));
    return decodeOptionalString(decoder, kFieldText, &text);
}

// ---- LockScreen ----
QDP_MESSAGE_CAST(QDPVideoLockScreen, QDPVideoMessage)
NResult QDPVideoLockScreen::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt8ForKey(lock ? 1 : 0, kFieldLock));
    return encodeOptionalString(encoder, message.get(), kFieldMessage);
}
NResult QDPVideoLockScreen::decodeFields(MDataDecoder* decoder) {
    uint8_t flag = 0;
    QDP_TRY(decoder->decodeUInt8ForKey(&flag, kFieldLock));
    lock = flag != 0;
    return decodeOptionalString(decoder, kFieldMessage, &message);
}

// ---- LockScreenStatus ----
QDP_MESSAGE_CAST(QDPVideoLockScreenStatus, QDPVideoMessage)
NResult QDPVideoLockScreenStatus::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt8ForKey(state, kFieldState));
    return encoder->encodeUInt8ForKey(available ? 1 : 0, kFieldAvailable);
}
NResult QDPVideoLockScreenStatus::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt8ForKey(&state, kFieldState));
    return decoder->decodeBoolForKey(&available, kFieldAvailable);
}

// ---- CursorLocation ----
QDP_MESSAGE_CAST(QDPVideoMessageCursorLocation, QDPVideoMessage)
NResult QDPVideoMessageCursorLocation::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeFloatForKey(static_cast<float>(x), kFieldX));
    return encoder->encodeFloatForKey(static_cast<float>(y), kFieldY);
}
NResult QDPVideoMessageCursorLocation::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeDoubleForKey(&x, kFieldX));
    return decoder->decodeDoubleForKey(&y, kFieldY);
}

// ---- NewCursorImage ----
QDP_MESSAGE_CAST(QDPVideoMessageNewCursorImage, QDPVideoMessage)
NResult QDPVideoMessageNewCursorImage::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(qdpEncodeCursorBitmap(encoder, image.get(), kFieldImage));
    QDP_TRY(encoder->encodeInt32ForKey(hotspotX, kFieldHotspotX));
    QDP_TRY(encoder->encodeInt32ForKey(hotspotY, kFieldHotspotY));
    if (cacheIndex >= 0) QDP_TRY(encoder->encodeInt32ForKey(cacheIndex, kFieldCacheIndex));
    return encoder->encodeDoubleForKey(scale, kFieldScale);
}
NResult QDPVideoMessageNewCursorImage::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(qdpDecodeCursorBitmap(decoder, &image, kFieldImage));
    QDP_TRY(decoder->decodeInt32ForKey(&hotspotX, kFieldHotspotX));
    QDP_TRY(decoder->decodeInt32ForKey(&hotspotY, kFieldHotspotY));
    QDP_TRY(readIfPresent(decoder, kFieldCacheIndex,
                          [&] { return decoder->decodeInt32ForKey(&cacheIndex, kFieldCacheIndex); }));
    return readIfPresent(decoder, kFieldScale,
                         [&] { return decoder->decodeDoubleForKey(&scale, kFieldScale); });
}

// ---- UseCachedCursor ----
QDP_MESSAGE_CAST(QDPVideoMessageUseCachedCursor, QDPVideoMessage)
NResult QDPVideoMessageUseCachedCursor::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeInt32ForKey(cacheIndex, kFieldCacheIndex);
}
NResult QDPVideoMessageUseCachedCursor::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeInt32ForKey(&cacheIndex, kFieldCacheIndex);
}

// ---- CursorVisibility ----
QDP_MESSAGE_CAST(QDPVideoMessageCursorVisibility, QDPVideoMessage)
NResult QDPVideoMessageCursorVisibility::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeUInt8ForKey(visible, kFieldVisible);
}
NResult QDPVideoMessageCursorVisibility::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeUInt8ForKey(&visible, kFieldVisible);
}

// ---- Beep ----
QDP_MESSAGE_CAST(QDPVideoMessageBeep, QDPVideoMessage)
NResult QDPVideoMessageBeep::encodeFields(MDataEncoder*) {
    return NResultOK;
}
NResult QDPVideoMessageBeep::decodeFields(MDataDecoder*) {
    return NResultOK;
}

// ---- StateChange ----
QDP_MESSAGE_CAST(QDPVideoStateChange, QDPVideoMessage)
NResult QDPVideoStateChange::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeUInt8ForKey(state ? 1 : 0, kFieldState);
}
NResult QDPVideoStateChange::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeBoolForKey(&state, kFieldState);
}

// ---- SetScreenSize ----
QDP_MESSAGE_CAST(QDPVideoSetScreenSize, QDPVideoMessage)
NResult QDPVideoSetScreenSize::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt64ForKey(width, kFieldWidth));
    return encoder->encodeInt64ForKey(height, kFieldHeight);
}
NResult QDPVideoSetScreenSize::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt64ForKey(&width, kFieldWidth));
    return decoder->decodeInt64ForKey(&height, kFieldHeight);
}

// ---- SetDisplayMode ----
QDP_MESSAGE_CAST(QDPVideoMessageSetDisplayMode, QDPVideoMessage)
NResult QDPVideoMessageSetDisplayMode::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(displayId, kFieldDisplayId));
    QDP_TRY(encoder->encodeUInt32ForKey(modeId, kFieldModeId));
    QDP_TRY(encoder->encodeDoubleForKey(scale, kFieldScale));
    return qdpEncodeSize(encoder, size, kFieldSize);
}
NResult QDPVideoMessageSetDisplayMode::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&displayId, kFieldDisplayId));
    QDP_TRY(decoder->decodeUInt32ForKey(&modeId, kFieldModeId));
    QDP_TRY(decoder->decodeDoubleForKey(&scale, kFieldScale));
    return qdpDecodeSize(decoder, &size, kFieldSize);
}

// ---- the reader ----
NRef<QDPVideoMessage> qdpVideoMessageForType(uint8_t type) {
    switch (type) {
        case kQDPVideoClientHello:
            return nnew<QDPVideoMessageClientHello>();
        case kQDPVideoServerInfo:
            return nnew<QDPVideoMessageServerInfo>();
        case kQDPVideoClientInfo:
            return nnew<QDPVideoMessageClientInfo>();
        case kQDPVideoDisplayInfo:
            return nnew<QDPVideoMessageDisplayInfo>();
        case kQDPVideoStartVideo:
            return nnew<QDPVideoMessageStartVideo>();
        case kQDPVideoMediaType:
            return nnew<QDPVideoMessageMediaType>();
        case kQDPVideoFrameData:
            return nnew<QDPVideoMessageFrameData>();
        case kQDPVideoFrameAck:
            return nnew<QDPVideoMessageFrameAck>();
        case kQDPVideoError:
            return nnew<QDPVideoMessageError>();
        case kQDPVideoLockScreen:
            return nnew<QDPVideoLockScreen>();
        case kQDPVideoLockScreenStatus:
            return nnew<QDPVideoLockScreenStatus>();
        case kQDPVideoCursorLocation:
            return nnew<QDPVideoMessageCursorLocation>();
        case kQDPVideoNewCursorImage:
            return nnew<QDPVideoMessageNewCursorImage>();
        case kQDPVideoUseCachedCursor:
            return nnew<QDPVideoMessageUseCachedCursor>();
        case kQDPVideoCursorVisibility:
            return nnew<QDPVideoMessageCursorVisibility>();
        case kQDPVideoBeep:
            return nnew<QDPVideoMessageBeep>();
        case kQDPVideoStateChange:
            return nnew<QDPVideoStateChange>();
        case kQDPVideoSetScreenSize:
            return nnew<QDPVideoSetScreenSize>();
        case kQDPVideoSetDisplayMode:
            return nnew<QDPVideoMessageSetDisplayMode>();
        default:
            return nullptr;
    }
}

NResult qdpDecodeVideoMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                              NRef<QDPVideoMessage>* message) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    QDP_TRY(qdpReadMessageType(bytes, length, decoder.get(), type));
    NRef<QDPVideoMessage> made = qdpVideoMessageForType(*type);
    if (!made) return NResultNotFound;
    QDP_TRY(made->decode(decoder.get()));
    *message = made;
    return NResultOK;
}
