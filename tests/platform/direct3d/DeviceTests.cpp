// Making devices, the DXGI factory's adapter and output, the virtual libraries, what the stand-in
// refuses (byte code, descriptions), state objects, and removed devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "D3D11Test.h"
#include "foundation/posix/NDLLPosix.h"
#include "foundation/text/NString.h"
#include "peers/PeerProcess.h"

using namespace d3dtest;

namespace {

NComResult create(ND3DDriverType type, const ND3DFeatureLevel* levels = nullptr, uint32_t count = 0,
                  uint32_t sdk = kND3D11SDKVersion, ND3DFeatureLevel* level = nullptr,
                  MDXGIAdapter* adapter = nullptr, void* module = nullptr) {
    NComPtr<MD3D11Device> device;
    return nd3d11CreateDevice(adapter, type, module, 0, levels, count, sdk, device.put(), level, nullptr);
}

TEST(Direct3D11Devices, DriverTypesAndFeatureLevels) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    ND3DFeatureLevel level = kND3DFeatureLevel9_1;
    // The software GL of the tests (llvmpipe, textures of 16384) answers for 11_0.
    EXPECT_EQ(create(kND3DDriverTypeHardware, nullptr, 0, kND3D11SDKVersion, &level), kNComOK);
    EXPECT_EQ(level, kND3DFeatureLevel11_0);
    EXPECT_NE(nd3d11RendererName().find("llvmpipe"), std::string::npos) << nd3d11RendererName();
    EXPECT_EQ(create(kND3DDriverTypeWarp, nullptr, 0, kND3D11SDKVersion, &level), kNComOK);
    EXPECT_EQ(create(kND3DDriverTypeNull), kNComOK);
    EXPECT_EQ(create(kND3DDriverTypeReference), kNDXGIUnsupported);
    EXPECT_EQ(create(kND3DDriverTypeSoftware), kNComInvalidArgument);  // no software module given
    int module = 0;
    EXPECT_EQ(create(kND3DDriverTypeSoftware, nullptr, 0, kND3D11SDKVersion, nullptr, nullptr, &module),
              kNDXGIUnsupported);
    EXPECT_EQ(create(kND3DDriverTypeUnknown), kNComInvalidArgument);  // unknown needs an adapter
    EXPECT_EQ(create(kND3DDriverTypeHardware, nullptr, 0, 6), kNComInvalidArgument);

    // The first level of the list the device reaches; none of them: unsupported.
    const ND3DFeatureLevel the11_1[] = {kND3DFeatureLevel11_1};
    EXPECT_EQ(create(kND3DDriverTypeHardware, the11_1, 1), kNDXGIUnsupported);
    const ND3DFeatureLevel the11_1Then10_0[] = {kND3DFeatureLevel11_1, kND3DFeatureLevel10_0};
    EXPECT_EQ(create(kND3DDriverTypeHardware, the11_1Then10_0, 2, kND3D11SDKVersion, &level), kNComOK);
    EXPECT_EQ(level, kND3DFeatureLevel10_0);
    const ND3DFeatureLevel bogus[] = {ND3DFeatureLevel(0x1234)};
    EXPECT_EQ(create(kND3DDriverTypeHardware, bogus, 1), kNComInvalidArgument);

    // Asked with no device and no context: whether it can be made.
    EXPECT_EQ(nd3d11CreateDevice(nullptr, kND3DDriverTypeHardware, nullptr, 0, nullptr, 0, kND3D11SDKVersion,
                                 nullptr, nullptr, nullptr),
              kNComFalse);
}

