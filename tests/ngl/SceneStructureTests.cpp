// Children arrays and parents through the render manager: the tree as the next pass will see it
// against the tree as drawn, and the reconciliation of the applied array.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/containers/NArray.h"
#include "ngl/NGLRenderersHolder.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLSceneObject.h"
#include "ngl/scene/NGLValues.h"
#include "ngl/scene/NGLView.h"

namespace {

using ngltest::ManagerFixture;

class SceneStructure : public ManagerFixture {
protected:
    NRef<NGLSceneObject> node() { return makeObject<NGLSceneObject>(); }
    static std::vector<NGLSceneObject*> list(NArray* array) {
        std::vector<NGLSceneObject*> out;
        for (uint64_t i = 0; array && i < array->count(); ++i)
            out.push_back(static_cast<NGLSceneObject*>(array->objectAtIndexNoRetain(i)));
        return out;
    }
};

TEST_F(SceneStructure, AddingChildrenReadsAsTheNewTreeBeforeThePassAndAsDrawnAfterIt) {
    NRef<NGLSceneObject> parent = node(), a = node(), b = node();
    parent->addChild(a.get());
    parent->addChild(b.get());  // builds on the pending array: one array with both
    EXPECT_EQ(list(parent->children().get()), (std::vector<NGLSceneObject*>{a.get(), b.get()}));
    EXPECT_EQ(parent->childAtIndex(0), nullptr);  // the drawn tree is unchanged
    EXPECT_EQ(a->parent().get(), parent.get());
    EXPECT_EQ(a->parentReference(), nullptr);
    pass();
    EXPECT_EQ(list(parent->appliedChildren()), (std::vector<NGLSceneObject*>{a.get(), b.get()}));
    EXPECT_EQ(a->parentReference(), parent.get());
}

TEST_F(SceneStructure, APendingRemovalMakesTheParentNullBeforeThePass) {
    NRef<NGLSceneObject> parent = node(), child = node();
    parent->addChild(child.get());
    pass();
    child->removeFromParent();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->parentReference(), parent.get());  // still drawn under it
    pass();
    EXPECT_EQ(child->parentReference(), nullptr);
    EXPECT_EQ(parent->appliedChildren()->count(), 0u);
}

TEST_F(SceneStructure, ApplyingAChildrenArrayKeepsTheCommonPrefixRemovesTheRestAndAppends) {
    struct Case {
        const char* name;
        std::vector<int> target;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"drop the middle", {0, 2}, {0, 2}},    {"move the last to the front", {2, 0}, {2, 0}},
        {"append", {0, 1, 2, 3}, {0, 1, 2, 3}}, {"empty", {}, {}},
        {"same", {0, 1, 2}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NGLSceneObject> parent = node();
        NRef<NGLSceneObject> kids[4] = {node(), node(), node(), node()};
        for (int i = 0; i < 3; ++i) parent->addChildImmediate(kids[i].get());
        NRef<NMutableArray> target = NMutableArray::array();
        for (int i : c.target) target->addObject(kids[i].get());
        EXPECT_TRUE(parent->setValueForKey(target.get(), kNGLSceneObjectChildren));
        std::vector<NGLSceneObject*> expected;
        for (int i : c.expected) expected.push_back(kids[i].get());
        EXPECT_EQ(list(parent->appliedChildren()), expected);
        for (int i = 0; i < 4; ++i) {
            bool inside = std::find(c.expected.begin(), c.expected.end(), i) != c.expected.end();
            EXPECT_EQ(kids[i]->parentReference(), inside ? parent.get() : nullptr) << i;
        }
    }
}

TEST_F(SceneStructure, NullOrForeignValuesForTheStructureKeysChangeNothing) {
    NRef<NGLSceneObject> parent = node(), child = node();
    parent->addChildImmediate(child.get());
    EXPECT_TRUE(parent->setValueForKey(nullptr, kNGLSceneObjectChildren));
    EXPECT_TRUE(parent->setValueForKey(ngltest::number(1).get(), kNGLSceneObjectChildArray));
    EXPECT_EQ(parent->appliedChildren()->count(), 1u);
    EXPECT_FALSE(parent->setValueForKey(nullptr, 10));  // no class of the chain owns key 10
}

TEST_F(SceneStructure, TheChildArrayKeyMakesTheGivenArrayTheChildrenArrayItself) {
    NRef<NGLSceneObject> parent = node(), a = node(), b = node();
    parent->addChildImmediate(a.get());
    NRef<NMutableArray> replacement = NMutableArray::arrayWithObject(b.get());
    parent->setChildArray(replacement.get());
    EXPECT_EQ(list(parent->children().get()), (std::vector<NGLSceneObject*>{b.get()}));
    pass();
    EXPECT_EQ(parent->appliedChildren(), replacement.get());
    EXPECT_EQ(a->parentReference(), nullptr);
    EXPECT_EQ(b->parentReference(), parent.get());
}

