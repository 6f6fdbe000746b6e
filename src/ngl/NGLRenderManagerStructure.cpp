// The render manager's structure operations: children arrays of scene objects (key 1) and the
// renderers list of the holder (key 3), each recorded as a new whole array so that a reader's array
// never changes under it; and the parent as the next pass will see it.
#include "foundation/containers/NArray.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLRenderersHolder.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/scene/NGLSceneObject.h"

namespace {

enum ChildrenEdit { kAddChild, kAddChildren, kRemoveChild };

}  // namespace

void NGLRenderManager::applyChildrenEdit(NGLSceneObject* parent, int32_t kind, NGLSceneObject* child,
                                         NArray* children) {
    if (!parent) return;
    NLockGuard guard(lock_);
    if (shutDown_) return;
    NRef<NArray> base = committedValueForKey<NArray>(parent, kNGLSceneObjectChildren);
    if (!base) base = NRef<NArray>(parent->appliedChildren());
    NRef<NMutableArray> copy = NMutableArray::arrayWithArray(base.get());
    switch (kind) {
        case kAddChild:
            if (!child) return;
            copy->addObject(child);
            break;
        case kAddChildren:
            if (!children) return;
            copy->addObjectsFromArray(children);
            break;
        case kRemoveChild:
            if (!child) return;
            copy->removeObject(child);
            break;
        default:
            return;
    }
    setValueForKey(parent, copy.get(), kNGLSceneObjectChildren);
}

void NGLRenderManager::addChildTo(NGLSceneObject* parent, NGLSceneObject* child) {
    applyChildrenEdit(parent, kAddChild, child, nullptr);
}

void NGLRenderManager::addChildrenTo(NGLSceneObject* parent, NArray* children) {
    applyChildrenEdit(parent, kAddChildren, nullptr, children);
}

void NGLRenderManager::removeChildFrom(NGLSceneObject* parent, NGLSceneObject* child) {
    applyChildrenEdit(parent, kRemoveChild, child, nullptr);
}

void NGLRenderManager::removeAllChildrenOf(NGLSceneObject* parent) {
    if (!parent) return;
    setValueForKey(parent, NMutableArray::array().get(), kNGLSceneObjectChildren);
}

NRef<NGLSceneObject> NGLRenderManager::parentOf(NGLSceneObject* object) {
    if (!object) return nullptr;
    NLockGuard guard(lock_);
    if (transactionsEnabled_ && !shutDown_) {
        Table* tables[3] = {&requested_, &main_, &working_};
        for (int t = transactionOpen_ ? 0 : 1; t < 3; ++t) {
            auto& keyVector = tables[t]->keys[kNGLSceneObjectChildren];
            for (uint64_t i = keyVector.count; i-- > 0;) {
                NGLStateTransactionEntry* entry = keyVector.items[i];
                if (!entry || entry->state() != kNGLEntryRunning) continue;
                NArray* array = ncast<NArray>(entry->toValue());
                if (array && array->containsObject(object))
                    return NRef<NGLSceneObject>(ncast<NGLSceneObject>(entry->target()));
            }
        }
    }
    NRef<NGLSceneObject> parent(object->parentReference());
    if (!parent || !transactionsEnabled_ || shutDown_) return parent;
    NRef<NArray> children = parent->children();
    if (!children || !children->containsObject(object)) return nullptr;
    return parent;
}

// ---- renderers ----

NRef<NGLRenderersHolder> NGLRenderManager::renderersHolder() {
    NLockGuard guard(lock_);
    return NRef<NGLRenderersHolder>(holder());
}

NRef<NArray> NGLRenderManager::renderers() {
    NLockGuard guard(lock_);
    if (!holder()) return NArray::array();
    NRef<NArray> list = valueForKey<NArray>(holder(), kNGLRenderersHolderRenderers);
    return list ? list : NArray::array();
}

NRef<NMutableArray> NGLRenderManager::pendingOrCommittedRenderers(bool* pending) {
    NRef<NArray> base = committedValueForKey<NArray>(holder(), kNGLRenderersHolderRenderers);
    *pending = static_cast<bool>(base);
    if (!base) base = NRef<NArray>(holder_->appliedRenderers());
    return NMutableArray::arrayWithArray(base.get());
}

void NGLRenderManager::addRenderer(NGLSceneObject* renderer) {
    if (!renderer) return;
    NLockGuard guard(lock_);
    if (shutDown_ || !holder()) return;
    bool pending = false;
    NRef<NMutableArray> list = pendingOrCommittedRenderers(&pending);
    list->addObject(renderer);
    setValueForKey(holder_, list.get(), kNGLRenderersHolderRenderers);
}

void NGLRenderManager::removeRenderer(NGLSceneObject* renderer) {
    if (!renderer) return;
    NLockGuard guard(lock_);
    if (shutDown_ || !holder()) return;
    bool pending = false;
    NRef<NMutableArray> list = pendingOrCommittedRenderers(&pending);
    list->removeObject(renderer);
    setValueForKey(holder_, list.get(), kNGLRenderersHolderRenderers);
}

void NGLRenderManager::removeAllRenderers() {
    NLockGuard guard(lock_);
    if (shutDown_ || !holder()) return;
    setValueForKey(holder_, NMutableArray::array().get(), kNGLRenderersHolderRenderers);
}

// ---- pointer tracking ----

NRef<NGLSceneObject> NGLRenderManager::trackingObject() {
    NLockGuard guard(lock_);
    return NRef<NGLSceneObject>(static_cast<NGLSceneObject*>(tracking_));
}

void NGLRenderManager::setTrackingObject(NGLSceneObject* object) {
    NRef<NGLSceneObject> previous = trackingObject();
    if (previous) previous->trackingEnded(object);
    NObject* old = nullptr;
    {
        NLockGuard guard(lock_);
        old = tracking_;
        tracking_ = nullptr;
        if (object && !shutDown_) {
            object->retain();
            tracking_ = object;
        }
    }
    if (old) old->release();
    if (!object) trackingCleared_.perform();
}
