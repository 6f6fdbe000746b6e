// The toolbar base: a sprite whose layouter (a row, NGLLayouterQueue) places its items and which,
// when they do not all fit, shows an overflow item at its right edge, vertically centred. Owners
// hear about double taps on the toolbar and about the overflow item being shown or hidden (once per
// change). Mouse, tablet and high-level events stop at the toolbar.
//
// The overflow item is one of the toolbar's children, hidden whenever the toolbar measures or lays
// itself out, so the row never counts it; it is shown again only when the last layout overflowed.
//
// Threading: the GUI thread (events, the layout step of the render pass); listeners are called
// there. Lifetime: reference counted; the toolbar keeps its overflow item and owns its listeners.
#pragma once

#include <functional>
#include <vector>

#include "ngl/scene/NGLSprite.h"

class NGLToolbar : public NGLSprite {
    N_OBJECT(NGLToolbar)
public:
    using TapListener = std::function<void(NGLToolbar*)>;
    // true: the overflow item was shown; false: hidden.
    using OverflowListener = std::function<void(NGLToolbar*, bool)>;

    NGLToolbar() = default;
    void* cast(const char* token) override;
    // Measured with the overflow item hidden.
    NGLLayoutMetrics computeLayoutMetrics() override;
    // Such events stop here: neither passed on nor marked unhandled.
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    // A tap event with tap count 2 tells the tap listeners; nothing is passed on.
    void handleEvent(NGLHiLevelEvent* event) override;
    // The layouter places the items; an overflowing row then shows the overflow item.
    void layout() override;
    // The overflow item's cached layout size (zeros without one).
    NGLLayoutSize overflowSize(double availableWidth) override;

    // Takes the previous item out of the children; keeps the new one, hidden at once, as a child.
    void setOverflowItem(NGLSceneObject* item);
    NGLSceneObject* overflowItem() const { return overflowItem_; }  // borrowed, may be null

    // Edited by the owner directly; called in order.
    std::vector<TapListener> tapListeners;
    std::vector<OverflowListener> overflowListeners;

protected:
    ~NGLToolbar() override;

private:
    void tellOverflow(bool shown);

    NGLSceneObject* overflowItem_ = nullptr;  // retained
};
