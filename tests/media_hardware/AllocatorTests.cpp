// The frame allocator on real devices of the Direct3D 11 stand-in (the processor device and llvmpipe's
// GL): memory ids and their reuse, the textures it makes, the external decoder responses it shares,
// the NV12 layout of a lock, writes through a lock reaching the texture, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MfxTestSupport.h"
#include "media/hardware/NMfxFrameAllocator.h"
#include "support/LogCapture.h"

namespace {

constexpr uint16_t kDecoderFrames = 0x0002 | 0x0200 | 0x0010;  // external, from decode, decoder target
constexpr uint16_t kInternalFrames = 0x0001 | 0x0200 | 0x0010;

mfxMemId idOf(uintptr_t id) {
    return reinterpret_cast<mfxMemId>(id);
}

uintptr_t valueOf(mfxMemId id) {
    return reinterpret_cast<uintptr_t>(id);
}

mfxFrameAllocRequest requestOf(uint16_t count, uint16_t type = kInternalFrames, uint16_t width = 64,
                               uint16_t height = 48, uint32_t fourCC = MFX_FOURCC_NV12) {
    mfxFrameAllocRequest request;
    std::memset(&request, 0, sizeof request);
    request.Info.FourCC = fourCC;
    request.Info.Width = width;
    request.Info.Height = height;
    request.Info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    request.NumFrameSuggested = count;
    request.NumFrameMin = count;
    request.Type = type;
    return request;
}

class FrameAllocator : public testing::TestWithParam<ND3DDriverType> {
protected:
    void SetUp() override {
        device_ = mfxtest::makeDevice(GetParam());
        ASSERT_TRUE(device_) << "no device of the stand-in";
        params_.device = device_;
        ASSERT_EQ(allocator_.init(&params_), MFX_ERR_NONE);
    }
    void TearDown() override {
        (void)allocator_.close();
        if (device_) device_->release();
    }

    // The texture and subresource of an id, or null.
    MD3D11Texture2D* textureOf(mfxMemId id, uint32_t* subresource = nullptr) {
        mfxHDLPair pair{};
        if (allocator_.getFrameHDL(id, reinterpret_cast<mfxHDL*>(&pair)) != MFX_ERR_NONE) return nullptr;
        if (subresource) *subresource = uint32_t(reinterpret_cast<uintptr_t>(pair.second));
        return static_cast<MD3D11Texture2D*>(pair.first);
    }

    MD3D11Device* device_ = nullptr;
    MFXD3D11AllocatorParams params_;
    MFXD3D11FrameAllocator allocator_;
};

// Five NV12 surfaces: ids 1 to 5, a shareable decoder texture each (subresource 0), a staging texture
// each; the next allocation goes on at 6; once both are freed, ids start at 1 again.
TEST_P(FrameAllocator, NumbersSurfacesOnAcrossAllocationsUntilAllAreFreed) {
    mfxFrameAllocRequest five = requestOf(5), three = requestOf(3);
    mfxFrameAllocResponse first{}, second{};
    ASSERT_EQ(allocator_.allocFrames(&five, &first), MFX_ERR_NONE);
    ASSERT_EQ(first.NumFrameActual, 5);
    std::vector<MD3D11Texture2D*> textures;
    for (uintptr_t i = 0; i < 5; ++i) {
        EXPECT_EQ(valueOf(first.mids[i]), i + 1);
        uint32_t subresource = 7;
        MD3D11Texture2D* texture = textureOf(first.mids[i], &subresource);
        ASSERT_TRUE(texture);
        EXPECT_EQ(subresource, 0u);
        for (MD3D11Texture2D* other : textures) EXPECT_NE(texture, other);
        textures.push_back(texture);
        mfxHDLPair staging{};
        EXPECT_EQ(allocator_.stagingFrameHDL(first.mids[i], reinterpret_cast<mfxHDL*>(&staging)),
                  MFX_ERR_NONE);
        EXPECT_TRUE(staging.first);
    }
    ND3D11Texture2DDesc desc;
    textures[0]->getDesc(&desc);
    EXPECT_EQ(desc.format, kNDXGIFormatNV12);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.height, 48u);
    EXPECT_EQ(desc.arraySize, 1u);
    EXPECT_EQ(desc.usage, kND3D11UsageDefault);
    EXPECT_EQ(desc.bindFlags, uint32_t(kND3D11BindDecoder | kND3D11BindShaderResource));
    EXPECT_EQ(desc.miscFlags, uint32_t(kND3D11ResourceMiscShared));

