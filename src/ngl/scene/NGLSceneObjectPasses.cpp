// The scene object's parts for the passes: layout and its cached metrics, world matrices and boxes,
// depth sorting, gesture recognizers, and the recursive setters and terminations.
#include <vector>

#include "foundation/containers/NArray.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLGestureRecognizer.h"
#include "ngl/scene/NGLLayouterBox.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLSceneObject.h"

template <class Visit>
void NGLSceneObject::forEachPendingChild(Visit&& visit) {
    NRef<NArray> list = children();
    if (!list) return;
    for (uint64_t i = 0; i < list->count(); ++i)
        if (NGLSceneObject* child = ncast<NGLSceneObject>(list->objectAtIndexNoRetain(i))) visit(child);
}

template <class Visit>
void NGLSceneObject::forEachAppliedChild(Visit&& visit) {
    // A copy: a visit may change the applied array (a termination applies key 1).
    NRef<NArray> list = NArray::arrayWithArray(children_);
    for (uint64_t i = 0; i < list->count(); ++i)
        if (NGLSceneObject* child = ncast<NGLSceneObject>(list->objectAtIndexNoRetain(i))) visit(child);
}

// ---- layout ----

void NGLSceneObject::setNeedsLayout() {
    if (NGLRenderManager* manager = renderManager()) manager->setNeedsLayout(this);
}

void NGLSceneObject::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layout();
    }
    forEachPendingChild([](NGLSceneObject* child) { child->layoutIfNeeded(); });
}

void NGLSceneObject::layout() {
    if (layouter_) layouter_->layoutObject(this);
}

NGLLayoutMetrics NGLSceneObject::computeLayoutMetrics() {
    if (layouter_) return layouter_->layoutMetricsForObject(this);
    NGLLayoutMetrics metrics;
    NGLBBox box = boundingBox();
    metrics.width = layoutSize_.width > 0 ? layoutSize_.width : box.width;
    metrics.height = layoutSize_.height > 0 ? layoutSize_.height : box.height;
    metrics.depth = layoutSize_.depth > 0 ? layoutSize_.depth : box.depth;
    metrics.minimumWidth = minimumLayoutSize_.width;
    metrics.minimumHeight = minimumLayoutSize_.height;
    metrics.minimumDepth = minimumLayoutSize_.depth;
    metrics.flexibleX = flexibleX_;
    metrics.flexibleY = flexibleY_;
    metrics.flexibleZ = flexibleZ_;
    return metrics;
}

bool NGLSceneObject::isLayoutCacheValid() {
    if (!layoutCacheValid_) return false;
    bool valid = true;
    forEachPendingChild([&valid](NGLSceneObject* child) {
        if (valid && !child->isLayoutCacheValid()) valid = false;
    });
    return valid;
}

NGLLayoutMetrics NGLSceneObject::layoutMetrics() {
    if (!isLayoutCacheValid()) {
        layoutMetrics_ = computeLayoutMetrics();
        layoutCacheValid_ = true;
    }
    return layoutMetrics_;
}

void NGLSceneObject::setLayouter(NGLLayouterBox* layouter) {
    if (layouter) layouter->retain();
    NGLLayouterBox* old = layouter_;
    layouter_ = layouter;
    if (old) old->release();
    invalidateLayoutCache();
}

void NGLSceneObject::setFlexible(bool x, bool y, bool z) {
    flexibleX_ = x;
    flexibleY_ = y;
    flexibleZ_ = z;
    invalidateLayoutCache();
}

void NGLSceneObject::setMinimumLayoutSize(const NGLLayoutSize& size) {
    minimumLayoutSize_ = size;
    invalidateLayoutCache();
}

void NGLSceneObject::setLayoutSize(const NGLLayoutSize& size) {
    layoutSize_ = size;
    invalidateLayoutCache();
}

NGLLayoutSize NGLSceneObject::overflowSize(double /*availableWidth*/) {
    return NGLLayoutSize();
}