TEST(Direct3D11Devices, FactoryAdapterAndOutputDescribeTheDisplay) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    NComPtr<MDXGIFactory> factory;
    // The factory the render context asks for by its identifier, and the later one the decoders ask for.
    ASSERT_EQ(ndxgiCreateFactory(MDXGIFactory::kIID, factory.putVoid()), kNComOK);
    NComPtr<MDXGIFactory2> factory2;
    EXPECT_EQ(ndxgiCreateFactory(MDXGIFactory2::kIID, factory2.putVoid()), kNComOK);
    NComPtr<MDXGIAdapter> adapter, none;
    ASSERT_EQ(factory->enumAdapters(0, adapter.put()), kNComOK);
    EXPECT_EQ(factory->enumAdapters(1, none.put()), kNDXGINotFound);
    NComPtr<MDXGIOutput> output, noOutput;
    ASSERT_EQ(adapter->enumOutputs(0, output.put()), kNComOK);
    EXPECT_EQ(adapter->enumOutputs(1, noOutput.put()), kNDXGINotFound);
    uint32_t count = 0;
    ASSERT_EQ(
        output->getDisplayModeList(kNDXGIFormatR8G8B8A8UNorm, kNDXGIEnumModesInterlaced, &count, nullptr),
        kNComOK);
    ASSERT_EQ(count, 1u);
    NDXGIModeDesc mode;
    ASSERT_EQ(output->getDisplayModeList(kNDXGIFormatR8G8B8A8UNorm, kNDXGIEnumModesInterlaced, &count, &mode),
              kNComOK);
    EXPECT_EQ(mode.width, 640u);  // the tests' Xvfb screen
    EXPECT_EQ(mode.height, 480u);
    EXPECT_GT(mode.refreshRate.numerator, 0u);
    EXPECT_EQ(mode.refreshRate.denominator, 1000u);
    count = 0;
    EXPECT_EQ(output->getDisplayModeList(kNDXGIFormatR8G8B8A8UNorm, 0, &count, &mode), kNDXGIMoreData);
    EXPECT_EQ(output->getDisplayModeList(kNDXGIFormatR16G16B16A16Float, 0, &count, nullptr), kNComOK);
    EXPECT_EQ(count, 0u);

    // A device on that adapter takes the unknown driver type, and no other.
    EXPECT_EQ(create(kND3DDriverTypeHardware, nullptr, 0, kND3D11SDKVersion, nullptr, adapter.get()),
              kNComInvalidArgument);
    ASSERT_EQ(create(kND3DDriverTypeUnknown, nullptr, 0, kND3D11SDKVersion, nullptr, adapter.get()), kNComOK);

    // A device's own adapter, as the decoders reach it: a device made there works as well.
    Device device;
    ASSERT_TRUE(device);
    NComPtr<MDXGIDevice1> dxgiDevice = device.device.query<MDXGIDevice1>();
    ASSERT_TRUE(dxgiDevice);
    NComPtr<MDXGIAdapter> own;
    ASSERT_EQ(dxgiDevice->getAdapter(own.put()), kNComOK);
    EXPECT_EQ(create(kND3DDriverTypeUnknown, nullptr, 0, kND3D11SDKVersion, nullptr, own.get()), kNComOK);
    // No video hardware behind it; the multithread switch is there and remembers.
    EXPECT_FALSE(device.device.query<MD3D11VideoDevice>());
    EXPECT_FALSE(device.context.query<MD3D11VideoContext>());
    NComPtr<MD3D10Multithread> multithread = device.context.query<MD3D10Multithread>();
    ASSERT_TRUE(multithread);
    EXPECT_TRUE(multithread->getMultithreadProtected());
    EXPECT_TRUE(multithread->setMultithreadProtected(false));
    EXPECT_FALSE(multithread->getMultithreadProtected());
}

TEST(Direct3D11Devices, TheVirtualLibrariesHoldTheEntryPoints) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    NRef<NDLL> d3d11 = NDLL::create();
    NRef<NDLL> dxgi = NDLL::create();
    ASSERT_EQ(d3d11->load(NSTR("d3d11.dll")).code(), 0);
    ASSERT_EQ(dxgi->load(NSTR("DXGI.DLL")).code(), 0);  // module names compare without case
    auto createDevice = d3d11->function<ND3D11CreateDeviceFunction>(kND3D11CreateDeviceName);
    auto createWithSwapChain =
        d3d11->function<ND3D11CreateDeviceAndSwapChainFunction>(kND3D11CreateDeviceAndSwapChainName);
    auto createFactory = dxgi->function<NDXGICreateFactoryFunction>(kNDXGICreateFactoryName);
    ASSERT_TRUE(createDevice && createWithSwapChain && createFactory);
    EXPECT_EQ(d3d11->symbol("D3D11CreateDeviceForEverything"), nullptr);
    NComPtr<MD3D11Device> device;
    NComPtr<MD3D11DeviceContext> context;
    ND3DFeatureLevel level;
    EXPECT_EQ(createDevice(nullptr, kND3DDriverTypeHardware, nullptr, 0, nullptr, 0, kND3D11SDKVersion,
                           device.put(), &level, context.put()),
              kNComOK);
    NComPtr<MDXGIFactory> factory;
    EXPECT_EQ(createFactory(MDXGIFactory::kIID, factory.putVoid()), kNComOK);
}