    ASSERT_EQ(allocator_.allocFrames(&three, &second), MFX_ERR_NONE);
    EXPECT_EQ(valueOf(second.mids[0]), 6u);
    EXPECT_EQ(valueOf(second.mids[2]), 8u);

    EXPECT_EQ(allocator_.freeFrames(&first), MFX_ERR_NONE);
    EXPECT_FALSE(textureOf(idOf(1)));  // released, while ids go on
    EXPECT_TRUE(textureOf(idOf(6)));
    EXPECT_EQ(allocator_.freeFrames(&second), MFX_ERR_NONE);
    EXPECT_EQ(allocator_.freeFrames(&second), MFX_ERR_INVALID_HANDLE);  // not twice

    mfxFrameAllocRequest again = requestOf(2);
    mfxFrameAllocResponse third{};
    ASSERT_EQ(allocator_.allocFrames(&again, &third), MFX_ERR_NONE);
    EXPECT_EQ(valueOf(third.mids[0]), 1u);
}

// A decoder's external frames are shared by a later request of the same allocation id that they can
// serve, and released only by the last Free.
TEST_P(FrameAllocator, SharesExternalDecoderFramesUntilTheLastFree) {
    mfxFrameAllocRequest request = requestOf(4, kDecoderFrames);
    request.AllocId = 7;
    mfxFrameAllocResponse first{}, second{}, other{};
    ASSERT_EQ(allocator_.allocFrames(&request, &first), MFX_ERR_NONE);
    mfxFrameAllocRequest smaller = requestOf(3, kDecoderFrames, 32, 32);
    smaller.AllocId = 7;
    ASSERT_EQ(allocator_.allocFrames(&smaller, &second), MFX_ERR_NONE);
    EXPECT_EQ(second.mids, first.mids);
    EXPECT_EQ(second.NumFrameActual, 4);
    // More frames than the cached response has: refused at once.
    mfxFrameAllocRequest more = requestOf(5, kDecoderFrames);
    more.AllocId = 7;
    EXPECT_EQ(allocator_.allocFrames(&more, &other), MFX_ERR_MEMORY_ALLOC);
    // Another allocation id gets frames of its own.
    mfxFrameAllocRequest elsewhere = requestOf(2, kDecoderFrames);
    elsewhere.AllocId = 8;
    ASSERT_EQ(allocator_.allocFrames(&elsewhere, &other), MFX_ERR_NONE);
    EXPECT_EQ(valueOf(other.mids[0]), 5u);

    EXPECT_EQ(allocator_.freeFrames(&first), MFX_ERR_NONE);
    EXPECT_TRUE(textureOf(first.mids[0]));  // still referenced by the second request
    EXPECT_EQ(allocator_.freeFrames(&second), MFX_ERR_NONE);
    EXPECT_FALSE(textureOf(idOf(1)));
}

