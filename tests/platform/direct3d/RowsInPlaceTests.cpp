// Textures of the processor device that read the caller's rows in place (MD3D11TextureRowsInPlace):
// draws and copies read the rows as they are at that moment, never a copy; null rows bring back what
// the texture held before; writes into the texture never reach the rows; the textures that cannot
// take rows refuse them, and only the processor's own textures (not staging ones, not the GL's)
// answer the interface at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11Test.h"

using namespace d3dtest;

namespace {

// A 2 x 2 RGBA picture at (1, 1) of rows 24 bytes apart (six texels a row, three rows), the rest of
// the bytes a colour no texel of the picture has.
struct PaddedRows {
    static constexpr uint32_t kPitch = 24;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kPitch * 3, 0xEE);
    const uint8_t* first() const { return bytes.data() + kPitch + 4; }
    void set(uint32_t x, uint32_t y, uint32_t rgba) {
        uint8_t* p = bytes.data() + (y + 1) * kPitch + (x + 1) * 4;
        for (int k = 0; k < 4; ++k) p[k] = uint8_t(rgba >> (24 - 8 * k));
    }
    void picture(uint32_t seed) {
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                set(x, y, 0x102030FFu + seed * 0x01020300u + (y * 2 + x) * 0x11000000u);
    }
    // The picture as a read-back gives it: rows of two texels, top row first.
    std::vector<uint8_t> shown() const {
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < 2; ++y)
            out.insert(out.end(), first() + y * kPitch, first() + y * kPitch + 8);
        return out;
    }
};

const uint8_t kOwnTexels[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};

class RowsInPlace : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(device) << "no device: 0x" << std::hex << uint32_t(device.result); }
    NComPtr<MD3D11TextureRowsInPlace> rowsOf(MD3D11Texture2D* texture) {
        NComPtr<MD3D11TextureRowsInPlace> rows;
        EXPECT_EQ(texture->queryInterface(MD3D11TextureRowsInPlace::kIID, rows.putVoid()), kNComOK);
        return rows;
    }
    // What "test.load" draws of the texture into a 2 x 2 target: its texels exactly.
    std::vector<uint8_t> drawn(MD3D11Texture2D* texture) {
        NComPtr<MD3D11ShaderResourceView> view;
        EXPECT_EQ(device.device->createShaderResourceView(texture, nullptr, view.put()), kNComOK);
        Target target = makeTarget(device, 2, 2);
        QuadPipeline load = bindQuad(device, "test.load");
        EXPECT_TRUE(load.ready);
        MD3D11ShaderResourceView* views[] = {view.get()};
        device.context->psSetShaderResources(0, 1, views);
        device.context->draw(4, 0);
        MD3D11ShaderResourceView* none[] = {nullptr};
        device.context->psSetShaderResources(0, 1, none);
        return readBack(device, target.texture.get());
    }
    Device device{kND3DDriverTypeWarp};
};

TEST_F(RowsInPlace, DrawsAndCopiesReadTheRowsAsTheyAreThen) {
    NComPtr<MD3D11Texture2D> texture =
        makeTexture(device, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, kOwnTexels, 8);
    NComPtr<MD3D11TextureRowsInPlace> rows = rowsOf(texture.get());
    ASSERT_TRUE(rows);
    PaddedRows held;
    held.picture(1);
    ASSERT_EQ(rows->readRowsInPlace(held.first(), PaddedRows::kPitch), kNComOK);
    EXPECT_EQ(drawn(texture.get()), held.shown());
    // The rows change, the texture is not told: the next draw and a copy from it show the change.
    held.picture(2);
    EXPECT_EQ(drawn(texture.get()), held.shown());
    NComPtr<MD3D11Texture2D> copy =
        makeTexture(device, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, kOwnTexels, 8);
    device.context->copySubresourceRegion(copy.get(), 0, 0, 0, 0, texture.get(), 0, nullptr);
    EXPECT_EQ(readBack(device, copy.get()), held.shown());
    EXPECT_EQ(readBack(device, texture.get()), held.shown());
    // Null rows: the texture shows its own texels again, as they were before the rows.
    ASSERT_EQ(rows->readRowsInPlace(nullptr, 0), kNComOK);
    EXPECT_EQ(drawn(texture.get()), std::vector<uint8_t>(kOwnTexels, kOwnTexels + 16));
}

