// The render manager's own NGL object: the list of render trees drawn by the view, and the pass
// marker. Its state changes go through the transaction tables like every other object's, so adding
// a renderer or asking for the pass callbacks takes effect in recording order on the render pass.
//
// Keys: 1 (no value) runs the manager's pass callbacks; 2 (a deferred high-level event) hands it to
// the manager's picking dispatch; 3 (an array of scene objects) makes the
// renderers list equal to it, keeping the common prefix in place; 4 (an NGLLookupColorTableEntry)
// stores or removes one colour-picking id of the picking table. Applied under the manager's lock.
//
// The picking table maps an id to the scene object that draws in its colour. The object is not
// retained: whoever allocates ids releases them (through the manager) before the object goes.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "ngl/scene/NGLObject.h"

class NMutableArray;
class NGLSceneObject;

enum : int32_t {
    kNGLRenderersHolderPassMarker = 1,
    kNGLRenderersHolderDeferredEvent = 2,
    kNGLRenderersHolderRenderers = 3,
    kNGLRenderersHolderPickingEntry = 4,
};

// One change of the picking table: the id and the object drawn in its colour (not retained); no
// object removes the id.
class NGLLookupColorTableEntry : public NObject {
    N_OBJECT(NGLLookupColorTableEntry)
public:
    NGLLookupColorTableEntry(int64_t id, NGLSceneObject* object) : id_(id), object_(object) {}
    void* cast(const char* token) override;
    int64_t id() const { return id_; }
    NGLSceneObject* object() const { return object_; }  // borrowed, may be null

protected:
    ~NGLLookupColorTableEntry() override = default;

private:
    int64_t id_;
    NGLSceneObject* object_;
};

class NGLRenderersHolder : public NGLObject {
    N_OBJECT(NGLRenderersHolder)
public:
    NGLRenderersHolder();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // Key 3: the renderers array itself; nothing else.
    NRef<NObject> valueForKey(int32_t key) override;

    NMutableArray* appliedRenderers() const { return renderers_; }  // borrowed
    // The object registered for the id as the passes have applied it so far, or null (borrowed).
    NGLSceneObject* pickingObject(int64_t id) const;
    uint64_t pickingCount() const { return picking_.size(); }

protected:
    ~NGLRenderersHolder() override;

private:
    NMutableArray* renderers_ = nullptr;                    // retained
    std::unordered_map<int64_t, NGLSceneObject*> picking_;  // objects not retained
};
