// The Direct3D 11 context: the driver the options choose, the swap chain's description, the modules
// found only among the program's own libraries, feature levels and limits, resizing, presenting
// (on the screen, occluded, and the results of removed, reset and hung devices), a device that is
// lost, made again and drawn with, and the device the context offers the video decoders.
#include <gtest/gtest.h>

#include "NGLD3D11Test.h"
#include "foundation/NLogger.h"
#include "media/gpu/MVideoRenderDevice.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/NGLPixelFixture.h"
#include "support/QtTestSupport.h"

using namespace ngldx;

namespace {

NGLContextOptions optionsWith(int32_t rasterizer) {
    NGLContextOptions options = Scene::defaultOptions();
    options.rasterizer = rasterizer;
    return options;
}

// The red, green, blue, alpha bytes of a pixel of a read-back (rows bottom first).
uint32_t rgbaAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The size of the window's texture behind a view.
ND3D11Texture2DDesc viewTexture(MD3D11View* view) {
    ND3D11Texture2DDesc desc;
    NComPtr<MD3D11Resource> resource;
    view->getResource(resource.put());
    NComPtr<MD3D11Texture2D> texture = resource.query<MD3D11Texture2D>();
    if (texture) texture->getDesc(&desc);
    return desc;
}

}  // namespace

TEST(DX11Context, TheRasterizerOptionChoosesTheDriver) {
    struct Case {
        int32_t rasterizer;
        ND3DDriverType driver;
        bool drawn;  // the null driver draws nothing: its read-backs are zeros
        bool refused;
    };
    const Case cases[] = {{0, kND3DDriverTypeHardware, true, false},
                          {1, kND3DDriverTypeWarp, true, false},
                          {2, kND3DDriverTypeNull, false, true},
                          {7, kND3DDriverTypeNull, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rasterizer);
        LevelCapture log(kNLogLevelDebug);
        Scene scene(16, 8, optionsWith(c.rasterizer));
        ASSERT_TRUE(scene.ready());
        EXPECT_EQ(scene.context->driverType(), c.driver);
        EXPECT_TRUE(log.mentions("initializing context for window {")) << log.text();
        EXPECT_TRUE(log.mentions("using feature level [0xb000]."));
        EXPECT_EQ(log.mentions("resterizer [" + std::to_string(c.rasterizer) + "] is not supported."),
                  c.refused);
        EXPECT_EQ(scene.context->featureLevel().major, 11);
        scene.beginFrame(1, 0, 0, 1);
        std::vector<uint8_t> pixels = scene.read();
        EXPECT_EQ(rgbaAt(pixels, 16, 3, 3), c.drawn ? 0xFF0000FFu : 0u);
    }
}

TEST(DX11Context, TheSwapChainIsWindowedWithOneSampleWhateverTheOptionsSay) {
    NGLContextOptions options = Scene::defaultOptions();
    options.sampleCount = 4;
    Scene scene(20, 10, options);
    ASSERT_TRUE(scene.ready());
    EXPECT_EQ(scene.context->sampleCount(), 4);
    const NDXGISwapChainDesc& desc = scene.context->swapChainDescription();
    EXPECT_EQ(desc.sampleDesc.count, 1u);
    EXPECT_EQ(desc.bufferDesc.width, 20u);
    EXPECT_EQ(desc.bufferDesc.height, 10u);
    // The software device's back buffer runs blue first, as the window's image it is shown in.
    EXPECT_EQ(desc.bufferDesc.format,
              testgl::testsOnProcessor() ? kNDXGIFormatB8G8R8A8UNorm : kNDXGIFormatR8G8B8A8UNorm);
    EXPECT_TRUE(desc.windowed);
    EXPECT_EQ(desc.outputWindow, scene.window->handle);
    EXPECT_EQ(viewTexture(scene.context->depthStencilView()).format, kNDXGIFormatD24UNormS8UInt);
    EXPECT_EQ(viewTexture(scene.context->depthStencilView()).sampleDesc.count, 1u);
    EXPECT_TRUE(scene.context->activate());
    EXPECT_EQ(scene.context->deviceState(), kNGLDeviceUsable);
    EXPECT_FALSE(scene.context->isLegacyDevice());
    EXPECT_TRUE(scene.context->supportsShaderModel3());
    EXPECT_EQ(scene.context->resetDevice(), NResultOK);
    EXPECT_EQ(scene.context->displayRotation(), 0);
}