TEST_P(FrameAllocator, RefusesRequestsItCannotServe) {
    LogCapture log;
    mfxFrameAllocResponse response{};
    mfxFrameAllocRequest none = requestOf(0);
    EXPECT_EQ(allocator_.allocFrames(&none, &response), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(allocator_.allocFrames(nullptr, &response), MFX_ERR_MEMORY_ALLOC);
    mfxFrameAllocRequest request = requestOf(2);
    EXPECT_EQ(allocator_.allocFrames(&request, nullptr), MFX_ERR_MEMORY_ALLOC);
    const struct {
        uint16_t type;
        uint32_t fourCC;
    } refused[] = {
        {0x0001 | 0x0200, MFX_FOURCC_NV12},  // neither decoder nor processor target
        {0x0001 | 0x0010, MFX_FOURCC_NV12},  // no component
        {kInternalFrames, MFX_FOURCC_YV12},  // a FourCC without texture format
    };
    for (const auto& c : refused) {
        mfxFrameAllocRequest bad = requestOf(2, c.type, 64, 48, c.fourCC);
        EXPECT_EQ(allocator_.allocFrames(&bad, &response), MFX_ERR_UNSUPPORTED) << std::hex << c.type;
    }
    EXPECT_TRUE(log.mentions("unsupported type [0x32315659]."));
    // Nothing was made: the first id is still 1.
    ASSERT_EQ(allocator_.allocFrames(&request, &response), MFX_ERR_NONE);
    EXPECT_EQ(valueOf(response.mids[0]), 1u);
}

TEST_P(FrameAllocator, IdsWithoutTextureHaveNoHandle) {
    mfxFrameAllocRequest request = requestOf(2);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator_.allocFrames(&request, &response), MFX_ERR_NONE);
    mfxHDLPair pair{};
    for (uintptr_t id : {uintptr_t(0), uintptr_t(3), uintptr_t(1000)}) {
        EXPECT_EQ(allocator_.getFrameHDL(idOf(id), reinterpret_cast<mfxHDL*>(&pair)), MFX_ERR_INVALID_HANDLE);
        mfxFrameData data{};
        EXPECT_EQ(allocator_.lockFrame(idOf(id), &data), MFX_ERR_LOCK_MEMORY);
    }
    EXPECT_EQ(allocator_.getFrameHDL(idOf(1), nullptr), MFX_ERR_INVALID_HANDLE);
}

// Lock maps the surface's staging copy: luma at Y, the interleaved chroma rows right below it at the
// same pitch. What is written through a lock reaches the texture at Unlock, and a later lock reads it
// back from the texture.
TEST_P(FrameAllocator, LocksNV12WithChromaBelowLumaAndWritesBack) {
    const struct { uint16_t width, height; } sizes[] = {{64, 48}, {2048, 1088}};
    for (const auto& size : sizes) {
        mfxFrameAllocRequest request = requestOf(2, kInternalFrames, size.width, size.height);
        mfxFrameAllocResponse response{};
        ASSERT_EQ(allocator_.allocFrames(&request, &response), MFX_ERR_NONE);
        mfxFrameData data{};
        ASSERT_EQ(allocator_.lockFrame(response.mids[1], &data), MFX_ERR_NONE);
        ASSERT_TRUE(data.Y);
        const uint32_t pitch = data.Pitch;
        EXPECT_GE(pitch, size.width);
        EXPECT_EQ(data.UV, data.Y + size_t(pitch) * size.height);
        EXPECT_EQ(data.V, data.UV + 1);
        if (size.width == 2048) {
            EXPECT_EQ(data.UV - data.Y, 2228224);  // the edge case of a 1088-row surface
        }
        for (uint32_t row = 0; row < size.height; ++row)
            std::memset(data.Y + size_t(row) * pitch, 0x40 + row % 64, size.width);
        for (uint32_t row = 0; row < size.height / 2u; ++row)
            std::memset(data.UV + size_t(row) * pitch, 0x90, size.width);
        ASSERT_EQ(allocator_.unlockFrame(response.mids[1], &data), MFX_ERR_NONE);
        EXPECT_FALSE(data.Y);
        EXPECT_EQ(data.Pitch, 0);

        mfxFrameData again{};
        ASSERT_EQ(allocator_.lockFrame(response.mids[1], &again), MFX_ERR_NONE);
        uint32_t wrong = 0;
        for (uint32_t row = 0; row < size.height; ++row)
            for (uint32_t x = 0; x < size.width; ++x)
                wrong += again.Y[size_t(row) * again.Pitch + x] != 0x40 + row % 64;
        for (uint32_t row = 0; row < size.height / 2u; ++row)
            for (uint32_t x = 0; x < size.width; ++x)
                wrong += again.UV[size_t(row) * again.Pitch + x] != 0x90;
        EXPECT_EQ(wrong, 0u) << size.width;
        ASSERT_EQ(allocator_.unlockFrame(response.mids[1], &again), MFX_ERR_NONE);
        ASSERT_EQ(allocator_.freeFrames(&response), MFX_ERR_NONE);
    }
}

