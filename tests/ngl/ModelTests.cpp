// Models and the vertex repository: boxes, the sphere and the thick-line builders with their counts
// derived here from the construction rules, indices checked against the vertex data, the buffer made
// once through the state manager and carried across resets per back end, the model key, and the
// repository's built-in models and derived variants.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFakeBackend.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLModel.h"

namespace {

using ngltest::FakeStateManager;
using ngltest::Lines;

NGLVertexFormat formatWith(int32_t type, int32_t stride, int32_t position, int32_t normal = 0,
                           int32_t texCoord = 0) {
    NGLVertexFormat format(type);
    format.stride = stride;
    format.position = position;
    format.normal = normal;
    format.texCoord = texCoord;
    return format;
}

const float* record(NGLModel* model, uint64_t index) {
    return model->vertexData() + index * static_cast<uint64_t>(model->vertexFormat().stride);
}

TEST(NGLModels, TheBoxCoversThePositionsOnlyWhenTheRecordsHaveThem) {
    const float points[] = {1,  -2, 3,    9, 9, 9, 9, 9,  //
                            -4, 5,  0.5f, 9, 9, 9, 9, 9,  //
                            2,  0,  -1,   9, 9, 9, 9, 9};
    NRef<NGLModel> full = NGLModel::modelWithData(formatWith(1, 8, 3, 3, 2), points, 24, nullptr, 0, true);
    EXPECT_TRUE(full->boundingBox().isEqual(NGLBBox(-4, -2, -1, 6, 7, 4)));
    NRef<NGLModel> flat = NGLModel::modelWithData(formatWith(1, 8, 2, 3, 2), points, 24, nullptr, 0, true);
    EXPECT_TRUE(flat->boundingBox().isEqual(NGLBBox(-4, -2, 0, 6, 7, 0)));
    NRef<NGLModel> narrow = NGLModel::modelWithData(formatWith(1, 2, 2), points, 24, nullptr, 0, true);
    EXPECT_TRUE(narrow->boundingBox().isEmpty());
    NRef<NGLModel> unasked = NGLModel::modelWithData(formatWith(1, 8, 3), points, 24, nullptr, 0, false);
    EXPECT_TRUE(unasked->boundingBox().isEmpty());
    // A copy computes its box only when the original has one.
    EXPECT_TRUE(full->modelWithParameter(nullptr)->boundingBox().isEqual(full->boundingBox()));
    NRef<NGLModel> copy = unasked->modelWithOptions(nullptr);
    EXPECT_TRUE(copy->boundingBox().isEmpty());
    EXPECT_NE(copy->vertexData(), unasked->vertexData());
    EXPECT_EQ(copy->vertexFloatCount(), 24u);
}

TEST(NGLModels, IndicesThatReachPastTheVertexDataAreRefused) {
    const float quad[20] = {};
    NGLVertexFormat pairs = formatWith(1, 4, 4);
    pairs.groups = 2;  // each record also reads the next one
    NGLVertexFormat skipping = formatWith(1, 2, 2);
    skipping.groups = 3;
    skipping.skip = 2;  // reads records i, i + 2 and i + 4
    struct Case {
        const char* name;
        NGLVertexFormat format;
        uint32_t floats;
        std::vector<uint32_t> indices;
        bool kept;
    };
    const Case cases[] = {
        {"inside", formatWith(1, 5, 3), 20, {0, 1, 2, 2, 3, 0}, true},
        {"one past the last record", formatWith(1, 5, 3), 20, {0, 4}, false},
        {"a partial last record", formatWith(1, 5, 3), 19, {3}, false},
        {"far past", formatWith(1, 5, 3), 20, {0xFFFFFFFFu}, false},
        {"two groups: the last record has no next", pairs, 16, {3}, false},
        {"two groups: one index of several past the end", pairs, 16, {2, 3}, false},
        {"two groups: the one before the last reads it", pairs, 16, {0, 2}, true},
        {"skips: record 1 reads record 5", skipping, 12, {1}, true},
        {"skips: record 2 would read record 6", skipping, 12, {2}, false},
        {"no stride", formatWith(1, 0, 0), 20, {0}, false},
        {"no vertices", formatWith(1, 5, 3), 0, {0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NGLModel> model = NGLModel::modelWithFormat(c.format);
        model->setVertexDataCopy(quad, c.floats, false);
        NResult result = model->setIndexDataCopy(c.indices.data(), static_cast<uint32_t>(c.indices.size()));
        EXPECT_EQ(result.isOK(), c.kept);
        EXPECT_EQ(model->indexCount(), c.kept ? c.indices.size() : 0u);
        EXPECT_EQ(model->indexData() != nullptr, c.kept);
    }
    // Sixteen-bit indices are widened, and checked the same way.
    NRef<NGLModel> model = NGLModel::modelWithData(formatWith(1, 5, 3), quad, 20, nullptr, 0, false);
    const uint16_t narrow[] = {3, 2, 1};
    EXPECT_TRUE(model->setIndexData16(narrow, 3).isOK());
    EXPECT_EQ(model->indexData()[0], 3u);
    const uint16_t outside[] = {4};
    EXPECT_FALSE(model->setIndexData16(outside, 1).isOK());
    EXPECT_EQ(model->indexCount(), 0u);
    // Fewer records later: the indices that no longer fit go.
    EXPECT_TRUE(model->setIndexDataCopy(std::vector<uint32_t>{0, 3}.data(), 2).isOK());
    model->setVertexDataCopy(quad, 15, false);
    EXPECT_EQ(model->indexCount(), 0u);
    EXPECT_EQ(model->vertexFloatCount(), 15u);
}

TEST(NGLModels, TheSphereHasTheVerticesAndIndicesItsRingsAndSegmentsGive) {
    struct Case {
        uint32_t segments, rings;
    };
    for (Case c : {Case{32, 32}, Case{3, 3}, Case{4, 5}, Case{1, 3}, Case{7, 4}}) {
        SCOPED_TRACE(testing::Message() << c.segments << " segments, " << c.rings << " rings");
        NRef<NGLSphereModel> sphere = NGLSphereModel::sphereWithSegmentsAndRings(c.segments, c.rings);
        const uint64_t S = c.segments, ringCount = c.rings - 2;
        const uint64_t ringVertices = ringCount * (S + 1), vertices = ringVertices + 2 * S;
        ASSERT_EQ(sphere->vertexFloatCount(), vertices * 8);
        ASSERT_EQ(sphere->indexCount(), 6 * S * ringCount);
        EXPECT_EQ(sphere->vertexFormat().type, 5);
        EXPECT_TRUE(sphere->boundingBox().isEmpty());
        for (uint64_t v = 0; v < vertices; ++v) {
            const float* r = record(sphere.get(), v);
            EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0, 1e-5) << v;
            EXPECT_EQ(r[3], r[0]);
            EXPECT_EQ(r[4], r[1]);
            EXPECT_EQ(r[5], r[2]);
        }
        for (uint64_t k = 0; k < ringCount; ++k) {
            EXPECT_EQ(record(sphere.get(), k * (S + 1))[6], 0.0f) << "ring " << k;
            EXPECT_EQ(record(sphere.get(), k * (S + 1) + S)[6], 1.0f) << "ring " << k;
        }
        for (uint64_t m = 0; m < S; ++m) {
            const float* north = record(sphere.get(), ringVertices + m);
            const float* south = record(sphere.get(), ringVertices + S + m);
            EXPECT_EQ(north[1], 1.0f);
            EXPECT_EQ(north[7], 1.0f);
            EXPECT_EQ(south[1], -1.0f);
            EXPECT_EQ(south[7], 0.0f);
            // Halfway between the two ring vertices under it.
            EXPECT_FLOAT_EQ(north[6], (record(sphere.get(), m)[6] + record(sphere.get(), m + 1)[6]) / 2);
        }
        for (uint32_t i = 0; i < sphere->indexCount(); ++i) ASSERT_LT(sphere->indexData()[i], vertices);
    }
    // 32 by 32, as the repository keeps it: 990 ring vertices and 64 at the poles.
    EXPECT_EQ(NGLSphereModel::sphereWithSegments(32)->vertexFloatCount(), 1054u * 8);
    for (Case degenerate : {Case{0, 5}, Case{5, 2}, Case{5, 0}}) {
        NRef<NGLSphereModel> none =
            NGLSphereModel::sphereWithSegmentsAndRings(degenerate.segments, degenerate.rings);
        EXPECT_EQ(none->vertexFloatCount(), 0u);
        EXPECT_EQ(none->indexCount(), 0u);
    }
    EXPECT_EQ(NGLSphereModel::sphereWithSegments(-3)->vertexFloatCount(), 0u);
}

// Four-float points (x, y, z, and the float the builders overwrite with the side sign).
std::vector<float> points(int count) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), {float(10 * i), float(i), 0, 99});
    }
    return out;
}