TEST(DX11Context, WithVSyncTheRefreshRateIsThatOfTheModeOfTheWindowsSize) {
    // The display's one mode, as the context sees it.
    NComPtr<MDXGIFactory> factory;
    ASSERT_EQ(ndxgiCreateFactory(MDXGIFactory::kIID, factory.putVoid()), kNComOK);
    NComPtr<MDXGIAdapter> adapter;
    ASSERT_EQ(factory->enumAdapters(0, adapter.put()), kNComOK);
    NComPtr<MDXGIOutput> output;
    ASSERT_EQ(adapter->enumOutputs(0, output.put()), kNComOK);
    uint32_t count = 1;
    NDXGIModeDesc mode;
    ASSERT_EQ(output->getDisplayModeList(kNDXGIFormatR8G8B8A8UNorm, 0, &count, &mode), kNComOK);
    ASSERT_EQ(count, 1u);

    struct Case {
        uint32_t width, height;
        bool vsync;
        uint32_t numerator, denominator;
    };
    const Case cases[] = {
        {mode.width, mode.height, true, mode.refreshRate.numerator, mode.refreshRate.denominator},
        {mode.width, mode.height, false, 0, 1},
        {40, 30, true, 0, 0},
        {40, 30, false, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.vsync ? " vsync" : ""));
        NGLContextOptions options = Scene::defaultOptions();
        options.vsync = c.vsync;
        Scene scene(int(c.width), int(c.height), options);
        ASSERT_TRUE(scene.ready());
        const NDXGIRational& rate = scene.context->swapChainDescription().bufferDesc.refreshRate;
        EXPECT_EQ(rate.numerator, c.numerator);
        EXPECT_EQ(rate.denominator, c.denominator);
    }
}

TEST(DX11Context, TheModulesAreFoundOnlyAmongTheProgramsOwnLibraries) {
    struct Registered {
        Registered() { nd3d11Unregister(); }
        ~Registered() { nd3d11Register(); }
    } unregistered;
    LevelCapture log(kNLogLevelDebug);
    TestWindow window(16, 8);
    NRef<NGLDirectX11ContextWin32> context =
        NGLDirectX11ContextWin32::contextWithWindow(window.handle, Scene::defaultOptions());
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->isValid());
    EXPECT_FALSE(context->functionsLoaded());
    EXPECT_TRUE(log.mentions("d3d11.dll loading failed."));
    EXPECT_TRUE(log.mentions("dxgi.dll loading failed."));
    EXPECT_TRUE(log.mentions("failed to load functions."));
    EXPECT_FALSE(context->device());
    // Nothing to resize, present or make again.
    EXPECT_EQ(context->resizeBuffers(32, 16), NResultOK);
    EXPECT_EQ(context->swapBuffers(), NResultFail);
    EXPECT_EQ(context->recreate(), NResultFail);
    EXPECT_EQ(context->setMultithreadProtected(true), NResultFail);
    EXPECT_EQ(context->featureLevel().major, 0);
}

TEST(DX11Context, FeatureLevelsGiveTheLimits) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NGLFeatureLevel level = scene.context->featureLevel();
    EXPECT_EQ(level.major, 11);
    EXPECT_EQ(level.minor, 0);
    EXPECT_EQ(scene.manager->maxTextureSize().width, 16384);
    EXPECT_EQ(scene.manager->maxRenderTargetSize().height, 16384);
    EXPECT_EQ(scene.manager->maxVertexUniformComponents(), 4096);
    EXPECT_EQ(scene.manager->maxFragmentUniformComponents(), 4096);

    struct Case {
        uint32_t level;
        int32_t minor, major, textureSize, uniforms;
    };
    const Case cases[] = {{0x9100, 1, 9, 2048, 256},    {0x9200, 2, 9, 2048, 256},
                          {0x9300, 3, 9, 4096, 256},    {0xA000, 0, 10, 8192, 4096},
                          {0xA100, 1, 10, 8192, 4096},  {0xB000, 0, 11, 16384, 4096},
                          {0xB100, 1, 11, 16384, 4096}, {0xC000, 0, 12, 16384, 4096},
                          {0xC100, 1, 12, 16384, 4096}, {0x8000, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        NGLFeatureLevel numbers = NGLDirectX11ContextWin32::featureLevelNumbers(c.level);
        EXPECT_EQ(numbers.minor, c.minor);
        EXPECT_EQ(numbers.major, c.major);
        EXPECT_EQ(NGLDirectX11StateManager::maxTextureSizeForLevel(numbers.minor, numbers.major),
                  c.textureSize);
        EXPECT_EQ(NGLDirectX11StateManager::maxUniformComponentsForLevel(numbers.major), c.uniforms);
    }
}

