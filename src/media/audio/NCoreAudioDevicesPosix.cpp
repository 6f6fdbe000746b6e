#include "media/audio/NCoreAudioDevicesPosix.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/types/NMediaType.h"

namespace {

constexpr char kDeviceTag[] = "NCoreAudioDevice";
constexpr char kListTag[] = "NCoreAudioWinDevices";

NComPtr<MAudioDeviceEnumerator> newEnumerator(const char* tag, const char* where) {
    NComPtr<MAudioDeviceEnumerator> enumerator;
    NComResult r = ncomCreateInstance(kNClassIdAudioDeviceEnumerator, MAudioDeviceEnumerator::kIID,
                                      enumerator.putVoid());
    if (ncomFailed(r))
        nlog(tag, nullptr, kNLogLevelDebug, "FAILED: %s -> CoCreateInstance with code 0x%x.", where, r);
    return enumerator;
}

NWaveFormat pcmFormatOf(NMediaType* type) {
    NWaveFormat format{};
    format.formatTag = kNWaveFormatPCM;
    format.channels = static_cast<uint16_t>(type->intForKey(kNMediaTypeChannels));
    format.samplesPerSec = static_cast<uint32_t>(type->intForKey(kNMediaTypeSampleRate));
    format.bitsPerSample = static_cast<uint16_t>(type->intForKey(kNMediaTypeDepthBits));
    format.blockAlign = static_cast<uint16_t>(format.channels * (format.bitsPerSample / 8));
    format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
    return format;
}

bool sameFormat(const NWaveFormat& a, const NWaveFormat& b) {
    return a.formatTag == b.formatTag && a.bitsPerSample == b.bitsPerSample &&
           a.samplesPerSec == b.samplesPerSec && a.channels == b.channels && a.blockAlign == b.blockAlign;
}

}  // namespace

// ---- one endpoint ----

NCoreAudioDevicePosix::NCoreAudioDevicePosix(NString* uid) : uid_(uid), name_(NSTR("<UNKNOWN>")) {
    NComPtr<MPropertyStore> store = propertyStore();
    if (!store) return;
    NComPropVariant value;
    NComResult r = store->getValue(kNPropertyKeyDeviceFriendlyName, &value);
    if (ncomFailed(r)) {
        nlog(kDeviceTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevice::NCoreAudioWinDevice -> GetValue(PKEY_Device_FriendlyName) with "
             "code 0x%x.",
             r);
        return;
    }
    if (value.type == NComPropVariant::kString) name_ = NString::stringWithWideString(value.text.c_str());
}

void* NCoreAudioDevicePosix::cast(const char* token) {
    N_CAST_AS(NCoreAudioDevicePosix)
    return NAudioDevice::cast(token);
}

NRef<NString> NCoreAudioDevicePosix::description() {
    NRef<NMutableString> text = NMutableString::string();
    text->appendUTF8String("NCoreAudioDevice: ");
    text->appendUTF8String("name: ");
    text->appendString(name_.get());
    text->appendUTF8String(", UID: ");
    text->appendString(uid_.get());
    text->appendUTF8String("\nhave inputs: ");
    text->appendCFormat("%d", haveInputs() ? 1 : 0);
    text->appendUTF8String("\nhave outputs: ");
    text->appendCFormat("%d", haveOutputs() ? 1 : 0);
    text->appendUTF8String("\n");
    return text;
}

NRef<NString> NCoreAudioDevicePosix::name() {
    return name_;
}

NRef<NString> NCoreAudioDevicePosix::uid() {
    return uid_;
}

