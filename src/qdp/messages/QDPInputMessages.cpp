#include "qdp/messages/QDPInputMessages.h"

namespace {

NResult decodeFloatAsDouble(MDataDecoder* decoder, int32_t field, double* value) {
    return decoder->decodeDoubleForKey(value, field);
}

NResult encodeDoubleAsFloat(MDataEncoder* encoder, double value, int32_t field) {
    return encoder->encodeFloatForKey(static_cast<float>(value), field);
}

}  // namespace

void* QDPInputMessage::cast(const char* token) {
    N_CAST_AS(QDPInputMessage)
    return QDPChannelMessage::cast(token);
}

// ---- ClientCaps ----
QDP_MESSAGE_CAST(QDPInputMessageClientCaps, QDPInputMessage)
NResult QDPInputMessageClientCaps::encodeFields(MDataEncoder*) {
    return NResultOK;
}
NResult QDPInputMessageClientCaps::decodeFields(MDataDecoder*) {
    return NResultOK;
}

// ---- ServerCaps ----
QDP_MESSAGE_CAST(QDPInputMessageServerCaps, QDPInputMessage)
bool QDPInputMessageServerCaps::supportsType(int64_t type) const {
    for (int64_t t : supportedTypes)
        if (t == type) return true;
    return false;
}
NResult QDPInputMessageServerCaps::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt8ForKey(spareFlag ? 1 : 0, kFieldSpareFlag));
    uint64_t count = shortcuts ? shortcuts->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NString* name = ncast<NString>(shortcuts->objectAtIndexNoRetain(i));
        if (name) QDP_TRY(encoder->encodeStringForKey(name, kFieldShortcuts));
    }
    QDP_TRY(qdpEncodeInt64List(encoder, supportedTypes, kFieldSupportedTypes));
    return encoder->encodeUInt8ForKey(inputEnabled ? 1 : 0, kFieldInputEnabled);
}
NResult QDPInputMessageServerCaps::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeBoolForKey(&spareFlag, kFieldSpareFlag));
    uint64_t count = decoder->occurrencesOfField(kFieldShortcuts);
    if (count) {
        NRef<NMutableArray> names = NMutableArray::array();
        for (uint64_t i = 0; i < count; ++i) {
            NRef<NString> name;
            QDP_TRY(decoder->decodeStringForKey(&name, kFieldShortcuts, i));
            names->addObject(name.get());
        }
        shortcuts = NRef<NArray>(names.get());
    }
    QDP_TRY(qdpDecodeInt64List(decoder, kFieldSupportedTypes, &supportedTypes));
    inputEnabled = true;
    return qdpHasField(decoder, kFieldInputEnabled)
               ? decoder->decodeBoolForKey(&inputEnabled, kFieldInputEnabled)
               : NResultOK;
}

// ---- Mouse ----
QDP_MESSAGE_CAST(QDPInputMessageMouse, QDPInputMessage)
NResult QDPInputMessageMouse::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeDoubleForKey(time, kFieldTime));
    QDP_TRY(encodeDoubleAsFloat(encoder, x, kFieldX));
    QDP_TRY(encodeDoubleAsFloat(encoder, y, kFieldY));
    QDP_TRY(encoder->encodeUInt32ForKey(buttons, kFieldButtons));
    QDP_TRY(encoder->encodeUInt8ForKey(isMove ? 1 : 0, kFieldIsMove));
    QDP_TRY(encodeDoubleAsFloat(encoder, deltaX, kFieldDeltaX));
    return encodeDoubleAsFloat(encoder, deltaY, kFieldDeltaY);
}
NResult QDPInputMessageMouse::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeDoubleForKey(&time, kFieldTime));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldX, &x));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldY, &y));
    QDP_TRY(decoder->decodeUInt32ForKey(&buttons, kFieldButtons));
    QDP_TRY(decoder->decodeBoolForKey(&isMove, kFieldIsMove));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldDeltaX, &deltaX));
    return decodeFloatAsDouble(decoder, kFieldDeltaY, &deltaY);
}

// ---- Keyboard ----
QDP_MESSAGE_CAST(QDPInputMessageKeyboard, QDPInputMessage)
NResult QDPInputMessageKeyboard::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeDoubleForKey(time, kFieldTime));
    QDP_TRY(encoder->encodeInt32ForKey(key, kFieldKey));
    if (text) QDP_TRY(encoder->encodeStringForKey(text.get(), kFieldText));
    return encoder->encodeUInt8ForKey(down ? 1 : 0, kFieldDown);
}
NResult QDPInputMessageKeyboard::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeDoubleForKey(&time, kFieldTime));
    QDP_TRY(decoder->decodeInt32ForKey(&key, kFieldKey));
    if (qdpHasField(decoder, kFieldText)) QDP_TRY(decoder->decodeStringForKey(&text, kFieldText));
    return decoder->decodeBoolForKey(&down, kFieldDown);
}

