#include "ngl/NGLRenderersHolder.h"

#include "foundation/containers/NArray.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"

NGLRenderersHolder::NGLRenderersHolder() {
    renderers_ = nnew<NMutableArray>().detach();
}

NGLRenderersHolder::~NGLRenderersHolder() {
    renderers_->release();
}

void* NGLLookupColorTableEntry::cast(const char* token) {
    N_CAST_AS(NGLLookupColorTableEntry)
    return NObject::cast(token);
}

NGLSceneObject* NGLRenderersHolder::pickingObject(int64_t id) const {
    auto found = picking_.find(id);
    return found == picking_.end() ? nullptr : found->second;
}

void* NGLRenderersHolder::cast(const char* token) {
    N_CAST_AS(NGLRenderersHolder)
    return NGLObject::cast(token);
}

bool NGLRenderersHolder::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLRenderersHolderPassMarker:
            if (NGLRenderManager* manager = renderManager()) manager->performPassCallbacks();
            return true;
        case kNGLRenderersHolderDeferredEvent: {
            NGLHiLevelEvent* event = ncast<NGLHiLevelEvent>(value);
            NGLRenderManager* manager = renderManager();
            if (event && manager) manager->dispatchDeferredEvent(event);
            return true;
        }
        case kNGLRenderersHolderRenderers: {
            NArray* target = ncast<NArray>(value);
            if (!target) return true;
            NRef<NArray> keep(target);  // may be the list itself
            uint64_t i = 0;
            while (i < target->count() && i < renderers_->count()) {
                if (renderers_->objectAtIndexNoRetain(i) == target->objectAtIndexNoRetain(i))
                    ++i;
                else
                    renderers_->removeObjectAtIndex(i);
            }
            if (i == target->count()) {
                if (renderers_->count() > i)
                    renderers_->removeObjectsInRange(NRange{i, renderers_->count() - i});
                return true;
            }
            for (; i < target->count(); ++i) renderers_->addObject(target->objectAtIndexNoRetain(i));
            return true;
        }
        case kNGLRenderersHolderPickingEntry: {
            NGLLookupColorTableEntry* entry = ncast<NGLLookupColorTableEntry>(value);
            if (!entry) return true;
            if (entry->object())
                picking_[entry->id()] = entry->object();
            else
                picking_.erase(entry->id());
            return true;
        }
        default:
            return false;
    }
}

NRef<NObject> NGLRenderersHolder::valueForKey(int32_t key) {
    if (key == kNGLRenderersHolderRenderers) return NRef<NObject>(renderers_);
    return nullptr;
}
