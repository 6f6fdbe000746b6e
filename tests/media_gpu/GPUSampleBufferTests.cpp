// GPU sample buffers over fakes of the interfaces they call: the description text of a texture's
// description (names in the table's order, bits left over as one number), the DXGI buffer's single
// mapping and its length, and the references each buffer holds and gives back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/text/NString.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "platform/direct3d/ND3D11Api.h"

namespace {

// Counts references the way the platform's objects do; never deleted by the count (the test owns it).
template <class Interface>
class GPUFakeCounted : public Interface {
public:
    NComResult queryInterface(const NComGUID& /*iid*/, void** out) override {
        *out = nullptr;
        return kNComNoInterface;
    }
    uint32_t addRef() override { return ++count; }
    uint32_t release() override { return --count; }
    uint32_t count = 1;
};

class GPUFakeTexture : public GPUFakeCounted<MD3D11Texture2D> {
public:
    void getDesc(ND3D11Texture2DDesc* out) override { *out = desc; }
    ND3D11Texture2DDesc desc;
};

class GPUFakeSurface : public GPUFakeCounted<MDXGISurface> {
public:
    NComResult getDesc(NDXGISurfaceDesc* out) override {
        out->height = height;
        return descResult;
    }
    NComResult map(NDXGIMappedRect* mapped, uint32_t flags) override {
        ++maps;
        lastFlags = flags;
        if (ncomFailed(mapResult)) return mapResult;
        mapped->pitch = 16;
        mapped->bits = bytes;
        return kNComOK;
    }
    NComResult unmap() override {
        ++unmaps;
        return kNComOK;
    }
    uint8_t bytes[64] = {};
    uint32_t height = 4;
    NComResult descResult = kNComOK;
    NComResult mapResult = kNComOK;
    int maps = 0, unmaps = 0;
    uint32_t lastFlags = 0;
};

std::string gpuText(NMediaSampleBuffer* buffer) {
    NRef<NString> text = buffer->description();
    return text ? text->UTF8String() : "";
}

TEST(GPUSampleBuffers, FlagSetsAreNamedInTheTablesOrder) {
    using B = NMediaSampleBufferD3D11;
    struct Case {
        std::string (*names)(uint32_t);
        uint32_t flags;
        const char* text;
    };
    const Case cases[] = {
        {&B::miscFlagNames, 0, "no misc flags"},
        {&B::miscFlagNames, 0x3, "D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_SHARED"},
        {&B::miscFlagNames, 0x8, "0x8"},
        {&B::miscFlagNames, 0x40002, "D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_TILED"},
        {&B::cpuAccessFlagNames, 0, "no access flags"},
        {&B::cpuAccessFlagNames, 0x30000, "D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE"},
        {&B::bindFlagNames, 0, "no bind flags"},
        {&B::bindFlagNames, 0x4, "D3D11_BIND_CONSTANT_BUFFER"},
        {&B::bindFlagNames, 0xC, "D3D11_BIND_SHADER_RESOURCE | 0x4"},
        {&B::bindFlagNames, 0x28, "D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET"},
        {&B::bindFlagNames, 0x1004, "0x1004"},
        {&B::bindFlagNames, 0x201, "D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_DECODER"},
        {&B::formatName, 103, "DXGI_FORMAT_NV12"},
        {&B::formatName, 61, "format type 61"},
        {&B::usageName, 3, "D3D11_USAGE_STAGING"},
        {&B::usageName, 9, "usage type 9"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.names(c.flags), c.text) << std::hex << c.flags;
}

TEST(GPUSampleBuffers, ATextureBufferDescribesItsTextureAndHoldsOneReference) {
    GPUFakeTexture texture;
    texture.desc.width = 1920;
    texture.desc.height = 1088;
    texture.desc.format = kNDXGIFormatNV12;
    texture.desc.bindFlags = kND3D11BindShaderResource | kND3D11BindDecoder;
    texture.desc.miscFlags = kND3D11ResourceMiscShared;
    {
        NRef<NMediaSampleBufferD3D11> buffer = NMediaSampleBufferD3D11::bufferWithTexture(&texture);
        EXPECT_EQ(texture.count, 2u);
        EXPECT_EQ(buffer->texture(), &texture);
        EXPECT_EQ(texture.count, 2u) << "handed out without a reference";
        EXPECT_EQ(buffer->bytes(), nullptr);
        EXPECT_EQ(buffer->mutableBytes(), nullptr);
        EXPECT_EQ(buffer->length(), 0u);
        EXPECT_EQ(
            gpuText(buffer.get()),
            "NMediaSampleD3D11:\n{\n\t1920x1088,\n\tformat: DXGI_FORMAT_NV12,\n\tusage: "
            "D3D11_USAGE_DEFAULT,\n"
            "\tbind flags: D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_DECODER,\n\tcpu access flags: no access "
            "flags,\n\tmisc flags: D3D11_RESOURCE_MISC_SHARED\n}");
    }
    EXPECT_EQ(texture.count, 1u) << "given back with the buffer";
    NRef<NMediaSampleBufferD3D11> empty = NMediaSampleBufferD3D11::bufferWithTexture(nullptr);
    EXPECT_EQ(gpuText(empty.get()), "NMediaSampleD3D11, no texture.");
}

TEST(GPUSampleBuffers, ASurfaceBufferMapsOnceAndUnmapsWhenItGoes) {
    GPUFakeSurface surface;
    {
        NRef<NMediaSampleBufferDXGI> buffer = NMediaSampleBufferDXGI::bufferWithSurface(&surface, false, {});
        EXPECT_EQ(surface.count, 2u);
        EXPECT_EQ(buffer->bytes(), nullptr);
        EXPECT_EQ(buffer->length(), 0u);
        EXPECT_EQ(gpuText(buffer.get()), "NMediaSampleDXGI");
        auto* locking = ncast<MMediaSampleBufferLocking>(buffer.get());
        ASSERT_TRUE(locking);
        EXPECT_EQ(locking->lock(), NResultOK);
        EXPECT_EQ(locking->lock(), NResultOK);
        EXPECT_EQ(surface.maps, 1) << "lock twice maps once";
        EXPECT_EQ(surface.lastFlags, uint32_t(kNDXGIMapRead));
        locking->unlock();
        EXPECT_EQ(buffer->bytes(), surface.bytes) << "unlock leaves the mapping";
        EXPECT_EQ(buffer->length(), 4u * 16u);
        surface.descResult = kNComFail;
        EXPECT_EQ(buffer->length(), 0u) << "a failing description gives 0";
        EXPECT_EQ(surface.unmaps, 0);
    }
    EXPECT_EQ(surface.unmaps, 1);
    EXPECT_EQ(surface.count, 1u);

    GPUFakeSurface failing;
    failing.mapResult = kNComFail;
    NRef<NMediaSampleBufferDXGI> unmapped = NMediaSampleBufferDXGI::bufferWithSurface(&failing, false, {});
    EXPECT_EQ(unmapped->lock(), NResultFail);
    EXPECT_EQ(unmapped->bytes(), nullptr);
    // Made mapped: the rectangle is the mapping, and lock asks for nothing more.
    NDXGIMappedRect rect;
    rect.pitch = 8;
    rect.bits = failing.bytes;
    NRef<NMediaSampleBufferDXGI> mapped = NMediaSampleBufferDXGI::bufferWithSurface(&failing, true, rect);
    EXPECT_EQ(mapped->lock(), NResultOK);
    EXPECT_EQ(mapped->length(), 4u * 8u);
    EXPECT_EQ(failing.maps, 1);
    // Without a surface there is nothing to map.
    NRef<NMediaSampleBufferDXGI> none = NMediaSampleBufferDXGI::bufferWithSurface(nullptr, true, rect);
    EXPECT_EQ(none->bytes(), nullptr);
    EXPECT_EQ(none->lock(), NResultFail);
}

}  // namespace