TEST_F(RowsInPlace, WritesIntoTheTextureNeverReachTheRows) {
    struct Case {
        const char* what;
        bool copyInto;  // else an update of one texel
    } cases[] = {{"an update of one texel", false}, {"a copy into one texel", true}};
    const uint8_t written[4] = {200, 100, 50, 255};
    NComPtr<MD3D11Texture2D> other =
        makeTexture(device, 1, 1, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, written, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NComPtr<MD3D11Texture2D> texture =
            makeTexture(device, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, kOwnTexels, 8);
        NComPtr<MD3D11TextureRowsInPlace> rows = rowsOf(texture.get());
        ASSERT_TRUE(rows);
        PaddedRows held;
        held.picture(3);
        const std::vector<uint8_t> before = held.bytes;
        ASSERT_EQ(rows->readRowsInPlace(held.first(), PaddedRows::kPitch), kNComOK);
        ND3D11Box box;
        box.left = 1;
        box.right = 2;
        box.top = 0;
        box.bottom = 1;
        if (c.copyInto)
            device.context->copySubresourceRegion(texture.get(), 0, 1, 0, 0, other.get(), 0, nullptr);
        else
            device.context->updateSubresource(texture.get(), 0, &box, written, 4, 0);
        // The texture took the rows' picture and the write on top; the rows are as they were.
        std::vector<uint8_t> expected = held.shown();
        std::memcpy(expected.data() + 4, written, 4);
        EXPECT_EQ(drawn(texture.get()), expected);
        EXPECT_EQ(held.bytes, before);
        // From then on it reads its own texels: later changes of the rows do not show.
        held.picture(4);
        EXPECT_EQ(drawn(texture.get()), expected);
    }
}

TEST_F(RowsInPlace, OnlyTexturesThatCanTakeRowsTakeThem) {
    PaddedRows held;
    struct Case {
        const char* what;
        NDXGIFormat format;
        uint32_t bind;
        uint32_t misc;
        ND3D11Usage usage;
        uint32_t pitch;
        NComResult result;
    } cases[] = {
        {"a shader resource", kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, 0, kND3D11UsageDefault, 8,
         kNComOK},
        {"blue first", kNDXGIFormatB8G8R8A8UNorm, kND3D11BindShaderResource, 0, kND3D11UsageDefault, 8,
         kNComOK},
        {"a pitch shorter than a row", kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, 0,
         kND3D11UsageDefault, 7, kNComInvalidArgument},
        {"a render target", kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource | kND3D11BindRenderTarget, 0,
         kND3D11UsageDefault, 8, kNComInvalidArgument},
        {"depth-stencil", kNDXGIFormatD24UNormS8UInt, kND3D11BindDepthStencil, 0, kND3D11UsageDefault, 8,
         kNComInvalidArgument},
        {"NV12", kNDXGIFormatNV12, kND3D11BindShaderResource, 0, kND3D11UsageDefault, 8,
         kNComInvalidArgument},
        {"shared", kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, kND3D11ResourceMiscShared,
         kND3D11UsageDefault, 8, kNComInvalidArgument},
        // A staging texture is memory the caller maps: it does not answer the interface at all.
        {"staging", kNDXGIFormatR8G8B8A8UNorm, 0, 0, kND3D11UsageStaging, 8, kNComNoInterface},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ND3D11Texture2DDesc desc;
        desc.width = 2;
        desc.height = 2;
        desc.format = c.format;
        desc.bindFlags = c.bind;
        desc.miscFlags = c.misc;
        desc.usage = c.usage;
        if (c.usage == kND3D11UsageStaging) desc.cpuAccessFlags = kND3D11CPUAccessRead;
        NComPtr<MD3D11Texture2D> texture;
        ASSERT_EQ(device.device->createTexture2D(&desc, nullptr, texture.put()), kNComOK);
        NComPtr<MD3D11TextureRowsInPlace> rows;
        if (c.result == kNComNoInterface) {
            EXPECT_EQ(texture->queryInterface(MD3D11TextureRowsInPlace::kIID, rows.putVoid()),
                      kNComNoInterface);
            continue;
        }
        rows = rowsOf(texture.get());
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->readRowsInPlace(held.first(), c.pitch), c.result);
        EXPECT_EQ(rows->readRowsInPlace(nullptr, 0), kNComOK);  // always taken
    }
    // A removed device takes no rows; it still lets them go.
    NComPtr<MD3D11Texture2D> texture =
        makeTexture(device, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, kOwnTexels, 8);
    NComPtr<MD3D11TextureRowsInPlace> rows = rowsOf(texture.get());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->readRowsInPlace(held.first(), PaddedRows::kPitch), kNComOK);
    nd3d11InjectDeviceRemoval(device.device.get(), kNDXGIDeviceRemoved);
    EXPECT_EQ(rows->readRowsInPlace(held.first(), PaddedRows::kPitch), kNDXGIDeviceRemoved);
    EXPECT_EQ(rows->readRowsInPlace(nullptr, 0), kNComOK);
}

TEST(RowsInPlaceOnTheGL, TexturesOnTheGLDoNotAnswerTheInterface) {
    Device gl(kND3DDriverTypeHardware);
    ASSERT_TRUE(gl) << "no device: 0x" << std::hex << uint32_t(gl.result);
    NComPtr<MD3D11Texture2D> texture =
        makeTexture(gl, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, kOwnTexels, 8);
    NComPtr<MD3D11TextureRowsInPlace> rows;
    EXPECT_EQ(texture->queryInterface(MD3D11TextureRowsInPlace::kIID, rows.putVoid()), kNComNoInterface);
    EXPECT_FALSE(rows);
}

}  // namespace
