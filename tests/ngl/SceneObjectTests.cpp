// The scene object's passes and hints: children reconciliation seen from the children (a kept prefix
// is not touched), empty and null child arrays, range removal at the edges, a child added under a
// second parent, boxes (own, world, and the shown subtree's), world matrices, the stable depth and
// recognizer sorts, the layout-metrics cache, recursive operations and event bubbling with the end of
// pointer tracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLGestureRecognizer.h"
#include "ngl/scene/NGLLayouterBox.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLSceneObject.h"
#include "ngl/scene/NGLValues.h"
#include "support/DebugCapture.h"

namespace {

// A scene object that counts the parent changes it receives and takes the mouse events it is asked
// to take.
class Node : public NGLSceneObject {
public:
    int parentChanges = 0;
    bool takesMouse = false;
    int mouseEvents = 0;
    int trackingEnds = 0;
    NGLSceneObject* trackingEndedFor = nullptr;
    void setParent(NGLSceneObject* parent) override {
        ++parentChanges;
        NGLSceneObject::setParent(parent);
    }
    void mouseEvent(NGLMouseEvent* event) override {
        if (!takesMouse) return NGLSceneObject::mouseEvent(event);
        ++mouseEvents;
    }
    void trackingEnded(NGLSceneObject* next) override {
        ++trackingEnds;
        trackingEndedFor = next;
    }
    void setBox(const NGLBBox& box) {
        EXPECT_TRUE(setValueForKey(NGLBBoxValue::valueWithBox(box).get(), kNGLSceneObjectBoundingBox));
    }
    using NGLSceneObject::setBoxIncludesChildren;
};

class SceneObjects : public ngltest::ManagerFixture {
protected:
    NRef<Node> node() { return makeObject<Node>(); }
    static std::vector<NGLSceneObject*> list(NArray* array) {
        std::vector<NGLSceneObject*> out;
        for (uint64_t i = 0; array && i < array->count(); ++i)
            out.push_back(static_cast<NGLSceneObject*>(array->objectAtIndexNoRetain(i)));
        return out;
    }
    // The prepare pass's world matrices, top-down, as a render tree computes them.
    static void prepare(NGLSceneObject* object, const NGLMatrix4& camera) {
        NRef<NGLPrepareInfo> info = nnew<NGLPrepareInfo>();
        info->camera = camera;
        NGLMatrix4 world = object->updateWorldTransform(info.get());
        for (uint64_t i = 0; i < object->appliedChildren()->count(); ++i)
            prepare(static_cast<NGLSceneObject*>(object->appliedChildren()->objectAtIndexNoRetain(i)), world);
    }
};

TEST_F(SceneObjects, ReconcilingLeavesTheCommonPrefixUntouchedAndMovesByRemovingAndAppending) {
    struct Case {
        const char* name;
        std::vector<int> target;
        std::vector<int> expected;
        std::vector<int> changes;  // parent changes each of the four received
    };
    const Case cases[] = {
        {"append one", {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 0, 0, 1}},
        {"drop the middle", {0, 2}, {0, 2}, {0, 1, 0, 0}},
        {"swap the first two", {1, 0, 2}, {1, 0, 2}, {2, 0, 2, 0}},
        {"the same child twice", {0, 0}, {0, 0}, {1, 1, 1, 0}},
        {"empty", {}, {}, {1, 1, 1, 0}},
        {"unchanged", {0, 1, 2}, {0, 1, 2}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<Node> parent = node();
        NRef<Node> kids[4] = {node(), node(), node(), node()};
        for (int i = 0; i < 3; ++i) parent->addChildImmediate(kids[i].get());
        for (auto& kid : kids) kid->parentChanges = 0;
        NRef<NMutableArray> target = NMutableArray::array();
        for (int i : c.target) target->addObject(kids[i].get());
        EXPECT_TRUE(parent->setValueForKey(target.get(), kNGLSceneObjectChildren));
        std::vector<NGLSceneObject*> expected;
        for (int i : c.expected) expected.push_back(kids[i].get());
        EXPECT_EQ(list(parent->appliedChildren()), expected);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(kids[i]->parentChanges, c.changes[i]) << i;
    }
}

TEST_F(SceneObjects, EmptyAndNullChildArraysThroughTheManager) {
    NRef<Node> parent = node(), a = node(), b = node();
    parent->addChild(a.get());
    parent->addChild(b.get());
    pass();
    NRef<NArray> empty = NArray::array();
    parent->addChildren(empty.get());  // an unchanged copy
    parent->addChildren(nullptr);      // nothing recorded
    parent->setChildArray(nullptr);    // a null key 2 changes nothing
    pass();
    EXPECT_EQ(list(parent->appliedChildren()), (std::vector<NGLSceneObject*>{a.get(), b.get()}));
    parent->removeAllChildren();
    EXPECT_EQ(parent->children()->count(), 0u);
    EXPECT_EQ(a->parent(), nullptr);
    pass();
    EXPECT_EQ(parent->appliedChildren()->count(), 0u);
    EXPECT_EQ(a->parentReference(), nullptr);
    EXPECT_EQ(b->parentReference(), nullptr);
}

TEST_F(SceneObjects, RemovingARangeClipsItToTheChildren) {
    struct Case {
        uint64_t location, length;
        std::vector<int> left;
    };
    const Case cases[] = {{2, 3, {0, 1, 5}},          {0, 0, {0, 1, 2, 3, 4, 5}}, {4, 10, {0, 1, 2, 3}},
                          {6, 1, {0, 1, 2, 3, 4, 5}}, {9, 2, {0, 1, 2, 3, 4, 5}}, {0, 6, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.location << "+" << c.length);
        NRef<Node> parent = node();
        std::vector<NRef<Node>> kids;
        for (int i = 0; i < 6; ++i) {
            kids.push_back(node());
            parent->addChildImmediate(kids.back().get());
        }
        parent->removeChildrenInRangeImmediate(c.location, c.length);
        std::vector<NGLSceneObject*> expected;
        for (int i : c.left) expected.push_back(kids[i].get());
        EXPECT_EQ(list(parent->appliedChildren()), expected);
        for (int i = 0; i < 6; ++i) {
            bool kept = std::find(c.left.begin(), c.left.end(), i) != c.left.end();
            EXPECT_EQ(kids[i]->parentReference(), kept ? parent.get() : nullptr) << i;
        }
    }
}

TEST_F(SceneObjects, AChildAddedUnderASecondParentIsReportedAndLeavesTheFirst) {
    NRef<Node> first = node(), second = node(), child = node();
    first->addChildImmediate(child.get());
    DebugCapture capture;
    second->addChildImmediate(child.get());
    EXPECT_NE(capture.text().find("ASSERTION FAILED"), std::string::npos);
    EXPECT_EQ(first->appliedChildren()->count(), 0u);
    EXPECT_EQ(list(second->appliedChildren()), std::vector<NGLSceneObject*>{child.get()});
    EXPECT_EQ(child->parentReference(), second.get());
    // Adding it again under the same parent is no move: no report.
    capture.clear();
    second->addChildImmediate(child.get());
    EXPECT_EQ(capture.text().find("ASSERTION FAILED"), std::string::npos);
}

TEST_F(SceneObjects, AMoveRecordedAddFirstStillEndsUnderTheNewParentOnly) {
    NRef<Node> first = node(), second = node(), child = node();
    first->addChild(child.get());
    pass();
    DebugCapture capture;  // the add applies while the old parent still lists the child
    second->addChild(child.get());
    first->removeChild(child.get());
    pass();
    EXPECT_EQ(first->appliedChildren()->count(), 0u);
    EXPECT_EQ(list(second->appliedChildren()), std::vector<NGLSceneObject*>{child.get()});
    EXPECT_EQ(child->parentReference(), second.get());
    EXPECT_EQ(child->parent(), second);
}

TEST_F(SceneObjects, APlainObjectsBoxGrowsWithEachChildAddedAndNeverShrinks) {
    NRef<Node> plain = node(), sprite = node(), a = node(), b = node();
    sprite->setBoxIncludesChildren(false);
    a->setBox(NGLBBox(0, 0, 0, 2, 2, 0));
    b->setBox(NGLBBox(5, -1, 0, 1, 1, 1));
    plain->addChildImmediate(a.get());
    plain->addChildImmediate(b.get());
    EXPECT_TRUE(plain->boundingBox().isEqual(NGLBBox(0, -1, 0, 6, 3, 1)));
    plain->removeChildImmediate(b.get());
    EXPECT_TRUE(plain->boundingBox().isEqual(NGLBBox(0, -1, 0, 6, 3, 1)));
    NRef<Node> c = node();
    c->setBox(NGLBBox(1, 1, 1, 1, 1, 1));
    sprite->addChildImmediate(c.get());
    EXPECT_TRUE(sprite->boundingBox().isEmpty());
}

TEST_F(SceneObjects, WorldMatricesApplyTheLocalTransformFirstAndBoxesFollowThem) {
    NRef<Node> root = node(), child = node();
    root->addChildImmediate(child.get());
    NGLMatrix4 twice, moved;
    twice.initScale(2, 2, 2);
    moved.initTranslation(1, 0, 0);
    root->setValueForKey(NGLTransformValue::valueWithMatrix(twice).get(), kNGLSceneObjectTransform);
    child->setValueForKey(NGLTransformValue::valueWithMatrix(moved).get(), kNGLSceneObjectTransform);
    child->setBox(NGLBBox(0, 0, 0, 1, 1, 0));
    prepare(root.get(), NGLMatrix4());
    // The child's origin: moved by 1, then scaled by 2.
    NGLVector4 origin(0, 0, 0, 1);
    child->worldMatrix().transformVector(&origin);
    EXPECT_EQ(origin.x, 2.0f);
    EXPECT_TRUE(child->worldBoundingBox().isEqual(NGLBBox(2, 0, 0, 2, 2, 0)));
    // An empty box stays empty whatever the matrix.
    EXPECT_TRUE(root->worldBoundingBox().isEmpty());
    NRef<NGLPrepareInfo> info = nnew<NGLPrepareInfo>();
    info->projection = twice;
    root->updateWorldTransform(info.get());
    EXPECT_TRUE(root->projectionMatrix().isEqual(twice));
}

TEST_F(SceneObjects, TheWorldBoundsUniteTheShownSubtreeOnly) {
    NRef<Node> root = node(), shown = node(), hidden = node(), underHidden = node(), deep = node();
    root->addChildImmediate(shown.get());
    root->addChildImmediate(hidden.get());
    hidden->addChildImmediate(underHidden.get());
    shown->addChildImmediate(deep.get());
    root->setBox(NGLBBox(0, 0, 0, 1, 1, 0));
    shown->setBox(NGLBBox(2, 0, 0, 1, 1, 0));
    deep->setBox(NGLBBox(0, 5, 0, 1, 1, 0));
    hidden->setBox(NGLBBox(-9, 0, 0, 1, 1, 0));
    underHidden->setBox(NGLBBox(0, -9, 0, 1, 1, 0));
    hidden->setVisibleImmediate(false);
    NGLMatrix4 moved;
    moved.initTranslation(10, 0, 0);
    prepare(root.get(), moved);
    EXPECT_TRUE(root->worldBounds().isEqual(NGLBBox(10, 0, 0, 3, 6, 0)));
    hidden->setVisibleImmediate(true);
    EXPECT_TRUE(root->worldBounds().isEqual(NGLBBox(1, -9, 0, 12, 15, 0)));
    EXPECT_TRUE(deep->worldBounds().isEqual(NGLBBox(10, 5, 0, 1, 1, 0)));
}

TEST_F(SceneObjects, SortingByDepthPutsTheFarthestFirstAndKeepsEqualDistancesInOrder) {
    struct Case {
        const char* name;
        std::vector<float> depths;  // each child's box is a point at this z
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"mixed with ties", {5, 9, 5, 9, 1}, {1, 3, 0, 2, 4}},
        {"all equal", {3, 3, 3}, {0, 1, 2}},
        {"already sorted", {9, 5, 1}, {0, 1, 2}},
        {"reversed", {1, 5, 9}, {2, 1, 0}},
        {"one", {4}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<Node> parent = node();
        std::vector<NRef<Node>> kids;
        for (float depth : c.depths) {
            kids.push_back(node());
            kids.back()->setBox(NGLBBox(0, 0, depth, 0, 0, 0));
            parent->addChildImmediate(kids.back().get());
        }
        parent->sortChildrenByDepth(NGLMatrix4());
        std::vector<NGLSceneObject*> expected;
        for (int i : c.expected) expected.push_back(kids[size_t(i)].get());
        EXPECT_EQ(list(parent->appliedChildren()), expected);
    }
    // The larger squared length of the two extreme corners, placed by the local transform (first)
    // and then the camera: (2, 4, 0) and (6, 4, 0).
    NRef<Node> object = node();
    object->setBox(NGLBBox(1, 0, 0, 2, 0, 0));
    NGLMatrix4 twice, camera;
    twice.initScale(2, 2, 2);
    object->setValueForKey(NGLTransformValue::valueWithMatrix(twice).get(), kNGLSceneObjectTransform);
    camera.initTranslation(0, 4, 0);
    EXPECT_EQ(object->viewDistanceSquared(camera), 6.0f * 6.0f + 4.0f * 4.0f);
}

class Recognizer : public NGLGestureRecognizer {
public:
    explicit Recognizer(int32_t priority) : priority_(priority) {}
    int32_t priority() override { return priority_; }

private:
    int32_t priority_;
};

TEST_F(SceneObjects, RecognizersAreKeptInDescendingPriorityInTheOrderTheyCame) {
    NRef<Node> view = node(), other = node();
    std::vector<NRef<Recognizer>> recognizers;
    for (int32_t priority : {0, 2, 1, 2, 0}) recognizers.push_back(nnew<Recognizer>(priority));
    for (auto& recognizer : recognizers) view->addGestureRecognizer(recognizer.get());
    std::vector<NGLGestureRecognizer*> got;
    for (uint64_t i = 0; i < view->gestureRecognizers()->count(); ++i)
        got.push_back(
            static_cast<NGLGestureRecognizer*>(view->gestureRecognizers()->objectAtIndexNoRetain(i)));
    EXPECT_EQ(got, (std::vector<NGLGestureRecognizer*>{recognizers[1].get(), recognizers[3].get(),
                                                       recognizers[2].get(), recognizers[0].get(),
                                                       recognizers[4].get()}));
    EXPECT_EQ(recognizers[0]->view(), view.get());
    view->removeGestureRecognizer(recognizers[0].get());
    EXPECT_EQ(recognizers[0]->view(), nullptr);
    EXPECT_EQ(view->gestureRecognizers()->count(), 4u);
    // Removing from an object it is not attached to leaves it where it is.
    other->removeGestureRecognizer(recognizers[1].get());
    other->addGestureRecognizer(nnew<Recognizer>(0).get());
    other->removeGestureRecognizer(recognizers[1].get());
    EXPECT_EQ(recognizers[1]->view(), view.get());
    // A recognizer that outlives its object forgets it.
    NRef<Recognizer> survivor = nnew<Recognizer>(5);
    {
        NRef<Node> shortLived = node();
        shortLived->addGestureRecognizer(survivor.get());
    }
    EXPECT_EQ(survivor->view(), nullptr);
}

class CountingLayouter : public NGLLayouterBox {
public:
    int metricsAsked = 0, layouts = 0;
    NGLLayoutMetrics layoutMetricsForObject(NGLSceneObject* object) override {
        ++metricsAsked;
        NRef<NArray> kids = object->children();
        NGLLayoutMetrics metrics;
        for (uint64_t i = 0; i < kids->count(); ++i)
            metrics.width +=
                static_cast<NGLSceneObject*>(kids->objectAtIndexNoRetain(i))->layoutMetrics().width;
        return metrics;
    }
    void layoutObject(NGLSceneObject* /*object*/) override { ++layouts; }
};

TEST_F(SceneObjects, LayoutMetricsAreCachedUntilTheObjectOrADescendantChanges) {
    NRef<Node> row = node(), a = node(), b = node();
    a->setBox(NGLBBox(0, 0, 0, 10, 4, 0));
    b->setBox(NGLBBox(0, 0, 0, 20, 4, 0));
    b->setLayoutSize(NGLLayoutSize{25, 0, 0});
    b->setFlexible(true, false, false);
    b->setMinimumLayoutSize(NGLLayoutSize{5, 1, 0});
    NGLLayoutMetrics own = b->layoutMetrics();
    EXPECT_EQ(own.width, 25);  // the layout size replaces the box's width
    EXPECT_EQ(own.height, 4);
    EXPECT_EQ(own.minimumWidth, 5);
    EXPECT_TRUE(own.flexibleX);
    NRef<CountingLayouter> layouter = nnew<CountingLayouter>();
    row->setLayouter(layouter.get());
    row->addChild(a.get());
    row->addChild(b.get());
    pass();
    EXPECT_EQ(row->layoutMetrics().width, 35);
    EXPECT_EQ(row->layoutMetrics().width, 35);
    EXPECT_EQ(layouter->metricsAsked, 1);
    EXPECT_TRUE(row->isLayoutCacheValid());
    a->setVisible(false);  // a descendant's change reaches the ancestor
    EXPECT_FALSE(row->isLayoutCacheValid());
    EXPECT_EQ(row->layoutMetrics().width, 35);
    EXPECT_EQ(layouter->metricsAsked, 2);
    a->setInterfaceScale(2);  // not a layout change
    a->setContentScale(2);
    EXPECT_TRUE(row->isLayoutCacheValid());
    a->setScreenScale(2);
    EXPECT_FALSE(row->isLayoutCacheValid());
    EXPECT_EQ(row->layoutMetrics().width, 35);
    row->removeChild(a.get());  // removing keeps the cache
    EXPECT_TRUE(row->isLayoutCacheValid());
    manager->addRenderer(row.get());  // layouts run from the registered trees down
    row->setNeedsLayout();
    pass();
    EXPECT_EQ(layouter->layouts, 1);
}

TEST_F(SceneObjects, RecursiveSettersReachTheWholePendingSubtree) {
    NRef<Node> root = node(), child = node(), grandchild = node();
    root->addChild(child.get());
    child->addChild(grandchild.get());  // not applied yet: the pending tree counts
    root->setScreenScaleRecursively(2);
    root->setContentScaleRecursively(3);
    root->setValueForKeyRecursively(NNumber::numberWithBool(false).get(), kNGLSceneObjectEnabled);
    for (NGLSceneObject* object :
         {static_cast<NGLSceneObject*>(root.get()), static_cast<NGLSceneObject*>(child.get()),
          static_cast<NGLSceneObject*>(grandchild.get())}) {
        EXPECT_EQ(object->screenScale(), 2.0f);
        EXPECT_EQ(object->contentScale(), 3.0f);
        EXPECT_FALSE(object->isEnabled());
    }
    pass();
    EXPECT_EQ(grandchild->appliedScreenScale(), 2.0f);
    EXPECT_EQ(grandchild->appliedContentScale(), 3.0f);
    // Animations end together: the children's first.
    root->animateValueForKeyRecursively(ngltest::number(1).get(), ngltest::number(5).get(),
                                        kNGLSceneObjectInterfaceScale, 10, 0);
    pass();
    frameAfter(1);
    EXPECT_GT(grandchild->appliedInterfaceScale(), 1.0f);
    EXPECT_LT(grandchild->appliedInterfaceScale(), 5.0f);
    root->finishAllAnimationsRecursively();
    frameAfter(0.01);
    EXPECT_EQ(root->appliedInterfaceScale(), 5.0f);
    EXPECT_EQ(child->appliedInterfaceScale(), 5.0f);
    EXPECT_EQ(grandchild->appliedInterfaceScale(), 5.0f);
}

struct Counter : NObject {
    int calls = 0;
};

TEST_F(SceneObjects, EventsTravelUpToATakerAndLeavingTheWindowEndsTracking) {
    NRef<Node> root = node(), middle = node(), leaf = node();
    root->addChild(middle.get());
    middle->addChild(leaf.get());
    pass();
    middle->takesMouse = true;
    NRef<NGLMouseEvent> click = NGLMouseEvent::eventAtLocation(NPoint{1, 1});
    leaf->mouseEvent(click.get());
    EXPECT_EQ(middle->mouseEvents, 1);
    EXPECT_FALSE(click->unhandled());
    // The pointer leaving the window while the leaf tracks a press: the leaf stops tracking.
    NRef<Counter> cleared = nnew<Counter>();
    manager->trackingClearedCallbacks().addFunction(
        cleared.get(), +[](Counter* counter) { ++counter->calls; });
    manager->setTrackingObject(leaf.get());
    EXPECT_EQ(manager->trackingObject(), leaf);
    NRef<NGLMouseOverWindowEvent> left = NGLMouseOverWindowEvent::eventAtLocation(NPoint{0, 0});
    middle->handleEvent(left.get());  // not the tracking object: nothing changes
    EXPECT_EQ(manager->trackingObject(), leaf);
    leaf->handleEvent(left.get());
    EXPECT_TRUE(left->unhandled());
    EXPECT_EQ(manager->trackingObject(), nullptr);
    EXPECT_EQ(leaf->trackingEnds, 1);
    EXPECT_EQ(leaf->trackingEndedFor, nullptr);
    EXPECT_EQ(cleared->calls, 1);
    // Another high-level event leaves tracking alone.
    manager->setTrackingObject(leaf.get());
    NRef<NGLTapEvent> tap = NGLTapEvent::eventWithLocation(NPoint{1, 1}, 1, 1);
    leaf->handleEvent(tap.get());
    EXPECT_EQ(manager->trackingObject(), leaf);
    manager->setTrackingObject(root.get());
    EXPECT_EQ(leaf->trackingEnds, 2);
    EXPECT_EQ(leaf->trackingEndedFor, root.get());
    manager->setTrackingObject(nullptr);
}

}  // namespace