TEST(NGLModels, ALineStripHasTwoRecordsPerPointAndFourOrSixAtTheEnds) {
    struct Case {
        int points;
        bool closed;
    };
    for (Case c :
         {Case{2, false}, Case{2, true}, Case{3, false}, Case{3, true}, Case{5, false}, Case{5, true}}) {
        SCOPED_TRACE(testing::Message() << c.points << (c.closed ? " closed" : " open"));
        std::vector<float> source = points(c.points);
        NRef<NGLModel> strip = NGLModel::lineStripModel(
            formatWith(1, 4, 4), source.data(), static_cast<uint32_t>(source.size()), nullptr, 0, c.closed);
        // Which point each record copies, by the construction rule.
        std::vector<int> copies;
        const int n = c.points, last = n - 1;
        for (int p = 0; p < n; ++p) {
            if (p == 0) {
                int before = c.closed ? last : 0;
                copies.insert(copies.end(), {before, before, 0, 0});
            } else if (p == last) {
                if (c.closed)
                    copies.insert(copies.end(), {p, p, 0, 0, 1, 1});
                else
                    copies.insert(copies.end(), {p, p, p, p});
            } else {
                copies.insert(copies.end(), {p, p});
            }
        }
        ASSERT_EQ(copies.size(), size_t(2 * n + (c.closed ? 6 : 4)));
        ASSERT_EQ(strip->vertexFloatCount(), copies.size() * 4);
        ASSERT_EQ(strip->indexCount(), copies.size() - 4);
        for (size_t r = 0; r < copies.size(); ++r) {
            const float* out = record(strip.get(), r);
            EXPECT_EQ(out[0], float(10 * copies[r])) << r;
            EXPECT_EQ(out[3], r % 2 == 0 ? 1.0f : -1.0f) << r;
        }
        for (uint32_t i = 0; i < strip->indexCount(); ++i) EXPECT_EQ(strip->indexData()[i], i);
        EXPECT_EQ(strip->vertexFormat().groups, 3);
        EXPECT_EQ(strip->vertexFormat().skip, 4);
    }
    // The counts the construction gives for three points.
    std::vector<float> three = points(3);
    NRef<NGLModel> closed = NGLModel::lineStripModel(formatWith(1, 4, 4), three.data(), 12, nullptr, 0, true);
    NRef<NGLModel> open = NGLModel::lineStripModel(formatWith(1, 4, 4), three.data(), 12, nullptr, 0, false);
    EXPECT_EQ(closed->recordCount(), 12u);
    EXPECT_EQ(closed->indexCount(), 8u);
    EXPECT_EQ(open->recordCount(), 10u);
    EXPECT_EQ(open->indexCount(), 6u);
}