// ---- Unicode ----
QDP_MESSAGE_CAST(QDPInputMessageUnicode, QDPInputMessage)
NResult QDPInputMessageUnicode::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeDoubleForKey(time, kFieldTime));
    return encoder->encodeStringForKey(text.get(), kFieldText);
}
NResult QDPInputMessageUnicode::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeDoubleForKey(&time, kFieldTime));
    return decoder->decodeStringForKey(&text, kFieldText);
}

// ---- Wheel ----
QDP_MESSAGE_CAST(QDPInputMessageWheel, QDPInputMessage)
NResult QDPInputMessageWheel::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeDoubleForKey(time, kFieldTime));
    QDP_TRY(encodeDoubleAsFloat(encoder, deltaX, kFieldDeltaX));
    QDP_TRY(encodeDoubleAsFloat(encoder, deltaY, kFieldDeltaY));
    QDP_TRY(encodeDoubleAsFloat(encoder, x, kFieldX));
    QDP_TRY(encodeDoubleAsFloat(encoder, y, kFieldY));
    return encoder->encodeUInt8ForKey(isPrecise ? 1 : 0, kFieldIsPrecise);
}
NResult QDPInputMessageWheel::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeDoubleForKey(&time, kFieldTime));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldDeltaX, &deltaX));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldDeltaY, &deltaY));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldX, &x));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldY, &y));
    isPrecise = false;
    return qdpHasField(decoder, kFieldIsPrecise) ? decoder->decodeBoolForKey(&isPrecise, kFieldIsPrecise)
                                                 : NResultOK;
}

// ---- SetDisplay ----
QDP_MESSAGE_CAST(QDPInputMessageSetDisplay, QDPInputMessage)
NResult QDPInputMessageSetDisplay::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeUInt32ForKey(displayId, kFieldDisplayId);
}
NResult QDPInputMessageSetDisplay::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeUInt32ForKey(&displayId, kFieldDisplayId);
}

// ---- Error ----
QDP_MESSAGE_CAST(QDPInputMessageError, QDPInputMessage)
NRef<NString> QDPInputMessageError::description() {
    return message ? message : NString::string();
}
NResult QDPInputMessageError::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(code, kFieldCode));
    return message ? encoder->encodeStringForKey(message.get(), kFieldMessage) : NResultOK;
}
NResult QDPInputMessageError::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&code, kFieldCode));
    return qdpHasField(decoder, kFieldMessage) ? decoder->decodeStringForKey(&message, kFieldMessage)
                                               : NResultOK;
}

// ---- Shortcut ----
QDP_MESSAGE_CAST(QDPInputMessageShortcut, QDPInputMessage)
NResult QDPInputMessageShortcut::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeStringForKey(name.get(), kFieldName);
}
NResult QDPInputMessageShortcut::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeStringForKey(&name, kFieldName);
}

