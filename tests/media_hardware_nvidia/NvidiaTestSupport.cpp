#include "NvidiaTestSupport.h"

#include <cstring>
#include <iterator>

#include "foundation/NStartup.h"
#include "foundation/containers/NData.h"
#include "media/codecs/CodecsStartup.h"
#include "media/hardware/NNvidiaStartup.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "ngl/video/NGLVideoStartup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/SoftwareGLEnvironment.h"

// The program offers the Direct3D 11 stand-in, the NVIDIA decoding, the software codecs and the video
// sprites, as the system's table orders them (tests/support/test_main_qt.cpp).
void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferFoundation);
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferMediaHardwareNvidia);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferNGLVideo);
}

namespace nvtest {

namespace {

// One X display (llvmpipe behind the stand-in) and one GUI application for the whole program.
testing::Environment* const kNvidiaDisplay =
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("media_hardware_tests"));

const uint8_t kSequenceSet[] = {0x67, 0x42, 0xC0, 0x1E, 0xAB, 0xCD};
const uint8_t kPictureSet[] = {0x68, 0xCE, 0x3C, 0x80};

}  // namespace

NComPtr<MD3D11Device> makeDevice() {
    NComPtr<MD3D11Device> device;
    NComPtr<MD3D11DeviceContext> context;
    ND3DFeatureLevel level = kND3DFeatureLevel9_1;
    (void)nd3d11CreateDevice(nullptr, kND3DDriverTypeHardware, nullptr, 0, nullptr, 0, kND3D11SDKVersion,
                             device.put(), &level, context.put());  // null device on failure
    return device;
}

std::vector<uint8_t> parameterSetsAnnexB() {
    std::vector<uint8_t> sets = {0, 0, 0, 1};
    sets.insert(sets.end(), std::begin(kSequenceSet), std::end(kSequenceSet));
    sets.insert(sets.end(), {0, 0, 0, 1});
    sets.insert(sets.end(), std::begin(kPictureSet), std::end(kPictureSet));
    return sets;
}

NRef<NMediaType> avccType(int64_t width, int64_t height, bool withRecord) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
    type->setIntegerForKey(kNMediaTypeWidth, width);
    type->setIntegerForKey(kNMediaTypeHeight, height);
    if (withRecord) {
        // The decoder configuration record, written out by hand: version 1, the profile, compatibility
        // and level of the sequence set, 4-byte lengths, one sequence set, one picture set.
        std::vector<uint8_t> record = {1,
                                       kSequenceSet[1],
                                       kSequenceSet[2],
                                       kSequenceSet[3],
                                       0xFF,
                                       0xE1,
                                       0,
                                       uint8_t(sizeof kSequenceSet)};
        record.insert(record.end(), std::begin(kSequenceSet), std::end(kSequenceSet));
        record.insert(record.end(), {1, 0, uint8_t(sizeof kPictureSet)});
        record.insert(record.end(), std::begin(kPictureSet), std::end(kPictureSet));
        NRef<NData> data = NData::dataWithBytes(record.data(), record.size());
        type->setDataForKey(kNMediaTypeExtraDataAVCC, data.get());
    }
    return type;
}

NRef<NMediaType> annexBType(int64_t width, int64_t height) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kNMediaFormatH264);
    type->setIntegerForKey(kNMediaTypeWidth, width);
    type->setIntegerForKey(kNMediaTypeHeight, height);
    std::vector<uint8_t> sets = parameterSetsAnnexB();
    NRef<NData> data = NData::dataWithBytes(sets.data(), sets.size());
    type->setDataForKey(kNMediaTypeExtraDataAnnexB, data.get());
    return type;
}

NRef<NMediaSample> sampleWith(const std::vector<uint8_t>& bytes, double time, uint64_t flags) {
    NRef<NMutableMediaSample> sample = NMutableMediaSample::sample();
    sample->buffer()->setLength(bytes.size());
    if (!bytes.empty()) std::memcpy(sample->buffer()->mutableBytes(), bytes.data(), bytes.size());
    sample->setFlags(flags);
    if (time >= 0) sample->setTimeAndFlag(time);
    return sample;
}

std::vector<uint8_t> lengthPrefixed(const std::vector<uint32_t>& unitSizes) {
    std::vector<uint8_t> bytes;
    uint8_t next = 0x21;
    for (uint32_t size : unitSizes) {
        bytes.insert(bytes.end(),
                     {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
        for (uint32_t i = 0; i < size; ++i) bytes.push_back(next++);
    }
    return bytes;
}

std::vector<uint8_t> readBack(MD3D11Device* device, MD3D11Texture2D* texture) {
    if (!device || !texture) return {};
    ND3D11Texture2DDesc desc;
    texture->getDesc(&desc);
    ND3D11Texture2DDesc stagingDesc = desc;
    stagingDesc.usage = kND3D11UsageStaging;
    stagingDesc.bindFlags = 0;
    stagingDesc.cpuAccessFlags = kND3D11CPUAccessRead;
    stagingDesc.miscFlags = 0;
    NComPtr<MD3D11Texture2D> staging;
    if (device->createTexture2D(&stagingDesc, nullptr, staging.put()) != kNComOK) return {};
    NComPtr<MD3D11DeviceContext> context;
    device->getImmediateContext(context.put());
    context->copySubresourceRegion(staging.get(), 0, 0, 0, 0, texture, 0, nullptr);
    ND3D11MappedSubresource mapped;
    if (context->map(staging.get(), 0, kND3D11MapRead, 0, &mapped) != kNComOK) return {};
    std::vector<uint8_t> texels(size_t(desc.width) * desc.height);
    for (uint32_t row = 0; row < desc.height; ++row)
        std::memcpy(texels.data() + size_t(row) * desc.width,
                    static_cast<uint8_t*>(mapped.data) + size_t(row) * mapped.rowPitch, desc.width);
    context->unmap(staging.get(), 0);
    return texels;
}

}  // namespace nvtest