TEST(NGLModels, ALineListHasFiveRecordsAndSixIndicesPerPair) {
    for (int n : {2, 4, 5, 8}) {
        SCOPED_TRACE(n);
        std::vector<float> source = points(n);
        NRef<NGLModel> lines = NGLModel::lineListModel(formatWith(1, 4, 4), source.data(),
                                                       static_cast<uint32_t>(source.size()), nullptr, 0);
        const int pairs = n / 2;
        ASSERT_EQ(lines->recordCount(), uint64_t(5 * pairs));
        ASSERT_EQ(lines->indexCount(), uint32_t(6 * pairs));
        for (int s = 0; s < pairs; ++s) {
            const int a = 2 * s, b = 2 * s + 1;
            const int copies[5] = {a, b, a, b, a};
            const float signs[5] = {1, 1, -1, -1, 1};
            for (int k = 0; k < 5; ++k) {
                const float* out = record(lines.get(), uint64_t(5 * s + k));
                EXPECT_EQ(out[0], float(10 * copies[k]));
                EXPECT_EQ(out[3], signs[k]);
            }
            const uint32_t r = uint32_t(5 * s);
            const uint32_t expected[6] = {r, r + 2, r + 1, r + 2, r + 3, r + 1};
            for (int k = 0; k < 6; ++k) EXPECT_EQ(lines->indexData()[6 * s + k], expected[k]);
        }
        EXPECT_EQ(lines->vertexFormat().groups, 2);
    }
    // Chosen points, and the guards.
    std::vector<float> source = points(4);
    const int32_t chosen[] = {3, 0};
    NRef<NGLModel> picked = NGLModel::lineListModel(formatWith(1, 4, 4), source.data(), 16, chosen, 2);
    EXPECT_EQ(record(picked.get(), 0)[0], 30.0f);
    EXPECT_EQ(record(picked.get(), 1)[0], 0.0f);
    const int32_t outside[] = {0, 4};
    EXPECT_EQ(NGLModel::lineListModel(formatWith(1, 4, 4), source.data(), 16, outside, 2)->vertexFloatCount(),
              0u);
    const int32_t negative[] = {-1, 0};
    EXPECT_EQ(NGLModel::lineStripModel(formatWith(1, 4, 4), source.data(), 16, negative, 2, false)
                  ->vertexFloatCount(),
              0u);
    EXPECT_EQ(NGLModel::lineListModel(formatWith(1, 4, 4), source.data(), 4, nullptr, 0)->vertexFloatCount(),
              0u);
    EXPECT_EQ(NGLModel::lineListModel(formatWith(1, 3, 3), source.data(), 16, nullptr, 0)->vertexFloatCount(),
              0u);
}

