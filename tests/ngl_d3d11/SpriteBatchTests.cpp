// Sprite batching in a render tree's draw pass, drawn for real on llvmpipe through the Direct3D 11
// back end: each scene of the table is drawn with batching off (one draw call per sprite) and on, and
// the two read-backs must be identical to the bit; the draw calls the stand-in hands to the GL are
// counted for both. Scenes: one texture, textures alternating, more textures than one draw binds,
// alphas, rotated and scaled transforms with smooth sampling, a masked sprite and a sprite subclass
// in the middle of a run, sprites with sprite children, culled sprites, a nested offscreen tree and a
// clipping tree. Colour picking through a tree of batched sprites finds the same objects and draws no
// batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLSpriteBatch.h"
#include "ngl/scene/NGLValues.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kBatchViewWidth = 64;
constexpr int kBatchViewHeight = 48;

// A sprite subclass that draws as the sprite does: it must not join a batch (subclasses may draw
// otherwise), so a run is split around it.
class BatchSubclassSprite : public NGLSprite {};

// A rectangle drawn in its picking colour in picking passes and not at all otherwise.
class BatchPickRect : public NGLSceneObject {
public:
    explicit BatchPickRect(NRect box) : place(box) {
        (void)NGLSceneObject::setValueForKey(
            NGLBBoxValue::valueWithBox(
                NGLBBox(box.origin.x, box.origin.y, 0, box.size.width, box.size.height, 0))
                .get(),
            kNGLSceneObjectBoundingBox);
    }
    void draw(NGLRenderInfo* info) override {
        if (!info->picking) return;
        NGLRenderManager* manager = renderManager();
        NRef<NGLStateManager> stateManager = manager->stateManager();
        NRef<NGLEffect> effect = manager->shaderRepository()->effectForType(4);
        NRef<NGLModel> model = manager->vertexRepository()->modelForType(kNGLModelQuad);
        ASSERT_TRUE(effect && model);
        ASSERT_TRUE(effect->prepareWithStateManager(stateManager.get()));
        NGLMatrix4 quad;
        quad.initScaleTranslation(float(place.size.width), float(place.size.height), 1, float(place.origin.x),
                                  float(place.origin.y), 0);
        ASSERT_EQ(effect->program()->begin(), NResultOK);
        (void)effect->setMVPMatrix(
            info->outputOrientation.multiply(projectionMatrix()).multiply(worldMatrix()).multiply(quad));
        (void)effect->setColor(NGLRenderManager::pickingColorForId(pickingId));
        NGLVertexBuffer* buffer = model->vertexBuffer();
        EXPECT_EQ(buffer->bindBuffers(), NResultOK);
        EXPECT_EQ(buffer->setProgram(effect.get(), 0), NResultOK);
        EXPECT_EQ(buffer->drawAll(4), NResultOK);
        (void)effect->program()->end();
    }
    NRect place;
    int32_t pickingId = 0;
};

