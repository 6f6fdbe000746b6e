#include "qdp/messages/QDPDisplayModeCoding.h"

#include "foundation/containers/NArray.h"
#include "qdp/messages/QDPMessageCoding.h"

namespace {

enum ModeField : int32_t {
    kModeId = 0,
    kModePhysicalSize = 1,
    kModeLogicalSize = 2,
    kModeScale = 3,
    kModeRefreshRate = 4,
    kModeBitsPerPixel = 5,
    kModeInterlaced = 6,
};

enum DisplayField : int32_t {
    kDisplayId = 0,
    kDisplayPhysicalRect = 1,
    kDisplayLogicalRect = 2,
    kDisplayCurrentMode = 3,
    kDisplayModes = 4,
};

NResult decodeOptionalModeFields(MDataDecoder* decoder, QDDisplayMode::Values* values) {
    if (decoder->occurrencesOfField(kModeRefreshRate))
        QDP_TRY(decoder->decodeDoubleForKey(&values->refreshRate, kModeRefreshRate));
    if (decoder->occurrencesOfField(kModeBitsPerPixel))
        QDP_TRY(decoder->decodeUInt32ForKey(&values->bitsPerPixel, kModeBitsPerPixel));
    if (decoder->occurrencesOfField(kModeInterlaced)) {
        uint8_t interlaced = 0;
        QDP_TRY(decoder->decodeUInt8ForKey(&interlaced, kModeInterlaced));
        values->interlaced = interlaced != 0;
    }
    return NResultOK;
}

}  // namespace

NResult decodeDisplayMode(MDataDecoder* decoder, NRef<QDDisplayMode>* mode) {
    QDDisplayMode::Values values;
    NIntSize physical{0, 0}, logical{0, 0};
    QDP_TRY(decoder->decodeUInt32ForKey(&values.modeId, kModeId));
    QDP_TRY(qdpDecodeSize(decoder, &physical, kModePhysicalSize));
    QDP_TRY(qdpDecodeSize(decoder, &logical, kModeLogicalSize));
    QDP_TRY(decoder->decodeDoubleForKey(&values.scale, kModeScale));
    QDP_TRY(decodeOptionalModeFields(decoder, &values));
    values.physicalWidth = physical.width;
    values.physicalHeight = physical.height;
    values.logicalWidth = logical.width;
    values.logicalHeight = logical.height;
    *mode = nnew<QDDisplayMode>(values);
    return NResultOK;
}

NResult encodeDisplayMode(MDataEncoder* encoder, QDDisplayMode* mode, int32_t field) {
    if (!mode) return NResultInvalidArguments;
    const QDDisplayMode::Values& v = mode->values();
    return qdpEncodeRecord(encoder, field, [&v](MDataEncoder* record) -> NResult {
        QDP_TRY(record->encodeUInt32ForKey(v.modeId, kModeId));
        QDP_TRY(qdpEncodeSize(record, NIntSize{v.physicalWidth, v.physicalHeight}, kModePhysicalSize));
        QDP_TRY(qdpEncodeSize(record, NIntSize{v.logicalWidth, v.logicalHeight}, kModeLogicalSize));
        QDP_TRY(record->encodeDoubleForKey(v.scale, kModeScale));
        QDP_TRY(record->encodeDoubleForKey(v.refreshRate, kModeRefreshRate));
        QDP_TRY(record->encodeUInt32ForKey(v.bitsPerPixel, kModeBitsPerPixel));
        return record->encodeUInt8ForKey(v.interlaced ? 1 : 0, kModeInterlaced);
    });
}

NResult decodeDisplay(MDataDecoder* decoder, NRef<QDDisplayInfo>* display) {
    uint32_t displayId = 0, currentMode = 0;
    NIntRect physical{}, logical{};
    QDP_TRY(decoder->decodeUInt32ForKey(&displayId, kDisplayId));
    QDP_TRY(qdpDecodeRect(decoder, &physical, kDisplayPhysicalRect));
    QDP_TRY(qdpDecodeRect(decoder, &logical, kDisplayLogicalRect));
    QDP_TRY(decoder->decodeUInt32ForKey(&currentMode, kDisplayCurrentMode));
    NRef<NMutableArray> modes = NMutableArray::array();
    uint64_t count = decoder->occurrencesOfField(kDisplayModes);
    for (uint64_t i = 0; i < count; ++i) {
        NRef<MDataDecoder> record;
        QDP_TRY(decoder->decodeCodingObjectForKey(&record, kDisplayModes, i));
        NRef<QDDisplayMode> mode;
        QDP_TRY(decodeDisplayMode(record.get(), &mode));
        modes->addObject(mode.get());
    }
    *display = nnew<QDDisplayInfo>(displayId, physical, logical, currentMode, modes.get());
    return NResultOK;
}

NResult encodeDisplay(MDataEncoder* encoder, QDDisplayInfo* display, int32_t field) {
    if (!display) return NResultInvalidArguments;
    return qdpEncodeRecord(encoder, field, [display](MDataEncoder* record) -> NResult {
        QDP_TRY(record->encodeUInt32ForKey(display->displayId(), kDisplayId));
        QDP_TRY(qdpEncodeRect(record, display->physicalFrame(), kDisplayPhysicalRect));
        QDP_TRY(qdpEncodeRect(record, display->logicalFrame(), kDisplayLogicalRect));
        QDP_TRY(record->encodeUInt32ForKey(display->currentModeId(), kDisplayCurrentMode));
        NRef<NArray> modes = display->modes();
        uint64_t count = modes ? modes->count() : 0;
        for (uint64_t i = 0; i < count; ++i) {
            QDDisplayMode* mode = ncast<QDDisplayMode>(modes->objectAtIndexNoRetain(i));
            if (mode) QDP_TRY(encodeDisplayMode(record, mode, kDisplayModes));
        }
        return NResultOK;
    });
}