TEST(NGLModels, TheBufferIsMadeOnceAndCarriedAcrossAResetByTheBackEndsRule) {
    const float quad[20] = {};
    const uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
    struct Case {
        const char* name;
        int32_t backend;
        Lines before, after;
        int32_t beforeResult, afterResult;
        bool newBuffer;
    };
    const Case cases[] = {
        {"Direct3D 11",
         kNGLBackendDirect3D11,
         {"vb1.prepareForReset"},
         {"vb1.restoreAfterReset"},
         -7,
         -7,
         false},
        {"Direct3D 9",
         kNGLBackendDirect3D9,
         {"vb1.prepareForReset"},
         {"vb1.restoreAfterReset"},
         -7,
         -7,
         false},
        {"OpenGL",
         kNGLBackendOpenGL,
         {"vb1.releaseDeviceObjects"},
         {"sm.createVertexBuffer", "vb2.createBuffers 20 floats 6 indices type 2", "vb1.dtor"},
         0,
         0,
         true},
        {"Metal",
         kNGLBackendMetal,
         {"vb1.releaseDeviceObjects"},
         {"sm.createVertexBuffer", "vb2.createBuffers 20 floats 6 indices type 2", "vb1.dtor"},
         0,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<FakeStateManager> sm = nadoptNew(new FakeStateManager(c.backend));
        NRef<NGLModel> model =
            NGLModel::modelWithData(formatWith(2, 5, 3, 0, 2), quad, 20, indices, 6, false);
        EXPECT_FALSE(model->prepareWithStateManager(nullptr));
        EXPECT_EQ(model->recreateBuffer().code(), -1);
        EXPECT_EQ(model->prepareForReset().code(), -1);
        EXPECT_TRUE(model->prepareWithStateManager(sm.get()));
        EXPECT_TRUE(model->prepareWithStateManager(sm.get()));
        EXPECT_EQ(sm->log()->lines(),
                  (Lines{"sm.createVertexBuffer", "vb1.createBuffers 20 floats 6 indices type 2"}));
        EXPECT_EQ(sm->liveModels().size(), 1u);
        EXPECT_EQ(model->vertexBuffer()->vertexFormat(), &model->vertexFormat());
        NGLVertexBuffer* first = model->vertexBuffer();
        sm->log()->clear();
        EXPECT_EQ(model->prepareForReset().code(), c.beforeResult);
        EXPECT_EQ(sm->log()->lines(), c.before);
        sm->log()->clear();
        EXPECT_EQ(model->restoreAfterReset().code(), c.afterResult);
        EXPECT_EQ(sm->log()->lines(), c.after);
        EXPECT_EQ(model->vertexBuffer() != first, c.newBuffer);
        EXPECT_EQ(sm->liveModels().size(), 1u);
        sm->log()->clear();
        EXPECT_EQ(model->recreateBuffer().code(), 0);
        model = nullptr;
        EXPECT_TRUE(sm->liveModels().empty());
    }
}

TEST(NGLModelKeys, KeysAreEqualByTypeAndParameterAndHashAlike) {
    NRef<NNumber> sixteen = NNumber::numberWithInt(16), otherSixteen = NNumber::numberWithLongLong(16);
    NRef<NGLModelKey> bare = NGLModelKey::keyWithType(5, nullptr),
                      bareAgain = NGLModelKey::keyWithType(5, nullptr);
    NRef<NGLModelKey> with = NGLModelKey::keyWithType(5, sixteen.get());
    NRef<NGLModelKey> withAgain = NGLModelKey::keyWithType(5, otherSixteen.get());
    NRef<NGLModelKey> otherType = NGLModelKey::keyWithType(4, sixteen.get());
    NRef<NGLModelKey> negative = NGLModelKey::keyWithType(-2, sixteen.get());
    EXPECT_TRUE(bare->isEqual(bareAgain.get()));
    EXPECT_EQ(bare->hash(), 5u);
    EXPECT_TRUE(with->isEqual(withAgain.get()));
    EXPECT_TRUE(withAgain->isEqual(with.get()));
    EXPECT_EQ(with->hash(), withAgain->hash());
    EXPECT_EQ(with->hash(), sixteen->hash() + 31 * 5 + 22103);
    EXPECT_EQ(negative->hash(), sixteen->hash() + uint64_t(int64_t(-2) * 31) + 22103);
    EXPECT_FALSE(with->isEqual(bare.get()));
    EXPECT_FALSE(bare->isEqual(with.get()));
    EXPECT_FALSE(with->isEqual(otherType.get()));
    EXPECT_FALSE(with->isEqual(sixteen.get()));
    EXPECT_FALSE(with->isEqual(nullptr));
}

TEST(NGLVertexRepos, TheBuiltInQuadsDifferOnlyInTheDirectionOfV) {
    NRef<NGLVertexRepo> repo = NGLVertexRepo::repository();
    NRef<NGLModel> down = repo->modelForType(kNGLModelQuad), up = repo->modelForType(kNGLModelQuadFlipped);
    ASSERT_TRUE(down && up);
    ASSERT_EQ(down->vertexFloatCount(), 20u);
    ASSERT_EQ(up->vertexFloatCount(), 20u);
    for (uint64_t v = 0; v < 4; ++v) {
        const float* a = record(down.get(), v);
        const float* b = record(up.get(), v);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], b[i]) << v;
        EXPECT_EQ(a[4], 1.0f - b[4]) << v;
        EXPECT_EQ(b[4], a[1]) << v;  // upwards: v follows y
    }
    ASSERT_EQ(down->indexCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(down->indexData()[i], up->indexData()[i]);
    EXPECT_EQ(repo->modelForType(9), nullptr);
}