// ---- world matrices and boxes ----

NGLMatrix4 NGLSceneObject::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 camera = info ? info->camera : NGLMatrix4();
    // a.multiply(b) applies b's transform first, then a's: the local transform acts first.
    world_ = camera.multiply(transform_);
    projection_ = info ? info->projection : NGLMatrix4();
    return world_;
}

void NGLSceneObject::draw(NGLRenderInfo* /*info*/) {}

bool NGLSceneObject::drawIntoBatch(NGLSpriteBatch* /*batch*/, NGLRenderInfo* /*info*/) {
    return false;
}

NGLBBox NGLSceneObject::worldBoundingBox() {
    NGLBBox box = boundingBox();
    if (box.isEmpty()) return box;
    box.transformBy(world_);
    return box;
}

NGLBBox NGLSceneObject::worldBounds() {
    NGLBBox bounds = worldBoundingBox();
    for (uint64_t i = 0; i < children_->count(); ++i) {
        auto* child = static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(i));
        if (child->isShown()) bounds.unionWith(child->worldBounds());
    }
    return bounds;
}

float NGLSceneObject::viewDistanceSquared(const NGLMatrix4& camera) {
    NGLMatrix4 placed = camera.multiply(transform_);  // the local transform first
    NGLBBox box = boundingBox();
    NGLVector4 first(static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.z), 1.0f);
    NGLVector4 last(static_cast<float>(box.x + box.width), static_cast<float>(box.y + box.height),
                    static_cast<float>(box.z + box.depth), 1.0f);
    placed.transformVector(&first);
    placed.transformVector(&last);
    float a = first.lengthSquared();
    float b = last.lengthSquared();
    return a > b ? a : b;
}

void NGLSceneObject::sortChildrenByDepth(const NGLMatrix4& camera) {
    uint64_t count = children_->count();
    if (count < 2) return;
    std::vector<float> distance(count);
    for (uint64_t i = 0; i < count; ++i)
        distance[i] =
            static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(i))->viewDistanceSquared(camera);
    // Bubble sort: each sweep stops where the previous one made its last exchange; equal distances
    // never exchange, so they keep their order.
    uint64_t end = count;
    while (end > 1) {
        uint64_t lastExchange = 0;
        for (uint64_t i = 1; i < end; ++i)
            if (distance[i - 1] < distance[i]) {
                children_->exchangeObjectAtIndexWithObjectAtIndex(i - 1, i);
                std::swap(distance[i - 1], distance[i]);
                lastExchange = i;
            }
        end = lastExchange;
    }
}

// ---- gesture recognizers ----

void NGLSceneObject::addGestureRecognizer(NGLGestureRecognizer* recognizer) {
    if (!recognizer) return;
    if (!recognizers_) recognizers_ = NMutableArray::array().detach();
    recognizer->setView(this);
    recognizers_->addObject(recognizer);
    uint64_t end = recognizers_->count();
    while (end > 1) {
        uint64_t lastExchange = 0;
        for (uint64_t i = 1; i < end; ++i) {
            auto* earlier = static_cast<NGLGestureRecognizer*>(recognizers_->objectAtIndexNoRetain(i - 1));
            auto* later = static_cast<NGLGestureRecognizer*>(recognizers_->objectAtIndexNoRetain(i));
            if (earlier->priority() < later->priority()) {
                recognizers_->exchangeObjectAtIndexWithObjectAtIndex(i - 1, i);
                lastExchange = i;
            }
        }
        end = lastExchange;
    }
}

void NGLSceneObject::removeGestureRecognizer(NGLGestureRecognizer* recognizer) {
    if (!recognizers_ || !recognizer || !recognizers_->containsObject(recognizer)) return;
    NRef<NGLGestureRecognizer> keep(recognizer);
    recognizer->setView(nullptr);
    recognizers_->removeObject(recognizer);
}

// ---- recursive operations ----