class SpriteBatching : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        openView(kBatchViewWidth, kBatchViewHeight);
        if (HasFatalFailure()) return;
        tree->setClearColor(NColor::colorWithRGBA(40, 60, 90, 255).get());
    }
    void TearDown() override {
        textures.clear();
        testgl::NGLPixelTest<>::TearDown();
    }

    // An 8 x 8 texture, translucent towards one corner, distinct per seed; premultiplied colours.
    NGLTexture* texture(int seed, int32_t filter = kNGLFilterPoint) {
        std::vector<uint8_t> rgba(8 * 8 * 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = &rgba[size_t(y * 8 + x) * 4];
                const int alpha = 255 - (x + y) * 12;
                p[0] = uint8_t((x * 29 + seed * 61) % 256 * alpha / 255);
                p[1] = uint8_t((y * 31 + seed * 17) % 256 * alpha / 255);
                p[2] = uint8_t((x * y * 5 + seed * 97) % 256 * alpha / 255);
                p[3] = uint8_t(alpha);
            }
        NRef<NGLTexture> made = NGLTexture::textureWithStateManager(manager->stateManager().get(), filter);
        EXPECT_TRUE(made);
        if (!made) return nullptr;
        EXPECT_EQ(made->setBytes(rgba.data(), NIntSize{8, 8}, NBitmapFormatRGBA32, 8 * 4, false), NResultOK);
        textures.push_back(made);
        return made.get();
    }
    template <class T = NGLSprite>
    NRef<T> sprite(NGLSceneObject* parent, NRect frame, NGLTexture* tex, float alpha = 1) {
        NRef<T> made = nnew<T>();
        made->initWithRenderManager(manager.get());
        made->setTextureImmediate(tex);
        made->setFrame(frame);
        made->setAlpha(alpha);
        parent->addChild(made.get());
        return made;
    }

    struct Drawn {
        std::vector<uint8_t> pixels;
        uint64_t draws = 0;
    };
    Drawn drawWith(NGLRenderTree* layer, bool batches) {
        layer->setBatchesSprites(batches);
        for (NGLRenderTree* other : nestedTrees) other->setBatchesSprites(batches);
        (void)frame();  // the first frame may make targets and buffers
        const uint64_t before = nd3d11DrawCallCount();
        Drawn drawn;
        drawn.pixels = frame();
        drawn.draws = nd3d11DrawCallCount() - before;
        return drawn;
    }
    // The first pixel that differs, or success.
    ::testing::AssertionResult same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
        for (size_t i = 0; i < a.size(); i += 4)
            for (size_t k = 0; k < 4; ++k)
                if (a[i + k] != b[i + k]) {
                    const size_t p = i / 4;
                    return ::testing::AssertionFailure()
                           << "pixel (" << p % kBatchViewWidth << ", " << p / kBatchViewWidth << ") channel "
                           << k << ": " << int(a[i + k]) << " one by one, " << int(b[i + k]) << " batched";
                }
        return ::testing::AssertionSuccess();
    }
    static NGLMatrix4 rotatedAt(float angle, float scale, float x, float y) {
        NGLMatrix4 rotation;
        rotation.initRotationZ(angle);
        NGLMatrix4 move;
        move.initScaleTranslation(scale, scale, 1, x, y, 0);
        return move.multiply(rotation);  // rotated first, then scaled and moved
    }

    std::vector<NRef<NGLTexture>> textures;
    std::vector<NGLRenderTree*> nestedTrees;  // switched with the tree (kept by the scene)
};