// An id with flags: a read-only lock does not write the staging copy back into the texture.
TEST_P(FrameAllocator, AReadOnlyIdLeavesTheTextureAsItWas) {
    mfxFrameAllocRequest request = requestOf(1);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator_.allocFrames(&request, &response), MFX_ERR_NONE);
    auto fill = [this](mfxMemId id, uint8_t value) {
        mfxFrameData data{};
        ASSERT_EQ(allocator_.lockFrame(id, &data), MFX_ERR_NONE);
        for (uint32_t row = 0; row < 48; ++row) std::memset(data.Y + size_t(row) * data.Pitch, value, 64);
        ASSERT_EQ(allocator_.unlockFrame(id, &data), MFX_ERR_NONE);
    };
    NMfxMemIdRecord readOnly{1, kNMfxMemIdRead};
    NMfxMemIdRecord readWrite{1, 0};
    auto flagged = [](NMfxMemIdRecord* record) {
        return reinterpret_cast<mfxMemId>(reinterpret_cast<uintptr_t>(record) |
                                          uintptr_t(kNMfxMemIdRecordBit));
    };
    fill(flagged(&readWrite), 0x55);
    fill(flagged(&readOnly), 0xAA);
    mfxFrameData data{};
    ASSERT_EQ(allocator_.lockFrame(idOf(1), &data), MFX_ERR_NONE);
    EXPECT_EQ(data.Y[0], 0x55);
    EXPECT_EQ(data.Y[size_t(47) * data.Pitch + 63], 0x55);
    ASSERT_EQ(allocator_.unlockFrame(idOf(1), &data), MFX_ERR_NONE);
}

// Close gives back every texture: one the test still holds is its last reference afterwards.
TEST_P(FrameAllocator, CloseReleasesEveryTexture) {
    mfxFrameAllocRequest request = requestOf(2, kDecoderFrames);
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator_.allocFrames(&request, &response), MFX_ERR_NONE);
    const mfxMemId first = response.mids[0];  // the response's ids go with the allocation
    MD3D11Texture2D* texture = textureOf(first);
    ASSERT_TRUE(texture);
    texture->addRef();
    EXPECT_EQ(allocator_.close(), MFX_ERR_NONE);
    EXPECT_FALSE(textureOf(first));
    EXPECT_EQ(texture->release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Devices, FrameAllocator,
                         testing::Values(kND3DDriverTypeWarp, kND3DDriverTypeHardware),
                         [](const testing::TestParamInfo<ND3DDriverType>& device) {
                             return std::string(device.param == kND3DDriverTypeWarp ? "Processor"
                                                                                    : "Llvmpipe");
                         });

// The callback block reaches the object, and answers a memory error without one.
TEST(FrameAllocatorCallbacks, ForwardToTheObjectAndRefuseWithoutOne) {
    MFXD3D11FrameAllocator allocator;
    mfxFrameAllocator* block = allocator.callbacks();
    EXPECT_EQ(block->pthis, &allocator);
    mfxFrameAllocRequest request = requestOf(0);
    mfxFrameAllocResponse response{};
    mfxFrameData data{};
    mfxHDL handle = nullptr;
    EXPECT_EQ(block->Alloc(block->pthis, &request, &response), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(block->Free(block->pthis, nullptr), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(block->GetHDL(block->pthis, idOf(1), &handle), MFX_ERR_INVALID_HANDLE);
    EXPECT_EQ(block->Alloc(nullptr, &request, &response), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(block->Lock(nullptr, idOf(1), &data), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(block->Unlock(nullptr, idOf(1), &data), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(block->GetHDL(nullptr, idOf(1), &handle), MFX_ERR_MEMORY_ALLOC);
    EXPECT_EQ(block->Free(nullptr, &response), MFX_ERR_MEMORY_ALLOC);
    // Initialising needs a device.
    MFXD3D11AllocatorParams params;
    EXPECT_EQ(allocator.init(nullptr), MFX_ERR_NOT_INITIALIZED);
    EXPECT_EQ(allocator.init(&params), MFX_ERR_NOT_INITIALIZED);
}

}  // namespace