// ---- TabletPoint ----
QDP_MESSAGE_CAST(QDPInputMessageTabletPoint, QDPInputMessage)
NResult QDPInputMessageTabletPoint::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encodeDoubleAsFloat(encoder, x, kFieldX));
    QDP_TRY(encodeDoubleAsFloat(encoder, y, kFieldY));
    QDP_TRY(encoder->encodeDoubleForKey(spareTime, kFieldSpareTime));
    QDP_TRY(encoder->encodeUInt64ForKey(pointerId, kFieldPointerId));
    QDP_TRY(encoder->encodeUInt32ForKey(mask, kFieldMask));
    QDP_TRY(encoder->encodeUInt16ForKey(deviceType, kFieldDeviceType));
    QDP_TRY(encoder->encodeUInt8ForKey(inContact ? 1 : 0, kFieldInContact));
    QDP_TRY(encoder->encodeUInt16ForKey(buttons, kFieldButtons));
    return encodeOptional(encoder);
}
NResult QDPInputMessageTabletPoint::encodeOptional(MDataEncoder* encoder) {
    if (mask & kQDPTabletMaskTiltX) QDP_TRY(encoder->encodeDoubleForKey(tiltX, kFieldTiltX));
    if (mask & kQDPTabletMaskTiltY) QDP_TRY(encoder->encodeDoubleForKey(tiltY, kFieldTiltY));
    if (mask & kQDPTabletMaskPressure) QDP_TRY(encoder->encodeDoubleForKey(pressure, kFieldPressure));
    if (mask & kQDPTabletMaskSpareShort) QDP_TRY(encoder->encodeInt16ForKey(spareShort, kFieldSpareShort));
    if (mask & kQDPTabletMaskRotation) QDP_TRY(encoder->encodeDoubleForKey(rotation, kFieldRotation));
    if (mask & kQDPTabletMaskAbsoluteXY) {
        QDP_TRY(encoder->encodeInt32ForKey(absoluteX, kFieldAbsoluteX));
        QDP_TRY(encoder->encodeInt32ForKey(absoluteY, kFieldAbsoluteY));
    }
    if (mask & kQDPTabletMaskAbsoluteZ) QDP_TRY(encoder->encodeInt32ForKey(absoluteZ, kFieldAbsoluteZ));
    if (mask & kQDPTabletMaskVendor)
        for (int32_t i = 0; i < 3; ++i) QDP_TRY(encoder->encodeInt16ForKey(vendor[i], kFieldVendor1 + i));
    return NResultOK;
}
NResult QDPInputMessageTabletPoint::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldX, &x));
    QDP_TRY(decodeFloatAsDouble(decoder, kFieldY, &y));
    QDP_TRY(decoder->decodeDoubleForKey(&spareTime, kFieldSpareTime));
    QDP_TRY(decoder->decodeUInt64ForKey(&pointerId, kFieldPointerId));
    QDP_TRY(decoder->decodeUInt32ForKey(&mask, kFieldMask));
    QDP_TRY(decoder->decodeUInt16ForKey(&deviceType, kFieldDeviceType));
    QDP_TRY(decoder->decodeBoolForKey(&inContact, kFieldInContact));
    QDP_TRY(decoder->decodeUInt16ForKey(&buttons, kFieldButtons));
    return decodeOptional(decoder);
}
NResult QDPInputMessageTabletPoint::decodeOptional(MDataDecoder* decoder) {
    // Every optional field present is taken, whatever the mask says.
    double* doubles[] = {&tiltX, &tiltY, &pressure};
    for (int32_t i = 0; i < 3; ++i)
        if (qdpHasField(decoder, kFieldTiltX + i))
            QDP_TRY(decoder->decodeDoubleForKey(doubles[i], kFieldTiltX + i));
    if (qdpHasField(decoder, kFieldSpareShort))
        QDP_TRY(decoder->decodeInt16ForKey(&spareShort, kFieldSpareShort));
    if (qdpHasField(decoder, kFieldRotation)) QDP_TRY(decoder->decodeDoubleForKey(&rotation, kFieldRotation));
    int32_t* absolutes[] = {&absoluteX, &absoluteY, &absoluteZ};
    for (int32_t i = 0; i < 3; ++i)
        if (qdpHasField(decoder, kFieldAbsoluteX + i))
            QDP_TRY(decoder->decodeInt32ForKey(absolutes[i], kFieldAbsoluteX + i));
    for (int32_t i = 0; i < 3; ++i)
        if (qdpHasField(decoder, kFieldVendor1 + i))
            QDP_TRY(decoder->decodeInt16ForKey(&vendor[i], kFieldVendor1 + i));
    return NResultOK;
}