TEST_F(SpriteBatching, BatchedAndOneByOneDrawingReadBackTheSame) {
    struct Case {
        const char* name;
        // Builds the scene into the tree; answers the tree whose batching is switched.
        std::function<NGLRenderTree*()> build;
        uint64_t oneByOneDraws;
        uint64_t batchedDraws;
    };
    const std::vector<Case> cases = {
        {"one texture, overlapping",
         [&] {
             NGLTexture* a = texture(1);
             for (int i = 0; i < 12; ++i)
                 sprite(tree.get(), NRect{{double(i * 4), double(i * 3)}, {10, 9}}, a);
             return tree.get();
         },
         12, 1},
        {"two textures alternating",
         [&] {
             NGLTexture* a = texture(2);
             NGLTexture* b = texture(3);
             for (int i = 0; i < 10; ++i)
                 sprite(tree.get(), NRect{{double(i * 5), double(i * 4)}, {9, 8}}, i % 2 ? b : a);
             return tree.get();
         },
         10, 1},
        {"nine textures: one more than a draw binds",
         [&] {
             for (int i = 0; i < 9; ++i)
                 sprite(tree.get(), NRect{{double(i * 6), double(i * 4)}, {11, 11}}, texture(10 + i));
             return tree.get();
         },
         9, 2},
        {"alphas, zero too",
         [&] {
             NGLTexture* a = texture(4);
             const float alphas[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.6f};
             for (int i = 0; i < 6; ++i)
                 sprite(tree.get(), NRect{{double(i * 7), double(i * 5)}, {16, 16}}, a, alphas[i]);
             return tree.get();
         },
         6, 1},
        {"rotated and scaled, smooth sampling",
         [&] {
             NGLTexture* a = texture(5, kNGLFilterLinear);
             NGLTexture* b = texture(6, kNGLFilterLinear);
             for (int i = 0; i < 5; ++i) {
                 NRef<NGLSprite> s = sprite(tree.get(), NRect{{-6, -5}, {13, 10}}, i % 2 ? a : b, 0.9f);
                 s->setTransform(rotatedAt(0.37f * float(i + 1), 1.0f + 0.3f * float(i), float(10 + i * 10),
                                           float(8 + i * 7)));
             }
             return tree.get();
         },
         5, 1},
        {"a masked sprite in the middle of a run",
         [&] {
             NGLTexture* a = texture(7);
             std::vector<uint8_t> holes(4 * 4 * 4, 0);  // transparent: the mask only changes hit tests
             NRef<NBitmapGeneric> mask = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{4, 4},
                                                                        16, false, holes.data(), true);
             for (int i = 0; i < 5; ++i) {
                 NRef<NGLSprite> s = sprite(tree.get(), NRect{{double(i * 8), double(i * 6)}, {12, 12}}, a);
                 if (i == 2) s->setMask(mask.get());
             }
             return tree.get();
         },
         5, 1},
        {"a sprite subclass in the middle of a run",
         [&] {
             NGLTexture* a = texture(8);
             for (int i = 0; i < 6; ++i) {
                 const NRect frame{{double(i * 8), double(i * 6)}, {12, 12}};
                 if (i == 3)
                     sprite<BatchSubclassSprite>(tree.get(), frame, a);
                 else
                     sprite(tree.get(), frame, a);
             }
             return tree.get();
         },
         6, 3},
        {"sprites with sprite children",
         [&] {
             NGLTexture* a = texture(9);
             NGLTexture* b = texture(20);
             for (int i = 0; i < 3; ++i) {
                 NRef<NGLSprite> parent = sprite(tree.get(), NRect{{double(4 + i * 18), 6}, {14, 20}}, a);
                 sprite(parent.get(), NRect{{3, 12}, {8, 8}}, b, 0.8f);
                 sprite(parent.get(), NRect{{-2, 24}, {9, 9}}, a);
             }
             return tree.get();
         },
         9, 1},
        {"culled sprites",
         [&] {
             tree->setCullsToFrustum(true);
             NGLTexture* a = texture(21);
             for (int i = 0; i < 10; ++i)
                 sprite(tree.get(), NRect{{double(i * 13 - 40), double(i * 9 - 20)}, {12, 12}}, a);
             return tree.get();
         },
         5, 1},
        {"a nested offscreen tree between sprites",
         [&] {
             NGLTexture* a = texture(22);
             sprite(tree.get(), NRect{{2, 2}, {20, 20}}, a);
             NRef<NGLRenderTree> nested = nnew<NGLRenderTree>();
             nested->initWithRenderManager(manager.get());
             nested->setFrameImmediate(NRect{{10, 10}, {40, 30}});
             nested->setClearColor(NColor::colorWithRGBA(200, 30, 30, 128).get());
             tree->addChild(nested.get());
             nestedTrees.push_back(nested.get());
             for (int i = 0; i < 4; ++i)
                 sprite(nested.get(), NRect{{double(i * 8), double(i * 5)}, {12, 12}},
                        i % 2 ? a : texture(23));
             sprite(tree.get(), NRect{{30, 20}, {20, 20}}, a, 0.5f);
             return tree.get();
         },
         // outer: 2 sprites and the nested tree's quad; nested: 4 sprites
         7, 4},
        {"a clipping tree",
         [&] {
             tree->setClipsToBounds(true);
             tree->setFrameImmediate(NRect{{8, 6}, {40, 30}});
             NGLTexture* a = texture(24);
             for (int i = 0; i < 6; ++i)
                 sprite(tree.get(), NRect{{double(i * 11 - 4), double(i * 8 - 4)}, {14, 14}}, a, 0.7f);
             return tree.get();
         },
         6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NGLRenderTree* layer = c.build();
        ASSERT_NE(layer, nullptr);
        const Drawn oneByOne = drawWith(layer, false);
        const Drawn batched = drawWith(layer, true);
        EXPECT_EQ(oneByOne.draws, c.oneByOneDraws);
        EXPECT_EQ(batched.draws, c.batchedDraws);
        EXPECT_TRUE(same(oneByOne.pixels, batched.pixels));
        // Something was drawn: the picture is not the clear colour alone.
        int differentFromClear = 0;
        for (size_t i = 0; i < batched.pixels.size(); i += 4)
            if (batched.pixels[i] != 40 || batched.pixels[i + 1] != 60 || batched.pixels[i + 2] != 90)
                ++differentFromClear;
        EXPECT_GT(differentFromClear, 0);
        // A fresh tree for the next scene.
        nestedTrees.clear();
        manager->removeRenderer(tree.get());
        tree = nnew<NGLRenderTree>();
        tree->initWithRenderManager(manager.get());
        tree->setFrameImmediate(points(0, 0, kBatchViewWidth, kBatchViewHeight));
        tree->setClearColor(NColor::colorWithRGBA(40, 60, 90, 255).get());
        manager->addRenderer(tree.get());
    }
}

