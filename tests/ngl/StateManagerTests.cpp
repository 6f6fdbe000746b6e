// The state manager's own behaviour over the recording back end: the class chosen by back end, the
// current offscreen target, the registry walks (their order, their stop at the first failure, and
// resources that leave during a walk), textures and frame buffers joining and leaving the registry,
// the blend stack and the release lists; and textures made and dropped on worker threads while the
// GUI thread walks the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/core/NClassRegistry.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLModel.h"

namespace {

using ngltest::fakeManager;
using ngltest::FakeStateManager;
using ngltest::FakeTexture;
using ngltest::Lines;

std::string nameOf(NGLTexture* texture) {
    FakeTexture* fake = ncast<FakeTexture>(texture);
    return fake ? fake->name() : "?";
}

std::vector<std::string> names(const std::vector<NGLTexture*>& textures) {
    std::vector<std::string> out;
    for (NGLTexture* texture : textures) out.push_back(nameOf(texture));
    return out;
}

// A byte-code effect whose pixel stage has a 16-byte constant buffer.
NRef<NGLEffect> byteCodeEffect(uint32_t type = 7) {
    NRef<NMutableDictionary> uniforms = NMutableDictionary::dictionary();
    NRef<NGLUniformValue> size = NGLUniformValue::valueWith(16, 0, kNGLPixelStage);
    uniforms->setObjectForKey(size.get(), NSTR("PS_CB0_TOTAL_BYTES"));
    NRef<NData> vertex = NData::dataWithBytes("vert", 4), pixel = NData::dataWithBytes("pixl", 4);
    NRef<NGLEffectTypedByteCode> code =
        NGLEffectTypedByteCode::effectCodeWithShaders(vertex.get(), pixel.get(), uniforms.get());
    return NGLEffect::effectWithCode(type, code.get());
}

NRef<NGLModel> quadModel() {
    NGLVertexFormat format(2);
    format.stride = 5;
    format.position = 3;
    format.texCoord = 2;
    const float vertices[20] = {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0};
    const uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
    return NGLModel::modelWithData(format, vertices, 20, indices, 6, false);
}

TEST(NGLStateManagers, TheContextsBackEndChoosesTheStateManagerClassByName) {
    static constexpr char kDirectX11[] = "NGLDirectX11StateManager";
    static constexpr char kDirectX9[] = "NGLDirectX9StateManager";
    NRef<NClassRegistry> registry = NClassRegistry::create();
    registry->registerClass(kDirectX11, &FakeStateManager::createDirectX11);
    registry->registerClass(kDirectX9, &FakeStateManager::createDirectX9);
    struct Case {
        int32_t backend;
        bool made;
    };
    const Case cases[] = {{kNGLBackendOpenGL, false},
                          {kNGLBackendDirect3D9, true},
                          {kNGLBackendDirect3D11, true},
                          {kNGLBackendMetal, false},
                          {7, false},
                          {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        NGLContextOptions options;
        options.backend = c.backend;
        NRef<NGLContext> context = nnew<NGLContext>(options);
        NRef<NGLStateManager> manager =
            NGLStateManager::stateManagerForContext(context.get(), registry.get());
        ASSERT_EQ(manager != nullptr, c.made);
        if (!manager) continue;
        EXPECT_EQ(manager->backendType(), c.backend);
        EXPECT_EQ(manager->context(), context.get());
        // Made, given the context and told once to drop its cached state.
        EXPECT_EQ(ncast<FakeStateManager>(manager.get())->log()->lines(), Lines{"sm.releaseOwnResources"});
    }
    EXPECT_EQ(NGLStateManager::stateManagerForContext(nullptr, registry.get()), nullptr);
}

TEST(NGLStateManagers, TheCurrentFrameBufferIsBoundOnceAndForgottenWhenTheMainTargetReturns) {
    NRef<FakeStateManager> sm = fakeManager();
    auto log = sm->log();
    EXPECT_EQ(sm->setFrameBuffer(nullptr).code(), 0);  // nothing current: nothing bound
    EXPECT_EQ(sm->restoreMainRenderTarget().code(), 0);
    NRef<NGLFrameBuffer> first = NGLFrameBuffer::frameBufferWithOptions(sm.get(), true);
    NRef<NGLFrameBuffer> second = NGLFrameBuffer::frameBufferWithOptions(sm.get(), false);
    EXPECT_EQ(log->lines(), (Lines{"sm.createFrameBuffer", "fb1.setHasDepthBuffer yes",
                                   "sm.createFrameBuffer", "fb2.setHasDepthBuffer no"}));
    log->clear();
    EXPECT_EQ(sm->setFrameBuffer(first.get()).code(), 0);
    EXPECT_EQ(sm->setFrameBuffer(first.get()).code(), 0);
    log->script("sm.bindFrameBuffer", -1);
    EXPECT_EQ(sm->setFrameBuffer(second.get()).code(), -1);
    EXPECT_EQ(sm->currentFrameBuffer(), second);  // current even though binding failed
    EXPECT_EQ(sm->setFrameBuffer(nullptr).code(), 0);
    EXPECT_EQ(sm->currentFrameBuffer(), nullptr);
    EXPECT_EQ(log->lines(),
              (Lines{"sm.bindFrameBuffer fb1", "sm.bindFrameBuffer fb2", "sm.bindMainRenderTarget"}));
}

// The registry of one manager: two textures, a model, an effect and a frame buffer, in that order.
struct Registry {
    NRef<FakeStateManager> sm = fakeManager();
    NRef<NGLTexture> first, second;
    NRef<NGLModel> model = quadModel();
    NRef<NGLEffect> effect = byteCodeEffect();
    NRef<NGLFrameBuffer> frameBuffer;

    Registry() {
        first = NGLTexture::textureWithStateManager(sm.get(), kNGLFilterLinear);
        second = NGLTexture::textureWithStateManager(sm.get(), kNGLFilterPoint);
        EXPECT_TRUE(model->prepareWithStateManager(sm.get()));
        EXPECT_TRUE(effect->prepareWithStateManager(sm.get()));
        frameBuffer = NGLFrameBuffer::frameBufferWithOptions(sm.get(), false);
        sm->log()->clear();
    }
    ~Registry() { sm->releaseOwnResources(); }
};

TEST(NGLStateManagers, RecreatingGoesTexturesModelsEffectsAndStopsAtTheFirstFailure) {
    const Lines all = {"tex1.recreate", "tex2.recreate", "vb1.recreate 20 floats 6 indices",
                       "prog1.releaseDeviceObjects", "prog1.initWithByteCode 4+4 bytes"};
    struct Case {
        const char* name;
        uint32_t flags;
        const char* failing;  // scripted to answer -3
        size_t linesRun;      // how many lines of `all` (or of the selected part) run
        int32_t result;
        size_t firstLine;  // where the selected kinds start in `all`
    };
    const Case cases[] = {
        {"everything", kNGLRecreateAll, nullptr, 5, 0, 0},
        {"the first texture fails", kNGLRecreateAll, "tex1.recreate", 1, -3, 0},
        {"the second texture fails", kNGLRecreateAll, "tex2.recreate", 2, -3, 0},
        {"the model fails", kNGLRecreateAll, "vb1.recreate", 3, -3, 0},
        {"the effect fails", kNGLRecreateAll, "prog1.initWithByteCode", 5, -3, 0},
        {"textures only", kNGLRecreateTextures, nullptr, 2, 0, 0},
        {"models and effects", kNGLRecreateModels | kNGLRecreateEffects, nullptr, 3, 0, 2},
        {"nothing", 0, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registry registry;
        if (c.failing) registry.sm->log()->script(c.failing, -3);
        EXPECT_EQ(registry.sm->recreateResources(c.flags).code(), c.result);
        Lines expected(all.begin() + static_cast<std::ptrdiff_t>(c.firstLine),
                       all.begin() + static_cast<std::ptrdiff_t>(c.firstLine + c.linesRun));
        EXPECT_EQ(registry.sm->log()->lines(), expected);
    }
}

TEST(NGLStateManagers, ResetHooksRunInTheirOrderAndSkipATextureThatLeftInBetween) {
    Registry registry;
    auto log = registry.sm->log();
    registry.sm->resourcesWillReset();
    EXPECT_EQ(log->lines(), (Lines{"vb1.prepareForReset", "prog1.prepareForReset", "fb1.prepareForReset",
                                   "tex1.prepareForReset", "tex2.prepareForReset"}));
    log->clear();
    registry.first = nullptr;  // destroyed between the two hooks
    registry.sm->resourcesDidReset();
    EXPECT_EQ(log->lines(), (Lines{"tex1.dtor", "vb1.restoreAfterReset", "prog1.restoreAfterReset",
                                   "tex2.restoreAfterReset", "fb1.restoreAfterReset"}));
}

TEST(NGLStateManagers, ReleasingWalksEveryListThenForgetsTheCurrentTarget) {
    Registry registry;
    auto log = registry.sm->log();
    EXPECT_EQ(registry.sm->setFrameBuffer(registry.frameBuffer.get()).code(), 0);
    log->clear();
    registry.sm->releaseResources();
    EXPECT_EQ(log->lines(),
              (Lines{"tex1.releaseDeviceObjects", "tex2.releaseDeviceObjects", "vb1.releaseDeviceObjects",
                     "prog1.releaseDeviceObjects", "fb1.releaseDeviceObjects", "sm.releaseOwnResources"}));
    EXPECT_EQ(registry.sm->currentFrameBuffer(), nullptr);
    // Released, not unregistered: everything can be recreated.
    EXPECT_EQ(names(registry.sm->liveTextures()), (Lines{"tex1", "tex2"}));
    EXPECT_EQ(registry.sm->liveModels().size(), 1u);
    EXPECT_EQ(registry.sm->liveEffects().size(), 1u);
    EXPECT_EQ(registry.sm->liveFrameBuffers().size(), 1u);
}

// A texture that lets another texture go when its device objects are released.
class DroppingTexture : public FakeTexture {
public:
    DroppingTexture(ngltest::SharedLog log) : FakeTexture(std::move(log), 8192) {}
    NRef<NGLTexture> dropped;
    void releaseDeviceObjects() override {
        FakeTexture::releaseDeviceObjects();
        dropped = nullptr;
    }
};

TEST(NGLStateManagers, ATextureThatLeavesDuringAWalkIsNeitherSkippedNorVisited) {
    struct Case {
        const char* name;
        int holder;  // holds the only reference to `held`, and lets it go when it is released
        int held;
        Lines expected;
    };
    const Case cases[] = {
        {"an earlier one",
         1,
         0,
         {"tex1.releaseDeviceObjects", "tex2.releaseDeviceObjects", "tex1.dtor",
          "tex3.releaseDeviceObjects"}},
        {"a later one", 0, 2, {"tex1.releaseDeviceObjects", "tex3.dtor", "tex2.releaseDeviceObjects"}},
        {"itself",
         1,
         1,
         {"tex1.releaseDeviceObjects", "tex2.releaseDeviceObjects", "tex2.dtor",
          "tex3.releaseDeviceObjects"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<FakeStateManager> sm = fakeManager();
        NRef<DroppingTexture> textures[3];
        for (auto& texture : textures) {
            texture = nadoptNew(new DroppingTexture(sm->log()));
            texture->setStateManager(sm.get());
        }
        textures[c.holder]->dropped = NRef<NGLTexture>(textures[c.held].get());
        textures[c.held] = nullptr;
        sm->releaseResources();
        EXPECT_EQ(sm->log()->linesWith("tex"), c.expected);
        EXPECT_EQ(sm->liveTextures().size(), 2u);
    }
}

class TextureRelease : public ngltest::ManagerFixture {};

TEST_F(TextureRelease, OneTextureIsMadeReusedAndReleasedByTheRenderPass) {
    NRef<FakeStateManager> sm = fakeManager();
    auto log = sm->log();
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(sm.get(), kNGLFilterLinear);
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(texture->setBytes("pixels", NIntSize{2, 1}, 0, 8, false).code(), 0);
    EXPECT_EQ(names(sm->liveTextures()), Lines{"tex1"});
    manager->releaseLater(texture.get());
    texture = nullptr;
    EXPECT_EQ(names(sm->liveTextures()), Lines{"tex1"});  // the pending entry holds it
    EXPECT_TRUE(log->linesWith("dtor").empty());
    pass();
    EXPECT_TRUE(sm->liveTextures().empty());
    EXPECT_EQ(log->lines(),
              (Lines{"sm.createTexture", "tex1.setFilterMode 1", "tex1.setBytes 2x1 format 0 row 8",
                     "tex1.setBytes 2x1 format 0 row 8", "tex1.dtor"}));
}

TEST(NGLStateManagers, ARenderTargetTheDeviceCannotMakeLeavesNothingRegistered) {
    NRef<FakeStateManager> sm = fakeManager();
    sm->setMaxTextureSide(4096);
    auto log = sm->log();
    EXPECT_EQ(NGLTexture::renderTargetTexture(sm.get(), NIntSize{5000, 10}), nullptr);
    EXPECT_TRUE(sm->liveTextures().empty());
    EXPECT_EQ(log->lines(), (Lines{"sm.createTexture", "tex1.initRenderTarget 5000x10", "tex1.dtor"}));

    NRef<NGLTexture> target = NGLTexture::renderTargetTexture(sm.get(), NIntSize{64, 32});
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->isInitialised());
    EXPECT_EQ(target->width(), 64);
    // The filtered form does not examine the result: the texture stays, uninitialised.
    NRef<NGLTexture> filtered =
        NGLTexture::renderTargetTextureWithFilter(sm.get(), NIntSize{5000, 1}, kNGLFilterPoint);
    ASSERT_NE(filtered, nullptr);
    EXPECT_FALSE(filtered->isInitialised());
    EXPECT_EQ(filtered->filterMode(), kNGLFilterPoint);
    EXPECT_EQ(names(sm->liveTextures()), (Lines{"tex2", "tex3"}));

    sm->failNextCreate("texture");
    EXPECT_EQ(NGLTexture::textureWithStateManager(sm.get(), kNGLFilterLinear), nullptr);
    EXPECT_EQ(NGLTexture::textureWithStateManager(nullptr, kNGLFilterLinear), nullptr);
    NRef<NGLTexture> alpha =
        NGLTexture::textureWithFormatAndFilter(sm.get(), kNGLTextureAlpha8, kNGLFilterPoint);
    EXPECT_EQ(alpha->pixelFormat(), kNGLTextureAlpha8);
    EXPECT_EQ(names(sm->liveTextures()), (Lines{"tex2", "tex3", "tex4"}));
}

TEST(NGLStateManagers, AResourceGivenAManagerTwiceIsListedOnceAndMovesWithItsManager) {
    NRef<FakeStateManager> first = fakeManager(), second = fakeManager();
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(first.get(), kNGLFilterLinear);
    texture->setStateManager(first.get());
    EXPECT_EQ(first->liveTextures().size(), 1u);
    texture->setStateManager(second.get());
    EXPECT_TRUE(first->liveTextures().empty());
    EXPECT_EQ(second->liveTextures().size(), 1u);
    NRef<NGLFrameBuffer> frameBuffer = NGLFrameBuffer::frameBufferWithOptions(first.get(), false);
    frameBuffer->setStateManager(first.get());
    EXPECT_EQ(first->liveFrameBuffers().size(), 1u);
    frameBuffer->setStateManager(second.get());
    EXPECT_TRUE(first->liveFrameBuffers().empty());
    texture = nullptr;
    frameBuffer = nullptr;
    EXPECT_TRUE(second->liveTextures().empty());
    EXPECT_TRUE(second->liveFrameBuffers().empty());
}

TEST(NGLStateManagers, AFrameBufferKeepsItsTextureAndDetachesItFirst) {
    NRef<FakeStateManager> sm = fakeManager();
    auto log = sm->log();
    NRef<NGLFrameBuffer> frameBuffer = NGLFrameBuffer::frameBufferWithOptions(sm.get(), false);
    NRef<NGLTexture> a = NGLTexture::renderTargetTexture(sm.get(), NIntSize{4, 4});
    NRef<NGLTexture> b = NGLTexture::renderTargetTexture(sm.get(), NIntSize{4, 4});
    log->clear();
    EXPECT_EQ(frameBuffer->setColorTexture(a.get()).code(), 0);
    log->script("fb1.detachTexture", -1);
    EXPECT_EQ(frameBuffer->setColorTexture(b.get()).code(), -1);
    EXPECT_EQ(frameBuffer->colorTexture(), a.get());  // the old one stays when detaching fails
    log->script("fb1.detachTexture", 0);
    EXPECT_EQ(frameBuffer->bindTexture(nullptr).code(), 0);
    EXPECT_EQ(frameBuffer->colorTexture(), nullptr);
    EXPECT_EQ(log->lines(), (Lines{"fb1.attachTexture tex1", "fb1.detachTexture", "fb1.detachTexture"}));
}

TEST(NGLStateManagers, PoppingTheBlendStackRestoresTheModeAndForTheCustomModeItsFactors) {
    NRef<FakeStateManager> sm = fakeManager();
    auto log = sm->log();
    sm->popBlendState();  // empty: nothing
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(sm->setBlendMode(kNGLBlendCustom).code(), 0);
    EXPECT_EQ(sm->setBlendFunc(1, 3, 1, 3).code(), 0);
    sm->pushBlendState();
    EXPECT_EQ(sm->setBlendMode(kNGLBlendAlpha).code(), 0);
    sm->pushBlendState();
    EXPECT_EQ(sm->setBlendMode(kNGLBlendOff).code(), 0);
    EXPECT_EQ(sm->setBlendFunc(0, 0, 0, 0).code(), 0);
    EXPECT_EQ(sm->blendStackDepth(), 2u);
    log->clear();
    sm->popBlendState();
    EXPECT_EQ(log->lines(), Lines{"sm.setBlendMode 1"});  // no factors for mode 1
    log->clear();
    sm->popBlendState();
    EXPECT_EQ(log->lines(), (Lines{"sm.setBlendMode 4", "sm.setBlendFunc 1,3,1,3"}));
    EXPECT_EQ(sm->blendStackDepth(), 0u);
}

TEST(NGLStateManagers, AnObjectReleasedAfterAFrameLivesUntilTheSecondListIsPurged) {
    NRef<FakeStateManager> sm = fakeManager();
    auto log = sm->log();
    NRef<NGLTexture> texture = NGLTexture::textureWithStateManager(sm.get(), kNGLFilterLinear);
    sm->releaseAfterFrame(texture.get());
    texture = nullptr;
    sm->purgeReleased();  // the second list is still empty
    EXPECT_TRUE(log->linesWith("dtor").empty());
    sm->advanceReleaseLists();
    EXPECT_EQ(sm->pendingReleaseCount(), 1u);
    EXPECT_TRUE(log->linesWith("dtor").empty());
    sm->purgeReleased();
    EXPECT_EQ(log->linesWith("dtor"), Lines{"tex1.dtor"});
    EXPECT_EQ(sm->pendingReleaseCount(), 0u);
}

TEST(NGLStateManagers, TexturesMadeAndDroppedOnWorkersWhileTheRegistryIsWalkedAllLeaveIt) {
    NRef<FakeStateManager> sm = fakeManager();
    constexpr int kWorkers = 4, kRounds = 60;
    std::atomic<int> finished{0};
    std::vector<std::unique_ptr<ngltest::Worker>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(std::make_unique<ngltest::Worker>([&sm, &finished] {
            for (int round = 0; round < kRounds; ++round) {
                NRef<NGLTexture> kept = NGLTexture::textureWithStateManager(sm.get(), kNGLFilterLinear);
                NRef<NGLTexture> target = NGLTexture::renderTargetTexture(sm.get(), NIntSize{8, 8});
                if (round % 3 == 0) sm->releaseAfterFrame(target.get());
            }
            finished.fetch_add(1);
        }));
        workers.back()->start();
    }
    int walks = 0;
    while (finished.load() < kWorkers || walks == 0) {
        EXPECT_EQ(sm->recreateResources(kNGLRecreateAll).code(), 0);
        sm->resourcesWillReset();
        sm->resourcesDidReset();
        sm->advanceReleaseLists();
        sm->purgeReleased();
        ++walks;
    }
    for (auto& worker : workers) worker->join();
    sm->advanceReleaseLists();
    sm->purgeReleased();
    sm->releaseResources();
    EXPECT_TRUE(sm->liveTextures().empty());
    EXPECT_EQ(sm->log()->linesWith(".dtor").size(), size_t(kWorkers * kRounds * 2));
}

}  // namespace