TEST(Direct3D11Devices, ByteCodeNamesARegisteredProgramOfItsStage) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    Device device;
    ASSERT_TRUE(device);
    NComPtr<MD3D11VertexShader> vertex;
    NComPtr<MD3D11PixelShader> pixel;
    std::vector<uint8_t> good = byteCode(kND3D11ShaderStageVertex, "test.color");
    EXPECT_EQ(device.device->createVertexShader(good.data(), good.size(), nullptr, vertex.put()), kNComOK);
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer = good;
    longer.push_back('x');
    std::vector<uint8_t> badTag = good;
    badTag[0] = 'D';
    const Case cases[] = {
        {"unknown name", byteCode(kND3D11ShaderStageVertex, "test.nothing")},
        {"pixel program as vertex", byteCode(kND3D11ShaderStagePixel, "test.color")},
        {"truncated", truncated},
        {"longer", longer},
        {"bad tag", badTag},
        {"empty", {}},
        {"compiled byte code of the platform", {'D', 'X', 'B', 'C', 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(device.device->createVertexShader(c.code.data(), c.code.size(), nullptr, vertex.put()),
                  kNComInvalidArgument);
        EXPECT_FALSE(vertex);
    }
    // A program of the table that does not compile is refused like bad byte code.
    ND3D11ShaderProgram broken;
    broken.name = "test.broken";
    broken.stage = kND3D11ShaderStagePixel;
    broken.glsl = "void main() { this is not GLSL }";
    ASSERT_TRUE(nd3d11ShaderTableRegister(broken));
    std::vector<uint8_t> brokenCode = byteCode(kND3D11ShaderStagePixel, "test.broken");
    EXPECT_EQ(device.device->createPixelShader(brokenCode.data(), brokenCode.size(), nullptr, pixel.put()),
              kNComInvalidArgument);
    nd3d11ShaderTableRemove("test.broken", kND3D11ShaderStagePixel);
    EXPECT_FALSE(nd3d11ShaderTableRegister(ND3D11ShaderProgram()));
}

TEST(Direct3D11Devices, DescriptionsThePlatformRefusesAreRefused) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    Device device;
    ASSERT_TRUE(device);
    auto texture = [&](auto change) {
        ND3D11Texture2DDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.format = kNDXGIFormatR8G8B8A8UNorm;
        desc.bindFlags = kND3D11BindShaderResource;
        change(desc);
        NComPtr<MD3D11Texture2D> made;
        return device.device->createTexture2D(&desc, nullptr, made.put());
    };
    EXPECT_EQ(texture([](ND3D11Texture2DDesc&) {}), kNComOK);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) { d.width = 0; }), kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) { d.width = 1u << 20; }), kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) { d.format = kNDXGIFormatYUY2; }), kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) { d.format = kNDXGIFormatNV12, d.width = 3; }),
              kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) {
                  d.format = kNDXGIFormatNV12, d.bindFlags |= kND3D11BindRenderTarget;
              }),
              kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) { d.usage = kND3D11UsageStaging; }), kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) {
                  d.usage = kND3D11UsageStaging, d.bindFlags = 0, d.cpuAccessFlags = kND3D11CPUAccessRead;
                  d.miscFlags = kND3D11ResourceMiscShared;
              }),
              kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) { d.mipLevels = 3; }), kNComInvalidArgument);
    EXPECT_EQ(texture([](ND3D11Texture2DDesc& d) { d.sampleDesc.count = 4; }), kNComInvalidArgument);

    // Views of what the texture is not bound as.
    NComPtr<MD3D11Texture2D> plain =
        makeTexture(device, 4, 4, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource);
    NComPtr<MD3D11RenderTargetView> target;
    NComPtr<MD3D11DepthStencilView> depth;
    EXPECT_EQ(device.device->createRenderTargetView(plain.get(), nullptr, target.put()),
              kNComInvalidArgument);
    EXPECT_EQ(device.device->createDepthStencilView(plain.get(), nullptr, depth.put()), kNComInvalidArgument);

    // A sampler with a comparison filter, a blend with an unknown factor.
    ND3D11SamplerDesc sampler;
    sampler.filter = ND3D11Filter(0x95);
    NComPtr<MD3D11SamplerState> samplerState;
    EXPECT_EQ(device.device->createSamplerState(&sampler, samplerState.put()), kNComInvalidArgument);
    ND3D11BlendDesc blend;
    blend.renderTarget[3].srcBlend = ND3D11Blend(77);
    NComPtr<MD3D11BlendState> blendState;
    EXPECT_EQ(device.device->createBlendState(&blend, blendState.put()), kNComInvalidArgument);
}