TEST_F(SpriteBatching, ARunOfSpritesOfOneTextureIsOneDrawWhateverItsLength) {
    NGLTexture* a = texture(30);
    NGLTexture* b = texture(31);
    // Past the first buffer's size, so that the buffer grows while a run is queued.
    for (int n : {1, 2, 63, 64, 65, 300}) {
        SCOPED_TRACE(n);
        tree->removeAllChildren();
        for (int i = 0; i < n; ++i)
            sprite(tree.get(), NRect{{double(i % 50), double(i % 37)}, {6, 6}}, i % 3 ? a : b, 0.5f);
        const Drawn batched = drawWith(tree.get(), true);
        EXPECT_EQ(batched.draws, 1u);
        const Drawn oneByOne = drawWith(tree.get(), false);
        EXPECT_EQ(oneByOne.draws, uint64_t(n));
        EXPECT_TRUE(same(oneByOne.pixels, batched.pixels));
    }
}

TEST_F(SpriteBatching, PickingThroughBatchedSpritesFindsTheSameObjectsAndDrawsNoBatch) {
    tree->setPickable(true);
    NGLTexture* a = texture(40);
    for (int i = 0; i < 4; ++i) sprite(tree.get(), NRect{{double(i * 6), 2}, {10, 10}}, a);
    NRef<BatchPickRect> target = nadoptNew(new BatchPickRect(NRect{{30, 20}, {12, 10}}));
    target->initWithRenderManager(manager.get());
    tree->addChild(target.get());
    for (int i = 0; i < 4; ++i) sprite(tree.get(), NRect{{double(40 + i * 4), 30}, {10, 10}}, a);
    std::vector<int32_t> ids;
    manager->allocatePickingIds(target.get(), 1, &ids);
    target->pickingId = ids.at(0);
    for (bool batches : {false, true}) {
        SCOPED_TRACE(batches ? "batched" : "one by one");
        tree->setBatchesSprites(batches);
        (void)frame();
        const uint64_t batchDraws = tree->spriteBatch() ? tree->spriteBatch()->draws() : 0;
        int32_t id = -1;
        EXPECT_EQ(tree->objectAtPoint(NPoint{35, 25}, &id), target.get());
        EXPECT_EQ(id, target->pickingId);
        EXPECT_EQ(tree->objectAtPoint(NPoint{5, 5}, &id), nullptr) << "sprites take no part in picking";
        EXPECT_EQ(id, 0xFFFFFF);
        EXPECT_EQ(tree->spriteBatch() ? tree->spriteBatch()->draws() : 0, batchDraws);
    }
    manager->releasePickingIds(ids);
}

}  // namespace
