// Projections, levels of detail and the model displayer's keys on a real render manager that applies
// changes at once: reports place and show a projection (snapped as asked), clipped origins stay quiet
// outside their bounds, a directed projection turns with its direction, origins forget a projection
// that is gone; the level of detail follows the projected size with every level reachable.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ModelsTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "ngl/models/NGLLODObject.h"
#include "ngl/models/NGLModelDisplayer.h"
#include "ngl/models/NGLProjection.h"
#include "ngl/scene/NGLValues.h"

namespace {

using namespace modelstest;

class ProjectionScene : public Fixture {
protected:
    void SetUp() override { openView(64, 48); }

    template <class T>
    NRef<T> attached() {
        NRef<T> made = nnew<T>();
        made->initWithRenderManager(manager.get());
        return made;
    }
    // A projection with one child, so that reports place it.
    template <class T>
    NRef<T> projectionWithChild() {
        NRef<T> projection = attached<T>();
        projection->addChild(attached<NGLSceneObject>().get());
        return projection;
    }
    static void placeOrigin(NGLProjectionOrigin* origin, float x, float y) {
        NGLMatrix4 t;
        t.initTranslation(x, y, 0);
        (void)origin->setValueForKey(NGLTransformValue::valueWithMatrix(t).get(), kNGLSceneObjectTransform);
    }
    // A pass whose camera and projection are the identity over a viewport of 100 × 100 at (x, y).
    static NRef<NGLPrepareInfo> squarePass(double x = 0, double y = 0) {
        return prepareInfo(NGLMatrix4(), NGLMatrix4(), NRect{{x, y}, {100, 100}}, NRect{{0, 0}, {100, 100}});
    }
};

TEST_F(ProjectionScene, AReportPlacesTheChildrenSnappedAsAskedAndShowsTheProjection) {
    const struct {
        int32_t snapping;
        double x, y;
        float placedX, placedY;
    } cases[] = {
        {3, 10.5, 20.49, 11, 20},
        {0, 10.5, 20.49, 10.5f, 20.49f},
        {NGLProjection::kSnapsX, 10.5, 20.49, 11, 20.49f},
        {NGLProjection::kSnapsY, -3.5, -3.5, -3.5f, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapping);
        NRef<NGLProjection> projection = projectionWithChild<NGLProjection>();
        ASSERT_TRUE(projection->origin());
        EXPECT_FALSE(projection->isShown());
        projection->setSnapping(c.snapping);
        projection->originDidProject(projection->origin(), NPoint{c.x, c.y});
        EXPECT_TRUE(projection->isShown());
        EXPECT_FLOAT_EQ(projection->localTransform().m[12], c.placedX);
        EXPECT_FLOAT_EQ(projection->localTransform().m[13], c.placedY);
        // The next pass hides it again until the next report.
        (void)projection->updateWorldTransform(squarePass().get());
        EXPECT_FALSE(projection->isShown());
    }
}

TEST_F(ProjectionScene, AProjectionWithoutChildrenIgnoresReports) {
    NRef<NGLProjection> projection = attached<NGLProjection>();
    projection->originDidProject(projection->origin(), NPoint{10, 10});
    EXPECT_FALSE(projection->isShown());
    EXPECT_TRUE(projection->localTransform().isEqual(NGLMatrix4()));
}

TEST_F(ProjectionScene, TheOriginReportsItsProjectedPointInsideItsBoundsOnly) {
    // The identity pass maps x in [−1, 1] to [0, 100] (and adds the viewport's origin).
    const struct {
        const char* what;
        bool clips;
        float ndcX;
        double viewportX;
        bool reported;
        float x;
    } cases[] = {
        {"inside", true, 0.5f, 0, true, 75},
        {"on the edge's slack", true, 1.000001f, 0, true, 100.00005f},
        {"past the slack", true, 1.00002f, 0, false, 0},
        {"past the edge without clipping", false, 1.5f, 0, true, 125},
        {"the viewport's origin added", false, 0, 7, true, 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NGLProjection> projection = projectionWithChild<NGLProjection>();
        projection->setSnapping(0);
        NGLProjectionOrigin* origin = projection->origin();
        origin->setClipsToBounds(c.clips);
        placeOrigin(origin, c.ndcX, 0);
        const NGLMatrix4 world = origin->updateWorldTransform(squarePass(c.viewportX).get());
        EXPECT_FLOAT_EQ(world.m[12], c.ndcX);
        EXPECT_EQ(projection->isShown(), c.reported);
        if (c.reported) {
            EXPECT_NEAR(projection->localTransform().m[12], c.x, 1e-4);
            EXPECT_FLOAT_EQ(projection->localTransform().m[13], 50);
        }
    }
}

TEST_F(ProjectionScene, APickingPassReportsNothing) {
    NRef<NGLProjection> projection = projectionWithChild<NGLProjection>();
    NRef<NGLPrepareInfo> pass = squarePass();
    pass->picking = true;
    (void)projection->origin()->updateWorldTransform(pass.get());
    EXPECT_FALSE(projection->isShown());
}

TEST_F(ProjectionScene, ADirectedProjectionTurnsItsChildrenAlongTheDirection) {
    const float pi = float(kNGLPi);
    const struct {
        const char* what;
        NPoint start, end;
        float angle;
    } cases[] = {
        {"along x", {0, 0}, {10, 0}, -0.0f},
        {"downward", {0, 0}, {0, -10}, pi / 2},
        {"upward", {0, 0}, {0, 10}, -pi / 2},
        {"from elsewhere", {5, 5}, {15, 15}, -pi / 4},
        {"of no length keeps the last rotation (none yet)", {3, 3}, {3, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NGLDirectedProjection> projection = projectionWithChild<NGLDirectedProjection>();
        ASSERT_TRUE(projection->secondOrigin() && projection->thirdOrigin());
        EXPECT_EQ(projection->origin()->tag(), 0);
        EXPECT_EQ(projection->secondOrigin()->tag(), 1);
        EXPECT_EQ(projection->thirdOrigin()->tag(), 2);
        (void)projection->updateWorldTransform(squarePass().get());
        projection->originDidProject(projection->origin(), NPoint{5.5, 7.2});
        projection->originDidProject(projection->secondOrigin(), c.start);
        EXPECT_FALSE(projection->isShown()) << "two reports of three";
        projection->originDidProject(projection->thirdOrigin(), c.end);
        EXPECT_TRUE(projection->isShown());
        NGLMatrix4 expected;
        expected.initRotationZ(c.angle);
        expected.m[12] = 6;
        expected.m[13] = 7;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection->localTransform().m[i], expected.m[i], 1e-6) << i;
        // The count restarts with the next pass.
        (void)projection->updateWorldTransform(squarePass().get());
        EXPECT_EQ(projection->reports(), 0);
    }
}

TEST_F(ProjectionScene, OriginsForgetAProjectionThatIsGoneOrReplacedThem) {
    NRef<NGLProjectionOrigin> kept[3];
    NRef<NGLProjectionOrigin> replaced;
    {
        NRef<NGLDirectedProjection> projection = projectionWithChild<NGLDirectedProjection>();
        replaced = NRef<NGLProjectionOrigin>(projection->origin());
        projection->createOrigin();
        EXPECT_EQ(replaced->listeners().count(), 0u);
        kept[0] = NRef<NGLProjectionOrigin>(projection->origin());
        kept[1] = NRef<NGLProjectionOrigin>(projection->secondOrigin());
        kept[2] = NRef<NGLProjectionOrigin>(projection->thirdOrigin());
        for (const auto& origin : kept) EXPECT_EQ(origin->listeners().count(), 1u);
    }
    // The origins stay (in a 3-D scene, say) and go on being prepared: they call nobody.
    for (const auto& origin : kept) {
        EXPECT_EQ(origin->listeners().count(), 0u);
        (void)origin->updateWorldTransform(squarePass().get());
    }
}

// ---- levels of detail ----

NRef<NGLModel> levelModel(float threshold, float size = 10) {
    NGLVertexFormat format;
    format.stride = 3;
    format.position = 3;
    format.lodThreshold = threshold;
    const float floats[] = {0, 0, 0, size, 0, 0, size, size, 0};
    const uint32_t indices[] = {0, 1, 2};
    return NGLModel::modelWithData(format, floats, 9, indices, 3, true);
}

NRef<NArray> levelsWith(const std::vector<float>& thresholds) {
    NRef<NMutableArray> levels = NMutableArray::array();
    for (float t : thresholds) levels->addObject(levelModel(t).get());
    return levels;
}

TEST_F(ProjectionScene, EveryLevelIsReachableByItsProjectedSize) {
    NRef<NArray> three = levelsWith({0, 100, 50});
    NRef<NArray> one = levelsWith({100});
    const struct {
        NArray* levels;
        float size;
        uint64_t level;
    } cases[] = {
        {three.get(), 30, 2},  {three.get(), 49.9f, 2}, {three.get(), 50, 1}, {three.get(), 70, 1},
        {three.get(), 100, 0}, {three.get(), 150, 0},   {one.get(), 5, 0},    {nullptr, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(NGLLODObject::levelForSize(c.levels, c.size), c.level);
    }
}

TEST_F(ProjectionScene, TheProjectedSizeIsTheLongerDiagonalOnTheBounds) {
    NRef<NGLLODObject> object = attached<NGLLODObject>();
    object->setModelImmediate(levelModel(0).get());  // box (0, 0, 0, 10, 10, 0)
    // Through the identity pass a unit is 50 points: the diagonal of 10 × 10 units is 500 √2.
    EXPECT_NEAR(object->projectedSize(squarePass().get()), 500 * std::sqrt(2.0), 1e-3);
    NRef<NGLLODObject> empty = attached<NGLLODObject>();
    EXPECT_EQ(empty->projectedSize(squarePass().get()), 0.0f);
}

TEST_F(ProjectionScene, SelectingALevelMakesItTheModelAndPreparesIt) {
    NRef<NGLLODObject> object = attached<NGLLODObject>();
    NRef<NArray> levels = levelsWith({0, 2000, 800});
    object->setLevels(levels.get());
    EXPECT_EQ(object->appliedLevels(), levels.get());
    EXPECT_EQ(object->appliedModel(), levels->objectAtIndexNoRetain(0));
    const struct {
        float scale;  // the local transform's scale: the projected size is 707 × scale
        uint64_t level;
    } cases[] = {{1, 2}, {2, 1}, {3, 0}, {0.5f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        NGLMatrix4 sized;
        sized.initScale(c.scale, c.scale, c.scale);
        (void)object->setValueForKey(NGLTransformValue::valueWithMatrix(sized).get(),
                                     kNGLSceneObjectTransform);
        object->selectLevelOfDetail(squarePass().get());
        NGLModel* chosen = object->appliedModel();
        EXPECT_EQ(chosen, levels->objectAtIndexNoRetain(c.level));
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(chosen->vertexBuffer()) << "the chosen level is prepared";
    }
}

TEST_F(ProjectionScene, AnEmptyBoxSelectsTheLastLevelAndNoLevelsChangeNothing) {
    NRef<NGLLODObject> object = attached<NGLLODObject>();
    NGLVertexFormat format;
    format.stride = 3;
    format.position = 3;
    format.lodThreshold = 1;
    NRef<NMutableArray> levels = NMutableArray::array();
    levels->addObject(NGLModel::modelWithFormat(format).get());
    levels->addObject(NGLModel::modelWithFormat(format).get());
    object->setLevelsImmediate(levels.get());
    object->selectLevelOfDetail(squarePass().get());
    EXPECT_EQ(object->appliedModel(), levels->objectAtIndexNoRetain(1));

    NRef<NGLLODObject> bare = attached<NGLLODObject>();
    NRef<NGLModel> model = levelModel(0);
    bare->setModelImmediate(model.get());
    bare->setLevelsImmediate(NMutableArray::array().get());
    bare->selectLevelOfDetail(squarePass().get());
    EXPECT_EQ(bare->appliedModel(), model.get());
    (void)bare->setValueForKey(NNumber::numberWithInt(3).get(), kNGLLODObjectLevels);  // no array: none
    EXPECT_FALSE(bare->appliedLevels());
}

// ---- the model displayer's keys ----

TEST_F(ProjectionScene, TheDisplayersKeysRecordReadAndResetToTheirDefaults) {
    NRef<NGLModelDisplayer> displayer = attached<NGLModelDisplayer>();
    EXPECT_EQ(displayer->primitiveType(), kNGLModelDisplayerTriangles);
    EXPECT_EQ(displayer->lineWidth(), 0.0f);
    EXPECT_FALSE(displayer->polygonOffsetEnabled());
    displayer->setPrimitiveType(kNGLModelDisplayerLineStrip);
    displayer->setLineWidth(2.5f);
    displayer->setPolygonOffsetEnabled(true);
    EXPECT_EQ(displayer->primitiveType(), kNGLModelDisplayerLineStrip);
    EXPECT_EQ(displayer->lineWidth(), 2.5f);
    EXPECT_TRUE(displayer->polygonOffsetEnabled());
    EXPECT_EQ(displayer->appliedPrimitiveType(), kNGLModelDisplayerLineStrip);
    for (int32_t key : {kNGLModelDisplayerPrimitiveType, kNGLModelDisplayerLineWidth,
                        kNGLModelDisplayerPolygonOffsetEnabled})
        manager->setValueForKey(displayer.get(), nullptr, key);
    EXPECT_EQ(displayer->appliedPrimitiveType(), kNGLModelDisplayerTriangles);
    EXPECT_EQ(displayer->appliedLineWidth(), 0.0f);
    EXPECT_FALSE(displayer->appliedPolygonOffsetEnabled());
    // Other keys go to the textured object.
    EXPECT_TRUE(displayer->setValueForKey(NNumber::numberWithInt(0).get(), kNGLTexturedObjectTextureOption));
    EXPECT_EQ(displayer->appliedTextureOption(), 0);
}

}  // namespace