TEST(DX11Context, MultithreadProtectionIsSwitchedBothWays) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NComPtr<MD3D10Multithread> multithread =
        NComPtr<MD3D11Device>::retain(scene.context->device()).query<MD3D10Multithread>();
    ASSERT_TRUE(multithread);
    EXPECT_TRUE(multithread->getMultithreadProtected());  // the scene switched it on
    EXPECT_EQ(scene.context->setMultithreadProtected(false), NResultOK);
    EXPECT_FALSE(multithread->getMultithreadProtected());
    EXPECT_EQ(scene.context->setMultithreadProtected(false), NResultOK);
    EXPECT_FALSE(multithread->getMultithreadProtected());
    EXPECT_EQ(scene.context->setMultithreadProtected(true), NResultOK);
    EXPECT_TRUE(multithread->getMultithreadProtected());
}

// A session's video client knows the context only as a render device: it must find the device and
// immediate context the context draws with, or hardware decoding stays off.
TEST(DX11Context, TheVideoDecodersAreOfferedTheDeviceTheContextDrawsWith) {
    Scene scene(16, 8);
    ASSERT_TRUE(scene.ready());
    NObject* asRenderDevice = scene.context.get();
    MVideoRenderDevice* offered = ncast<MVideoRenderDevice>(asRenderDevice);
    ASSERT_NE(offered, nullptr);
    ASSERT_NE(scene.context->device(), nullptr);
    EXPECT_EQ(offered->device(), scene.context->device());
    EXPECT_EQ(offered->deviceContext(), scene.context->deviceContext());
}

TEST(DX11Context, ResizingMakesTheTargetsOfTheNewSize) {
    Scene scene(64, 48);
    ASSERT_TRUE(scene.ready());
    EXPECT_EQ(viewTexture(scene.context->renderTargetView()).width, 64u);
    ASSERT_EQ(scene.context->resizeBuffers(32, 24), NResultOK);
    ND3D11Texture2DDesc color = viewTexture(scene.context->renderTargetView());
    ND3D11Texture2DDesc depth = viewTexture(scene.context->depthStencilView());
    EXPECT_EQ(color.width, 32u);
    EXPECT_EQ(color.height, 24u);
    EXPECT_EQ(depth.width, 32u);
    EXPECT_EQ(depth.height, 24u);
    // The old size no longer fits the target; the new one is drawn and read.
    scene.width = 32;
    scene.height = 24;
    scene.beginFrame(0, 0, 1, 1);
    std::vector<uint8_t> pixels = scene.read();
    EXPECT_EQ(rgbaAt(pixels, 32, 31, 23), 0x0000FFFFu);
    std::vector<uint8_t> big(64 * 48 * 4);
    EXPECT_EQ(scene.manager->readPixels(0, 0, 64, 48, big.data(), big.size(), kNGLReadPixelsRGBA),
              NResultInvalidArguments);
}

TEST(DX11Context, AWindowThatCannotBeSeenIsOccludedAndNothingIsLogged) {
    Scene scene(32, 16);
    ASSERT_TRUE(scene.ready());
    {
        LevelCapture log(kNLogLevelDebug);
        EXPECT_EQ(scene.context->checkPresent(), kNGLContextWindowOccluded);
        EXPECT_EQ(scene.context->swapBuffers(), kNGLContextWindowOccluded);
        EXPECT_FALSE(log.mentions("DX11Context"));
    }
    ASSERT_TRUE(scene.window->showAndWait());
    EXPECT_TRUE(pumpUntil([&] { return scene.context->checkPresent() == NResultOK; }));
    EXPECT_EQ(scene.context->swapBuffers(), NResultOK);
    ASSERT_TRUE(scene.window->hideAndWait());
    EXPECT_TRUE(pumpUntil([&] { return scene.context->checkPresent() == kNGLContextWindowOccluded; }));
}

