// The segmented control: a row of button segments held as children of one sprite. It makes and
// removes segments to match a requested count, lays them out left to right at their image sizes
// whenever its frame is applied, can make them a group of mutually exclusive toggles, and tells its
// listeners which segment was clicked and at which index. It draws nothing itself (it takes no model
// or effect): only its segments show.
//
// Its natural size is the sum of the segments' widths by the tallest segment's height (the row the
// layout makes), unless the scene object's own calculation already gives a size.
//
// Threading: the GUI thread; the layout runs when the frame is applied on the render pass, the
// click handling inside the input dispatch. Attach the control to its render manager before
// setSegmentCount: new segments are attached to it. Lifetime: reference counted; the segments live
// as its children and in its segment array.
#pragma once

#include <cstdint>

#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLSprite.h"

class NMutableArray;

class NGLSegmentedControl : public NGLSprite {
    N_OBJECT(NGLSegmentedControl)
public:
    // Performed with the clicked segment (retained) and its index.
    using SegmentListeners = NSelectorList<NRef<NGLButton>, int64_t>;

    NGLSegmentedControl() = default;
    void* cast(const char* token) override;
    // Only the render manager: no model, no effect.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // The scene object's calculation; a zero width becomes the sum of the segments' widths and a
    // zero height the tallest segment's height.
    NGLLayoutMetrics computeLayoutMetrics() override;
    // The frame, then each segment at once at its image size, left to right from x = 0.
    void setFrameImmediate(NRect frame) override;

    void setSegmentCount(int64_t count);
    int64_t segmentCount() const;
    // The segment at the index (retained), or none outside the segments.
    NRef<NGLButton> segmentAtIndex(int64_t index) const;
    // Stores the flag and records it as every existing segment's toggles.
    void setExclusive(bool exclusive);
    bool isExclusive() const { return exclusive_; }
    // Exclusive controls only: records the segment selected and every other one not.
    void setSelectedIndex(int64_t index);

    SegmentListeners segmentListeners;

protected:
    ~NGLSegmentedControl() override;

private:
    void segmentClicked(NRef<NGLControl> segment);

    NMutableArray* segments_ = nullptr;  // retained; made by the first setSegmentCount
    bool exclusive_ = false;
};
