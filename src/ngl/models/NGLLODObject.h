// A polygon object with levels of detail: an array of models from the most detailed (level 0) to the
// least, each carrying in its vertex format the projected size (pixels) below which it may be used.
// selectLevelOfDetail projects the object's bounding box through the pass and picks the level:
// the diagonals of the box are projected onto the pass's bounds, e is the longer one's length, and,
// from the last level back to level 1, the first level whose threshold is above e is chosen; when none
// is (or there are fewer than two levels), level 0. So each level k ≥ 1 is used while e lies below its
// own threshold and at or above the thresholds of the levels after it.
//
// Key 13 holds the levels (an NArray of NGLModel; anything else stores none); the object answers no
// value of its own for it. setLevels also records the first level as the model (key 12).
//
// Threading: recording on any thread; selectLevelOfDetail and the Immediate operation on the render
// pass. Lifetime: the levels array is handed to the render pass for release when the object goes.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLTexturedObject.h"

class NArray;
class NGLPrepareInfo;

enum : int32_t {
    kNGLLODObjectLevels = 13,
};

class NGLLODObject : public NGLPolyObject {
    N_OBJECT(NGLLODObject)
public:
    NGLLODObject() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;

    // ---- virtual operation of its own ----
    // Keeps the array (retained) in place of the previous one.
    virtual void setLevelsImmediate(NArray* levels);

    // Records key 13, then the first level as the model.
    void setLevels(NArray* levels);
    // Picks the level for the pass (see above), makes it the model at once and prepares it. Without
    // levels nothing changes; without a state manager the model is set but not prepared.
    void selectLevelOfDetail(NGLPrepareInfo* info);
    // The projected size of the box in the pass (e above).
    float projectedSize(NGLPrepareInfo* info);
    // The level the rule picks for a projected size, with the thresholds of the levels.
    static uint64_t levelForSize(NArray* levels, float size);

    NArray* appliedLevels() const { return levels_; }  // borrowed, may be null

protected:
    ~NGLLODObject() override;

private:
    NArray* levels_ = nullptr;  // retained
};