TEST(Direct3D11Devices, EqualDescriptionsShareOneStateObject) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    Device device;
    ASSERT_TRUE(device);
    ND3D11RasterizerDesc desc;
    desc.cullMode = kND3D11CullNone;
    NComPtr<MD3D11RasterizerState> first, second, other;
    ASSERT_EQ(device.device->createRasterizerState(&desc, first.put()), kNComOK);
    ASSERT_EQ(device.device->createRasterizerState(&desc, second.put()), kNComOK);
    EXPECT_EQ(first.get(), second.get());
    desc.scissorEnable = true;
    ASSERT_EQ(device.device->createRasterizerState(&desc, other.put()), kNComOK);
    EXPECT_NE(first.get(), other.get());
    ND3D11RasterizerDesc read;
    other->getDesc(&read);
    EXPECT_TRUE(read.scissorEnable);
    EXPECT_EQ(read.cullMode, kND3D11CullNone);
    // Once every holder let it go, the description makes a new object again.
    first.reset();
    second.reset();
    desc.scissorEnable = false;
    ASSERT_EQ(device.device->createRasterizerState(&desc, first.put()), kNComOK);
    first->getDesc(&read);
    EXPECT_FALSE(read.scissorEnable);
}

TEST(Direct3D11Devices, TheNullDriverKeepsResourcesButDrawsNothing) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    Device device(kND3DDriverTypeNull);
    ASSERT_TRUE(device);
    Target target = makeTarget(device, 4, 4);
    ASSERT_TRUE(target.view);
    const float red[4] = {1, 0, 0, 1};
    device.context->clearRenderTargetView(target.view.get(), red);
    std::vector<uint8_t> pixels = readBack(device, target.texture.get());
    EXPECT_EQ(pixels, std::vector<uint8_t>(64, 0));
}

TEST(Direct3D11Devices, RemovedDevicesAnswerTheirCodeAndNewOnesWork) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    NDXGISwapChainDesc headless;
    headless.bufferDesc.width = 8;
    headless.bufferDesc.height = 8;
    headless.bufferDesc.format = kNDXGIFormatR8G8B8A8UNorm;
    for (NComResult reason : {kNDXGIDeviceRemoved, kNDXGIDeviceReset, kND3DDriverDeviceRemoved}) {
        SCOPED_TRACE(reason);
        NComPtr<MDXGISwapChain> chain;
        NComPtr<MD3D11Device> device;
        NComPtr<MD3D11DeviceContext> context;
        ASSERT_EQ(nd3d11CreateDeviceAndSwapChain(nullptr, kND3DDriverTypeHardware, nullptr, 0, nullptr, 0,
                                                 kND3D11SDKVersion, &headless, chain.put(), device.put(),
                                                 nullptr, context.put()),
                  kNComOK);
        EXPECT_EQ(chain->present(0, 0), kNComOK);
        nd3d11InjectDeviceRemoval(device.get(), reason);
        EXPECT_EQ(chain->present(0, 0), reason);
        EXPECT_EQ(chain->present(0, kNDXGIPresentTest), reason);
        ND3D11Texture2DDesc desc;
        desc.width = desc.height = 2;
        desc.format = kNDXGIFormatR8G8B8A8UNorm;
        desc.bindFlags = kND3D11BindShaderResource;
        NComPtr<MD3D11Texture2D> texture;
        EXPECT_EQ(device->createTexture2D(&desc, nullptr, texture.put()), kNDXGIDeviceRemoved);
    }
    Device fresh;
    EXPECT_TRUE(fresh);
}

