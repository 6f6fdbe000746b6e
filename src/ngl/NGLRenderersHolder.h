// The render manager's own NGL object: the list of render trees drawn by the view, and the pass
// marker. Its state changes go through the transaction tables like every other object's, so adding
// a renderer or asking for the pass callbacks takes effect in recording order on the render pass.
//
// Keys: 1 (no value) runs the manager's pass callbacks; 3 (an array of scene objects) makes the
// renderers list equal to it, keeping the common prefix in place. Applied under the manager's lock.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLObject.h"

class NMutableArray;

enum : int32_t {
    kNGLRenderersHolderPassMarker = 1,
    kNGLRenderersHolderRenderers = 3,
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

protected:
    ~NGLRenderersHolder() override;

private:
    NMutableArray* renderers_ = nullptr;  // retained
};