void NGLSceneObject::setScreenScaleRecursively(float scale) {
    setScreenScale(scale);
    forEachPendingChild([scale](NGLSceneObject* child) { child->setScreenScaleRecursively(scale); });
}

void NGLSceneObject::setInterfaceScaleRecursively(float scale) {
    setInterfaceScale(scale);
    forEachPendingChild([scale](NGLSceneObject* child) { child->setInterfaceScaleRecursively(scale); });
}

void NGLSceneObject::setContentScaleRecursively(float scale) {
    setContentScale(scale);
    forEachPendingChild([scale](NGLSceneObject* child) { child->setContentScaleRecursively(scale); });
}

void NGLSceneObject::setValueForKeyRecursively(NObject* value, int32_t key) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, value, key);
    forEachPendingChild(
        [value, key](NGLSceneObject* child) { child->setValueForKeyRecursively(value, key); });
}

void NGLSceneObject::animateValueForKeyRecursively(NObject* from, NObject* to, int32_t key, float duration,
                                                   float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->animateValueForKey(this, from, to, key, duration, delay, false, false);
    forEachPendingChild(
        [&](NGLSceneObject* child) { child->animateValueForKeyRecursively(from, to, key, duration, delay); });
}

void NGLSceneObject::finishAllAnimationsRecursively() {
    forEachPendingChild([](NGLSceneObject* child) { child->finishAllAnimationsRecursively(); });
    finishAllAnimations();
}

void NGLSceneObject::revertAllAnimationsRecursively() {
    forEachPendingChild([](NGLSceneObject* child) { child->revertAllAnimationsRecursively(); });
    revertAllAnimations();
}

void NGLSceneObject::stopAllAnimationsRecursively() {
    forEachPendingChild([](NGLSceneObject* child) { child->stopAllAnimationsRecursively(); });
    stopAllAnimations();
}

void NGLSceneObject::finishAnimationForKeyRecursively(int32_t key) {
    forEachPendingChild([key](NGLSceneObject* child) { child->finishAnimationForKeyRecursively(key); });
    finishAnimationForKey(key);
}

void NGLSceneObject::revertAnimationForKeyRecursively(int32_t key) {
    forEachPendingChild([key](NGLSceneObject* child) { child->revertAnimationForKeyRecursively(key); });
    revertAnimationForKey(key);
}

void NGLSceneObject::stopAnimationForKeyRecursively(int32_t key) {
    forEachPendingChild([key](NGLSceneObject* child) { child->stopAnimationForKeyRecursively(key); });
    stopAnimationForKey(key);
}

void NGLSceneObject::finishAllTransactionsRecursively() {
    forEachAppliedChild([](NGLSceneObject* child) { child->finishAllTransactionsRecursively(); });
    finishAllTransactions();
}

void NGLSceneObject::revertAllTransactionsRecursively() {
    forEachAppliedChild([](NGLSceneObject* child) { child->revertAllTransactionsRecursively(); });
    revertAllTransactions();
}

void NGLSceneObject::cancelAllTransactionsRecursively() {
    forEachAppliedChild([](NGLSceneObject* child) { child->cancelAllTransactionsRecursively(); });
    cancelAllTransactions();
}

void NGLSceneObject::finishTransactionsForKeyRecursively(int32_t key) {
    forEachAppliedChild([key](NGLSceneObject* child) { child->finishTransactionsForKeyRecursively(key); });
    finishTransactionsForKey(key);
}

void NGLSceneObject::revertTransactionsForKeyRecursively(int32_t key) {
    forEachAppliedChild([key](NGLSceneObject* child) { child->revertTransactionsForKeyRecursively(key); });
    revertTransactionsForKey(key);
}

void NGLSceneObject::cancelTransactionsForKeyRecursively(int32_t key) {
    forEachAppliedChild([key](NGLSceneObject* child) { child->cancelTransactionsForKeyRecursively(key); });
    cancelTransactionsForKey(key);
}

bool NGLSceneObject::drawsInPickingPass() {
    return true;
}
