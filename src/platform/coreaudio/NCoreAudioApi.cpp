#include "platform/coreaudio/NCoreAudioApi.h"

namespace {
// Our own identifiers: the stand-in's interfaces and classes are known only inside this program.
constexpr NComGUID ours(uint32_t n) {
    return NComGUID{0x51E7DA00u + n, 0x4A55, 0x4D10, {0x9C, 0x2B, 0x6E, 0x51, 0x00, 0x00, 0x00, 0x55}};
}
}  // namespace

const NComGUID kNWaveSubFormatPCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const NComGUID kNWaveSubFormatIEEEFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const NComPropertyKey kNPropertyKeyDeviceFriendlyName = {ours(100), 14};
const NComPropertyKey kNPropertyKeyAudioEngineDeviceFormat = {ours(101), 0};
const NComGUID kNClassIdAudioDeviceEnumerator = ours(1);

const NComGUID MPropertyStore::kIID = ours(10);
const NComGUID MAudioDevice::kIID = ours(11);
const NComGUID MAudioEndpoint::kIID = ours(12);
const NComGUID MAudioDeviceCollection::kIID = ours(13);
const NComGUID MAudioEndpointNotifications::kIID = ours(14);
const NComGUID MAudioDeviceEnumerator::kIID = ours(15);
const NComGUID MAudioClient::kIID = ours(16);
const NComGUID MAudioRenderClient::kIID = ours(17);
const NComGUID MAudioClock::kIID = ours(18);
const NComGUID MSimpleAudioVolume::kIID = ours(19);
const NComGUID MAudioSessionEvents::kIID = ours(20);
const NComGUID MAudioSessionControl::kIID = ours(21);