TEST(NGLVertexRepos, TheCubesFacesHaveTheirNormalAndOneWindingThroughout) {
    NRef<NGLModel> cube = NGLVertexRepo::repository()->modelForType(kNGLModelCube);
    ASSERT_EQ(cube->recordCount(), 24u);
    ASSERT_EQ(cube->indexCount(), 36u);
    for (uint32_t t = 0; t < 12; ++t) {
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = record(cube.get(), cube->indexData()[3 * t + k]);
        NGLVector4 a(p[0][0], p[0][1], p[0][2], 1), b(p[1][0], p[1][1], p[1][2], 1),
            c(p[2][0], p[2][1], p[2][2], 1);
        NGLVector4 normal(p[0][3], p[0][4], p[0][5], 0);
        NGLVector4 face = b.subtract(a).cross(c.subtract(a));
        // All three corners share the face's normal, lie on the face, and turn the same way round it.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p[k][3], normal.x);
            EXPECT_EQ(p[k][4], normal.y);
            EXPECT_EQ(p[k][5], normal.z);
            float along = p[k][0] * normal.x + p[k][1] * normal.y + p[k][2] * normal.z;
            EXPECT_EQ(along, normal.x + normal.y + normal.z > 0 ? 1.0f : 0.0f) << t;
        }
        EXPECT_GT(face.dot(normal), 0.0f) << "triangle " << t;
    }
}