TEST_F(SceneStructure, RemovingARangeImmediatelyClearsExactlyThoseParents) {
    NRef<NGLSceneObject> parent = node();
    std::vector<NRef<NGLSceneObject>> kids;
    for (int i = 0; i < 6; ++i) {
        kids.push_back(node());
        parent->addChildImmediate(kids.back().get());
    }
    parent->removeChildrenInRangeImmediate(2, 3);
    EXPECT_EQ(list(parent->appliedChildren()),
              (std::vector<NGLSceneObject*>{kids[0].get(), kids[1].get(), kids[5].get()}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(kids[i]->parentReference(), (i >= 2 && i <= 4) ? nullptr : parent.get()) << i;
}

TEST_F(SceneStructure, FlagsAndTransformReadThroughPendingChangesAndApplyTheirDefaultsForNull) {
    NRef<NGLSceneObject> object = node();
    EXPECT_TRUE(object->isVisibleAndEnabled());
    object->setVisible(false);
    EXPECT_FALSE(object->isVisible());
    EXPECT_TRUE(object->isShown());  // not applied yet
    NGLMatrix4 moved;
    moved.initTranslation(1, 2, 3);
    object->setTransform(moved);
    EXPECT_TRUE(object->transform().isEqual(moved));
    pass();
    EXPECT_FALSE(object->isShown());
    EXPECT_TRUE(object->localTransform().isEqual(moved));
    manager->setValueForKey(object.get(), nullptr, kNGLSceneObjectTransform);
    manager->setValueForKey(object.get(), nullptr, kNGLSceneObjectScreenScale);
    pass();
    EXPECT_TRUE(object->localTransform().isEqual(NGLMatrix4()));
    EXPECT_EQ(object->appliedScreenScale(), 0.0f);
}

TEST_F(SceneStructure, RenderersAreRecordedAsWholeArraysOnTheHolder) {
    NRef<NGLSceneObject> first = node(), second = node();
    manager->addRenderer(first.get());
    manager->addRenderer(second.get());
    EXPECT_EQ(list(manager->renderers().get()), (std::vector<NGLSceneObject*>{first.get(), second.get()}));
    pass();
    EXPECT_EQ(list(manager->renderersHolder()->appliedRenderers()),
              (std::vector<NGLSceneObject*>{first.get(), second.get()}));
    manager->removeRenderer(first.get());
    EXPECT_EQ(list(manager->renderers().get()), (std::vector<NGLSceneObject*>{second.get()}));
    manager->removeAllRenderers();
    pass();
    EXPECT_EQ(manager->renderersHolder()->appliedRenderers()->count(), 0u);
}

TEST_F(SceneStructure, ALayoutRequestedInsideAWorkersTransactionWaitsForTheCommit) {
    class Counting : public NGLSceneObject {
    public:
        int layouts = 0;
        void layout() override { ++layouts; }
    };
    NRef<Counting> tree = makeObject<Counting>();
    manager->addRenderer(tree.get());
    pass();
    manager->beginTransaction(false);
    ngltest::Worker::run([&] { tree->setNeedsLayout(); });
    EXPECT_FALSE(tree->needsLayout());
    pass();
    EXPECT_EQ(tree->layouts, 0);
    manager->commitTransaction(false);
    EXPECT_TRUE(tree->needsLayout());
    pass();
    EXPECT_EQ(tree->layouts, 1);
    EXPECT_FALSE(tree->needsLayout());
}

TEST_F(SceneStructure, AViewMarkedInsideAWorkersTransactionPaintsAfterTheCommit) {
    class Painting : public NGLView {
    public:
        int paints = 0;
        void drawInCanvas(NRect /*rect*/, NBitmapCanvas* /*canvas*/) override { ++paints; }
    };
    NRef<Painting> view = makeObject<Painting>();
    manager->addRenderer(view.get());
    view->setFrame(NRect{{0, 0}, {4, 4}});  // a new size marks it
    pass();
    EXPECT_EQ(view->paints, 1);
    manager->beginTransaction(false);
    ngltest::Worker::run([&] { view->setNeedsRedraw(); });
    pass();
    EXPECT_EQ(view->paints, 1);
    manager->commitTransaction(false);
    pass();
    EXPECT_EQ(view->paints, 2);
}

TEST_F(SceneStructure, AnEventNoObjectTakesComesBackMarkedUnhandled) {
    NRef<NGLSceneObject> root = node(), leaf = node();
    root->addChild(leaf.get());
    pass();
    NRef<NGLMouseEvent> event = NGLMouseEvent::eventAtLocation(NPoint{1, 1});
    leaf->mouseEvent(event.get());
    EXPECT_TRUE(event->unhandled());
    NRef<NGLTapEvent> tap = NGLTapEvent::eventWithLocation(NPoint{1, 1}, 1, 1);
    root->handleEvent(tap.get());
    EXPECT_TRUE(tap->unhandled());
}

}  // namespace