TEST(DX11Context, PresentingMapsTheResultsOfARemovedResetOrHungDevice) {
    struct Case {
        NComResult injected;
        int32_t result;
        const char* line;
    };
    const Case cases[] = {
        {kNDXGIDeviceRemoved, kNGLContextDeviceRemoved, "device removed."},
        {kND3DDriverDeviceRemoved, kNGLContextDeviceRemoved, "device removed."},
        {kNDXGIDeviceReset, kNGLContextDeviceReset, "device reset."},
        {kNDXGIDeviceHung, NResultFail.code(), "failed to swap buffers with error [0x887a0006]."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Scene scene(16, 8);
        ASSERT_TRUE(scene.ready());
        nd3d11InjectDeviceRemoval(scene.context->device(), c.injected);
        {
            // Logged at the information level, so it shows in an ordinary log.
            LevelCapture log(kNLogLevelInfo);
            EXPECT_EQ(scene.context->swapBuffers().code(), c.result);
            EXPECT_TRUE(log.mentions("[DX11Context")) << log.text();
            EXPECT_TRUE(log.mentions(c.line)) << log.text();
        }
        EXPECT_EQ(scene.context->checkPresent().code(), c.result);
        // What the render view does then: a new device for the same window.
        ASSERT_EQ(scene.context->recreate(), NResultOK);
        EXPECT_TRUE(scene.context->isValid());
        EXPECT_EQ(scene.context->checkPresent(), kNGLContextWindowOccluded);  // the window is not shown
    }
}

TEST(DX11Context, PresentedFramesReachTheWindowTopUp) {
    Scene scene(64, 48);
    ASSERT_TRUE(scene.ready());
    ASSERT_TRUE(scene.window->showAndWait());
    // Blue, with the upper half (the larger y) red.
    const float red[4] = {1, 0, 0, 1};
    NRef<NGLModel> upper = coloredQuad(0, 24, 64, 48, 0, red);
    NRef<NGLEffect> effect = scene.effect(kNGLEffectVertexColor);
    peers::XvfbDisplay::Screenshot shot;
    NResult presented = NResultFail;
    auto shown = [&] {
        scene.beginFrame(0, 0, 1, 1);
        scene.draw(effect.get(), upper.get(), 4, nullptr);
        presented = scene.context->swapBuffers();
        if (presented != NResultOK || !display()->screenshot(&shot)) return false;
        return shot.pixel(10, 5) == 0xFF0000u && shot.pixel(60, 20) == 0xFF0000u &&
               shot.pixel(10, 30) == 0x0000FFu && shot.pixel(60, 47) == 0x0000FFu;
    };
    EXPECT_TRUE(pumpUntil(shown, 60.0))
        << presented.code() << " " << std::hex << shot.pixel(10, 5) << " " << shot.pixel(10, 30);
}

TEST(DX11Context, ALostDeviceIsMadeAgainAndTheSceneDrawnTheSame) {
    if (testgl::testsOnProcessor())
        GTEST_SKIP() << "the loss injected is the GL's: the processor loses nothing";
    Scene scene(48, 32);
    ASSERT_TRUE(scene.ready());
    // A bitmap texture, a textured quad and a coloured one.
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 13 + 7);
    for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
    NRef<NBitmapGeneric> bitmap =
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 4}, 16, false, texels.data(), true);
    NRef<NGLTexture> texture =
        NGLTexture::textureWithBitmap(scene.manager.get(), bitmap.get(), kNGLFilterPoint);
    ASSERT_TRUE(texture && texture->isInitialised());
    NRef<NGLModel> quad = texturedQuad(4, 4, 20, 20);
    const float green[4] = {0, 1, 0, 1};
    NRef<NGLModel> square = coloredQuad(24, 8, 44, 28, 0, green);
    NRef<NGLEffect> textured = scene.effect(kNGLEffectTexture);
    NRef<NGLEffect> colored = scene.effect(kNGLEffectVertexColor);
    auto drawScene = [&] {
        scene.beginFrame(0.2f, 0.2f, 0.2f, 1);
        scene.draw(textured.get(), quad.get(), 4, [&](NGLEffect* e) {
            EXPECT_TRUE(e->setAlpha(1));
            EXPECT_TRUE(e->setTexture(texture.get(), 0));
        });
        scene.draw(colored.get(), square.get(), 4, nullptr);
        return scene.read();
    };
    std::vector<uint8_t> before = drawScene();
    EXPECT_EQ(rgbaAt(before, 48, 30, 20), 0x00FF00FFu);

    nd3d11InjectContextLoss();
    EXPECT_EQ(scene.context->swapBuffers(), kNGLContextDeviceRemoved);
    // The render view's answer: the context again, then every texture, model and effect.
    ASSERT_EQ(scene.context->recreate(), NResultOK);
    ASSERT_TRUE(scene.context->isValid());
    ASSERT_EQ(scene.manager->recreateResources(kNGLRecreateAll), NResultOK);
    // Drawn on the new device (the old one draws nothing any more).
    std::vector<uint8_t> after = drawScene();
    ASSERT_EQ(after.size(), before.size());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            EXPECT_EQ(rgbaAt(after, 48, x, y), rgbaAt(before, 48, x, y)) << x << "," << y;
    EXPECT_EQ(scene.context->checkPresent(), kNGLContextWindowOccluded);
}