TEST(NGLVertexRepos, AVariantIsMadeOnceForEqualKeysFromTheModelOfItsType) {
    NRef<NGLVertexRepo> repo = NGLVertexRepo::repository();
    EXPECT_EQ(repo->count(), 4u);
    NRef<NGLModel> sphere = repo->modelForType(kNGLModelSphere);
    EXPECT_EQ(sphere->recordCount(), 1054u);
    NRef<NNumber> sixteen = NNumber::numberWithInt(16);
    NRef<NGLModelKey> key = NGLModelKey::keyWithType(kNGLModelSphere, sixteen.get());
    NRef<NGLModelKey> equal = NGLModelKey::keyWithType(kNGLModelSphere, NNumber::numberWithInt(16).get());
    NRef<NGLModel> small = repo->createStandardModel(key.get());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(repo->modelForKey(equal.get()), small);
    EXPECT_EQ(small->recordCount(), uint64_t(14 * 17 + 32));
    EXPECT_EQ(repo->count(), 5u);
    // Without a parameter only a kept model answers; a type nobody registered has no variants.
    EXPECT_EQ(repo->createStandardModel(NGLModelKey::keyWithType(kNGLModelSphere, nullptr).get()), nullptr);
    EXPECT_EQ(repo->createStandardModel(NGLModelKey::keyWithType(40, sixteen.get()).get()), nullptr);
    EXPECT_EQ(repo->createStandardModel(static_cast<NGLModelKey*>(nullptr)), nullptr);
    // A parameter that is no number gives the standard sphere; a plain model gives a copy.
    NRef<NString> word = NString::stringWithUTF8String("sixteen");
    NRef<NGLModel> standard =
        repo->createStandardModel(NGLModelKey::keyWithType(kNGLModelSphere, word.get()).get());
    EXPECT_EQ(standard->recordCount(), 1054u);
    NRef<NGLModel> quadCopy =
        repo->createStandardModel(NGLModelKey::keyWithType(kNGLModelQuad, sixteen.get()).get());
    EXPECT_NE(quadCopy, repo->modelForType(kNGLModelQuad));
    EXPECT_EQ(quadCopy->vertexFloatCount(), 20u);
    // A registered model replaces the built-in one of its type.
    NRef<NGLModel> mine = NGLModel::modelWithFormat(formatWith(kNGLModelQuad, 5, 3));
    repo->registerModel(mine.get());
    EXPECT_EQ(repo->modelForType(kNGLModelQuad), mine);
    repo->removeAllModels();
    EXPECT_EQ(repo->count(), 0u);
}

}  // namespace