TEST(Direct3D11Devices, ALostShareGroupRemovesEveryDeviceAndANewOneIsMade) {
    if (withoutGL()) GTEST_SKIP() << "runs on the display";
    Device before;
    ASSERT_TRUE(before);
    Target target = makeTarget(before, 2, 2);
    nd3d11InjectContextLoss();  // as when the GL reports a reset
    NComPtr<MD3D11Texture2D> texture;
    ND3D11Texture2DDesc desc;
    desc.width = desc.height = 2;
    desc.format = kNDXGIFormatR8G8B8A8UNorm;
    desc.bindFlags = kND3D11BindShaderResource;
    EXPECT_EQ(before.device->createTexture2D(&desc, nullptr, texture.put()), kNDXGIDeviceRemoved);
    // The next device (the view's recreate) gets a new share group, and it draws.
    Device after;
    ASSERT_TRUE(after);
    Target fresh = makeTarget(after, 2, 2);
    const float green[4] = {0, 1, 0, 1};
    after.context->clearRenderTargetView(fresh.view.get(), green);
    EXPECT_EQ(rgbaAt(readBack(after, fresh.texture.get()), 2, 1, 1), 0x00FF00FFu);
    EXPECT_EQ(before.device->createTexture2D(&desc, nullptr, texture.put()), kNDXGIDeviceRemoved);
}

// Runs in a child process on a platform without OpenGL (QT_QPA_PLATFORM=minimal); skipped otherwise.
// The hardware driver type needs the GL; the processor (WARP, and the factory's adapter) needs none.
TEST(Direct3D11WithoutGL, CreationFailsWithThePlatformsCode) {
    if (!withoutGL()) GTEST_SKIP() << "runs in the child process of NoOpenGLMeansUnsupported";
    EXPECT_EQ(create(kND3DDriverTypeHardware), kNDXGIUnsupported);
    EXPECT_TRUE(nd3d11DrawsOnProcessor());
    EXPECT_EQ(create(kND3DDriverTypeWarp), kNComOK);
    EXPECT_EQ(create(kND3DDriverTypeNull), kNComOK);  // no output needs no GL
    NComPtr<MDXGIFactory> factory;
    ASSERT_EQ(ndxgiCreateFactory(MDXGIFactory::kIID, factory.putVoid()), kNComOK);
    NComPtr<MDXGIAdapter> adapter;
    ASSERT_EQ(factory->enumAdapters(0, adapter.put()), kNComOK);
    NComPtr<MD3D11Device> device;
    EXPECT_EQ(nd3d11CreateDevice(adapter.get(), kND3DDriverTypeUnknown, nullptr, 0, nullptr, 0,
                                 kND3D11SDKVersion, device.put(), nullptr, nullptr),
              kNComOK);
    // It draws: a clear reads back through a staging copy.
    Device warp(kND3DDriverTypeWarp);
    ASSERT_TRUE(warp);
    Target target = makeTarget(warp, 2, 2);
    const float green[4] = {0, 1, 0, 1};
    warp.context->clearRenderTargetView(target.view.get(), green);
    EXPECT_EQ(rgbaAt(readBack(warp, target.texture.get()), 2, 1, 1), 0x00FF00FFu);
}

TEST(Direct3D11Devices, NoOpenGLMeansUnsupported) {
    if (withoutGL()) GTEST_SKIP() << "the parent side";
    char self[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    peers::CommandResult child =
        peers::runCommand({self, "--gtest_filter=Direct3D11WithoutGL.*"}, std::string(), 120.0,
                          {"QUENDAL_D3D11_TEST_PLATFORM=minimal"});
    EXPECT_TRUE(child.ok()) << child.output << child.errors;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

}  // namespace