// ---- TabletProximity ----
QDP_MESSAGE_CAST(QDPInputMessageTabletProximity, QDPInputMessage)
NResult QDPInputMessageTabletProximity::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt8ForKey(entering ? 1 : 0, kFieldEntering));
    QDP_TRY(encoder->encodeDoubleForKey(spareTime, kFieldSpareTime));
    QDP_TRY(encoder->encodeUInt64ForKey(pointerId, kFieldPointerId));
    QDP_TRY(encoder->encodeUInt32ForKey(mask, kFieldMask));
    QDP_TRY(encoder->encodeUInt16ForKey(deviceType, kFieldDeviceType));
    return encodeOptional(encoder);
}
NResult QDPInputMessageTabletProximity::encodeOptional(MDataEncoder* encoder) {
    if (mask & kQDPTabletMaskPosition) {
        QDP_TRY(encodeDoubleAsFloat(encoder, x, kFieldX));
        QDP_TRY(encodeDoubleAsFloat(encoder, y, kFieldY));
    }
    if (mask & kQDPTabletMaskAbsoluteXY) {
        QDP_TRY(encoder->encodeInt32ForKey(absoluteX, kFieldAbsoluteX));
        QDP_TRY(encoder->encodeInt32ForKey(absoluteY, kFieldAbsoluteY));
    }
    // Both tilts go with the x-tilt bit.
    if (mask & kQDPTabletMaskTiltX) {
        QDP_TRY(encoder->encodeDoubleForKey(tiltX, kFieldTiltX));
        QDP_TRY(encoder->encodeDoubleForKey(tiltY, kFieldTiltY));
    }
    if (mask & kQDPTabletMaskVendor) {
        for (int32_t i = 0; i < 5; ++i)
            QDP_TRY(encoder->encodeUInt16ForKey(vendorShort[i], kFieldVendor1 + i));
        QDP_TRY(encoder->encodeUInt32ForKey(vendor6, kFieldVendor6));
        QDP_TRY(encoder->encodeUInt64ForKey(vendor7, kFieldVendor7));
    }
    return NResultOK;
}
NResult QDPInputMessageTabletProximity::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeBoolForKey(&entering, kFieldEntering));
    QDP_TRY(decoder->decodeDoubleForKey(&spareTime, kFieldSpareTime));
    QDP_TRY(decoder->decodeUInt64ForKey(&pointerId, kFieldPointerId));
    QDP_TRY(decoder->decodeUInt32ForKey(&mask, kFieldMask));
    QDP_TRY(decoder->decodeUInt16ForKey(&deviceType, kFieldDeviceType));
    return decodeOptional(decoder);
}
NResult QDPInputMessageTabletProximity::decodeOptional(MDataDecoder* decoder) {
    if (qdpHasField(decoder, kFieldX)) QDP_TRY(decodeFloatAsDouble(decoder, kFieldX, &x));
    if (qdpHasField(decoder, kFieldY)) QDP_TRY(decodeFloatAsDouble(decoder, kFieldY, &y));
    if (qdpHasField(decoder, kFieldAbsoluteX))
        QDP_TRY(decoder->decodeInt32ForKey(&absoluteX, kFieldAbsoluteX));
    if (qdpHasField(decoder, kFieldAbsoluteY))
        QDP_TRY(decoder->decodeInt32ForKey(&absoluteY, kFieldAbsoluteY));
    if (qdpHasField(decoder, kFieldTiltX)) QDP_TRY(decoder->decodeDoubleForKey(&tiltX, kFieldTiltX));
    if (qdpHasField(decoder, kFieldTiltY)) QDP_TRY(decoder->decodeDoubleForKey(&tiltY, kFieldTiltY));
    for (int32_t i = 0; i < 5; ++i)
        if (qdpHasField(decoder, kFieldVendor1 + i))
            QDP_TRY(decoder->decodeUInt16ForKey(&vendorShort[i], kFieldVendor1 + i));
    if (qdpHasField(decoder, kFieldVendor6)) QDP_TRY(decoder->decodeUInt32ForKey(&vendor6, kFieldVendor6));
    if (qdpHasField(decoder, kFieldVendor7)) QDP_TRY(decoder->decodeUInt64ForKey(&vendor7, kFieldVendor7));
    return NResultOK;
}

// ---- the reader ----
NRef<QDPInputMessage> qdpInputMessageForType(uint8_t type) {
    switch (type) {
        case kQDPInputClientCaps:
            return nnew<QDPInputMessageClientCaps>();
        case kQDPInputServerCaps:
            return nnew<QDPInputMessageServerCaps>();
        case kQDPInputMouse:
            return nnew<QDPInputMessageMouse>();
        case kQDPInputKeyboard:
            return nnew<QDPInputMessageKeyboard>();
        case kQDPInputUnicode:
            return nnew<QDPInputMessageUnicode>();
        case kQDPInputWheel:
            return nnew<QDPInputMessageWheel>();
        case kQDPInputSetDisplay:
            return nnew<QDPInputMessageSetDisplay>();
        case kQDPInputError:
            return nnew<QDPInputMessageError>();
        case kQDPInputShortcut:
            return nnew<QDPInputMessageShortcut>();
        case kQDPInputTabletPoint:
            return nnew<QDPInputMessageTabletPoint>();
        case kQDPInputTabletProximity:
            return nnew<QDPInputMessageTabletProximity>();
        default:
            return nullptr;
    }
}

NResult qdpDecodeInputMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                              NRef<QDPInputMessage>* message) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    QDP_TRY(qdpReadMessageType(bytes, length, decoder.get(), type));
    NRef<QDPInputMessage> made = qdpInputMessageForType(*type);
    if (!made) return NResultNotFound;
    QDP_TRY(made->decode(decoder.get()));
    *message = made;
    return NResultOK;
}