NComPtr<MAudioDevice> NCoreAudioDevicePosix::mmDevice() {
    NComPtr<MAudioDevice> device;
    if (!uid_) return device;
    NComPtr<MAudioDeviceEnumerator> enumerator = newEnumerator(kDeviceTag, "NCoreAudioWinDevice::mmDevice");
    if (!enumerator) return device;
    NComResult r = enumerator->getDevice(uid_->characters(), device.put());
    if (ncomFailed(r))
        nlog(kDeviceTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevice::mmDevice -> GetDevice with code 0x%x.", r);
    return device;
}

NComPtr<MAudioEndpoint> NCoreAudioDevicePosix::mmEndpoint() {
    NComPtr<MAudioDevice> device = mmDevice();
    NComPtr<MAudioEndpoint> endpoint;
    if (!device) return endpoint;
    NComResult r = device->queryInterface(MAudioEndpoint::kIID, endpoint.putVoid());
    if (ncomFailed(r))
        nlog(kDeviceTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevice::mmEndpoint -> QueryInterface with code 0x%x.", r);
    return endpoint;
}

NComPtr<MPropertyStore> NCoreAudioDevicePosix::propertyStore() {
    NComPtr<MPropertyStore> store;
    if (!uid_) {
        nlog(kDeviceTag, this, kNLogLevelDebug, "failed to open property store, no device uid.");
        return store;
    }
    NComPtr<MAudioDevice> device = mmDevice();
    if (!device) {
        nlog(kDeviceTag, this, kNLogLevelDebug, "failed to open property store, no device.");
        return store;
    }
    NComResult r = device->openPropertyStore(kNAudioStorageRead, store.put());
    if (ncomFailed(r))
        nlog(kDeviceTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevice::propertyStore -> OpenPropertyStore with code 0x%x.", r);
    return store;
}

NResult NCoreAudioDevicePosix::dataFlow(int32_t* flow) {
    if (!flow) return NResultFail;
    NComPtr<MAudioEndpoint> endpoint = mmEndpoint();
    if (!endpoint) return NResultFail;
    int32_t value = 0;
    NComResult r = endpoint->getDataFlow(&value);
    if (ncomFailed(r)) {
        nlog(kDeviceTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevice::dataFlow -> GetDataFlow with code 0x%x.", r);
        return NResultFail;
    }
    *flow = value == kNAudioFlowRender ? 0 : 1;
    return NResultOK;
}

bool NCoreAudioDevicePosix::haveInputs() {
    int32_t flow = 0;
    return dataFlow(&flow).isOK() && flow == 1;
}

bool NCoreAudioDevicePosix::haveOutputs() {
    int32_t flow = 1;
    return dataFlow(&flow).isOK() && flow == 0;
}

NRef<NArray> NCoreAudioDevicePosix::supportedOutputTypesInternalDescription() {
    NComPtr<MPropertyStore> store = propertyStore();
    if (!store) return NArray::array();
    NComPropVariant value;
    NComResult r = store->getValue(kNPropertyKeyAudioEngineDeviceFormat, &value);
    if (ncomFailed(r))
        nlog(kDeviceTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevice::supportedOutputTypesInternalDescription -> "
             "GetValue(PKEY_AudioEngine_DeviceFormat) with code 0x%x.",
             r);
    if (ncomFailed(r) || value.type != NComPropVariant::kBlob || value.blob.size() < sizeof(NWaveFormat)) {
        nlog(kDeviceTag, this, kNLogLevelDebug, "no oem type and no device type.");
        return NArray::array();
    }
    NWaveFormat header;
    std::memcpy(&header, value.blob.data(), sizeof header);
    uint64_t length = std::min<uint64_t>(value.blob.size(), sizeof(NWaveFormat) + header.extraSize);
    return NArray::arrayWithObject(NData::dataWithBytes(value.blob.data(), length).get());
}

NRef<NMutableMediaType> NCoreAudioDevicePosix::mediaTypeFromDeviceFormat(const NWaveFormat* format,
                                                                         uint64_t length) {
    if (!format || length < sizeof(NWaveFormat)) return NRef<NMutableMediaType>();
    bool pcm = format->formatTag == kNWaveFormatPCM;
    if (format->formatTag == kNWaveFormatExtensible) {
        if (format->extraSize < kNWaveFormatExtensibleExtra || length < sizeof(NWaveFormatExtensible))
            return NRef<NMutableMediaType>();
        NWaveFormatExtensible extensible;
        std::memcpy(static_cast<void*>(&extensible), format, sizeof extensible);
        pcm = extensible.subFormat == kNWaveSubFormatPCM;
        if (!pcm) {
            nlog(kDeviceTag, nullptr, kNLogLevelDebug,
                 "unsupported subformat [%s] for wave extensible format.",
                 extensible.subFormat.string().c_str());
            return NRef<NMutableMediaType>();
        }
    } else if (!pcm) {
        nlog(kDeviceTag, nullptr, kNLogLevelDebug, "unsupported format tag [%u].", format->formatTag);
        return NRef<NMutableMediaType>();
    }
    NRef<NMutableMediaType> type = NMutableMediaType::audioTypeWithFormat(kNMediaFormatPCM);
    type->setIntForKey(kNMediaTypeSampleRate, static_cast<int32_t>(format->samplesPerSec));
    type->setIntForKey(kNMediaTypeChannels, format->channels);
    type->setIntForKey(kNMediaTypeDepthBits, format->bitsPerSample);
    return type;
}

NRef<NMutableArray> NCoreAudioDevicePosix::osDescriptionsMatching(NMediaType* type) {
    NRef<NMutableArray> matching = NMutableArray::array();
    NRef<NArray> descriptions = supportedOutputTypesInternalDescription();
    for (uint64_t i = 0; type && i < descriptions->count(); ++i) {
        NData* data = ncast<NData>(descriptions->objectAtIndexNoRetain(i));
        if (!data || data->length() < sizeof(NWaveFormat)) continue;
        std::vector<uint8_t> copy(data->bytes(), data->bytes() + data->length());
        NRef<NMutableMediaType> converted =
            mediaTypeFromDeviceFormat(reinterpret_cast<const NWaveFormat*>(copy.data()), copy.size());
        if (converted && converted->isEqual(type)) matching->addObject(data);
    }
    return matching;
}

bool NCoreAudioDevicePosix::isFormatSupported(NMediaType* type) {
    NComPtr<MAudioDevice> device = mmDevice();
    NComPtr<MAudioClient> client;
    NComResult r = device ? device->activate(MAudioClient::kIID, client.putVoid()) : kNComFail;
    if (ncomFailed(r) || !type) {
        nlog(kDeviceTag, this, kNLogLevelDebug, "failed to get audio client with error 0x%x.", r);
        return false;
    }
    NWaveFormat format = pcmFormatOf(type);
    NWaveFormat* closest = nullptr;
    r = client->isFormatSupported(kNAudioShareModeShared, &format, &closest);
    bool supported = r == kNComOK || (r == kNComFalse && closest && sameFormat(*closest, format));
    ncomTaskMemFree(closest);
    return supported;
}

NRef<NArray> NCoreAudioDevicePosix::supportedOutputTypes() {
    NRef<NMutableArray> types = NMutableArray::array();
    NRef<NArray> descriptions = supportedOutputTypesInternalDescription();
    for (uint64_t i = 0; i < descriptions->count(); ++i) {
        NData* data = ncast<NData>(descriptions->objectAtIndexNoRetain(i));
        if (!data) continue;
        std::vector<uint8_t> copy(data->bytes(), data->bytes() + data->length());
        NRef<NMutableMediaType> type =
            mediaTypeFromDeviceFormat(reinterpret_cast<const NWaveFormat*>(copy.data()), copy.size());
        if (!type) continue;
        if (!types->containsObject(type.get())) types->addObject(type.get());
        if (type->intForKey(kNMediaTypeChannels) <= 2) continue;
        NRef<NMutableMediaType> stereo = ncast<NMutableMediaType>(type->mutableCopy());
        stereo->setIntForKey(kNMediaTypeChannels, 2);
        if (isFormatSupported(stereo.get()) && !types->containsObject(stereo.get()))
            types->addObject(stereo.get());
    }
    return types;
}

bool NCoreAudioDevicePosix::isSameDescription(NData* a, NData* b) {
    if (!a || !b || a->length() < sizeof(NWaveFormat) || b->length() < sizeof(NWaveFormat)) return false;
    NWaveFormat first, second;
    std::memcpy(&first, a->bytes(), sizeof first);
    std::memcpy(&second, b->bytes(), sizeof second);
    uint64_t length = sizeof(NWaveFormat) + first.extraSize;
    return first.extraSize == second.extraSize && a->length() >= length && b->length() >= length &&
           std::memcmp(a->bytes(), b->bytes(), length) == 0;
}

// ---- the list ----

void* NCoreAudioDevicesPosix::cast(const char* token) {
    N_CAST_AS(NCoreAudioDevicesPosix)
    return NAudioDevices::cast(token);
}

NRef<NString> NCoreAudioDevicesPosix::deviceSystemUid(MAudioDevice* device) {
    char16_t* id = nullptr;
    NComResult r = device ? device->getId(&id) : kNComPointer;
    if (ncomFailed(r) || !id) {
        nlog(kListTag, nullptr, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevices::deviceSystemUid -> GetId with code 0x%x.", r);
        return NRef<NString>();
    }
    NRef<NString> uid = NString::stringWithWideString(id);
    ncomTaskMemFree(id);
    return uid;
}

NRef<NArray> NCoreAudioDevicesPosix::allDevices() {
    nlog(kListTag, this, kNLogLevelDebug, "ctor.");
    NComPtr<MAudioDeviceEnumerator> enumerator = newEnumerator(kListTag, "NCoreAudioWinDevices::enumerator");
    if (!enumerator) return NRef<NArray>();
    NComPtr<MAudioDeviceCollection> collection;
    NComResult r = enumerator->enumAudioEndpoints(kNAudioFlowAll, kNAudioDeviceStateActive, collection.put());
    if (ncomFailed(r)) {
        nlog(kListTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevices::allDevices -> EnumAudioEndpoints with code 0x%x.", r);
        return NRef<NArray>();
    }
    uint32_t count = 0;
    r = collection->getCount(&count);
    if (ncomFailed(r)) {
        nlog(kListTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevices::allDevices -> GetCount with code 0x%x.", r);
        return NRef<NArray>();
    }
    NRef<NMutableArray> devices = NMutableArray::array();
    for (uint32_t i = 0; i < count; ++i) {
        nlog(kListTag, this, kNLogLevelDebug, "processing audio device %d.", static_cast<int>(i));
        NComPtr<MAudioDevice> item;
        r = collection->item(i, item.put());
        if (ncomFailed(r)) {
            nlog(kListTag, this, kNLogLevelDebug,
                 "FAILED: NCoreAudioWinDevices::allDevices -> Item with code 0x%x.", r);
            return NRef<NArray>();
        }
        NRef<NString> uid = deviceSystemUid(item.get());
        if (!uid) {
            nlog(kListTag, this, kNLogLevelDebug, "FAILED: GUID is NULL.");
            continue;
        }
        devices->addObject(nnew<NCoreAudioDevicePosix>(uid.get()).get());
    }
    return devices;
}

NRef<NAudioDevice> NCoreAudioDevicesPosix::defaultDevice(int32_t flow, const char* operation) {
    NComPtr<MAudioDeviceEnumerator> enumerator = newEnumerator(kListTag, "NCoreAudioWinDevices::enumerator");
    if (!enumerator) return NRef<NAudioDevice>();
    NComPtr<MAudioDevice> device;
    NComResult r = enumerator->getDefaultAudioEndpoint(flow, kNAudioRoleConsole, device.put());
    if (ncomFailed(r)) {
        nlog(kListTag, this, kNLogLevelDebug,
             "FAILED: NCoreAudioWinDevices::%s -> GetDefaultAudioEndpoint with code 0x%x.", operation, r);
        return NRef<NAudioDevice>();
    }
    NRef<NString> uid = deviceSystemUid(device.get());
    return uid ? NRef<NAudioDevice>(nnew<NCoreAudioDevicePosix>(uid.get())) : NRef<NAudioDevice>();
}

NRef<NAudioDevice> NCoreAudioDevicesPosix::defaultInputDevice() {
    return defaultDevice(kNAudioFlowCapture, "defaultInputDevice");
}

NRef<NAudioDevice> NCoreAudioDevicesPosix::defaultOutputDevice() {
    return defaultDevice(kNAudioFlowRender, "defaultOutputDevice");
}
